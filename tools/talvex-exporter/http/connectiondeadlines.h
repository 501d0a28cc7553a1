#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <functional>
#include <map>

// Deadlines by key, each at most one: when one passes, `expired` is called with its key.
// One timer waits for the earliest, so that a thousand waiting connections cost nothing
// until one of them is due.
class ConnectionDeadlines : public QObject
{
public:
    using Key = const void *;
    using Expired = std::function<void(Key)>;

    explicit ConnectionDeadlines(Expired expired, QObject *parent = nullptr);

    // Replaces the key's deadline, if it had one.
    void arm(Key key, int inMs);
    void disarm(Key key);

private:
    using Queue = std::multimap<qint64, Key>;

    void fire();
    void schedule();

    Expired m_expired;
    QElapsedTimer m_clock;
    QTimer m_timer;
    Queue m_queue;
    QHash<Key, Queue::iterator> m_byKey;
};
