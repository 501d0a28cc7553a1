#pragma once

#include "commandline.h"

#include <QCommandLineOption>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <utility>

// Collects the usage errors that a tool's parser would print while it lives.
class Complaints
{
public:
    Complaints()
        : m_previous(ToolCommandLine::setComplaintSink(
                [this](const QByteArray &text) { m_text += text; }))
    {}
    ~Complaints() { ToolCommandLine::setComplaintSink(std::move(m_previous)); }

    const QByteArray &text() const { return m_text; }

private:
    ToolCommandLine::ComplaintSink m_previous;
    QByteArray m_text;
};

// Every option of a tool says what happens without it, and a number's help gives the
// limits that the parser enforces. `accepts` parses the options given (without the
// program's name) in this process. Call QTest::currentTestFailed() after it.
inline void verifyHelpStatesDefaultsAndLimits(const QList<QCommandLineOption> &options,
                                              const std::function<bool(const QStringList &)> &accepts)
{
    static const QRegularExpression limits(QStringLiteral("from (\\d+) to (\\d+)[,;] default"));
    auto accepted = [&accepts](const QStringList &arguments) {
        const Complaints complaints;
        return accepts(arguments);
    };
    for (const QCommandLineOption &option : options) {
        const QString name = QStringLiteral("--") + option.names().constFirst();
        const QString help = option.description();
        QVERIFY2(help.contains(QLatin1String("default"), Qt::CaseInsensitive), qPrintable(name));
        if (option.valueName().isEmpty())
            continue;
        QString value;
        if (!option.defaultValues().isEmpty()) {
            QCOMPARE(option.defaultValues().size(), 1);
            value = option.defaultValues().constFirst();
            QVERIFY2(help.contains(QStringLiteral("default ") + value), qPrintable(name));
            QVERIFY2(accepted({ name, value }), qPrintable(name));
        }
        const QRegularExpressionMatch match = limits.match(help);
        bool numeric = false;
        value.toLongLong(&numeric);
        QVERIFY2(match.hasMatch() || !numeric, qPrintable(name + QLatin1String(": ") + help));
        if (!match.hasMatch())
            continue;
        const qint64 min = match.captured(1).toLongLong();
        const qint64 max = match.captured(2).toLongLong();
        QVERIFY2(accepted({ name, QString::number(min) }), qPrintable(name));
        QVERIFY2(accepted({ name, QString::number(max) }), qPrintable(name));
        QVERIFY2(!accepted({ name, QString::number(min - 1) }), qPrintable(name));
        QVERIFY2(!accepted({ name, QString::number(max + 1) }), qPrintable(name));
    }
}
