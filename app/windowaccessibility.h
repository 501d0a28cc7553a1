#pragma once

#include <QList>

class QGroupBox;
class QLabel;

// How the window reads to a screen reader: its status labels, grouped as the group boxes
// lay them out, and the port message in the status bar.
namespace WindowAccessibility {

// Makes a status box read as it looks: its children listed row by row as its grid shows
// them, and every value label among `values` named after the captions beside it, the one
// to its left and, under a column head, the head ("Gesamt, Gesendet"), read from the
// captions as the form set them. The labels' texts stay the values.
void describeStatusBox(QGroupBox *box, const QList<QLabel *> &values);

} // namespace WindowAccessibility
