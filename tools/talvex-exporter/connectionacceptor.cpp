#include "connectionacceptor.h"

#include <cstdio>
#include <utility>

ConnectionAcceptor::ConnectionAcceptor(Handover handover, QObject *parent)
    : QTcpServer(parent), m_handover(std::move(handover))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &QTcpServer::resumeAccepting);
    connect(this, &QTcpServer::acceptError, this, &ConnectionAcceptor::onAcceptError);
}

void ConnectionAcceptor::incomingConnection(qintptr descriptor)
{
    if (m_failing) {
        m_failing = false;
        std::fprintf(stderr, "talvex-exporter: accepting HTTP connections again\n");
    }
    m_handover(descriptor);
}

void ConnectionAcceptor::onAcceptError()
{
    // The connection waits in the listen queue meanwhile. Accepting again at once would
    // fail again at once: out of descriptors, it fails until some are closed.
    if (!m_failing) {
        m_failing = true;
        std::fprintf(stderr,
                     "talvex-exporter: cannot accept HTTP connections: %s; trying again "
                     "every %d ms\n",
                     qUtf8Printable(errorString()), RetryMs);
    }
    m_retry.start(RetryMs);
}
