#include "listenoptions.h"
#include "quitsignals.h"
#include "statuslistener.h"
#include "statusprinter.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-listen"));

    const auto parsed = parseListenOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const ListenOptions &options = std::get<ListenOptions>(parsed);

    StatusListener listener;
    if (!listener.listen(options.port)) {
        std::fprintf(stderr, "talvex-listen: cannot receive on UDP port %u: %s\n",
                     uint(options.port), qUtf8Printable(listener.errorString()));
        return 1;
    }
    listener.setLimit(options.count);

    StatusPrinter printer(options.text, options.verbose);
    QObject::connect(&listener, &StatusListener::statusReceived, &app,
                     [&printer](const RouterStatus &status, const QHostAddress &sender,
                                quint16 senderPort, const QDateTime &received) {
                         printer.printStatus(status, sender, senderPort, received);
                     });
    QObject::connect(&listener, &StatusListener::malformedReceived, &app,
                     [&printer](const QByteArray &datagram, const QHostAddress &sender,
                                quint16 senderPort) {
                         printer.reportMalformed(datagram, sender, senderPort);
                     });
    QObject::connect(&listener, &StatusListener::limitReached, &app, &QCoreApplication::quit);
    QuitSignals quitSignals;

    if (options.verbose)
        std::fprintf(stderr, "talvex-listen: listening on UDP port %u\n", uint(options.port));
    const int status = app.exec();
    if (options.verbose)
        std::fprintf(stderr, "talvex-listen: %lld accepted, %lld malformed datagrams\n",
                     listener.accepted(), listener.malformed());
    return status;
}
