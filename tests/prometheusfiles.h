#pragma once

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <utility>

// What the tests read from the shipped Prometheus files (alert rules, configuration): a
// rule's fields and the durations in them. Enough YAML for files whose fields each take
// one line.
namespace PrometheusFiles {

inline QString read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The lines of one alerting rule, from its "- alert:" line to the next rule or group.
inline QString alertRule(const QString &rules, const QString &alert)
{
    const QRegularExpression rule(QStringLiteral(R"(^ *- alert: %1\n.*?(?=^ *- (alert|name):|\z))")
                                          .arg(QRegularExpression::escape(alert)),
                                  QRegularExpression::MultilineOption
                                          | QRegularExpression::DotMatchesEverythingOption);
    return rule.match(rules).captured(0);
}

// `text` with every occurrence of each pair's first text replaced by its second; empty when
// one of them does not occur, so that a test notices when the file it adapts has changed.
inline QString replacedEach(QString text, const QList<std::pair<QString, QString>> &replacements)
{
    for (const auto &[from, to] : replacements) {
        if (!text.contains(from)) {
            qWarning("'%s' not found", qPrintable(from));
            return {};
        }
        text.replace(from, to);
    }
    return text;
}

// `rules` with the replacements made within one alerting rule only (see replacedEach);
// empty when the rule or one of the texts is missing.
inline QString replacedInRule(const QString &rules, const QString &alert,
                              const QList<std::pair<QString, QString>> &replacements)
{
    const QString rule = alertRule(rules, alert);
    const QString changed = replacedEach(rule, replacements);
    if (rule.isEmpty() || changed.isEmpty())
        return {};
    QString result = rules;
    return result.replace(rule, changed);
}

// The shipped agent.yml at `path` for one site, with its exporter and store: changed only
// in the site's name, the addresses and whatever `more` changes; empty when one of the
// texts is missing.
inline QString agentConfig(const QString &path, const QString &site, const QString &exporter,
                           const QString &writeUrl,
                           const QList<std::pair<QString, QString>> &more = {})
{
    return replacedEach(read(path),
                        QList<std::pair<QString, QString>> {
                                { QStringLiteral("site: site-a"), "site: " + site },
                                { QStringLiteral("\"localhost:26586\""), '"' + exporter + '"' },
                                { QStringLiteral("\"http://central.example:9090/api/v1/write\""),
                                  '"' + writeUrl + '"' } }
                                + more);
}

// The value of the first "key: value" line in `text`, without quotes around it.
inline QString field(const QString &text, const QString &key)
{
    const QRegularExpression line(QStringLiteral(R"re(^ *%1: *"?(.*?)"? *$)re")
                                          .arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1);
}

// The first block of a Markdown page in that language (```yaml, ```sh) that contains
// `text`; empty when none does.
inline QString codeBlockWith(const QString &page, const QString &language, const QString &text)
{
    const QRegularExpression block(QStringLiteral("```%1\\n(.*?)```")
                                           .arg(QRegularExpression::escape(language)),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(page); it.hasNext();) {
        const QString code = it.next().captured(1);
        if (code.contains(text))
            return code;
    }
    return {};
}

inline QString yamlBlockWith(const QString &page, const QString &text)
{
    return codeBlockWith(page, QStringLiteral("yaml"), text);
}

// A Prometheus duration such as "1m30s" in seconds; -1 for anything else.
inline int durationSeconds(const QString &duration)
{
    static const QRegularExpression part(QStringLiteral(R"((\d+)([hms]))"));
    int seconds = 0;
    qsizetype consumed = 0;
    for (auto it = part.globalMatch(duration); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() != consumed)
            return -1;
        const int unit = match.captured(2) == QLatin1String("h")   ? 3600
                         : match.captured(2) == QLatin1String("m") ? 60
                                                                   : 1;
        seconds += match.captured(1).toInt() * unit;
        consumed = match.capturedEnd();
    }
    return consumed == duration.size() && consumed > 0 ? seconds : -1;
}

} // namespace PrometheusFiles
