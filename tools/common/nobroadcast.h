#pragma once

class QUdpSocket;

// Takes back the permission to send broadcasts that Qt gives every UDP socket it opens,
// so that the system refuses a datagram to any broadcast address, also to one of a
// network whose mask this program does not know. Receiving broadcasts needs no such
// permission. The socket must be open (bound).
void forbidBroadcasts(QUdpSocket &socket);
