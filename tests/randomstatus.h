#pragma once

#include "routerstatus.h"

#include <QRandomGenerator>
#include <QString>

// Records that a status datagram can express, with every field anywhere in its range.

// Latin-1 text without zeros, as long as a text field holds at most.
inline QString randomLatin1(QRandomGenerator &random, int maxLength)
{
    QString text(int(random.bounded(maxLength + 1)), Qt::Uninitialized);
    for (QChar &c : text)
        c = QChar(char16_t(random.bounded(1, 256)));
    return text;
}

inline RouterStatus randomRecord(QRandomGenerator &random)
{
    auto byte = [&random] { return uint(random.bounded(256)); };
    RouterStatus r;
    r.buildNo = random.generate();
    r.hwRev = char(byte());
    r.username = randomLatin1(random, 16);
    r.state = randomLatin1(random, 16);
    r.uptime = random.generate();
    r.totaltxbytes = random.generate64();
    r.totalrxbytes = random.generate64();
    r.unbilledtxbytes = random.generate64();
    r.unbilledrxbytes = random.generate64();
    r.opentxbytes = random.generate64();
    r.openrxbytes = random.generate64();
    r.currentTxRate = random.generate();
    r.currentRxRate = random.generate();
    r.ssid = randomLatin1(random, 32);
    r.bssid = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", byte(), byte(), byte(), byte(),
                                byte(), byte());
    r.channel = int(byte());
    r.rssi = int(byte()) - 128;
    r.noise = int(byte()) - 128;
    r.rate = int(byte()) * 500;
    r.publicIP = QStringLiteral("%1.%2.%3.%4").arg(byte()).arg(byte()).arg(byte()).arg(byte());
    return r;
}
