#pragma once

#include "routerstatus.h"

// A record whose every field sits where a writer can go wrong: numbers at the top of
// their types or beyond a double's precision, texts beyond ASCII with quotes, a
// backslash and a line break, the login name that must never leave the program.
inline RouterStatus sampleStatus()
{
    RouterStatus s;
    s.buildNo = 4294967295u;
    s.hwRev = '?';
    s.username = QStringLiteral("Jürgen Secret");
    s.state = QStringLiteral("verbunden");
    s.uptime = 90061; // one day, one hour, one minute and one second
    s.totaltxbytes = (Q_UINT64_C(1) << 60) + 5;
    s.totalrxbytes = 2;
    s.unbilledtxbytes = 3;
    s.unbilledrxbytes = 4;
    s.opentxbytes = 5;
    s.openrxbytes = 6;
    s.currentTxRate = 3000000000u;
    s.currentRxRate = 7;
    s.ssid = QStringLiteral("Café \"Eck\" \\ 2\nOG");
    s.bssid = QStringLiteral("02:1a:2b:3c:4d:5e");
    s.channel = 11;
    s.rssi = -60;
    s.noise = -128;
    s.rate = 54000;
    s.publicIP = QStringLiteral("203.0.113.7");
    return s;
}
