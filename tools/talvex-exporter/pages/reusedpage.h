#pragma once

#include "pagebytes.h"

#include <QByteArray>

#include <functional>

// A page written at most once per `reuseMs`: every request in between is answered with
// the same bytes, and its gzip form made once from them, so that asking for it more often
// costs no more than asking once per interval, and the page is never older than the
// interval. For one thread only.
std::function<PageBytes()> reusedFor(int reuseMs, std::function<QByteArray()> write);

// A page that never changes, written once: its gzip form too is made once.
std::function<PageBytes()> unchanging(QByteArray body);
