#include "statusprinter.h"

#include "datagrambatch.h"
#include "routerstatus.h"
#include "statusjson.h"
#include "statuslayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <cstdio>

namespace {

QString endpoint(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

QString fault(const ReceivedDatagram &received)
{
    const QByteArray &datagram = received.bytes;
    if (received.verdict == DatagramVerdict::WrongLength)
        return QStringLiteral("%1 bytes instead of %2")
                .arg(datagram.size())
                .arg(StatusLayout::DatagramSize);
    return QStringLiteral("magic %1 instead of %2")
            .arg(QString::fromLatin1(datagram.left(2).toHex()))
            .arg(StatusLayout::MagicNumber, 4, 16, QLatin1Char('0'));
}

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

StatusPrinter::StatusPrinter(bool windowTexts, bool verbose)
    : m_windowTexts(windowTexts), m_verbose(verbose)
{}

void StatusPrinter::print(const ReceivedDatagram &datagram)
{
    if (datagram.verdict == DatagramVerdict::Accepted) {
        ++m_accepted;
        printStatus(datagram);
    } else {
        ++m_malformed;
        reportMalformed(datagram);
    }
}

void StatusPrinter::printStatus(const ReceivedDatagram &datagram)
{
    m_status.decode(datagram.bytes);
    const QDateTime received = QDateTime::fromMSecsSinceEpoch(datagram.receivedMs, Qt::UTC);
    if (!m_windowTexts) {
        writeOut(statusJson(m_status, datagram.sender, datagram.senderPort, received) + '\n');
        return;
    }
    m_window.show(m_status);
    QString block = QStringLiteral("%1 %2\n").arg(received.toString(Qt::ISODateWithMs),
                                                  endpoint(datagram.sender, datagram.senderPort));
    for (int i = 0; i < StatusTexts::Count; ++i)
        block += QStringLiteral("%1: %2\n")
                         .arg(QLatin1String(StatusTexts::valueLabels()[i].objectName),
                              m_window.texts()[i]);
    writeOut(block.toUtf8() + '\n');
}

void StatusPrinter::reportMalformed(const ReceivedDatagram &datagram) const
{
    if (!m_verbose)
        return;
    std::fprintf(stderr, "talvex-listen: malformed datagram from %s: %s\n",
                 qUtf8Printable(endpoint(datagram.sender, datagram.senderPort)),
                 qUtf8Printable(fault(datagram)));
}
