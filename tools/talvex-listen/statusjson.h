#pragma once

#include <QByteArray>

class QDateTime;
class QHostAddress;
class RouterStatus;

// One status record as a single-line JSON object for scripts and loggers: when and
// from whom it came ("received" in ISO 8601 UTC with milliseconds, "sender",
// "senderPort"), then every field of the record under its own name. Numbers are
// exact integers, the 64-bit counters included; hwRev is a one-character string.
QByteArray statusJson(const RouterStatus &status, const QHostAddress &sender, quint16 senderPort,
                      const QDateTime &received);
