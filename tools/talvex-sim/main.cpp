#include "datagramsender.h"
#include "quitsignals.h"
#include "simoptions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-sim"));
    // First, so that a signal at any time after start ends the run with its report.
    const QuitSignals quitSignals;

    const auto parsed = parseSimOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const SimOptions &options = std::get<SimOptions>(parsed);

    const QString pace = options.scenario == Scenario::Flood
                                 ? QStringLiteral("as fast as possible")
                                 : QStringLiteral("every %1 ms").arg(options.intervalMs);
    DatagramSender sender(options);
    if (!sender.prepare()) {
        std::fprintf(stderr, "talvex-sim: cannot send from %s: %s\n",
                     qUtf8Printable(options.source.toString()),
                     qUtf8Printable(sender.errorString()));
        return 1;
    }
    const QString from = options.source.isNull()
                                 ? QString()
                                 : QStringLiteral(" from %1").arg(options.source.toString());
    std::fprintf(stderr, "talvex-sim: scenario %s, seed %u, sending%s to %s port %u %s\n",
                 qUtf8Printable(scenarioName(options.scenario)), options.seed, qUtf8Printable(from),
                 qUtf8Printable(options.host.toString()), uint(options.port), qUtf8Printable(pace));

    // Whether --count is reached or a signal stops it, the run ends with its report.
    QObject::connect(&sender, &DatagramSender::finished, &app, &QCoreApplication::quit);
    // Queued, so that a run of one datagram can end the event loop it starts in.
    QMetaObject::invokeMethod(&sender, &DatagramSender::start, Qt::QueuedConnection);
    app.exec();

    std::fprintf(stderr, "talvex-sim: sent %lld datagrams, %lld of them malformed", sender.sent(),
                 sender.garbled());
    if (sender.failed() > 0)
        std::fprintf(stderr, ", %lld could not be sent", sender.failed());
    std::fputc('\n', stderr);
    return sender.failed() > 0 ? 1 : 0;
}
