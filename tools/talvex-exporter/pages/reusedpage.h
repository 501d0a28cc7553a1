#pragma once

#include <QByteArray>

#include <functional>

// A page written at most once per `reuseMs`: every request in between is answered with
// the same bytes, so that asking for it more often costs no more than asking once per
// interval, and the page is never older than the interval. For one thread only.
std::function<QByteArray()> reusedFor(int reuseMs, std::function<QByteArray()> write);
