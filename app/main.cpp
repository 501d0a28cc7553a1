#include "qttranslations.h"
#include "talvexmainwin.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before the window exists: its texts are looked up as it is built.
    installQtGermanTranslations(app);
    // Lives until the process ends; Qt quits the event loop when it closes.
    auto *window = new TalvexMainWin;
    window->show();
    return app.exec();
}
