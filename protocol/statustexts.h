#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

class RouterStatus;

// The texts that the window's 22 value labels show for a status record. One place
// for every formatting rule, shared by the window and the command-line tools.
namespace StatusTexts {

constexpr int Count = 22;

// Object names of the value labels, in the order in which they are written.
const std::array<const char *, Count> &labelNames();

// The texts in the order of labelNames(). A null text means "leave the label as it is"
// (a hardware revision code without a name).
std::array<QString, Count> format(const RouterStatus &status);

QString mebibytes(quint64 bytes);
QString decibelMilliwatts(int value);
QString linkRate(quint32 kbitPerSecond);
QString uptime(quint32 seconds);
QString hardwareRevision(char code);

} // namespace StatusTexts
