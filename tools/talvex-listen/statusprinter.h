#pragma once

#include "windowtexts.h"

class QByteArray;
class QDateTime;
class QHostAddress;

// Writes accepted records to stdout, as JSON lines or as the window's texts, and in
// verbose mode describes malformed datagrams on stderr. Every record is flushed at
// once, so that a pipe sees it when it arrives.
class StatusPrinter
{
public:
    StatusPrinter(bool windowTexts, bool verbose);

    void printStatus(const RouterStatus &status, const QHostAddress &sender, quint16 senderPort,
                     const QDateTime &received);
    void reportMalformed(const QByteArray &datagram, const QHostAddress &sender,
                         quint16 senderPort) const;

private:
    bool m_windowTexts;
    bool m_verbose;
    WindowTexts m_window;
};
