#pragma once

#include <QAccessibleWidget>

class Plotter;

// A chart as assistive technology sees it: the chart role, the title as its name and the
// description that the plot's owner composes, asked for only when it is read.
class PlotterAccessible : public QAccessibleWidget
{
public:
    explicit PlotterAccessible(Plotter *plotter);

    QString text(QAccessible::Text t) const override;

    // For QAccessible::installFactory.
    static QAccessibleInterface *create(const QString &className, QObject *object);
};
