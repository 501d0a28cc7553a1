#pragma once

class QCoreApplication;

// The window speaks German, and so must the texts that Qt itself supplies to it, such as
// the reason a socket gives when the status port is taken. Loads Qt's own German
// catalogue (qt_de, with qtbase_de) from Qt's translations folder into `app`, which owns
// it.
// Returns false when the catalogue is not installed: Qt's texts then stay English.
bool installQtGermanTranslations(QCoreApplication &app);
