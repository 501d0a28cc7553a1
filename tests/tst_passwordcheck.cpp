#include "bcrypthash.h"
#include "passwordcheck.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Basic auth's passwords against their bcrypt hashes, checked away from the caller's
// thread, and the share of time bcrypt may take from the exporter.
class tst_PasswordCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptsOnlyTheRightPassword_data();
    void acceptsOnlyTheRightPassword();
    void wrongPasswordsGetNoMoreThanTheirShareOfTime_data();
    void wrongPasswordsGetNoMoreThanTheirShareOfTime();
    void bcryptRunsAwayFromTheCallersThread();

private:
    QHash<QByteArray, QByteArray> m_hashes;
};

namespace {

const QByteArray Right = "s3cret scrape";

// The documented share: a quarter of the time, with a second in reserve.
constexpr double ShareOfTime = 0.25;
constexpr double ReserveMs = 1000;

// The verdict, at once or once bcrypt has run, the caller's event loop running meanwhile.
PasswordCheck::Verdict verdictOf(PasswordCheck &check, const QByteArray &user,
                                 const QByteArray &password)
{
    std::optional<PasswordCheck::Verdict> later;
    QEventLoop loop;
    const auto now = check.check(user, password, [&](PasswordCheck::Verdict verdict) {
        later = verdict;
        loop.quit();
    });
    if (now)
        return *now;
    loop.exec();
    return *later;
}

} // namespace

void tst_PasswordCheck::initTestCase()
{
    REQUIRE_CRYPT();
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
    QCOMPARE(verdictOf(check, user, password), expected);
    // Again, when a good password is remembered.
    QCOMPARE(verdictOf(check, user, password), expected);
}

void tst_PasswordCheck::wrongPasswordsGetNoMoreThanTheirShareOfTime_data()
{
    // Whether each check in turn names the known user (true) or a new unknown one.
    QTest::addColumn<QList<bool>>("known");

    QTest::newRow("a known user's wrong passwords") << QList<bool> { true };
    QTest::newRow("unknown user names") << QList<bool> { false };
    QTest::newRow("both in turn") << QList<bool> { true, false };
}

