#include "exposition.h"

#include <QLocale>
#include <QString>

#include <charconv>

namespace {

// The widest 64-bit number, with its sign.
constexpr int MaxDigits = 21;

// How a label value writes the character, or null when it stands for itself.
const char *escapeSequence(char c)
{
    switch (c) {
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    case '\n':
        return "\\n";
    default:
        return nullptr;
    }
}

} // namespace

void Exposition::family(const char *name, Type type, const char *help)
{
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    m_text += help;
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += type == Type::Counter ? " counter\n"
              : type == Type::Gauge ? " gauge\n"
                                    : " histogram\n";
}

void Exposition::sample(const char *name, QByteArrayView labels, quint64 value,
                        QByteArrayView moreLabels)
{
    beginSample(name, labels, moreLabels);
    appendNumber(value);
    m_text += '\n';
}

void Exposition::sample(const char *name, QByteArrayView labels, qint64 value,
                        QByteArrayView moreLabels)
{
    beginSample(name, labels, moreLabels);
    appendNumber(value);
    m_text += '\n';
}

void Exposition::sample(const char *name, QByteArrayView labels, double value,
                        QByteArrayView moreLabels)
{
    beginSample(name, labels, moreLabels);
    append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    m_text += '\n';
}

void Exposition::sampleSeconds(const char *name, QByteArrayView labels, qint64 milliseconds)
{
    beginSample(name, labels, {});
    appendNumber(milliseconds / 1000);
    const qint64 fraction = milliseconds % 1000;
    m_text += '.';
    m_text += char('0' + fraction / 100);
    m_text += char('0' + fraction / 10 % 10);
    m_text += char('0' + fraction % 10);
    m_text += '\n';
}

void Exposition::beginSample(const char *name, QByteArrayView labels, QByteArrayView moreLabels)
{
    m_text += name;
    if (!labels.isEmpty() || !moreLabels.isEmpty()) {
        m_text += '{';
        append(labels);
        if (!labels.isEmpty() && !moreLabels.isEmpty())
            m_text += ',';
        append(moreLabels);
        m_text += '}';
    }
    m_text += ' ';
}

void Exposition::appendNumber(qint64 value)
{
    char digits[MaxDigits];
    m_text.append(digits, std::to_chars(digits, digits + MaxDigits, value).ptr);
}

void Exposition::appendNumber(quint64 value)
{
    char digits[MaxDigits];
    m_text.append(digits, std::to_chars(digits, digits + MaxDigits, value).ptr);
}

QByteArray Exposition::label(const char *name, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(qsizetype(qstrlen(name)) + utf8.size() + 3);
    out += name;
    out += "=\"";
    // Copies the runs between the characters that need escaping in one piece each.
    const char *run = utf8.constBegin();
    for (const char *c = run; c != utf8.constEnd(); ++c) {
        const char *escaped = escapeSequence(*c);
        if (!escaped)
            continue;
        out.append(run, c - run);
        out += escaped;
        run = c + 1;
    }
    out.append(run, utf8.constEnd() - run);
    out += '"';
    return out;
}
