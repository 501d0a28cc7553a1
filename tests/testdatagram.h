#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

// Builds status datagrams for the tests byte by byte at the wire offsets, independent
// of the program's own encoder.
struct TestDatagram
{
    quint32 buildNo = 1;
    char hwRev = '1';
    QByteArray username = "test";
    quint32 uptime = 0;
    quint64 totaltxbytes = 0;
    quint32 currentTxRate = 0;
    quint32 currentRxRate = 0;
    qint8 rssi = -60;
    qint8 noise = -90;

    QByteArray bytes() const
    {
        QByteArray d(149, '\0');
        auto *raw = reinterpret_cast<uchar *>(d.data());
        raw[0] = 0x02;
        raw[1] = 0x01;
        qToBigEndian(buildNo, raw + 2);
        raw[6] = uchar(hwRev);
        std::memcpy(raw + 8, username.constData(), qMin<qsizetype>(username.size(), 16));
        qToBigEndian(uptime, raw + 42);
        qToBigEndian(totaltxbytes, raw + 46);
        qToBigEndian(currentTxRate, raw + 94);
        qToBigEndian(currentRxRate, raw + 98);
        raw[142] = uchar(rssi);
        raw[143] = uchar(noise);
        return d;
    }

    static quint32 buildNoOf(const QByteArray &datagram)
    {
        return qFromBigEndian<quint32>(datagram.constData() + 2);
    }
};
