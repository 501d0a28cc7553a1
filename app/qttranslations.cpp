#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtGermanTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    // German whatever the system's locale: the window's own texts are German only. "qt"
    // is the catalogue that takes in the modules' own (qtbase_de among them): Debian
    // ships it so, and windeployqt merges what it deploys into one file of that name.
    if (!translator->load(QLocale(QLocale::German), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
