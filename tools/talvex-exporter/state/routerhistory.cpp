#include "routerhistory.h"

#include "statuslayout.h"

#include <QtEndian>

void RouterHistory::append(const char *datagram)
{
    using namespace StatusLayout;
    const auto rssi = qint8(datagram[Rssi.offset]);
    const auto noise = qint8(datagram[Noise.offset]);
    snrDb.append(qint16(rssi - noise));
    downloadBytesPerSecond.append(qFromBigEndian<quint32>(datagram + CurrentRxRate.offset));
    uploadBytesPerSecond.append(qFromBigEndian<quint32>(datagram + CurrentTxRate.offset));
}
