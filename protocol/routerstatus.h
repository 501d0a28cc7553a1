#pragma once

#include <QString>
#include <QtGlobal>

class QByteArray;

// The router's state as reported by one status datagram. Field names follow the
// router's own names; every field is read directly by the window and the tools.
class RouterStatus
{
public:
    quint32 buildNo = 0;
    char hwRev = 0;
    QString username;
    QString state;
    quint32 uptime = 0;
    quint64 totaltxbytes = 0;
    quint64 totalrxbytes = 0;
    quint64 unbilledtxbytes = 0;
    quint64 unbilledrxbytes = 0;
    quint64 opentxbytes = 0;
    quint64 openrxbytes = 0;
    quint32 currentTxRate = 0;
    quint32 currentRxRate = 0;
    QString ssid;
    QString bssid;
    int channel = 0;
    int rssi = 0;
    int noise = 0;
    int rate = 0;
    QString publicIP;

    // Overwrites every field from a status datagram, or changes nothing at all when
    // the datagram is not exactly 149 bytes long or does not start with the magic.
    void decode(const QByteArray &datagram);

    friend bool operator==(const RouterStatus &a, const RouterStatus &b);
    friend bool operator!=(const RouterStatus &a, const RouterStatus &b) { return !(a == b); }
};
