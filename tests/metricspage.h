#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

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
