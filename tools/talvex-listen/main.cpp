#include "listenoptions.h"
#include "quitsignals.h"
#include "statusprinter.h"
#include "statusreceiver.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void reportSystemDrops(const StatusReceiver &receiver)
{
    if (const auto drops = receiver.systemDrops())
        std::fprintf(stderr,
                     "talvex-listen: %lld datagrams dropped by the system "
                     "(receive queue full)\n",
                     *drops);
    else
        std::fputs("talvex-listen: datagrams dropped by the system: not available on this "
                   "system\n",
                   stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-listen"));
    // First, so that a signal at any time after start ends it with status 0.
    QuitSignals quitSignals;

    const auto parsed = parseListenOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const ListenOptions &options = std::get<ListenOptions>(parsed);

    StatusReceiver receiver;
    if (!receiver.listen(options.port)) {
        std::fprintf(stderr, "talvex-listen: cannot receive on UDP port %u: %s\n",
                     uint(options.port), qUtf8Printable(receiver.errorString()));
        return 1;
    }

    StatusPrinter printer(options.text, options.verbose);
    QObject::connect(&receiver, &StatusReceiver::received, &app,
                     [&](const ReceivedDatagram &datagram) {
                         printer.print(datagram);
                         if (options.count > 0 && printer.accepted() >= options.count) {
                             receiver.stop();
                             QCoreApplication::quit();
                         }
                     });

    if (options.verbose)
        std::fprintf(stderr, "talvex-listen: listening on UDP port %u\n", uint(options.port));
    const int status = app.exec();
    if (options.verbose) {
        std::fprintf(stderr, "talvex-listen: %lld accepted, %lld malformed datagrams\n",
                     printer.accepted(), printer.malformed());
        reportSystemDrops(receiver);
    }
    return status;
}
