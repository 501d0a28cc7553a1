#include "talvexmainwin.h"

#include "statustexts.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLabel>
#include <QStatusBar>
#include <QUdpSocket>

#include <array>

namespace {

std::array<QLabel *, StatusTexts::Count> valueLabels(const Ui_MainWindow &ui)
{
    return {
        ui.totalTxBytes,    ui.totalRxBytes,    ui.totalSumBytes, ui.unbilledTxBytes,
        ui.unbilledRxBytes, ui.unbilledSumBytes, ui.openTxBytes,  ui.openRxBytes,
        ui.openSumBytes,    ui.username,        ui.state,         ui.ssid,
        ui.bssid,           ui.channel,         ui.publicIP,      ui.rssi,
        ui.noise,           ui.snr,             ui.rate,          ui.uptime,
        ui.buildNo,         ui.hwRev,
    };
}

} // namespace

TalvexMainWin::TalvexMainWin()
    : QMainWindow(nullptr)
{
    ui.setupUi(this);

    connect(ui.action_Quit, &QAction::triggered, this, &QWidget::close);
    connect(ui.action_AutoScale, &QAction::triggered, this, &TalvexMainWin::changeAutoScale);
    connect(ui.action_SNR, &QAction::triggered, this, &TalvexMainWin::changeShowSNR);
    connect(ui.action_Status, &QAction::triggered, this, &TalvexMainWin::changeShowStatus);
    connect(ui.action_About, &QAction::triggered, this, &TalvexMainWin::showAbout);

    statusVisible = true;
    autoScale = false;
    snrVisible = false;

    bindSocket();
}

TalvexMainWin::~TalvexMainWin() = default;

void TalvexMainWin::bindSocket()
{
    udpSocket = new QUdpSocket(this);
    if (!udpSocket->bind(QHostAddress(QHostAddress::AnyIPv4), StatusPort)) {
        // The window stays usable, but without this the user would only ever see "-".
        auto *message = new QLabel(tr("UDP-Port %1 nicht verfügbar: %2")
                                           .arg(StatusPort)
                                           .arg(udpSocket->errorString()),
                                   statusBar());
        message->setObjectName(QStringLiteral("bindError"));
        statusBar()->addWidget(message, 1);
    }
    connect(udpSocket, &QUdpSocket::readyRead, this, &TalvexMainWin::newUdpData);
}

void TalvexMainWin::newUdpData()
{
    QByteArray datagram;
    while (udpSocket->hasPendingDatagrams()) {
        // An empty datagram must be read too: Qt stops notifying a socket whose
        // readyRead() handler read nothing.
        datagram.resize(qMax<qint64>(udpSocket->pendingDatagramSize(), 0));
        udpSocket->readDatagram(datagram.data(), datagram.size());
        routerStatus.decode(datagram);
        addHistorySamples();
    }
    showStatus();
}

void TalvexMainWin::addHistorySamples()
{
}

void TalvexMainWin::showStatus()
{
    const auto labels = valueLabels(ui);
    const auto texts = StatusTexts::format(routerStatus);
    for (int i = 0; i < StatusTexts::Count; ++i) {
        if (!texts[i].isNull())
            labels[i]->setText(texts[i]);
    }
}

void TalvexMainWin::changeAutoScale()
{
}

void TalvexMainWin::changeShowSNR()
{
}

void TalvexMainWin::changeShowStatus()
{
}

void TalvexMainWin::showAbout()
{
}
