#pragma once

class QByteArray;

// What a receiver makes of one datagram: a status datagram that the window would show,
// or the test it fails.
enum class DatagramVerdict { Accepted, WrongLength, WrongMagic };

DatagramVerdict judgeDatagram(const QByteArray &datagram);

// Whether RouterStatus::decode takes this datagram; lets a receiver tell accepted
// datagrams from malformed ones without comparing records.
inline bool isStatusDatagram(const QByteArray &datagram)
{
    return judgeDatagram(datagram) == DatagramVerdict::Accepted;
}
