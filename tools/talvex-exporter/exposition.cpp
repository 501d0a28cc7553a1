#include "exposition.h"

#include <QString>

void Exposition::family(const char *name, Type type, const char *help)
{
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    m_text += help;
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += type == Type::Counter ? " counter\n" : " gauge\n";
}

void Exposition::sample(const char *name, const QByteArray &labels, quint64 value)
{
    write(name, labels, QByteArray::number(value));
}

void Exposition::sample(const char *name, const QByteArray &labels, qint64 value)
{
    write(name, labels, QByteArray::number(value));
}

void Exposition::sampleSeconds(const char *name, const QByteArray &labels, qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const qint64 fraction = milliseconds % 1000;
    write(name, labels,
          QByteArray::number(seconds) + '.' + QByteArray::number(fraction).rightJustified(3, '0'));
}

void Exposition::write(const char *name, const QByteArray &labels, const QByteArray &value)
{
    m_text += name;
    if (!labels.isEmpty()) {
        m_text += '{';
        m_text += labels;
        m_text += '}';
    }
    m_text += ' ';
    m_text += value;
    m_text += '\n';
}

QByteArray Exposition::label(const char *name, const QString &value)
{
    QByteArray out = name;
    out += "=\"";
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}
