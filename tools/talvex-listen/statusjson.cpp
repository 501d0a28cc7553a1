#include "statusjson.h"

#include "routerstatus.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>

namespace {

// Builds the object by hand: going through QJsonValue would turn counters beyond 2^53
// into doubles and lose their last digits.
class JsonObjectWriter
{
public:
    JsonObjectWriter() : m_out("{") {}

    void string(const char *name, const QString &value)
    {
        key(name);
        QString escaped;
        escaped.reserve(value.size() + 2);
        escaped += QLatin1Char('"');
        for (QChar c : value) {
            switch (c.unicode()) {
            case u'"':
                escaped += QLatin1String("\\\"");
                break;
            case u'\\':
                escaped += QLatin1String("\\\\");
                break;
            case u'\n':
                escaped += QLatin1String("\\n");
                break;
            case u'\t':
                escaped += QLatin1String("\\t");
                break;
            default:
                if (c.unicode() < 0x20)
                    escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    escaped += c;
            }
        }
        escaped += QLatin1Char('"');
        m_out += escaped.toUtf8();
    }

    template<typename Integer>
    void number(const char *name, Integer value)
    {
        key(name);
        m_out += QByteArray::number(value);
    }

    QByteArray finish() { return m_out + '}'; }

private:
    void key(const char *name)
    {
        if (m_out.size() > 1)
            m_out += ',';
        m_out += '"';
        m_out += name;
        m_out += "\":";
    }

    QByteArray m_out;
};

} // namespace

QByteArray statusJson(const RouterStatus &s, const QHostAddress &sender, quint16 senderPort,
                      const QDateTime &received)
{
    JsonObjectWriter json;
    json.string("received", received.toUTC().toString(Qt::ISODateWithMs));
    json.string("sender", sender.toString());
    json.number("senderPort", senderPort);
    json.number("buildNo", s.buildNo);
    json.string("hwRev", QString(QChar(uchar(s.hwRev))));
    json.string("username", s.username);
    json.string("state", s.state);
    json.number("uptime", s.uptime);
    json.number("totaltxbytes", s.totaltxbytes);
    json.number("totalrxbytes", s.totalrxbytes);
    json.number("unbilledtxbytes", s.unbilledtxbytes);
    json.number("unbilledrxbytes", s.unbilledrxbytes);
    json.number("opentxbytes", s.opentxbytes);
    json.number("openrxbytes", s.openrxbytes);
    json.number("currentTxRate", s.currentTxRate);
    json.number("currentRxRate", s.currentRxRate);
    json.string("ssid", s.ssid);
    json.string("bssid", s.bssid);
    json.number("channel", s.channel);
    json.number("rssi", s.rssi);
    json.number("noise", s.noise);
    json.number("rate", s.rate);
    json.string("publicIP", s.publicIP);
    return json.finish();
}
