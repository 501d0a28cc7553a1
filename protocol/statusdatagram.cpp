#include "statusdatagram.h"

#include "statuslayout.h"

#include <QByteArray>
#include <QtEndian>

bool isStatusDatagram(const QByteArray &datagram)
{
    return datagram.size() == StatusLayout::DatagramSize
            && qFromBigEndian<quint16>(datagram.constData() + StatusLayout::Magic.offset)
            == StatusLayout::MagicNumber;
}
