#include "bcrypthash.h"
#include "passwordcheck.h"

#include <QElapsedTimer>
#include <QTest>

// Basic auth's passwords against their bcrypt hashes, and the share of time bcrypt may
// take from the exporter.
class tst_PasswordCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptsOnlyTheRightPassword_data();
    void acceptsOnlyTheRightPassword();
    void wrongPasswordsGetNoMoreThanTheirShareOfTime();

private:
    QHash<QByteArray, QByteArray> m_hashes;
};

namespace {

const QByteArray Right = "s3cret scrape";

} // namespace

void tst_PasswordCheck::initTestCase()
{
    m_hashes.insert("prometheus", bcryptHash(Right));
    m_hashes.insert("grafana", bcryptHash("another one"));
    QVERIFY(m_hashes.value("prometheus").startsWith("$2b$05$"));
}

void tst_PasswordCheck::acceptsOnlyTheRightPassword_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("right") << QByteArray("prometheus") << Right << true;
    QTest::newRow("another user's") << QByteArray("grafana") << Right << false;
    QTest::newRow("wrong") << QByteArray("prometheus") << QByteArray("guess") << false;
    QTest::newRow("empty") << QByteArray("prometheus") << QByteArray() << false;
    QTest::newRow("its start") << QByteArray("prometheus") << Right.left(6) << false;
    QTest::newRow("more after a NUL")
            << QByteArray("prometheus") << Right + QByteArray(1, '\0') + "x" << false;
    QTest::newRow("unknown user") << QByteArray("root") << Right << false;
    QTest::newRow("user in other case") << QByteArray("Prometheus") << Right << false;
}

void tst_PasswordCheck::acceptsOnlyTheRightPassword()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);

    PasswordCheck check(m_hashes);
    const auto expected = accepted ? PasswordCheck::Verdict::Accepted
                                   : PasswordCheck::Verdict::Refused;
    QCOMPARE(check.check(user, password), expected);
    // Again, when a good password is remembered.
    QCOMPARE(check.check(user, password), expected);
}

void tst_PasswordCheck::wrongPasswordsGetNoMoreThanTheirShareOfTime()
{
    // Slow enough that a second's reserve lasts for some dozens of checks.
    const QHash<QByteArray, QByteArray> hashes { { "prometheus", bcryptHash(Right, 8) } };
    PasswordCheck check(hashes);
    QCOMPARE(check.check("prometheus", Right), PasswordCheck::Verdict::Accepted);

    int refused = 0;
    while (refused < 10000 && check.check("prometheus", "guess") == PasswordCheck::Verdict::Refused)
        ++refused;
    QCOMPARE(check.check("prometheus", "guess"), PasswordCheck::Verdict::PutOff);
    QVERIFY2(refused > 1, qPrintable(QString::number(refused)));
    // A scraper whose password is remembered goes on as before; one that would need
    // bcrypt waits, known user or not, so that the answer tells nothing of user names.
    QCOMPARE(check.check("prometheus", Right), PasswordCheck::Verdict::Accepted);
    QCOMPARE(check.check("root", Right), PasswordCheck::Verdict::PutOff);
    QCOMPARE(check.check("prometheus", Right + "!"), PasswordCheck::Verdict::PutOff);

    // The time comes back. (Each check changes what the next one gets, so no QTRY here,
    // which asks once more at the end.)
    QElapsedTimer waited;
    waited.start();
    PasswordCheck::Verdict verdict = PasswordCheck::Verdict::PutOff;
    while (verdict == PasswordCheck::Verdict::PutOff && !waited.hasExpired(10000)) {
        QTest::qSleep(50);
        verdict = check.check("prometheus", "guess");
    }
    QCOMPARE(verdict, PasswordCheck::Verdict::Refused);
}

QTEST_APPLESS_MAIN(tst_PasswordCheck)
#include "tst_passwordcheck.moc"
