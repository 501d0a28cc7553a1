#pragma once

#include <QtGlobal>

#include <array>

// Where every field of the router's status datagram lies. The decoder, the encoder, the
// receivers' validity test and the datagram's documentation all take the layout from here.
namespace StatusLayout {

enum class Encoding {
    UInt16, // big-endian
    UInt32, // big-endian
    UInt64, // big-endian
    UInt8,
    Int8,       // two's complement
    Character,  // one character code
    Ignored,    // any value is accepted
    Text,       // Latin-1, ends at the first zero; the field's last byte is never text
    MacAddress, // six bytes in transmission order
    Ipv4Address // network byte order
};

struct Field
{
    const char *name;
    int offset;
    int size;
    Encoding encoding;

    constexpr int end() const { return offset + size; }
    // A text field keeps its last byte out of the text, so at most this many characters.
    constexpr int maxChars() const { return size - 1; }
};

inline constexpr Field Magic { "magic", 0, 2, Encoding::UInt16 };
inline constexpr Field BuildNo { "buildNo", 2, 4, Encoding::UInt32 };
inline constexpr Field HwRev { "hwRev", 6, 1, Encoding::Character };
inline constexpr Field Reserved { "reserved", 7, 1, Encoding::Ignored };
inline constexpr Field Username { "username", 8, 17, Encoding::Text };
inline constexpr Field State { "state", 25, 17, Encoding::Text };
inline constexpr Field Uptime { "uptime", 42, 4, Encoding::UInt32 };
inline constexpr Field TotalTxBytes { "totaltxbytes", 46, 8, Encoding::UInt64 };
inline constexpr Field TotalRxBytes { "totalrxbytes", 54, 8, Encoding::UInt64 };
inline constexpr Field UnbilledTxBytes { "unbilledtxbytes", 62, 8, Encoding::UInt64 };
inline constexpr Field UnbilledRxBytes { "unbilledrxbytes", 70, 8, Encoding::UInt64 };
inline constexpr Field OpenTxBytes { "opentxbytes", 78, 8, Encoding::UInt64 };
inline constexpr Field OpenRxBytes { "openrxbytes", 86, 8, Encoding::UInt64 };
inline constexpr Field CurrentTxRate { "currentTxRate", 94, 4, Encoding::UInt32 };
inline constexpr Field CurrentRxRate { "currentRxRate", 98, 4, Encoding::UInt32 };
inline constexpr Field Ssid { "ssid", 102, 33, Encoding::Text };
inline constexpr Field Bssid { "bssid", 135, 6, Encoding::MacAddress };
inline constexpr Field Channel { "channel", 141, 1, Encoding::UInt8 };
inline constexpr Field Rssi { "rssi", 142, 1, Encoding::Int8 };
inline constexpr Field Noise { "noise", 143, 1, Encoding::Int8 };
inline constexpr Field Rate { "rate", 144, 1, Encoding::UInt8 };
inline constexpr Field PublicIp { "publicIP", 145, 4, Encoding::Ipv4Address };

// In wire order.
inline constexpr std::array<Field, 22> Fields {
    Magic,
    BuildNo,
    HwRev,
    Reserved,
    Username,
    State,
    Uptime,
    TotalTxBytes,
    TotalRxBytes,
    UnbilledTxBytes,
    UnbilledRxBytes,
    OpenTxBytes,
    OpenRxBytes,
    CurrentTxRate,
    CurrentRxRate,
    Ssid,
    Bssid,
    Channel,
    Rssi,
    Noise,
    Rate,
    PublicIp,
};

inline constexpr int DatagramSize = 149;
inline constexpr quint16 MagicNumber = 0x0201;
// The rate field counts the link rate in steps of this many kbit/s.
inline constexpr int KbitPerRateUnit = 500;

constexpr bool sizeFitsEncoding(const Field &field)
{
    switch (field.encoding) {
    case Encoding::UInt16:
        return field.size == 2;
    case Encoding::UInt32:
    case Encoding::Ipv4Address:
        return field.size == 4;
    case Encoding::UInt64:
        return field.size == 8;
    case Encoding::MacAddress:
        return field.size == 6;
    case Encoding::Text:
        return field.size >= 2;
    default:
        return field.size == 1;
    }
}

constexpr bool fieldsFollowEachOther()
{
    int end = 0;
    for (const Field &field : Fields) {
        if (field.offset != end || !sizeFitsEncoding(field))
            return false;
        end = field.end();
    }
    return end == DatagramSize;
}

static_assert(fieldsFollowEachOther(),
              "the fields must follow each other without gaps and fill the datagram exactly");

} // namespace StatusLayout
