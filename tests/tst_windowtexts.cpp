#include "routerstatus.h"
#include "statusencoder.h"
#include "statustexts.h"
#include "windowtexts.h"

#include <QTest>

namespace {

int labelIndex(const char *name)
{
    const auto &labels = StatusTexts::valueLabels();
    for (int i = 0; i < StatusTexts::Count; ++i) {
        if (qstrcmp(labels[i].objectName, name) == 0)
            return i;
    }
    return -1;
}

// As the window sees records: decoded from a datagram, so that no text is null.
RouterStatus recordWithRevision(char hwRev, const QString &username = QStringLiteral("anna"))
{
    RouterStatus r;
    r.hwRev = hwRev;
    r.username = username;
    r.uptime = 61;
    r.rate = 5500;
    RouterStatus received;
    received.decode(encodeStatus(r));
    return received;
}

} // namespace

class tst_WindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void startAsTheFormDoes();
    void showTheFormattedTextsOfTheLatestRecord();
    void unnamedRevisionKeepsThePreviousText_data();
    void unnamedRevisionKeepsThePreviousText();
};

void tst_WindowTexts::startAsTheFormDoes()
{
    const WindowTexts window;
    for (const QString &text : window.texts())
        QCOMPARE(text, QStringLiteral("-"));
}

void tst_WindowTexts::showTheFormattedTextsOfTheLatestRecord()
{
    WindowTexts window;
    window.show(recordWithRevision('1'));
    const RouterStatus record = recordWithRevision('u', QString());
    window.show(record);
    QCOMPARE(window.texts()[labelIndex("username")], QString());
    for (int i = 0; i < StatusTexts::Count; ++i)
        QCOMPARE(window.texts()[i], StatusTexts::valueLabels()[i].text(record));
}

void tst_WindowTexts::unnamedRevisionKeepsThePreviousText_data()
{
    QTest::addColumn<QList<char>>("revisions");
    QTest::addColumn<QString>("shown");

    QTest::newRow("never named") << QList<char> { 'x' } << QStringLiteral("-");
    QTest::newRow("named, then unnamed") << QList<char> { '1', 'x' } << QStringLiteral("WRT54G V1");
    QTest::newRow("named twice, then unnamed twice")
            << QList<char> { '1', '?', '\0', 'Z' } << QStringLiteral("Störung");
}

void tst_WindowTexts::unnamedRevisionKeepsThePreviousText()
{
    QFETCH(QList<char>, revisions);
    QFETCH(QString, shown);

    WindowTexts window;
    for (char revision : revisions)
        window.show(recordWithRevision(revision));
    QCOMPARE(window.texts()[labelIndex("hwRev")], shown);
    QCOMPARE(window.texts()[labelIndex("uptime")], StatusTexts::uptime(61));
}

QTEST_APPLESS_MAIN(tst_WindowTexts)
#include "tst_windowtexts.moc"