void tst_PasswordCheck::wrongPasswordsGetNoMoreThanTheirShareOfTime()
{
    QFETCH(QList<bool>, known);

    // Slow enough that a second's reserve lasts for some dozens of checks.
    const QHash<QByteArray, QByteArray> hashes { { "prometheus", bcryptHash(Right, 8) } };
    PasswordCheck check(hashes);
    QCOMPARE(verdictOf(check, "prometheus", Right), PasswordCheck::Verdict::Accepted);

    // A client that sends a wrong password every millisecond for a few seconds.
    constexpr qint64 hammerMs = 3000;
    QElapsedTimer hammer;
    hammer.start();
    qint64 spentNs = 0;
    qint64 longestNs = 0;
    int putOff = 0;
    QList<qint64> refusedNs[2]; // by unknown (0) and known (1) user
    for (int i = 0; !hammer.hasExpired(hammerMs); ++i) {
        const bool knownUser = known[i % known.size()];
        const QByteArray user = knownUser ? QByteArray("prometheus")
                                          : "user" + QByteArray::number(i);
        QElapsedTimer call;
        call.start();
        const PasswordCheck::Verdict verdict = verdictOf(check, user, "guess");
        const qint64 ns = call.nsecsElapsed();
        spentNs += ns;
        longestNs = qMax(longestNs, ns);
        if (verdict == PasswordCheck::Verdict::Refused) {
            refusedNs[knownUser].append(ns);
        } else {
            QCOMPARE(verdict, PasswordCheck::Verdict::PutOff);
            ++putOff;
        }
        QTest::qSleep(1);
    }
    // What the checks may take: the reserve, a quarter of the time and the one check that
    // may start with a little of it left.
    const double allowedMs = ReserveMs + double(hammer.elapsed()) * ShareOfTime;
    const double spentMs = spentNs / 1e6;
    const QByteArray figures = QStringLiteral("%1 ms in checks, %2 ms allowed, %3 put off")
                                       .arg(spentMs)
                                       .arg(allowedMs)
                                       .arg(putOff)
                                       .toUtf8();
    QVERIFY2(spentMs <= allowedMs + longestNs / 1e6 + 100, figures.constData());
    // And it gets them: a check is put off only while they are used up.
    QVERIFY2(spentMs >= 0.8 * allowedMs, figures.constData());
    QVERIFY2(putOff > 0, figures.constData());

    // An unknown name costs what a known one's wrong password does, so that the time
    // tells nothing of which names exist.
    if (known.size() == 2) {
        auto median = [](QList<qint64> times) {
            std::sort(times.begin(), times.end());
            return double(times.value(times.size() / 2));
        };
        QVERIFY(refusedNs[0].size() > 10 && refusedNs[1].size() > 10);
        const double ratio = median(refusedNs[0]) / median(refusedNs[1]);
        QVERIFY2(ratio > 0.5 && ratio < 2, qPrintable(QString::number(ratio)));
    }

    // A scraper whose password is remembered goes on as before; one that would need
    // bcrypt waits, known user or not, so that the answer tells nothing of user names.
    while (verdictOf(check, "prometheus", "guess") != PasswordCheck::Verdict::PutOff) {
    }
    QCOMPARE(verdictOf(check, "prometheus", Right), PasswordCheck::Verdict::Accepted);
    QCOMPARE(verdictOf(check, "root", Right), PasswordCheck::Verdict::PutOff);
    QCOMPARE(verdictOf(check, "prometheus", Right + "!"), PasswordCheck::Verdict::PutOff);

    // The time comes back. (Each check changes what the next one gets, so no QTRY here,
    // which asks once more at the end.)
    QElapsedTimer waited;
    waited.start();
    PasswordCheck::Verdict verdict = PasswordCheck::Verdict::PutOff;
    while (verdict == PasswordCheck::Verdict::PutOff && !waited.hasExpired(10000)) {
        QTest::qSleep(50);
        verdict = verdictOf(check, "prometheus", "guess");
    }
    QCOMPARE(verdict, PasswordCheck::Verdict::Refused);
}

void tst_PasswordCheck::bcryptRunsAwayFromTheCallersThread()
{
    // About a quarter of a second a check; meanwhile a timer of the caller's ticks every
    // 5 ms, which it could not while bcrypt ran on its thread.
    const QHash<QByteArray, QByteArray> hashes { { "prometheus", bcryptHash(Right, 12) } };
    PasswordCheck check(hashes);
    std::optional<PasswordCheck::Verdict> verdict;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTickMs = 0;
    qint64 longestGapMs = 0;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, [&] {
        longestGapMs = qMax(longestGapMs, clock.elapsed() - lastTickMs);
        lastTickMs = clock.elapsed();
    });
    ticks.start(5);
    QVERIFY(!check.check("prometheus", Right, [&](PasswordCheck::Verdict v) { verdict = v; }));
    QTRY_VERIFY_WITH_TIMEOUT(verdict.has_value(), 10000);
    const qint64 checkedMs = clock.elapsed();
    // Up to the verdict, whether or not the timer ticked since.
    longestGapMs = qMax(longestGapMs, checkedMs - lastTickMs);
    QCOMPARE(*verdict, PasswordCheck::Verdict::Accepted);
    QVERIFY2(checkedMs > 50 && longestGapMs < checkedMs / 3,
             qPrintable(QStringLiteral("checked after %1 ms, the caller's timer still for %2 ms")
                                .arg(checkedMs)
                                .arg(longestGapMs)));
    // Remembered now, so at once.
    QCOMPARE(check.check("prometheus", Right, [](PasswordCheck::Verdict) { QFAIL("asked later"); }),
             std::optional(PasswordCheck::Verdict::Accepted));
}

QTEST_GUILESS_MAIN(tst_PasswordCheck)
#include "tst_passwordcheck.moc"
