#include "statusdatagram.h"

#include "statuslayout.h"

#include <QByteArray>
#include <QtEndian>

DatagramVerdict judgeDatagram(const QByteArray &datagram)
{
    if (datagram.size() != StatusLayout::DatagramSize)
        return DatagramVerdict::WrongLength;
    if (qFromBigEndian<quint16>(datagram.constData() + StatusLayout::Magic.offset)
        != StatusLayout::MagicNumber)
        return DatagramVerdict::WrongMagic;
    return DatagramVerdict::Accepted;
}
