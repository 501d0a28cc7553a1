#include "datagramfeed.h"
#include "prerequisite.h"
#include "randomstatus.h"
#include "routerstatus.h"
#include "scenario.h"
#include "statusdatagram.h"
#include "statusencoder.h"
#include "statuslayout.h"
#include "statusport.h"
#include "testports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

// The Wireshark dissector read back through tshark, as a second decoder: every datagram
// that the monitor's decoder takes must show the same fields, on any port; every other one
// must show as malformed and nothing else on the dissector's own port and by Decode As,
// and must be left alone on any other port.

namespace {

// Has no dissector of its own; reached only through Decode As.
constexpr quint16 DecodeAsPort = TestPorts::DecodeAs;
// As a relay might send to, with no dissector of its own either and no Decode As: only
// the heuristic finds status datagrams here.
constexpr quint16 OtherPort = 40000;
constexpr quint16 SenderPort = 49152;
constexpr int ProcessTimeoutMs = 120000;

constexpr int RandomRecords = 1500;
constexpr int DatagramsPerScenario = 500;

struct Datagram
{
    QString origin;
    QByteArray payload;
    quint16 port = StatusPort;

    // Whether the dissector takes every datagram to this port, status or not: its own
    // port and the one given to Decode As. Elsewhere only the heuristic finds it.
    bool portBound() const { return port == StatusPort || port == DecodeAsPort; }
};

// One frame as tshark prints it: each field's values in tree order.
using Fields = QMap<QString, QStringList>;

const QStringList &statusFieldNames()
{
    static const QStringList names = {
        "talvex.build",       "talvex.hw_rev",      "talvex.username",     "talvex.state",
        "talvex.uptime",      "talvex.total.tx",    "talvex.total.rx",     "talvex.total.sum",
        "talvex.unbilled.tx", "talvex.unbilled.rx", "talvex.unbilled.sum", "talvex.session.tx",
        "talvex.session.rx",  "talvex.session.sum", "talvex.tx_rate",      "talvex.rx_rate",
        "talvex.ssid",        "talvex.bssid",       "talvex.channel",      "talvex.rssi",
        "talvex.noise",       "talvex.snr",         "talvex.rate",         "talvex.public_ip",
    };
    return names;
}

const QStringList &malformedFieldNames()
{
    static const QStringList names = { "talvex.bad_length", "talvex.bad_magic", "talvex.truncated",
                                       "talvex.data" };
    return names;
}

// How tshark prints a character field: as a C character literal.
QString charLiteral(char c)
{
    const auto code = uchar(c);
    switch (code) {
    case 0:
        return QStringLiteral("'\\0'");
    case '\a':
        return QStringLiteral("'\\a'");
    case '\b':
        return QStringLiteral("'\\b'");
    case '\t':
        return QStringLiteral("'\\t'");
    case '\n':
        return QStringLiteral("'\\n'");
    case '\v':
        return QStringLiteral("'\\v'");
    case '\f':
        return QStringLiteral("'\\f'");
    case '\r':
        return QStringLiteral("'\\r'");
    case '\'':
        return QStringLiteral("'\\''");
    case '\\':
        return QStringLiteral("'\\\\'");
    default:
        if (code >= 0x20 && code < 0x7f)
            return QStringLiteral("'%1'").arg(QLatin1Char(c));
        return QStringLiteral("'\\x%1'").arg(code, 2, 16, QLatin1Char('0'));
    }
}

Fields expectedStatus(const RouterStatus &r)
{
    auto number = [](auto value) { return QStringList { QString::number(value) }; };
    return {
        { "talvex.build", number(r.buildNo) },
        { "talvex.hw_rev", { charLiteral(r.hwRev) } },
        { "talvex.username", { r.username } },
        { "talvex.state", { r.state } },
        { "talvex.uptime", number(r.uptime) },
        { "talvex.total.tx", number(r.totaltxbytes) },
        { "talvex.total.rx", number(r.totalrxbytes) },
        { "talvex.total.sum", number(quint64(r.totaltxbytes + r.totalrxbytes)) },
        { "talvex.unbilled.tx", number(r.unbilledtxbytes) },
        { "talvex.unbilled.rx", number(r.unbilledrxbytes) },
        { "talvex.unbilled.sum", number(quint64(r.unbilledtxbytes + r.unbilledrxbytes)) },
        { "talvex.session.tx", number(r.opentxbytes) },
        { "talvex.session.rx", number(r.openrxbytes) },
        { "talvex.session.sum", number(quint64(r.opentxbytes + r.openrxbytes)) },
        { "talvex.tx_rate", number(r.currentTxRate) },
        { "talvex.rx_rate", number(r.currentRxRate) },
        { "talvex.ssid", { r.ssid } },
        { "talvex.bssid", { r.bssid } },
        { "talvex.channel", number(r.channel) },
        { "talvex.rssi", number(r.rssi) },
        { "talvex.noise", number(r.noise) },
        { "talvex.snr", number(r.rssi - r.noise) },
        { "talvex.rate", number(r.rate) },
        { "talvex.public_ip", { r.publicIP } },
    };
}

// The warnings that say why the decoder ignores a datagram, in the dissector's order.
QStringList expectedWarnings(const QByteArray &payload)
{
    QStringList warnings;
    const qsizetype size = payload.size();
    if (size != StatusLayout::DatagramSize)
        warnings << QStringLiteral("%1 %2, a status datagram has 149")
                            .arg(size)
                            .arg(size == 1 ? "byte" : "bytes");
    if (size >= 2) {
        const quint16 magic = qFromBigEndian<quint16>(payload.constData());
        if (magic != StatusLayout::MagicNumber)
            warnings << QStringLiteral("magic 0x%1, a status datagram starts with 0x0201")
                                .arg(magic, 4, 16, QLatin1Char('0'));
    }
    return warnings;
}

QString describe(const QStringList &values)
{
    return values.isEmpty() ? QStringLiteral("(absent)")
                            : QLatin1Char('"') + values.join(QStringLiteral("\", \"")) + '"';
}

bool decodedAsTalvex(const Fields &shown)
{
    return shown.value(QStringLiteral("frame.protocols"))
            .value(0)
            .split(QLatin1Char(':'))
            .contains(QStringLiteral("talvex"));
}

// What the dissector shows and the decoder does not agree on, one line per field.
QStringList differences(const Datagram &d, const Fields &shown)
{
    const QByteArray &payload = d.payload;
    QStringList found;
    auto compare = [&](const QString &name, const QStringList &expected) {
        if (shown.value(name) != expected)
            found << QStringLiteral("%1: %2, decoder: %3")
                             .arg(name, describe(shown.value(name)), describe(expected));
    };
    if (shown.contains(QStringLiteral("_ws.lua.error")))
        found << QStringLiteral("Lua error: ") + shown.value("_ws.expert.message").join("; ");
    // Wireshark marks the frame when a dissector gives a malformed warning or fails.
    const bool malformed = shown.contains(QStringLiteral("_ws.malformed"));

    RouterStatus decoded;
    decoded.decode(payload);
    if (isStatusDatagram(payload)) {
        if (!decodedAsTalvex(shown))
            found << QStringLiteral("not decoded as TALVEX");
        if (malformed)
            found << QStringLiteral("shown as malformed");
        const Fields expected = expectedStatus(decoded);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            compare(it.key(), it.value());
        for (const QString &name : malformedFieldNames())
            compare(name, {});
        compare(QStringLiteral("_ws.expert.message"), {});
        return found;
    }

    for (const QString &name : statusFieldNames())
        compare(name, {});
    if (payload.isEmpty() || !d.portBound()) {
        // Wireshark hands an empty UDP payload to no dissector at all, and on another
        // port the heuristic leaves everything but a status datagram alone.
        if (decodedAsTalvex(shown))
            found << QStringLiteral("decoded as TALVEX");
        compare(QStringLiteral("udp.length"), { QString::number(8 + payload.size()) });
        for (const QString &name : malformedFieldNames())
            compare(name, {});
        return found;
    }
    if (!malformed)
        found << QStringLiteral("not shown as malformed");
    compare(QStringLiteral("_ws.expert.message"), expectedWarnings(payload));
    compare(QStringLiteral("talvex.data"), { QString::fromLatin1(payload.toHex()) });
    return found;
}

quint16 internetChecksum(const uchar *bytes, int size)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < size; i += 2)
        sum += qFromBigEndian<quint16>(bytes + i);
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// IPv4 and UDP headers in front of the payload: a frame for a datagram of any length,
// empty ones too, with no link layer.
QByteArray ipv4Packet(const Datagram &d)
{
    constexpr int IpHeader = 20;
    constexpr int UdpHeader = 8;
    constexpr uchar loopback[] = { 127, 0, 0, 1 };
    QByteArray packet(IpHeader + UdpHeader, '\0');
    auto *p = reinterpret_cast<uchar *>(packet.data());
    p[0] = 0x45;
    qToBigEndian(quint16(IpHeader + UdpHeader + d.payload.size()), p + 2);
    p[8] = 64;
    p[9] = 17;
    std::memcpy(p + 12, loopback, sizeof loopback);
    std::memcpy(p + 16, loopback, sizeof loopback);
    qToBigEndian(internetChecksum(p, IpHeader), p + 10);
    qToBigEndian(SenderPort, p + IpHeader);
    qToBigEndian(d.port, p + IpHeader + 2);
    qToBigEndian(quint16(UdpHeader + d.payload.size()), p + IpHeader + 4);
    return packet + d.payload;
}

