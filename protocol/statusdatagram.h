#pragma once

class QByteArray;

// Whether RouterStatus::decode takes this datagram; lets a receiver tell accepted
// datagrams from malformed ones without comparing records.
bool isStatusDatagram(const QByteArray &datagram);
