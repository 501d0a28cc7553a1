#include "statusprinter.h"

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

QString fault(const QByteArray &datagram)
{
    if (datagram.size() != StatusLayout::DatagramSize)
        return QStringLiteral("%1 bytes instead of %2")
                .arg(datagram.size())
                .arg(StatusLayout::DatagramSize);
    return QStringLiteral("magic %1 instead of 0201")
            .arg(QString::fromLatin1(datagram.left(2).toHex()));
}

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

StatusPrinter::StatusPrinter(bool windowTexts, bool verbose)
    : m_windowTexts(windowTexts), m_verbose(verbose)
{
}

void StatusPrinter::printStatus(const RouterStatus &status, const QHostAddress &sender,
                                quint16 senderPort, const QDateTime &received)
{
    if (!m_windowTexts) {
        writeOut(statusJson(status, sender, senderPort, received) + '\n');
        return;
    }
    m_window.show(status);
    QString block = QStringLiteral("%1 %2\n").arg(received.toUTC().toString(Qt::ISODateWithMs),
                                                 endpoint(sender, senderPort));
    for (int i = 0; i < StatusTexts::Count; ++i)
        block += QStringLiteral("%1: %2\n")
                         .arg(QLatin1String(StatusTexts::valueLabels()[i].objectName),
                              m_window.texts()[i]);
    writeOut(block.toUtf8() + '\n');
}

void StatusPrinter::reportMalformed(const QByteArray &datagram, const QHostAddress &sender,
                                    quint16 senderPort) const
{
    if (!m_verbose)
        return;
    std::fprintf(stderr, "talvex-listen: malformed datagram from %s: %s\n",
                 qUtf8Printable(endpoint(sender, senderPort)), qUtf8Printable(fault(datagram)));
}
