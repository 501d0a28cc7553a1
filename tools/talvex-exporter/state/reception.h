#pragma once

#include "datagramrelay.h"
#include "routerregistry.h"
#include "statusreceiver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// What the pages are written from: the registry and the exporter's counters as they were
// at one moment. Taking one costs next to nothing: its routers are shared with the
// reception until that next changes them, which then copies the table once.
struct ReceptionSnapshot
{
    RouterRegistry registry;
    QList<DatagramRelay::Count> forwarded;
    std::optional<qint64> systemDrops;
};

// Takes the routers' datagrams: reads them in bounded batches, judges and stores them and
// relays the accepted ones, and forgets the routers that fall silent. It runs on a thread
// of its own (see ReceptionThread), so that writing and sending pages never keeps it from
// reading. What the two sides share is the registry, behind a lock that is held for one
// store or one copy.
class Reception : public QObject
{
    Q_OBJECT

public:
    // How often silent routers are looked for.
    static constexpr int StaleCheckMs = 1000;

    // Stores into `registry`; relays to `forward` what it receives on `port`.
    Reception(RouterRegistry registry, quint16 port,
              const QList<ToolCommandLine::Endpoint> &forward, QObject *parent = nullptr);
    ~Reception() override;

    bool listen(int receiveQueueBytes);
    QString errorString() const { return m_receiver.errorString(); }
    // What the system granted of the receive queue asked for by listen().
    std::optional<qint64> grantedReceiveQueueBytes() const { return m_grantedQueueBytes; }

    // From its own thread, once it runs there.
    void begin();

    // From any thread; it must not outlive the reception. Letting go of it takes the lock
    // it was taken under: Qt's sharing tells the reception when nobody else holds the
    // routers any more, but orders nothing, so the lock is what makes every read of them
    // come before the reception changes them.
    std::shared_ptr<const ReceptionSnapshot> snapshot() const;

    // From any thread: how many times what a snapshot holds has changed (a datagram taken,
    // whatever its verdict, or a silent router forgotten). A snapshot taken after this was
    // read holds every change it counts.
    quint64 changes() const;

private:
    void take(const ReceivedDatagram &datagram);
    void dropStale();

    StatusReceiver m_receiver { {}, this };
    quint16 m_port;
    DatagramRelay m_relay;
    QTimer m_staleCheck { this };
    QElapsedTimer m_clock;
    qintptr m_descriptor = -1;
    std::optional<qint64> m_grantedQueueBytes;
    mutable std::mutex m_lock;
    RouterRegistry m_registry; // guarded by m_lock
    std::atomic<quint64> m_changes = 0;
};

// The reception on a thread that does nothing else.
class ReceptionThread
{
public:
    ReceptionThread(RouterRegistry registry, quint16 port,
                    const QList<ToolCommandLine::Endpoint> &forward);
    ~ReceptionThread();

    ReceptionThread(const ReceptionThread &) = delete;
    ReceptionThread &operator=(const ReceptionThread &) = delete;

    // Binds, in the caller's thread, so that a failure is known at once; then receives on
    // the reception's own thread.
    bool start(int receiveQueueBytes);
    QString errorString() const { return m_reception->errorString(); }
    std::optional<qint64> grantedReceiveQueueBytes() const { return m_grantedQueueBytes; }
    // From any thread: whether its thread runs with the socket bound.
    bool receiving() const { return m_receiving; }

    std::shared_ptr<const ReceptionSnapshot> snapshot() const { return m_reception->snapshot(); }
    quint64 changes() const { return m_reception->changes(); }

private:
    QThread m_thread;
    // Deleted on its own thread as that ends, or here if it never started. Once it runs,
    // only its snapshot() is called from here.
    Reception *m_reception;
    std::optional<qint64> m_grantedQueueBytes;
    std::atomic<bool> m_receiving = false;
    // Set on the reception's thread once it has deleted the reception, its last act.
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_ended = false;
};