// text2pcap's input: every frame as lines of an offset and sixteen bytes in hex.
QByteArray hexDump(const QList<Datagram> &datagrams)
{
    QByteArray dump;
    for (const Datagram &d : datagrams) {
        const QByteArray packet = ipv4Packet(d);
        for (int at = 0; at < packet.size(); at += 16)
            dump += QByteArray::number(at, 16).rightJustified(6, '0') + ' '
                    + packet.mid(at, 16).toHex(' ') + '\n';
        dump += '\n';
    }
    return dump;
}

// Edge datagrams written at the wire offsets, independent of the encoder.
class EdgeDatagram
{
public:
    explicit EdgeDatagram(char fill = '\0') : m_bytes(StatusLayout::DatagramSize, fill)
    {
        m_bytes[0] = '\x02';
        m_bytes[1] = '\x01';
    }

    EdgeDatagram &at(int offset, const QByteArray &bytes)
    {
        m_bytes.replace(offset, bytes.size(), bytes);
        return *this;
    }

    EdgeDatagram &at(int offset, quint64 bigEndian)
    {
        qToBigEndian(bigEndian, m_bytes.data() + offset);
        return *this;
    }

    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

QList<Datagram> edgeDatagrams()
{
    using namespace StatusLayout;
    // Signal and noise, one byte each, written together.
    static_assert(Noise.offset == Rssi.offset + 1);
    // Both rates, four bytes each, written together.
    static_assert(CurrentRxRate.offset == CurrentTxRate.end());
    const QByteArray valid = EdgeDatagram().at(Ssid.offset, QByteArray("Talvex")).bytes();
    auto codes = [](int first, int count) {
        QByteArray bytes;
        for (int code = first; code < first + count; ++code)
            bytes += char(code);
        return bytes;
    };

    QList<Datagram> edges = {
        { "all bytes 0xff", QByteArray(StatusLayout::DatagramSize, '\xff') },
        { "all bytes zero", QByteArray(StatusLayout::DatagramSize, '\0') },
        { "magic, then all bytes 0xff", EdgeDatagram('\xff').bytes() },
        { "magic, then all bytes zero", EdgeDatagram().bytes() },
        { "texts fill their fields without a zero",
          EdgeDatagram()
                  .at(Username.offset, QByteArray("ABCDEFGHIJKLMNOPQ"))
                  .at(State.offset, QByteArray("abcdefghijklmnopq"))
                  .at(Ssid.offset, QByteArray("0123456789abcdefghijklmnopqrstuvw"))
                  .bytes() },
        { "text ends at its first zero",
          EdgeDatagram().at(Username.offset, QByteArray("ab\0cd", 5)).bytes() },
        { "Latin-1 letters", EdgeDatagram().at(Username.offset, QByteArray("Gr\374\337e")).bytes() },
        { "control characters and JSON escapes", EdgeDatagram()
                                                         .at(Username.offset, codes(0x01, 16))
                                                         .at(State.offset, codes(0x11, 15) + "\"\\")
                                                         .bytes() },
        { "DEL and C1 controls in the SSID",
          EdgeDatagram().at(Ssid.offset, codes(0x7f, 33)).bytes() },
        { "upper Latin-1", EdgeDatagram()
                                   .at(Username.offset, codes(0xa0, 17))
                                   .at(State.offset, codes(0xb1, 17))
                                   .at(Ssid.offset, codes(0xc2, 33))
                                   .bytes() },
        { "signal highest, noise lowest",
          EdgeDatagram().at(Rssi.offset, QByteArray("\x7f\x80")).bytes() },
        { "signal lowest, noise highest",
          EdgeDatagram().at(Rssi.offset, QByteArray("\x80\x7f")).bytes() },
        { "counters beyond 2^53 and a sum that wraps",
          EdgeDatagram()
                  .at(TotalTxBytes.offset, Q_UINT64_C(0xffffffffffffffff))
                  .at(TotalRxBytes.offset, Q_UINT64_C(2))
                  .at(UnbilledTxBytes.offset, Q_UINT64_C(0x0020000000000001))
                  .at(UnbilledRxBytes.offset, Q_UINT64_C(0x8000000000000000))
                  .bytes() },
        { "rates just below a prefix",
          EdgeDatagram().at(CurrentTxRate.offset, QByteArray::fromHex("000003ff000fffcc")).bytes() },
        { "rates at a prefix",
          EdgeDatagram().at(CurrentTxRate.offset, QByteArray::fromHex("00000400000fffcd")).bytes() },
        { "reserved byte set", EdgeDatagram().at(Reserved.offset, QByteArray("\xff")).bytes() },
        { "magic bytes swapped", EdgeDatagram().at(Magic.offset, QByteArray("\x01\x02")).bytes() },
        { "magic 0x0200", EdgeDatagram().at(Magic.offset, QByteArray("\x02\x00", 2)).bytes() },
        { "0 bytes", QByteArray() },
        { "1 byte", valid.left(1) },
        { "2 bytes", valid.left(2) },
        { "148 bytes", valid.left(148) },
        { "150 bytes", valid + '\0' },
        { "1000 bytes", valid + QByteArray(1000 - valid.size(), '\x55') },
        { "150 bytes with the wrong magic", QByteArray(150, '\0') },
        { "on another port, by Decode As", valid, DecodeAsPort },
        { "on port 40000, found by its length and magic", valid, OtherPort },
        { "on port 40000, all bytes 0xff after the magic", EdgeDatagram('\xff').bytes(), OtherPort },
        { "on port 40000, 149 bytes with the magic swapped",
          EdgeDatagram().at(Magic.offset, QByteArray("\x01\x02")).bytes(), OtherPort },
        { "on port 40000, 149 bytes with the magic 0x0200",
          EdgeDatagram().at(Magic.offset, QByteArray("\x02\x00", 2)).bytes(), OtherPort },
        { "on port 40000, 148 bytes with the magic", valid.left(148), OtherPort },
        { "on port 40000, 150 bytes with the magic", valid + '\0', OtherPort },
        { "on port 40000, 1 byte of the magic", valid.left(1), OtherPort },
        { "on port 40000, 0 bytes", QByteArray(), OtherPort },
    };
    for (Datagram &d : edges)
        d.origin.prepend(QStringLiteral("edge: "));
    return edges;
}

QList<Datagram> allDatagrams()
{
    QList<Datagram> datagrams = edgeDatagrams();
    QRandomGenerator random(20240612);
    for (int i = 0; i < RandomRecords; ++i)
        datagrams.append({ QStringLiteral("encoder, record %1").arg(i),
                           encodeStatus(randomRecord(random)) });
    for (Scenario scenario : { Scenario::Normal, Scenario::Weak, Scenario::Flaky }) {
        DatagramFeed feed(scenario, 4711, 1000);
        const QString origin = QStringLiteral("talvex-sim %1, datagram %2")
                                       .arg(scenarioName(scenario));
        for (int i = 0; i < DatagramsPerScenario; ++i)
            datagrams.append({ origin.arg(i), feed.next() });
    }
    // Relayed to another port: the heuristic must find every status datagram among the
    // malformed ones and leave those alone (cut, lengthened, magic swapped).
    DatagramFeed relayed(Scenario::Flaky, 815, 1000);
    for (int i = 0; i < DatagramsPerScenario; ++i)
        datagrams.append({ QStringLiteral("talvex-sim flaky to port 40000, datagram %1").arg(i),
                           relayed.next(), OtherPort });
    return datagrams;
}

struct Finished
{
    bool ok = false;
    QByteArray out;
    QString error;
};

Finished runTool(const QString &program, const QStringList &arguments,
                 const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(ProcessTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.error = program + QStringLiteral(" did not finish: ") + process.errorString();
        return result;
    }
    result.out = process.readAllStandardOutput();
    // The warning that tshark gives on every start as root and the rule that text2pcap
    // draws even when quiet; anything else on stderr is a real problem.
    static const QRegularExpression
            noise(QStringLiteral("^(Running as user \"[^\"]*\" and group \"[^\"]*\"\\. "
                                 "This could be dangerous\\.|-+)\\n"),
                  QRegularExpression::MultilineOption);
    const QString err = QString::fromUtf8(process.readAllStandardError()).remove(noise);
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                && err.trimmed().isEmpty();
    if (!result.ok)
        result.error = QStringLiteral("%1 exited with %2: %3")
                               .arg(program)
                               .arg(process.exitCode())
                               .arg(err.trimmed());
    return result;
}

// tshark's JSON: one object per frame, each field an array of its values.
QList<Fields> parseFrames(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isArray()) {
        *error = QStringLiteral("tshark's JSON: ") + parseError.errorString();
        return {};
    }
    QList<Fields> frames;
    for (const QJsonValue &frame : document.array()) {
        const QJsonObject layers = frame[QLatin1String("_source")][QLatin1String("layers")]
                                           .toObject();
        Fields fields;
        for (auto it = layers.begin(); it != layers.end(); ++it)
            for (const QJsonValue &value : it.value().toArray())
                fields[it.key()].append(value.toString());
        frames.append(fields);
    }
    return frames;
}

} // namespace

