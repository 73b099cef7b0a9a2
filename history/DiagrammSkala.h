// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the day chart and the range chart draw alike: the temperature axis
// (its range, steps and labels), the legend of the eight channels, the
// curves stroked in pieces and the box of figures under the mouse.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QFontMetricsF;
class QPainter;
class QPolygonF;

namespace DiagrammSkala {

// The temperature axis: from `min` to `max` in steps of `schritt`.
struct Temperaturachse {
    double min = 0.0;
    double max = 30.0;
    double schritt = 5.0;

    // The axis for readings from `lo` to `hi` (lo > hi: none) on a plot
    // `plotHoehe` pixels high: at least 2 °C, a little room at both ends so
    // that no curve runs along the frame, bounds on whole steps of 1, 2 or
    // 5 × 10^n, about one step per 45 pixels.
    static Temperaturachse fuer(double lo, double hi, double plotHoehe);

    // Pixel row of a temperature in the plot.
    double y(double grad, const QRectF& plot) const
    {
        return plot.bottom() - (grad - min) / (max - min) * plot.height();
    }
};

// A tick step of 1, 2 or 5 × 10^n giving about `ziel` steps over `spanne`.
double runderSchritt(double spanne, int ziel);

// Lays the legend entries of the channels `namen` left to right from the
// top left, wrapping within `breite`; returns the top of the plot below
// them (room for the unit line over the temperature axis).
double legendeAnordnen(const QFontMetricsF& fm, double breite, const QStringList& namen, QRectF* eintraege);

// The grid lines and labels of the temperature axis left of `plot`, and the
// unit above it.
void zeichneTemperaturachse(QPainter& p, const QFontMetricsF& fm, const QRectF& plot, const Temperaturachse& achse,
                            const QColor& gitter, const QColor& text, const QString& einheit);

// A legend entry's name, grey when the channel is hidden.
void zeichneLegendenText(QPainter& p, const QRectF& eintrag, const QString& name, bool sichtbar,
                         const QColor& text);

// A polyline in pieces: the raster engine strokes one long, finely bent
// polyline far more slowly than several short ones.
void zeichneLinie(QPainter& p, const QPolygonF& linie);

// Size of the box of figures under the mouse for these lines.
QSizeF kastenGroesse(const QFontMetricsF& fm, const QStringList& zeilen);

// The box of figures: a pale frame with one line of text per entry, each in
// its colour.
void zeichneKasten(QPainter& p, const QFontMetricsF& fm, const QRectF& box, const QStringList& zeilen,
                   const QVector<QColor>& farben);

} // namespace DiagrammSkala
