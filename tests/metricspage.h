#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

// The samples of a Prometheus text page by series ("name{labels}"), with their values
// as written.
inline QHash<QByteArray, QByteArray> metricSamples(const QByteArray &page)
{
    QHash<QByteArray, QByteArray> found;
    for (const QByteArray &line : page.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        found.insert(line.left(space), line.mid(space + 1));
    }
    return found;
}

// What `promtool check metrics` makes of a page: its exit status and all it printed;
// nullopt when promtool is not installed.
struct PromtoolVerdict
{
    int exitCode = -1;
    QByteArray said;
};

inline std::optional<PromtoolVerdict> promtoolCheckMetrics(const QByteArray &page)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return std::nullopt;
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, { QStringLiteral("check"), QStringLiteral("metrics") });
    check.write(page);
    check.closeWriteChannel();
    if (!check.waitForFinished())
        return PromtoolVerdict { -1, "promtool did not finish" };
    return PromtoolVerdict { check.exitCode(), check.readAll() };
}
