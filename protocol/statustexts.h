#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

class RouterStatus;

// The texts that the window's 22 value labels show for a status record. One place
// for every formatting rule, shared by the window and the command-line tools.
namespace StatusTexts {

constexpr int Count = 22;

// One of the window's value labels: its object name, and the text it shows for a record.
// A null text means "leave the label as it is" (a hardware revision code without a name).
struct ValueLabel
{
    const char *objectName;
    QString (*text)(const RouterStatus &status);
};

// The value labels in the order in which the window writes them.
const std::array<ValueLabel, Count> &valueLabels();

QString mebibytes(quint64 bytes);
QString decibelMilliwatts(int value);
QString linkRate(quint32 kbitPerSecond);
QString uptime(quint32 seconds);
QString hardwareRevision(char code);

} // namespace StatusTexts
