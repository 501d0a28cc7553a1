#pragma once

#include <QtGlobal>

#include <array>

// The last `Capacity` samples of one value, in a fixed array: appending overwrites the
// oldest sample and never allocates.
template<typename Sample, int Capacity>
class SampleRing
{
public:
    static constexpr int capacity() { return Capacity; }

    void append(Sample sample)
    {
        m_samples[size_t(m_next)] = sample;
        m_next = (m_next + 1) % Capacity;
        if (m_size < Capacity)
            ++m_size;
    }

    int size() const { return m_size; }

    // Oldest first: at(0) is the oldest sample held, at(size() - 1) the newest.
    Sample at(int index) const
    {
        return m_samples[size_t((m_next - m_size + index + Capacity) % Capacity)];
    }

private:
    std::array<Sample, Capacity> m_samples {};
    int m_next = 0;
    int m_size = 0;
};

// A router's recent link as the window's graphs show it: the SNR of its last 121
// datagrams and its download and upload rates of the last 61.
struct RouterHistory
{
    // The SNR is a difference of two signed bytes.
    SampleRing<qint16, 121> snrDb;
    SampleRing<quint32, 61> downloadBytesPerSecond;
    SampleRing<quint32, 61> uploadBytesPerSecond;

    // Takes the samples straight from an accepted status datagram's bytes, so that no
    // record has to be decoded for them.
    void append(const char *datagram);
};
