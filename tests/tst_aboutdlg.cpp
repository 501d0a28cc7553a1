#include "aboutdlg.h"
#include "statusport.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace {

constexpr QChar LineBreak = QChar::LineSeparator;

enum class CloseBy { Button, Escape, Window };

// What one opening of the dialog shows, for comparing two openings.
struct Content
{
    QString title;
    QString text;
    QImage logo;
    QString button;

    static Content of(const QDialog &dialog)
    {
        return { dialog.windowTitle(), dialog.findChild<QLabel *>("label")->text(),
                 dialog.findChild<QLabel *>("label_2")->pixmap().toImage(),
                 dialog.findChild<QPushButton *>("closeBtn")->text() };
    }

    bool operator==(const Content &other) const
    {
        return title == other.title && text == other.text && logo == other.logo
               && button == other.button;
    }
};

QByteArray statusDatagram(quint32 buildNo)
{
    TestDatagram datagram;
    datagram.buildNo = buildNo;
    return datagram.bytes();
}

} // namespace

class TestAboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formBuildsNamedTree();
    void layoutStacksSpacerLogoTextAndButton();
    void logoKeepsItsPixels();
    void contentFitsTheInitialSize();
    void textIsQtRichText();
    void paragraphsAreCentredWithoutMargins();
    void paragraphFonts_data();
    void paragraphFonts();
    void paragraphLines();

    void closes_data();
    void closes();

    void showAboutRunsAFreshModalDialogEachTime();
    void windowKeepsReceivingWhileDialogIsOpen();

private:
    QTextDocument *parsedText();
    // Triggers the window's About action and calls inspect inside the dialog's modal run;
    // the dialog is closed afterwards whatever inspect found.
    void whileAboutIsOpen(TalvexMainWin &window, const std::function<void(AboutDlg &)> &inspect);

    std::unique_ptr<AboutDlg> dialog;
    std::unique_ptr<QTextDocument> document;
};

void TestAboutDlg::init()
{
    dialog = std::make_unique<AboutDlg>(nullptr);
}

void TestAboutDlg::cleanup()
{
    document.reset();
    dialog.reset();
}

QTextDocument *TestAboutDlg::parsedText()
{
    document = std::make_unique<QTextDocument>();
    document->setHtml(dialog->findChild<QLabel *>("label")->text());
    return document.get();
}

void TestAboutDlg::formBuildsNamedTree()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("AboutDlg"));
    QCOMPARE(dialog->size(), QSize(338, 276));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Über..."));
    QVERIFY(!dialog->isModal());

    const QStringList names = { "label_2", "label", "closeBtn" };
    QStringList children;
    for (QObject *child : dialog->children()) {
        if (child->isWidgetType())
            children.append(child->objectName());
    }
    QCOMPARE(children, names);

    auto *button = dialog->findChild<QPushButton *>("closeBtn");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("&Schließen"));
}

void TestAboutDlg::layoutStacksSpacerLogoTextAndButton()
{
    QLayout *layout = dialog->layout();
    QVERIFY(qobject_cast<QVBoxLayout *>(layout));
    QCOMPARE(layout->objectName(), QStringLiteral("vboxLayout"));
    QCOMPARE(layout->count(), 4);

    QSpacerItem *spacer = layout->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 12));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    const QStringList widgets = { "label_2", "label", "closeBtn" };
    for (int i = 1; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        QVERIFY(item->widget());
        QCOMPARE(item->widget()->objectName(), widgets[i - 1]);
        QCOMPARE(item->alignment(), Qt::Alignment());
    }
}

