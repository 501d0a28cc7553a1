#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QUrl>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Every Markdown page below the project's root, except in hidden folders (.git) and in
// build trees, which CMake may have put inside the source tree.
void collectPages(const QDir &dir, QStringList &pages)
{
    if (dir.exists(QStringLiteral("CMakeCache.txt")))
        return;
    const auto filter = QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot;
    for (const QFileInfo &entry : dir.entryInfoList(filter, QDir::Name)) {
        if (entry.isDir())
            collectPages(QDir(entry.filePath()), pages);
        else if (entry.suffix() == QLatin1String("md"))
            pages.append(entry.canonicalFilePath());
    }
}

// The page's lines outside fenced code blocks, with inline code spans removed: what a
// renderer reads as links and headings.
QStringList proseLines(const QString &page)
{
    static const QRegularExpression codeSpan(QStringLiteral("`[^`]*`"));
    QStringList lines;
    bool fenced = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("```"))) {
            fenced = !fenced;
            continue;
        }
        if (!fenced)
            lines.append(QString(line).remove(codeSpan));
    }
    return lines;
}

// The link targets of inline links and images, as written.
QStringList linkTargets(const QString &page)
{
    static const QRegularExpression link(
            QStringLiteral("\\]\\(\\s*<?([^()\\s<>]+)>?(?:\\s+\"[^\"]*\")?\\s*\\)"));
    QStringList targets;
    for (const QString &line : proseLines(page)) {
        for (auto match = link.globalMatch(line); match.hasNext();)
            targets.append(match.next().captured(1));
    }
    return targets;
}

// The anchors a renderer gives the page's headings, as GitHub and GitLab make them:
// lower case, punctuation dropped, spaces as hyphens, repeats numbered from 1.
QSet<QString> headingAnchors(const QString &page)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*?)\\s*#*\\s*$"));
    static const QRegularExpression dropped(QStringLiteral("[^\\w\\- ]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> anchors;
    QHash<QString, int> seen;
    // Headings are matched on the raw lines so that code spans in them keep their words.
    bool fenced = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("```")))
            fenced = !fenced;
        const auto match = heading.match(line);
        if (fenced || !match.hasMatch())
            continue;
        QString anchor = match.captured(1).toLower().remove(dropped);
        anchor.replace(QLatin1Char(' '), QLatin1Char('-'));
        const int repeat = seen.value(anchor, 0);
        seen.insert(anchor, repeat + 1);
        anchors.insert(repeat == 0 ? anchor : anchor + QLatin1Char('-') + QString::number(repeat));
    }
    return anchors;
}

bool isExternal(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"));
    return scheme.match(target).hasMatch();
}

// The file a relative link points at, or an empty string for a link to its own page.
QString linkedFile(const QString &fromPage, const QString &target)
{
    const QString path = target.section(QLatin1Char('#'), 0, 0);
    if (path.isEmpty())
        return fromPage;
    return QFileInfo(QFileInfo(fromPage).dir(), QUrl::fromPercentEncoding(path.toUtf8()))
            .absoluteFilePath();
}

} // namespace

// A newcomer follows the README to the guides and the guides to each other: a link that
// leads nowhere, or a page that no link leads to, is lost on them.
class tst_DocLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linkResolves_data();
    void linkResolves();
    void everyPageIsReachableFromTheReadme();

private:
    QDir root;
    QStringList pages;
};

void tst_DocLinks::initTestCase()
{
    root = QDir(QStringLiteral(PROJECT_SOURCE_DIR));
    collectPages(root, pages);
    QVERIFY2(pages.contains(root.canonicalPath() + QStringLiteral("/README.md")),
             qPrintable(pages.join(QLatin1Char(' '))));
}

void tst_DocLinks::linkResolves_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("target");
    for (const QString &page : std::as_const(pages)) {
        QSet<QString> checked;
        for (const QString &target : linkTargets(readText(page))) {
            if (isExternal(target) || checked.contains(target))
                continue;
            checked.insert(target);
            const QString row = root.relativeFilePath(page) + QStringLiteral(" -> ") + target;
            QTest::newRow(qPrintable(row)) << page << target;
        }
    }
}

void tst_DocLinks::linkResolves()
{
    QFETCH(QString, page);
    QFETCH(QString, target);
    const QString file = linkedFile(page, target);
    QVERIFY2(QFileInfo::exists(file), qPrintable(file + QStringLiteral(" does not exist")));

    const QString anchor = target.section(QLatin1Char('#'), 1);
    if (anchor.isEmpty())
        return;
    QVERIFY2(file.endsWith(QLatin1String(".md")), "an anchor into a page that is not Markdown");
    const QSet<QString> anchors = headingAnchors(readText(file));
    QVERIFY2(anchors.contains(anchor),
             qPrintable(QStringLiteral("no heading makes #%1; there are: %2")
                                .arg(anchor, QStringList(anchors.begin(), anchors.end())
                                                     .join(QStringLiteral(", ")))));
}

void tst_DocLinks::everyPageIsReachableFromTheReadme()
{
    QStringList toVisit { root.canonicalPath() + QStringLiteral("/README.md") };
    QSet<QString> reached(toVisit.begin(), toVisit.end());
    while (!toVisit.isEmpty()) {
        const QString page = toVisit.takeLast();
        for (const QString &target : linkTargets(readText(page))) {
            if (isExternal(target))
                continue;
            const QString file = QFileInfo(linkedFile(page, target)).canonicalFilePath();
            if (file.endsWith(QLatin1String(".md")) && !reached.contains(file)) {
                reached.insert(file);
                toVisit.append(file);
            }
        }
    }
    for (const QString &page : std::as_const(pages)) {
        const QString why = root.relativeFilePath(page) + QStringLiteral(" has no link to it");
        QVERIFY2(reached.contains(page), qPrintable(why));
    }
}

QTEST_GUILESS_MAIN(tst_DocLinks)
#include "tst_doclinks.moc"
