#include "aboutdlg.h"
#include "plotter.h"
#include "qttranslations.h"
#include "statusport.h"
#include "talvexmainwin.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QMetaProperty>
#include <QStatusBar>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// Every text property of the object and its children ("plotRX.title: ..."), the plots'
// titles included, in a fixed order, for comparing one build of a window with another.
QStringList textsOf(const QObject &root)
{
    QList<const QObject *> objects { &root };
    for (const QObject *child : root.findChildren<QObject *>())
        objects.append(child);
    QStringList texts;
    for (const QObject *object : objects) {
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.metaType().id() != QMetaType::QString)
                continue;
            texts.append(object->objectName() + QLatin1Char('.') + property.name()
                         + QStringLiteral(": ") + property.read(object).toString());
        }
        if (const auto *plot = qobject_cast<const Plotter *>(object))
            texts.append(plot->objectName() + QStringLiteral(".title: ") + plot->titleText());
    }
    return texts;
}

QStringList windowTexts()
{
    TalvexMainWin window;
    AboutDlg about(&window);
    return textsOf(window) + textsOf(about);
}

// Why a second socket cannot bind the status port, in whatever language Qt speaks now.
QString portTakenReason()
{
    QUdpSocket second;
    second.bind(QHostAddress(QHostAddress::AnyIPv4), StatusPort);
    return second.errorString();
}

} // namespace

// Qt's German catalogue makes Qt's own texts in the window German; the window's texts,
// German already, must come out exactly as without it.
class tst_QtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void portMessageIsGermanThroughout();

private:
    QUdpSocket holder;
};

void tst_QtTranslations::portMessageIsGermanThroughout()
{
    QVERIFY(holder.bind(QHostAddress(QHostAddress::AnyIPv4), StatusPort));
    const QString englishReason = portTakenReason();
    const QStringList untranslated = windowTexts();

    QVERIFY2(installQtGermanTranslations(*qApp), "Qt's qtbase_de catalogue is not installed");

    const QString germanReason = portTakenReason();
    QVERIFY2(germanReason != englishReason, qPrintable(germanReason));
    TalvexMainWin window;
    const auto *message = window.statusBar()->findChild<QLabel *>(QStringLiteral("bindError"));
    QVERIFY(message);
    QCOMPARE(message->text(),
             QStringLiteral("UDP-Port %1 nicht verfügbar: %2").arg(StatusPort).arg(germanReason));

    // Every text of the window and the About dialog is as before, the message aside.
    QStringList translated = windowTexts();
    translated.replaceInStrings(germanReason, englishReason);
    QCOMPARE(translated, untranslated);
}

QTEST_MAIN(tst_QtTranslations)
#include "tst_qttranslations.moc"