void TestAboutDlg::logoKeepsItsPixels()
{
    auto *logo = dialog->findChild<QLabel *>("label_2");
    QVERIFY(logo);
    QCOMPARE(logo->text(), QString());
    QVERIFY(!logo->hasScaledContents());
    QCOMPARE(logo->alignment(), QLabel().alignment());
    const QImage original = QImage(":/images/korvanelogo.png");
    QCOMPARE(logo->pixmap().size(), QSize(320, 73));
    QCOMPARE(logo->pixmap().toImage(),
             original.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect contents = logo->contentsRect();
    QVERIFY(contents.height() >= 73);
    // Drawn pixel for pixel at the left edge, centred vertically: every opaque pixel of
    // the logo shows unchanged at its place.
    const QImage shown = logo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin(contents.left(), contents.top() + (contents.height() - 73) / 2);
    int compared = 0;
    for (int y = 0; y < original.height(); ++y) {
        for (int x = 0; x < original.width(); ++x) {
            const QRgb pixel = original.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            QCOMPARE(QColor(shown.pixel(origin + QPoint(x, y))), QColor(pixel));
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

void TestAboutDlg::contentFitsTheInitialSize()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Only the logo may widen the dialog, when the style's margins leave less than its
    // 320 pixels; the text wraps to the width and must not need more height than it gets.
    const QMargins margins = dialog->layout()->contentsMargins();
    QCOMPARE(dialog->size(), QSize(qMax(338, 320 + margins.left() + margins.right()), 276));
    auto *label = dialog->findChild<QLabel *>("label");
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
}

void TestAboutDlg::textIsQtRichText()
{
    auto *label = dialog->findChild<QLabel *>("label");
    QVERIFY(label);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->textFormat(), Qt::AutoText);
    QVERIFY(Qt::mightBeRichText(label->text()));
    QVERIFY(label->text().startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\""));
    QVERIFY(label->text().contains("<meta name=\"qrichtext\" content=\"1\" />"));
    QVERIFY(!label->openExternalLinks());

    const QTextDocument *text = parsedText();
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QVERIFY2(!it.fragment().charFormat().isAnchor(), qPrintable(block.text()));
    }
}

void TestAboutDlg::paragraphsAreCentredWithoutMargins()
{
    const QTextDocument *text = parsedText();
    QCOMPARE(text->blockCount(), 4);
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QCOMPARE(format.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(format.topMargin(), 0.0);
        QCOMPARE(format.bottomMargin(), 0.0);
        QCOMPARE(format.leftMargin(), 0.0);
        QCOMPARE(format.rightMargin(), 0.0);
        QCOMPARE(format.indent(), 0);
        QCOMPARE(format.textIndent(), 0.0);
    }
}

void TestAboutDlg::paragraphFonts_data()
{
    QTest::addColumn<int>("paragraph");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<int>("weight");

    QTest::newRow("title in bold body font") << 0 << 8.25 << 600;
    QTest::newRow("blank line") << 1 << 8.0 << 600;
    QTest::newRow("rights notice") << 2 << 8.0 << 400;
    QTest::newRow("web site and liability") << 3 << 8.0 << 400;
}

void TestAboutDlg::paragraphFonts()
{
    QFETCH(int, paragraph);
    QFETCH(qreal, pointSize);
    QFETCH(int, weight);

    const QTextBlock block = parsedText()->findBlockByNumber(paragraph);
    QVERIFY(block.isValid());
    QList<QTextCharFormat> formats;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        formats.append(it.fragment().charFormat());
    if (formats.isEmpty())
        formats.append(block.charFormat());

    for (const QTextCharFormat &format : formats) {
        QCOMPARE(format.fontFamilies().toStringList(), QStringList("MS Shell Dlg 2"));
        QCOMPARE(format.fontPointSize(), pointSize);
        QCOMPARE(format.fontWeight(), weight);
        QVERIFY(!format.fontItalic());
    }
}

void TestAboutDlg::paragraphLines()
{
    const QTextDocument *text = parsedText();
    QCOMPARE(text->findBlockByNumber(0).text(), QStringLiteral("Talvex Router Monitor"));
    QCOMPARE(text->findBlockByNumber(1).text(), QString());

    const QString notice = text->findBlockByNumber(2).text();
    QVERIFY(!notice.contains(LineBreak));
    QVERIFY(notice.contains("2026"));
    QVERIFY(notice.contains("Korvane"));

    // A break, the web site sentence, a blank line, the disclaimer and a closing break.
    const QStringList lines = text->findBlockByNumber(3).text().split(LineBreak);
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].isEmpty());
    QVERIFY(lines[1].contains("www.korvane.de"));
    QVERIFY(lines[2].isEmpty());
    QVERIFY(lines[3].contains("Schäden"));
    QVERIFY(lines[4].isEmpty());

    // The rights notice is meant to stay on one line at the dialog's width.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *label = dialog->findChild<QLabel *>("label");
    QTextDocument laidOut;
    laidOut.setDefaultFont(label->font());
    laidOut.setDocumentMargin(0);
    laidOut.setHtml(label->text());
    laidOut.setTextWidth(label->contentsRect().width());
    laidOut.size();
    QCOMPARE(laidOut.findBlockByNumber(2).layout()->lineCount(), 1);
}

