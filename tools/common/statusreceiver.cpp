#include "statusreceiver.h"

#include "nobroadcast.h"
#include "socketdrops.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <array>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
struct StatusReceiver::ManyAtOnce
{
    static constexpr int PerCall = 32;
    // A status datagram is 149 bytes; a longer one is cut here, its length still known.
    static constexpr int Room = 2048;

    explicit ManyAtOnce(int socketDescriptor)
        : descriptor(::fcntl(socketDescriptor, F_DUPFD_CLOEXEC, 0))
    {}
    ~ManyAtOnce()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // Up to `wanted` (at most PerCall) datagrams queued now; 0 when none is.
    int read(int wanted)
    {
        for (int i = 0; i < wanted; ++i) {
            vectors[i] = { bytes[i].data(), Room };
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof senders[i];
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_TRUNC: each length is the datagram's, however much of it fitted.
        const int got = ::recvmmsg(descriptor, headers.data(), unsigned(wanted),
                                   MSG_DONTWAIT | MSG_TRUNC, nullptr);
        return qMax(got, 0);
    }

    // The `index`th datagram of the last read, as a datagram read through Qt would be.
    void take(int index, ReceivedDatagram &datagram) const
    {
        const qsizetype length = qsizetype(headers[index].msg_len);
        datagram.bytes.resize(length);
        std::memcpy(datagram.bytes.data(), bytes[index].data(),
                    size_t(qMin<qsizetype>(length, Room)));
        if (length > Room)
            std::memset(datagram.bytes.data() + Room, 0, size_t(length - Room));
        datagram.readSize = length;
        datagram.sender = QHostAddress(ntohl(senders[index].sin_addr.s_addr));
        datagram.senderPort = ntohs(senders[index].sin_port);
        datagram.receivedMs = QDateTime::currentMSecsSinceEpoch();
        datagram.verdict = judgeDatagram(datagram.bytes);
    }

    int descriptor;
    std::array<mmsghdr, PerCall> headers {};
    std::array<iovec, PerCall> vectors {};
    std::array<sockaddr_in, PerCall> senders {};
    std::array<std::array<char, Room>, PerCall> bytes {};
};
#endif

StatusReceiver::StatusReceiver(BatchLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    // A receiver has no proxy to go through; asking the system for one would start a
    // thread of Qt's, and a lookup, for nothing.
    m_socket.setProxy(QNetworkProxy::NoProxy);
}

StatusReceiver::~StatusReceiver()
{
#ifdef Q_OS_LINUX
    // Before the descriptor it watches is closed.
    delete m_readable;
#endif
}

bool StatusReceiver::listen(quint16 port, int receiveQueueBytes)
{
    if (!m_socket.bind(QHostAddress::AnyIPv4, port))
        return false;
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveQueueBytes);
    m_askedQueueBytes = receiveQueueBytes;
    forbidBroadcasts(m_socket);
#ifdef Q_OS_LINUX
    auto manyAtOnce = std::make_unique<ManyAtOnce>(int(m_socket.socketDescriptor()));
    if (manyAtOnce->descriptor >= 0) {
        m_manyAtOnce = std::move(manyAtOnce);
        m_readable = new QSocketNotifier(m_manyAtOnce->descriptor, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &StatusReceiver::readManyAtOnce);
        return true;
    }
#endif
    connect(&m_socket, &QUdpSocket::readyRead, this, &StatusReceiver::readBatch);
    return true;
}

std::optional<qint64> StatusReceiver::grantedReceiveQueueBytes()
{
    const QVariant size = m_socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption);
    if (!size.isValid() || size.toLongLong() <= 0)
        return std::nullopt;
#ifdef Q_OS_LINUX
    // Linux doubles what it is asked for, for its own bookkeeping, and reports the double;
    // what it holds of datagrams is about what was asked.
    return qMin<qint64>(size.toLongLong() / 2, m_askedQueueBytes);
#else
    return qMin<qint64>(size.toLongLong(), m_askedQueueBytes);
#endif
}

void StatusReceiver::stop()
{
    m_stopped = true;
#ifdef Q_OS_LINUX
    if (m_readable)
        m_readable->setEnabled(false);
#endif
}

std::optional<qint64> StatusReceiver::systemDrops() const
{
    return systemDropCount(m_socket.socketDescriptor());
}

void StatusReceiver::readBatch()
{
    DatagramBatch batch(m_socket, m_datagram, m_limits);
    while (!m_stopped && batch.readNext()) {
        if (m_datagram.readSize >= 0)
            emit received(m_datagram);
    }
}

#ifdef Q_OS_LINUX
void StatusReceiver::readManyAtOnce()
{
    // The batch's bounds as DatagramBatch keeps them; the notifier, level-triggered, comes
    // again for what is still queued.
    QElapsedTimer elapsed;
    elapsed.start();
    int count = 0;
    while (!m_stopped && count < m_limits.maxDatagrams && !elapsed.hasExpired(m_limits.budgetMs)) {
        const int wanted = qMin(ManyAtOnce::PerCall, m_limits.maxDatagrams - count);
        const int got = m_manyAtOnce->read(wanted);
        for (int i = 0; i < got && !m_stopped; ++i) {
            m_manyAtOnce->take(i, m_datagram);
            emit received(m_datagram);
        }
        count += got;
        if (got < wanted)
            return;
    }
}
#endif
