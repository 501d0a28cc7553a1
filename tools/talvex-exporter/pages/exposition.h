#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <string>

class QString;

// Writes metrics in the Prometheus text exposition format, version 0.0.4. Every family
// is announced with # HELP and # TYPE and must be followed by all of its samples.
class Exposition
{
public:
    static constexpr const char *ContentType = "text/plain; version=0.0.4; charset=utf-8";

    enum class Type { Counter, Gauge, Histogram };

    explicit Exposition(qsizetype expectedBytes = 0) { m_text.reserve(size_t(expectedBytes)); }

    void family(const char *name, Type type, const char *help);

    // The labels are empty or label() results joined by commas; `moreLabels`, when not
    // empty, follow `labels` after a comma.
    void sample(const char *name, QByteArrayView labels, quint64 value,
                QByteArrayView moreLabels = {});
    void sample(const char *name, QByteArrayView labels, qint64 value,
                QByteArrayView moreLabels = {});
    // A time in milliseconds, written as seconds with exactly its three decimals.
    void sampleSeconds(const char *name, QByteArrayView labels, qint64 milliseconds);
    // A value with a fraction, in the shortest form that reads back as the same double.
    void sample(const char *name, QByteArrayView labels, double value,
                QByteArrayView moreLabels = {});

    // name="value" with the value escaped as the format wants it.
    static QByteArray label(const char *name, const QString &value);

    QByteArray text() const { return QByteArray::fromStdString(m_text); }

private:
    void beginSample(const char *name, QByteArrayView labels, QByteArrayView moreLabels);
    void appendNumber(qint64 value);
    void appendNumber(quint64 value);

    void append(QByteArrayView bytes) { m_text.append(bytes.data(), size_t(bytes.size())); }

    // A page has thousands of short pieces; a std::string appends them with less overhead
    // than Qt 6.4's QByteArray.
    std::string m_text;
};
