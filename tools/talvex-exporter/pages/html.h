#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// Appends markup as it is and text escaped; a page has thousands of short pieces, which
// a std::string appends with less overhead than Qt 6.4's QByteArray.
class Html
{
public:
    explicit Html(size_t expectedBytes) { m_out.reserve(expectedBytes); }

    Html &operator<<(const char *markup)
    {
        m_out += markup;
        return *this;
    }

    Html &operator<<(const QByteArray &markup)
    {
        m_out.append(markup.constData(), size_t(markup.size()));
        return *this;
    }

    // Text or an attribute's value: anything a router sent stays text.
    Html &operator<<(const QString &text)
    {
        for (const char c : text.toUtf8()) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '"':
                m_out += "&quot;";
                break;
            case '\'':
                m_out += "&#39;";
                break;
            default:
                m_out += c;
            }
        }
        return *this;
    }

    Html &operator<<(int number) { return *this << QByteArray::number(number); }

    QByteArray bytes() const { return QByteArray::fromStdString(m_out); }

private:
    std::string m_out;
};
