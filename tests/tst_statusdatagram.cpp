#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusencoder.h"

#include <QTest>

class tst_StatusDatagram : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithDecode_data();
    void agreesWithDecode();
};

void tst_StatusDatagram::agreesWithDecode_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");

    RouterStatus status;
    status.username = QStringLiteral("anna");
    status.buildNo = 42;
    const QByteArray valid = encodeStatus(status);
    QByteArray swapped = valid;
    swapped[0] = '\x01';
    swapped[1] = '\x02';
    QByteArray lowByteZero = valid;
    lowByteZero[1] = '\0';

    QTest::newRow("149 bytes with magic") << valid << true;
    QTest::newRow("one byte too long") << valid + '\0' << false;
    QTest::newRow("one byte too short") << valid.chopped(1) << false;
    QTest::newRow("magic only") << valid.left(2) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("magic bytes swapped") << swapped << false;
    QTest::newRow("second magic byte zero") << lowByteZero << false;
}

void tst_StatusDatagram::agreesWithDecode()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);

    QCOMPARE(isStatusDatagram(datagram), accepted);

    RouterStatus record;
    record.state = QStringLiteral("untouched");
    record.decode(datagram);
    QCOMPARE(record.state != QStringLiteral("untouched"), accepted);
}

QTEST_APPLESS_MAIN(tst_StatusDatagram)
#include "tst_statusdatagram.moc"
