#pragma once

class QByteArray;
class RouterStatus;

// Builds the status datagram that a router would send for a record: the inverse of
// RouterStatus::decode for every record that a datagram can express. Texts longer
// than their field are cut, characters outside Latin-1 become '?', a bssid or
// publicIP that does not parse is sent as zeros, and numbers outside their field's
// range are clamped to it. The rate is rounded to the nearest 500 kbit/s.
QByteArray encodeStatus(const RouterStatus &status);
