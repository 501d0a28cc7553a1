#pragma once

#include <QPolygonF>

class QRectF;

// Cuts a curve to a rectangle before it is painted. Far-off vertices make the raster
// engine walk millions of scan lines outside the device; what lies inside the rectangle
// is kept on exactly the same lines, so a clip inside it sees the same shapes.

// A polyline whose pieces inside the rectangle are those of the given one; its ways
// outside run along the rectangle's outline.
QPolygonF clipPolyline(const QPolygonF &polyline, const QRectF &rect);

// A closed polygon cut to the rectangle (Sutherland-Hodgman). The excursions outside are
// replaced by runs along the rectangle's edges, which keeps both the odd-even and the
// winding fill of every point inside the rectangle.
QPolygonF clipPolygon(const QPolygonF &polygon, const QRectF &rect);
