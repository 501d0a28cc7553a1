#pragma once

#include "routerstatus.h"
#include "statustexts.h"
#include "ui_mainwindow.h"

#include <QList>
#include <QMainWindow>
#include <QPointF>

#include <array>

class QColor;
class QLabel;
class QUdpSocket;

// The monitor's window: receives the router's status datagrams, shows the decoded
// values in the two group boxes and feeds the download, upload and SNR graphs.
class TalvexMainWin : public QMainWindow
{
    Q_OBJECT

public:
    TalvexMainWin();
    ~TalvexMainWin() override;

private slots:
    void newUdpData();
    void changeAutoScale();
    void changeShowSNR();
    void changeShowStatus();
    void showAbout();

private:
    void setUpPlot(Plotter *plot, const QString &title, double xMin, double yMax, AxisUnit yUnit,
                   const QColor &color);
    static QString describePlot(const Plotter &plot);
    void bindSocket();
    void addHistorySamples();
    void showHistories();
    void showRateHistory(Plotter *plot, const QList<QPointF> &history);
    void showStatus();

    Ui_MainWindow ui;
    QUdpSocket *udpSocket = nullptr;
    RouterStatus routerStatus;
    bool autoScale = false;
    QList<QPointF> rxHistory;
    QList<QPointF> txHistory;
    QList<QPointF> snrHistory;
    bool snrVisible = false;
    bool statusVisible = true;
    // The form's value labels in the order of StatusTexts::valueLabels(), looked up once
    // by their object names.
    std::array<QLabel *, StatusTexts::Count> valueLabels {};
};