void TestAboutDlg::closes_data()
{
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<int>("result");

    QTest::newRow("close button accepts") << CloseBy::Button << int(QDialog::Accepted);
    QTest::newRow("escape rejects") << CloseBy::Escape << int(QDialog::Rejected);
    QTest::newRow("window close rejects") << CloseBy::Window << int(QDialog::Rejected);
}

void TestAboutDlg::closes()
{
    QFETCH(CloseBy, closeBy);
    QFETCH(int, result);

    constexpr int TimedOut = -1;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, dialog.get(), [this] { dialog->done(TimedOut); });
    watchdog.start(5000);

    bool wasModal = false;
    QTimer::singleShot(0, dialog.get(), [&] {
        wasModal = QApplication::activeModalWidget() == dialog.get();
        switch (closeBy) {
        case CloseBy::Button:
            QTest::mouseClick(dialog->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
            break;
        case CloseBy::Escape:
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.get(),
                            Qt::Key_Escape);
            break;
        case CloseBy::Window:
            dialog->close();
            break;
        }
    });
    QCOMPARE(dialog->exec(), result);
    QVERIFY(wasModal);
    QVERIFY(!dialog->isVisible());
}

void TestAboutDlg::whileAboutIsOpen(TalvexMainWin &window,
                                    const std::function<void(AboutDlg &)> &inspect)
{
    auto *about = window.findChild<QAction *>("action_About");
    QVERIFY(about);

    bool opened = false;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, &window, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *shown = qobject_cast<AboutDlg *>(modal)) {
            opened = true;
            inspect(*shown);
        }
        if (modal)
            modal->close();
    });
    probe.start(0);
    about->trigger();
    QVERIFY2(opened, "the About action ran no modal About dialog");
    QVERIFY(window.findChildren<AboutDlg *>().isEmpty());
}

void TestAboutDlg::showAboutRunsAFreshModalDialogEachTime()
{
    TalvexMainWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QList<Content> openings;
    for (int i = 0; i < 2; ++i) {
        whileAboutIsOpen(window, [&](AboutDlg &shown) {
            QCOMPARE(shown.parentWidget(), &window);
            QCOMPARE(shown.windowModality(), Qt::ApplicationModal);
            QVERIFY(shown.isVisible());
            QCOMPARE(shown.findChild<QLabel *>("label_2")->pixmap().size(), QSize(320, 73));
            openings.append(Content::of(shown));
        });
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(openings.size(), 2);
    QCOMPARE(openings[1], openings[0]);

    // Nothing carried over: a dialog built on its own shows the same.
    QCOMPARE(Content::of(*dialog), openings[0]);
}

void TestAboutDlg::windowKeepsReceivingWhileDialogIsOpen()
{
    TalvexMainWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *buildNo = window.findChild<QLabel *>("buildNo");
    QVERIFY(buildNo);
    const QString before = buildNo->text();

    QUdpSocket sender;
    whileAboutIsOpen(window, [&](AboutDlg &shown) {
        for (const quint32 build : { 4711u, 4712u }) {
            QCOMPARE(sender.writeDatagram(statusDatagram(build), QHostAddress::LocalHost,
                                          StatusPort),
                     qint64(149));
            QTRY_COMPARE(buildNo->text(), QString::number(build));
            QCOMPARE(QApplication::activeModalWidget(), &shown);
        }
    });
    QVERIFY(before != buildNo->text());
}

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
