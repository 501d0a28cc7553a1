#pragma once

#include <QByteArray>
#include <QtGlobal>

// Starts the Qt application of a target on the offscreen platform. The application is
// never destroyed: tearing it down in the exit handlers, after Qt's own globals, can
// crash inside Qt.
template<typename Application>
void startOffscreenApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new Application(*argc, *argv);
}
