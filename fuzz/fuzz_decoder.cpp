// Any byte string into RouterStatus::decode. A rejected datagram must leave the record
// exactly as it was; an accepted one must come back from the encoder.
#include "fuzzcheck.h"
#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusencoder.h"
#include "statuslayout.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t MaxInput = 1000;

struct TextField
{
    int offset;
    int size;
};
constexpr TextField textFields[] = { { 8, 17 }, { 25, 17 }, { 102, 33 } };
constexpr int ReservedByte = 7;

// A record with no field at its default, so that any change by a rejected datagram shows.
RouterStatus previousRecord()
{
    QByteArray bytes(StatusLayout::DatagramSize, '\0');
    for (int i = 2; i < bytes.size(); ++i)
        bytes[i] = char(0x41 + i % 26);
    bytes[0] = 0x02;
    bytes[1] = 0x01;
    bytes[24] = bytes[41] = bytes[134] = '\0';
    RouterStatus status;
    status.decode(bytes);
    return status;
}

bool isAccepted(const QByteArray &datagram)
{
    return datagram.size() == StatusLayout::DatagramSize && uchar(datagram[0]) == 0x02
           && uchar(datagram[1]) == 0x01;
}

// The only datagrams that the encoder can give back byte for byte: the encoder writes
// zeros after each text and into the reserved byte.
bool isCanonical(const QByteArray &datagram)
{
    if (datagram[ReservedByte] != '\0')
        return false;
    for (const TextField &field : textFields) {
        const int end = field.offset + field.size;
        int i = field.offset;
        while (i < end && datagram[i] != '\0')
            ++i;
        if (i == end)
            return false;
        for (; i < end; ++i) {
            if (datagram[i] != '\0')
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > MaxInput)
        return -1;
    // A copy of the bytes, so that ASan sees any read past the end of the datagram.
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    static const RouterStatus previous = previousRecord();

    // Shares its strings with `previous`: decoding must detach them, never write through.
    RouterStatus status = previous;
    status.decode(datagram);
    FUZZ_CHECK(isStatusDatagram(datagram) == isAccepted(datagram));
    if (!isAccepted(datagram)) {
        FUZZ_CHECK(status == previous);
        return 0;
    }

    // Decoding into a record with strings of its own gives the same as into a new one.
    RouterStatus fresh;
    fresh.decode(datagram);
    FUZZ_CHECK(status == fresh);
    RouterStatus reused = previous;
    reused.username.detach();
    reused.state.detach();
    reused.ssid.detach();
    reused.decode(datagram);
    FUZZ_CHECK(reused == fresh);
    FUZZ_CHECK(previous == previousRecord());

    const QByteArray encoded = encodeStatus(status);
    FUZZ_CHECK(encoded.size() == StatusLayout::DatagramSize);
    if (isCanonical(datagram))
        FUZZ_CHECK(encoded == datagram);
    RouterStatus again;
    again.decode(encoded);
    FUZZ_CHECK(again == status);
    return 0;
}
