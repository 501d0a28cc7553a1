#include "windowaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// Only the main window's own boxes and labels get the interfaces below.
bool inMainWindow(const QWidget *widget)
{
    return widget->window()->inherits("TalvexMainWin");
}

const QGridLayout *gridOf(const QWidget *box)
{
    return qobject_cast<const QGridLayout *>(box->layout());
}

struct Cell
{
    int row;
    int column;
    int rowSpan;
    int columnSpan;

    bool covers(int r, int c) const
    {
        return r >= row && r < row + rowSpan && c >= column && c < column + columnSpan;
    }
};

std::optional<Cell> cellOf(const QGridLayout &grid, const QWidget *widget)
{
    const int index = grid.indexOf(widget);
    if (index < 0)
        return std::nullopt;
    Cell cell {};
    grid.getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    return cell;
}

// The widget of the grid that covers a cell, if any.
QWidget *widgetAt(const QGridLayout &grid, int row, int column)
{
    for (int i = 0; i < grid.count(); ++i) {
        QWidget *widget = grid.itemAt(i)->widget();
        if (!widget)
            continue;
        Cell cell {};
        grid.getItemPosition(i, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
        if (cell.covers(row, column))
            return widget;
    }
    return nullptr;
}

// The captions of a value label: the first caption to its left in its row and the first
// above it in its column, past the other values and the lines between them.
QList<QLabel *> captionsOf(const QGridLayout &grid, const QLabel *value,
                           const QList<QLabel *> &values)
{
    QList<QLabel *> captions;
    const std::optional<Cell> cell = cellOf(grid, value);
    if (!cell)
        return captions;
    const auto isCaption = [&values](QWidget *widget) {
        auto *label = qobject_cast<QLabel *>(widget);
        return label && !values.contains(label) ? label : nullptr;
    };
    for (int column = cell->column - 1; column >= 0; --column) {
        if (QLabel *caption = isCaption(widgetAt(grid, cell->row, column))) {
            captions.append(caption);
            break;
        }
    }
    for (int row = cell->row - 1; row >= 0; --row) {
        if (QLabel *caption = isCaption(widgetAt(grid, row, cell->column))) {
            captions.append(caption);
            break;
        }
    }
    return captions;
}

// Where the segment of a one-line plain text that holds `offset` begins and ends, for a
// screen reader moving by characters, words or lines. Qt's default implementation of these
// questions can keep the window busy for good on a text such as "-65 dBm".
std::pair<int, int> segmentAt(const QString &text, int offset,
                              QAccessible::TextBoundaryType boundary)
{
    const int size = int(text.size());
    if (boundary == QAccessible::CharBoundary)
        return { offset, qMin(offset + 1, size) };
    if (boundary != QAccessible::WordBoundary)
        return { 0, size };
    // A word reaches from its first character to the next word's, the blanks after it
    // included.
    const auto startsWord = [&text](int i) {
        return i == 0 || (text.at(i) != QLatin1Char(' ') && text.at(i - 1) == QLatin1Char(' '));
    };
    int start = qMin(offset, size - 1);
    while (start > 0 && !startsWord(start))
        --start;
    int end = start + 1;
    while (end < size && !startsWord(end))
        ++end;
    return { qMax(start, 0), qMin(end, size) };
}

// A label whose accessible name may say what it shows, while its text, the value, stays
// readable through the text interface. Qt's own label interface has no text interface and
// so would hide the value behind the name.
class StatusLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit StatusLabelAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && label()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // A label's text cannot be selected, and it has no cursor.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int, int) override {}

    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return QString();
        return label()->text().mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return int(label()->text().size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        const QString text = label()->text();
        if (offset < 0 || offset > text.size() || text.isEmpty()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        std::tie(*startOffset, *endOffset) = segmentAt(text, offset, boundary);
        return text.mid(*startOffset, *endOffset - *startOffset);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        int start = 0;
        int end = 0;
        textAtOffset(offset, boundary, &start, &end);
        if (start <= 0) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return textAtOffset(start - 1, boundary, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        int start = 0;
        int end = 0;
        textAtOffset(offset, boundary, &start, &end);
        if (end < 0 || end >= label()->text().size()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return textAtOffset(end, boundary, startOffset, endOffset);
    }

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // Where a screen reader's review cursor and magnifier find the characters, on the screen.
    QRect characterRect(int offset) const override
    {
        const QString text = label()->text();
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics metrics(label()->font());
        const QRect line = textRect();
        const int left = line.left() + metrics.horizontalAdvance(text.left(offset));
        const QRect character(left, line.top(), metrics.horizontalAdvance(text.at(offset)),
                              line.height());
        return character.translated(label()->mapToGlobal(QPoint(0, 0)));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = label()->mapFromGlobal(point);
        const QRect line = textRect();
        if (!line.contains(local))
            return -1;
        const QString text = label()->text();
        const QFontMetrics metrics(label()->font());
        for (int i = 0; i < text.size(); ++i) {
            if (local.x() < line.left() + metrics.horizontalAdvance(text.left(i + 1)))
                return i;
        }
        return int(text.size()) - 1;
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }

    // The one line of plain text, placed across the label as its alignment places it,
    // and as high as the label: a screen reader's flat review puts texts whose boxes share
    // a middle on one line, and the labels of a grid row share theirs.
    QRect textRect() const
    {
        const QRect contents = label()->contentsRect();
        const QSize size(QFontMetrics(label()->font()).horizontalAdvance(label()->text()),
                         contents.height());
        return QStyle::alignedRect(label()->layoutDirection(), label()->alignment(), size, contents);
    }
};

// A status box lists its children row by row as its grid shows them, not in the order in
// which the form made them: a screen reader that walks the tree then reads each caption
// before its value.
class StatusBoxAccessible : public QAccessibleWidget
{
public:
    explicit StatusBoxAccessible(QGroupBox *box) : QAccessibleWidget(box, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = static_cast<QGroupBox *>(widget())->title();
        return text;
    }

    // What Qt's own interface of a titled box gives: the title labels all of its children.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(
            QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            for (QWidget *child : children()) {
                if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child))
                    relations.append({ iface, QAccessible::Labelled });
            }
        }
        return relations;
    }

    int childCount() const override { return int(children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> ordered = children();
        if (index < 0 || index >= ordered.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(ordered.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        return int(children().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    // The box's labels by the cell their top left corner lies in, then its separator lines
    // the same way, then anything the grid does not hold, as made. The lines come after
    // the labels because a screen reader's flat review, which reads by position, keeps
    // the bus's order among boxes with one top edge: a line between the labels of a row
    // would break the row into pieces.
    QList<QWidget *> children() const
    {
        QList<QWidget *> widgets = widget()->findChildren<QWidget *>(QString(),
                                                                     Qt::FindDirectChildrenOnly);
        widgets.removeIf([](const QWidget *w) { return w->isWindow(); });
        const QGridLayout *grid = gridOf(widget());
        if (!grid)
            return widgets;
        const auto position = [grid](const QWidget *w) {
            const std::optional<Cell> cell = cellOf(*grid, w);
            if (!cell)
                return std::tuple(2, 0, 0);
            return std::tuple(qobject_cast<const QLabel *>(w) ? 0 : 1, cell->row, cell->column);
        };
        std::stable_sort(widgets.begin(), widgets.end(),
                         [&position](const QWidget *a, const QWidget *b) {
                             return position(a) < position(b);
                         });
        return widgets;
    }
};

QAccessibleInterface *windowInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLabel")) {
        auto *label = static_cast<QLabel *>(object);
        if (qobject_cast<QGroupBox *>(label->parentWidget()) && inMainWindow(label))
            return new StatusLabelAccessible(label);
    } else if (className == QLatin1String("QGroupBox")) {
        auto *box = static_cast<QGroupBox *>(object);
        if (gridOf(box) && inMainWindow(box))
            return new StatusBoxAccessible(box);
    }
    return nullptr;
}

void nameValueLabels(const QGridLayout &grid, const QList<QLabel *> &values)
{
    for (QLabel *value : values) {
        QStringList captions;
        for (const QLabel *caption : captionsOf(grid, value, values))
            captions.append(caption->text());
        if (captions.size() == 2) {
            //: A value's name from its row's and its column's head, e.g. "Gesamt, Gesendet"
            value->setAccessibleName(QCoreApplication::translate("TalvexMainWin", "%1, %2")
                                             .arg(captions.at(0), captions.at(1)));
        } else if (captions.size() == 1) {
            value->setAccessibleName(captions.at(0));
        }
    }
}

// Qt keeps the first interface it makes for a widget, and the form's texts made Qt's own
// for the boxes and labels while the form was built. Dropping those sends the next
// question to windowInterface. Nothing has read them yet: the window is not shown.
void dropPrebuiltInterface(QWidget *widget)
{
    if (QAccessibleInterface *prebuilt = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(prebuilt));
}

} // namespace

namespace WindowAccessibility {

void describeStatusBox(QGroupBox *box, const QList<QLabel *> &values)
{
    // Installed here, after QApplication has put Qt's own widget factory in place: the
    // factory installed last is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&windowInterface);
        return true;
    }();
    Q_UNUSED(installed);

    const QGridLayout *grid = gridOf(box);
    Q_ASSERT(grid);
    dropPrebuiltInterface(box);
    for (QLabel *label : box->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        dropPrebuiltInterface(label);
    nameValueLabels(*grid, values);
}

} // namespace WindowAccessibility
