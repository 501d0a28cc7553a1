#include "plotteraccessible.h"

#include "plotter.h"

PlotterAccessible::PlotterAccessible(Plotter *plotter)
    : QAccessibleWidget(plotter, QAccessible::Chart)
{}

QString PlotterAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Description) {
        // Composed when asked, so that it is never older than the chart.
        const QString description = static_cast<const Plotter *>(widget())->description();
        if (!description.isEmpty())
            return description;
    }
    return QAccessibleWidget::text(t);
}

QAccessibleInterface *PlotterAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String("Plotter")) {
        if (auto *plotter = qobject_cast<Plotter *>(object))
            return new PlotterAccessible(plotter);
    }
    return nullptr;
}
