#include "statusdatagram.h"

#include "routerstatus.h"

#include <QByteArray>
#include <QtEndian>

bool isStatusDatagram(const QByteArray &datagram)
{
    return datagram.size() == RouterStatus::DatagramSize
            && qFromBigEndian<quint16>(datagram.constData()) == RouterStatus::Magic;
}
