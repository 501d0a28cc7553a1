#pragma once

#include "routerstatus.h"
#include "windowtexts.h"

struct ReceivedDatagram;

// Writes accepted records to stdout, as JSON lines or as the window's texts, and in
// verbose mode describes malformed datagrams on stderr; counts both. Every record is
// flushed at once, so that a pipe sees it when it arrives.
class StatusPrinter
{
public:
    StatusPrinter(bool windowTexts, bool verbose);

    void print(const ReceivedDatagram &datagram);

    qint64 accepted() const { return m_accepted; }
    qint64 malformed() const { return m_malformed; }

private:
    void printStatus(const ReceivedDatagram &datagram);
    void reportMalformed(const ReceivedDatagram &datagram) const;

    bool m_windowTexts;
    bool m_verbose;
    RouterStatus m_status;
    WindowTexts m_window;
    qint64 m_accepted = 0;
    qint64 m_malformed = 0;
};
