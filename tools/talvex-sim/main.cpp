#include "datagramsender.h"
#include "simoptions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-sim"));

    const auto parsed = parseSimOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const SimOptions &options = std::get<SimOptions>(parsed);

    const QString pace = options.scenario == Scenario::Flood
            ? QStringLiteral("as fast as possible")
            : QStringLiteral("every %1 ms").arg(options.intervalMs);
    std::fprintf(stderr, "talvex-sim: scenario %s, seed %u, sending to %s port %u %s\n",
                 qUtf8Printable(scenarioName(options.scenario)), options.seed,
                 qUtf8Printable(options.host.toString()), uint(options.port),
                 qUtf8Printable(pace));

    DatagramSender sender(options);
    QObject::connect(&sender, &DatagramSender::finished, &app, [&sender] {
        std::fprintf(stderr, "talvex-sim: sent %lld datagrams, %lld of them malformed",
                     sender.sent(), sender.garbled());
        if (sender.failed() > 0)
            std::fprintf(stderr, ", %lld could not be sent", sender.failed());
        std::fputc('\n', stderr);
        QCoreApplication::exit(sender.failed() > 0 ? 1 : 0);
    });
    // Queued, so that a run of one datagram can end the event loop it starts in.
    QMetaObject::invokeMethod(&sender, &DatagramSender::start, Qt::QueuedConnection);
    return app.exec();
}
