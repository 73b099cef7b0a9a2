// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/DiagrammSkala.h"

#include "history/Verlaufsnamen.h"

#include "toolkit/Kontrast.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace DiagrammSkala {

// Works out axis, legend and box sizes as plain numbers and paints them with the caller's painter,
// keeping no state between calls. Temperaturachse::fuer picks its step with runderSchritt, and
// zeichneTemperaturachse walks that step from min to max. Layout and drawing come in pairs that
// share their margins: legendeAnordnen with zeichneLegendenText, kastenGroesse with zeichneKasten,
// so a changed margin has to change in both. The drawing functions leave their pen and brush set
// in the painter.
double runderSchritt(double spanne, int ziel)
{
    const double roh = spanne / std::max(1, ziel);
    const double basis = std::pow(10.0, std::floor(std::log10(roh)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * basis >= roh)
            return f * basis;
    return 10.0 * basis;
}

Temperaturachse Temperaturachse::fuer(double lo, double hi, double plotHoehe)
{
    if (lo > hi) {
        lo = 0.0;
        hi = 30.0;
    }
    // Widened about the middle: 20.0 to 20.4 becomes 19.2 to 21.2.
    if (hi - lo < 2.0) {
        const double m = (hi + lo) / 2.0;
        lo = m - 1.0;
        hi = m + 1.0;
    }
    const double rand = (hi - lo) * 0.04;
    lo -= rand;
    hi += rand;
    const int ziel = std::max(3, int(plotHoehe / 45.0));
    Temperaturachse a;
    a.schritt = runderSchritt(hi - lo, ziel);
    // Rounded outwards to multiples of the step. Readings from 3 to 47 on 360 pixels: with the
    // margin 1.24 to 48.76, 8 steps wanted, 5.94 raw, so a step of 10 and an axis from 0 to 50.
    a.min = std::floor(lo / a.schritt) * a.schritt;
    a.max = std::ceil(hi / a.schritt) * a.schritt;
    if (a.max <= a.min)
        a.max = a.min + a.schritt;
    return a;
}

double legendeAnordnen(const QFontMetricsF& fm, double breite, const QStringList& namen, QRectF* eintraege)
{
    const double zeile = fm.height();
    double x = 8.0;
    double y = 6.0;
    for (int k = 0; k < namen.size(); ++k) {
        const double w = 28.0 + fm.horizontalAdvance(namen[k]) + 14.0;
        // An entry wider than the row stays where it is if it is the first there; wrapping it
        // would only leave an empty row.
        if (x + w > breite - 8.0 && x > 8.0) {
            x = 8.0;
            y += zeile + 4.0;
        }
        eintraege[k] = QRectF(x, y, w, zeile + 2.0);
        x += w;
    }
    return y + zeile + 2.0 + 6.0 + zeile + 2.0;
}

void zeichneTemperaturachse(QPainter& p, const QFontMetricsF& fm, const QRectF& plot, const Temperaturachse& achse,
                            const QColor& gitter, const QColor& text, const QString& einheit)
{
    const double schritt = achse.schritt;
    // Repeated adding gathers rounding errors; the small allowance keeps the topmost line from
    // being lost.
    for (double t = achse.min; t <= achse.max + schritt / 1000.0; t += schritt) {
        const double y = achse.y(t, plot);
        p.setPen(std::abs(t) < schritt / 1000.0 ? QColor(170, 170, 170) : gitter);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        const int stellen = schritt < 1.0 ? 1 : 0;
        // A tiny remainder around zero is replaced by 0.0, so that the label cannot come out as a
        // negative zero.
        const QString s = Verlauf_zahl(std::abs(t) < schritt / 1000.0 ? 0.0 : t, stellen);
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6.0, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, s);
    }
    p.setPen(text);
    p.drawText(QRectF(0, plot.top() - 1.5 * fm.height() - 2.0, plot.left() - 6.0, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, einheit);
}

void zeichneLegendenText(QPainter& p, const QRectF& eintrag, const QString& name, bool sichtbar,
                         const QColor& text)
{
    p.setPen(sichtbar ? text : QColor(150, 150, 150));
    p.drawText(QRectF(eintrag.left() + 28.0, eintrag.top(), eintrag.width() - 28.0, eintrag.height()),
               Qt::AlignLeft | Qt::AlignVCenter, name);
}

void zeichneLinie(QPainter& p, const QPolygonF& linie)
{
    constexpr int kStueck = 32;
    // Each piece starts on the last point of the one before, or the curve would have gaps: 40
    // points are drawn as 0 to 31 and 31 to 39.
    for (int i = 0; i + 1 < linie.size(); i += kStueck - 1)
        p.drawPolyline(linie.constData() + i, int(std::min<qsizetype>(kStueck, linie.size() - i)));
}

QSizeF kastenGroesse(const QFontMetricsF& fm, const QStringList& zeilen)
{
    double w = 0.0;
    for (const QString& s : zeilen)
        w = std::max(w, fm.horizontalAdvance(s));
    return {w + 16.0, double(zeilen.size()) * fm.height() + 8.0};
}

void zeichneKasten(QPainter& p, const QFontMetricsF& fm, const QRectF& box, const QStringList& zeilen,
                   const QVector<QColor>& farben)
{
    const QColor grund(255, 255, 230);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(grund);
    p.drawRect(box);
    // Text drawn at a point sits on its baseline, hence the ascent.
    double y = box.top() + 4.0 + fm.ascent();
    // `farben` needs at least as many entries as `zeilen`.
    for (int j = 0; j < zeilen.size(); ++j) {
        // Each line in its channel's hue, dark enough to read on the box
        // (the buffer's amber alone would not be).
        p.setPen(Kontrast::lesbar(farben[j], grund));
        p.drawText(QPointF(box.left() + 8.0, y), zeilen[j]);
        y += fm.height();
    }
}

} // namespace DiagrammSkala