class tst_Dissector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDatagramReadsAsTheDecoderReadsIt();
    void infoColumnSummarisesTheDatagram_data();
    void infoColumnSummarisesTheDatagram();
    void heuristicTurnedOffLeavesOtherPortsAlone();

private:
    // The capture's frames as tshark dissects them with OPTIONS; empty and ERROR set when
    // tshark fails.
    QList<Fields> dissect(const QStringList &options, QString *error) const;

    QTemporaryDir m_dir;
    QString m_tshark;
    QString m_capture;
    QProcessEnvironment m_environment;
    QList<Datagram> m_datagrams;
    QList<Fields> m_frames;
};

void tst_Dissector::initTestCase()
{
    m_tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    const QString text2pcap = QStandardPaths::findExecutable(QStringLiteral("text2pcap"));
    if (m_tshark.isEmpty() || text2pcap.isEmpty())
        MISSING_PREREQUISITE("needs tshark and text2pcap (Debian: tshark, wireshark-common)");

    QVERIFY(m_dir.isValid());
    m_datagrams = allDatagrams();
    QFile dump(m_dir.filePath(QStringLiteral("datagrams.txt")));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write(hexDump(m_datagrams));
    dump.close();

    // A home of its own keeps a user's Wireshark preferences and personal plugins out of
    // the run; the plugin folder hides the global ones too, except from root, for whom
    // Wireshark ignores it. An installed copy of the dissector that still loads makes
    // tshark refuse this one, which fails the test with tshark's message.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_environment.insert(QStringLiteral("WIRESHARK_PLUGIN_DIR"), m_dir.path());

    m_capture = m_dir.filePath(QStringLiteral("datagrams.pcapng"));
    const Finished converted = runTool(text2pcap,
                                       { "-q", "-E", "rawip4", dump.fileName(), m_capture },
                                       m_environment);
    QVERIFY2(converted.ok, qPrintable(converted.error));

    QString error;
    m_frames = dissect({}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QList<Fields> tst_Dissector::dissect(const QStringList &options, QString *error) const
{
    QStringList arguments { "-n", "-T", "json", "-r", m_capture };
    arguments << "-X" << QStringLiteral("lua_script:" DISSECTOR_PATH);
    arguments << "-d" << QStringLiteral("udp.port==%1,talvex").arg(DecodeAsPort);
    arguments << options;
    const QStringList wireshark { "frame.protocols",    "udp.length",    "_ws.col.Info",
                                  "_ws.expert.message", "_ws.lua.error", "_ws.malformed" };
    for (const QString &field : statusFieldNames() + malformedFieldNames() + wireshark)
        arguments << "-e" << field;
    const Finished dissected = runTool(m_tshark, arguments, m_environment);
    if (!dissected.ok) {
        *error = dissected.error;
        return {};
    }
    const QList<Fields> frames = parseFrames(dissected.out, error);
    if (error->isEmpty() && frames.size() != m_datagrams.size())
        *error = QStringLiteral("tshark shows %1 frames of %2")
                         .arg(frames.size())
                         .arg(m_datagrams.size());
    return frames;
}

void tst_Dissector::everyDatagramReadsAsTheDecoderReadsIt()
{
    constexpr int ReportedDatagrams = 5;
    int failures = 0;
    for (int i = 0; i < m_datagrams.size(); ++i) {
        const Datagram &d = m_datagrams.at(i);
        const QStringList found = differences(d, m_frames.at(i));
        if (found.isEmpty() || ++failures > ReportedDatagrams)
            continue;
        qWarning().noquote() << QStringLiteral("%1, frame %2, %3 bytes %4:\n    %5")
                                        .arg(d.origin)
                                        .arg(i + 1)
                                        .arg(d.payload.size())
                                        .arg(QString::fromLatin1(d.payload.toHex()),
                                             found.join(QStringLiteral("\n    ")));
    }
    QVERIFY2(failures == 0, qPrintable(QStringLiteral("%1 of %2 datagrams differ")
                                               .arg(failures)
                                               .arg(m_datagrams.size())));
}

void tst_Dissector::infoColumnSummarisesTheDatagram_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("info");

    QTest::newRow("status") << "edge: signal highest, noise lowest"
                            << "(no SSID), SNR 255 dB, down 0 Byte/s, up 0 Byte/s";
    QTest::newRow("controls in the SSID")
            << "edge: DEL and C1 controls in the SSID"
            << QString(32, QLatin1Char('?')) + ", SNR 0 dB, down 0 Byte/s, up 0 Byte/s";
    const QString ssidOfFf(32, QChar(0xff));
    QTest::newRow("largest rates") << "edge: magic, then all bytes 0xff"
                                   << ssidOfFf + ", SNR 0 dB, down 4.0 GiByte/s, up 4.0 GiByte/s";
    QTest::newRow("rates just below a prefix")
            << "edge: rates just below a prefix"
            << "(no SSID), SNR 0 dB, down 1023.9 KiByte/s, up 1023 Byte/s";
    QTest::newRow("rates at a prefix") << "edge: rates at a prefix"
                                       << "(no SSID), SNR 0 dB, down 1.0 MiByte/s, up 1.0 KiByte/s";
    QTest::newRow("found on another port") << "edge: on port 40000, found by its length and magic"
                                           << "Talvex, SNR 0 dB, down 0 Byte/s, up 0 Byte/s";
    QTest::newRow("both faults") << "edge: 150 bytes with the wrong magic"
                                 << "Malformed: 150 bytes, a status datagram has 149; "
                                    "magic 0x0000, a status datagram starts with 0x0201";
}

void tst_Dissector::infoColumnSummarisesTheDatagram()
{
    QFETCH(QString, origin);
    QFETCH(QString, info);

    for (int i = 0; i < m_datagrams.size(); ++i) {
        if (m_datagrams.at(i).origin == origin) {
            QCOMPARE(m_frames.at(i).value(QStringLiteral("_ws.col.Info")), QStringList { info });
            return;
        }
    }
    QFAIL("no such datagram");
}

// With the preference off, only the dissector's own port and Decode As remain: nothing on
// another port is decoded, status datagram or not, and nothing else changes.
void tst_Dissector::heuristicTurnedOffLeavesOtherPortsAlone()
{
    QString error;
    const QList<Fields> frames = dissect({ "-o", "talvex.heuristic:FALSE" }, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    int onOtherPorts = 0;
    QStringList wrong;
    for (int i = 0; i < m_datagrams.size(); ++i) {
        const Datagram &d = m_datagrams.at(i);
        onOtherPorts += d.portBound() ? 0 : 1;
        const bool expected = d.portBound() && !d.payload.isEmpty();
        if (decodedAsTalvex(frames.at(i)) != expected)
            wrong << QStringLiteral("%1 (frame %2): %3")
                             .arg(d.origin)
                             .arg(i + 1)
                             .arg(expected ? "not decoded" : "decoded as TALVEX");
        else if (frames.at(i).contains(QStringLiteral("_ws.lua.error")))
            wrong << QStringLiteral("%1 (frame %2): Lua error").arg(d.origin).arg(i + 1);
    }
    QVERIFY(onOtherPorts > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_Dissector)
#include "tst_dissector.moc"
