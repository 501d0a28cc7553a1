#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusjson.h"
#include "statuslayout.h"
#include "statusport.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using StatusLayout::Encoding;

namespace {

// The words docs/datagram.md uses in its Type column.
QString typeWord(Encoding encoding)
{
    switch (encoding) {
    case Encoding::UInt16:
        return QStringLiteral("uint16 BE");
    case Encoding::UInt32:
        return QStringLiteral("uint32 BE");
    case Encoding::UInt64:
        return QStringLiteral("uint64 BE");
    case Encoding::UInt8:
        return QStringLiteral("uint8");
    case Encoding::Int8:
        return QStringLiteral("int8");
    case Encoding::Character:
        return QStringLiteral("char");
    case Encoding::Ignored:
        return QStringLiteral("reserved");
    case Encoding::Text:
        return QStringLiteral("text");
    case Encoding::MacAddress:
        return QStringLiteral("MAC address");
    case Encoding::Ipv4Address:
        return QStringLiteral("IPv4 address");
    }
    return QString();
}

// The contents of the first fenced block of this kind ("text", "json").
QString fencedBlock(const QString &page, const QString &kind)
{
    const QRegularExpression block(QStringLiteral("```%1\\n(.*?)```").arg(kind),
                                   QRegularExpression::DotMatchesEverythingOption);
    return block.match(page).captured(1);
}

} // namespace

// docs/datagram.md is what senders go by: its table and example must say what the
// layout definition and the decoder do.
class tst_DatagramDoc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableIsTheLayout();
    void statesSizeMagicAndPort();
    void exampleDecodesAsShown();

private:
    QString page;
};

void tst_DatagramDoc::initTestCase()
{
    QFile file(QStringLiteral(DATAGRAM_DOC));
    QVERIFY2(file.open(QIODevice::ReadOnly), DATAGRAM_DOC);
    page = QString::fromUtf8(file.readAll());
}

void tst_DatagramDoc::tableIsTheLayout()
{
    static const QRegularExpression row(QStringLiteral(
                                                R"(^\| (\d+) \| (\d+) \| `(\w+)` \| ([^|]+) \|)"),
                                        QRegularExpression::MultilineOption);
    QStringList documented;
    for (auto match = row.globalMatch(page); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        documented.append(
                QStringLiteral("%1 %2 %3 %4")
                        .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4).trimmed()));
    }
    QStringList defined;
    for (const StatusLayout::Field &field : StatusLayout::Fields) {
        defined.append(QStringLiteral("%1 %2 %3 %4")
                               .arg(field.offset)
                               .arg(field.size)
                               .arg(QLatin1String(field.name), typeWord(field.encoding)));
    }
    QCOMPARE(documented, defined);
}

void tst_DatagramDoc::statesSizeMagicAndPort()
{
    QVERIFY(page.contains(QStringLiteral("%1 bytes").arg(StatusLayout::DatagramSize)));
    QVERIFY(page.contains(QStringLiteral("exactly %1 bytes long").arg(StatusLayout::DatagramSize)));
    QVERIFY(page.contains(
            QStringLiteral("0x%1").arg(StatusLayout::MagicNumber, 4, 16, QLatin1Char('0'))));
    QVERIFY(page.contains(QStringLiteral("UDP port **%1**").arg(StatusPort)));
    QVERIFY(page.contains(QStringLiteral("steps of %1 kbit/s").arg(StatusLayout::KbitPerRateUnit)));
}

void tst_DatagramDoc::exampleDecodesAsShown()
{
    QByteArray datagram;
    for (const QString &line : fencedBlock(page, QStringLiteral("text")).split(u'\n')) {
        // An offset, then the bytes of the line.
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QCOMPARE(words.first().toInt(nullptr, 16), int(datagram.size()));
        for (const QString &word : words.mid(1))
            datagram.append(char(word.toInt(nullptr, 16)));
    }
    QVERIFY(isStatusDatagram(datagram));
    RouterStatus status;
    status.decode(datagram);

    const QJsonObject shown
            = QJsonDocument::fromJson(fencedBlock(page, QStringLiteral("json")).toUtf8()).object();
    QJsonObject decoded = QJsonDocument::fromJson(statusJson(status, QHostAddress::LocalHost, 1,
                                                             QDateTime::currentDateTimeUtc()))
                                  .object();
    for (const char *receipt : { "received", "sender", "senderPort" })
        decoded.remove(QLatin1String(receipt));
    QCOMPARE(shown, decoded);
}

QTEST_APPLESS_MAIN(tst_DatagramDoc)
#include "tst_datagramdoc.moc"
