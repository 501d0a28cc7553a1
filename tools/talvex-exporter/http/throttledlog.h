#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

// Writes lines to stderr, but each kind at most once a minute: what a client can provoke
// (a connection refused at a cap, a broken TLS handshake) must not fill the journal.
class ThrottledLog
{
public:
    static constexpr qint64 IntervalMs = 60 * 1000;

    ThrottledLog();

    void write(const void *kind, const QByteArray &line);

private:
    struct Kind
    {
        qint64 lastMs;
        qint64 suppressed;
    };

    QElapsedTimer m_clock;
    QHash<const void *, Kind> m_kinds;
};
