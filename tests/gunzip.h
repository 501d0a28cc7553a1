#pragma once

#include "toolprocess.h"

#include <QByteArray>
#include <QProcess>

#include <optional>

// `bytes` decompressed by the system's gzip, which checks their format and checksum on the
// way; nullopt when it finds fault with them.
inline std::optional<QByteArray> gunzip(const QByteArray &bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc") });
    if (!gzip.waitForStarted())
        return std::nullopt;
    gzip.write(bytes);
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(ToolProcess::TimeoutMs) || gzip.exitStatus() != QProcess::NormalExit
        || gzip.exitCode() != 0) {
        qWarning("gzip -dc: %s", gzip.readAllStandardError().constData());
        return std::nullopt;
    }
    return gzip.readAllStandardOutput();
}
