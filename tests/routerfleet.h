#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// Routers that each send one status datagram a second, every one from a loopback address
// of its own (127.30.0.1 on), spread evenly over the second as a large fleet's are. A
// thread of its own sends them all through one socket that names each datagram's source
// address, so that neither the caller's event loop nor a descriptor per router holds it
// up. Linux only: elsewhere it sends nothing.
class RouterFleet
{
public:
    static constexpr quint32 FirstAddress = (127u << 24) | (30u << 16) | 1u;

    RouterFleet(int routers, quint16 port, QByteArray datagram)
        : m_routers(routers), m_port(port), m_datagram(std::move(datagram))
    {}

    ~RouterFleet() { stop(); }

    RouterFleet(const RouterFleet &) = delete;
    RouterFleet &operator=(const RouterFleet &) = delete;

    void start()
    {
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Datagrams the system took from the fleet, and those it refused.
    qint64 sent() const { return m_sent; }
    qint64 failed() const { return m_failed; }

private:
    void run()
    {
#ifdef Q_OS_LINUX
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto period = std::chrono::nanoseconds(1000000000) / m_routers;
        const auto begin = std::chrono::steady_clock::now();
        for (qint64 n = 0; m_running; ++n) {
            std::this_thread::sleep_until(begin + n * period);
            const bool taken = sendFrom(socket, target, FirstAddress + quint32(n % m_routers));
            ++(taken ? m_sent : m_failed);
        }
        ::close(socket);
#endif
    }

#ifdef Q_OS_LINUX
    bool sendFrom(int socket, sockaddr_in &target, quint32 source)
    {
        iovec bytes { const_cast<char *>(m_datagram.constData()), size_t(m_datagram.size()) };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message {};
        message.msg_name = &target;
        message.msg_namelen = sizeof target;
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        info.ipi_spec_dst.s_addr = htonl(source);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        return ::sendmsg(socket, &message, 0) == m_datagram.size();
    }
#endif

    const int m_routers;
    const quint16 m_port;
    const QByteArray m_datagram;
    std::atomic<bool> m_running { false };
    std::atomic<qint64> m_sent { 0 };
    std::atomic<qint64> m_failed { 0 };
    std::thread m_thread;
};
