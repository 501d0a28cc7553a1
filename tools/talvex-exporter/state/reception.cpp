#include "reception.h"

#include "socketdrops.h"

Reception::Reception(RouterRegistry registry, quint16 port,
                     const QList<ToolCommandLine::Endpoint> &forward, QObject *parent)
    : QObject(parent), m_port(port), m_relay(m_receiver.socket(), port, forward),
      m_registry(std::move(registry))
{
    m_clock.start();
    connect(&m_receiver, &StatusReceiver::received, this, &Reception::take);
    connect(&m_staleCheck, &QTimer::timeout, this, &Reception::dropStale);
}

Reception::~Reception()
{
    // The HTTP side's last snapshot() and the end of its last snapshot come before the
    // reception's thread ends, and so before this; Qt orders that through its own locks,
    // out of ThreadSanitizer's sight, and this lock shows it.
    std::lock_guard lock(m_lock);
}

bool Reception::listen(int receiveQueueBytes)
{
    if (!m_receiver.listen(m_port, receiveQueueBytes))
        return false;
    // Asked for here, while the socket is still this thread's.
    m_descriptor = m_receiver.socket().socketDescriptor();
    m_grantedQueueBytes = m_receiver.grantedReceiveQueueBytes();
    return true;
}

void Reception::begin()
{
    m_staleCheck.start(StaleCheckMs);
}

std::shared_ptr<const ReceptionSnapshot> Reception::snapshot() const
{
    auto *taken = new ReceptionSnapshot { RouterRegistry(0, {}, 0), m_relay.counts(),
                                          systemDropCount(m_descriptor) };
    {
        std::lock_guard lock(m_lock);
        taken->registry = m_registry;
    }
    return std::shared_ptr<const ReceptionSnapshot>(taken, [this](const ReceptionSnapshot *done) {
        // Every read of the shared routers comes before this, and the reception looks
        // whether they are still shared under the same lock: so it either copies them
        // first or changes them only after this.
        {
            std::lock_guard lock(m_lock);
        }
        delete done;
    });
}

quint64 Reception::changes() const
{
    // Under the lock, as snapshot(), so that the last read comes before the reception
    // ends (see ~Reception).
    std::lock_guard lock(m_lock);
    return m_changes.load(std::memory_order_acquire);
}

void Reception::take(const ReceivedDatagram &datagram)
{
    RouterRegistry::Outcome outcome;
    {
        std::lock_guard lock(m_lock);
        outcome = m_registry.store(datagram, m_clock.elapsed());
    }
    if (outcome == RouterRegistry::Outcome::Stored)
        m_relay.send(datagram.bytes, datagram.sender, datagram.senderPort);
    // Counted once the relay's counts have changed too.
    m_changes.fetch_add(1, std::memory_order_release);
}

void Reception::dropStale()
{
    std::lock_guard lock(m_lock);
    const qint64 dropped = m_registry.counts().droppedStale;
    m_registry.dropStale(m_clock.elapsed());
    if (m_registry.counts().droppedStale != dropped)
        m_changes.fetch_add(1, std::memory_order_release);
}

ReceptionThread::ReceptionThread(RouterRegistry registry, quint16 port,
                                 const QList<ToolCommandLine::Endpoint> &forward)
    : m_reception(new Reception(std::move(registry), port, forward))
{
    m_thread.setObjectName(QStringLiteral("reception"));
}

ReceptionThread::~ReceptionThread()
{
    if (!m_thread.isRunning()) {
        delete m_reception;
        return;
    }
    m_thread.quit();
    // QThread::wait() alone orders the thread's end before what follows too, but through
    // Qt's own primitives, which ThreadSanitizer cannot see in a Qt not built for it.
    {
        std::unique_lock lock(m_endLock);
        m_endSignal.wait(lock, [this] { return m_ended; });
    }
    m_thread.wait();
}

bool ReceptionThread::start(int receiveQueueBytes)
{
    if (!m_reception->listen(receiveQueueBytes))
        return false;
    m_grantedQueueBytes = m_reception->grantedReceiveQueueBytes();
    m_reception->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::started, m_reception, &Reception::begin);
    QObject::connect(
            &m_thread, &QThread::started, &m_thread, [this] { m_receiving = true; },
            Qt::DirectConnection);
    // Deleted on its thread as that ends, directly: a deleteLater() would post an event
    // that Qt's bookkeeping then hands back to this thread.
    QObject::connect(
            &m_thread, &QThread::finished, &m_thread,
            [this, reception = m_reception] {
                m_receiving = false;
                delete reception;
                std::lock_guard lock(m_endLock);
                m_ended = true;
                m_endSignal.notify_one();
            },
            Qt::DirectConnection);
    m_thread.start();
    return true;
}
