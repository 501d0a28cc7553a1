#pragma once

#include <QByteArray>

class QString;

// Writes metrics in the Prometheus text exposition format, version 0.0.4. Every family
// is announced with # HELP and # TYPE and must be followed by all of its samples.
class Exposition
{
public:
    static constexpr const char *ContentType = "text/plain; version=0.0.4; charset=utf-8";

    enum class Type { Counter, Gauge };

    void family(const char *name, Type type, const char *help);

    // `labels` is empty or a list of label() results joined by commas.
    void sample(const char *name, const QByteArray &labels, quint64 value);
    void sample(const char *name, const QByteArray &labels, qint64 value);
    // A time in milliseconds, written as seconds with exactly its three decimals.
    void sampleSeconds(const char *name, const QByteArray &labels, qint64 milliseconds);

    // name="value" with the value escaped as the format wants it.
    static QByteArray label(const char *name, const QString &value);

    const QByteArray &text() const { return m_text; }

private:
    void write(const char *name, const QByteArray &labels, const QByteArray &value);

    QByteArray m_text;
};
