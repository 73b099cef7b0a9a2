// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/VerlaufDiagramm.h"

#include "history/Tageswerte.h"
#include "history/Verlaufsnamen.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// The seconds are counted from midnight on a clock without a time change, and QTime wraps at 24
// hours: 3,725 gives 01:02:05, and 86,400 would give 00:00:00 again.
QString uhrText(int sekunde)
{
    return QTime(0, 0).addSecs(sekunde).toString(QStringLiteral("hh:mm:ss"));
}

constexpr double kKleinsteSicht = 60.0;  // seconds: the narrowest zoom
constexpr double kZiehenAb = 5.0;        // pixels a drag must cover to zoom

} // namespace

VerlaufDiagramm::VerlaufDiagramm(QWidget* parent)
    : KanalDiagramm(parent)
{
    // The rectangles must be set before any lines arrive, because bereichBerechnen() fits the
    // temperature axis to the height of m_plot.
    anordnen();
}

QString VerlaufDiagramm::kanalName(int kanal)
{
    return Verlauf_kanalName(kanal);
}

// The channel indexes the table directly, so it must lie between 0 and kKanaele − 1; the table's
// order is the order of Messzeile::temp.
QColor VerlaufDiagramm::kanalFarbe(int kanal)
{
    static const QColor farben[kKanaele] = {
        {0, 90, 200},    // outside
        {130, 80, 30},   // cellar
        {230, 60, 0},    // buffer top
        {235, 165, 0},   // buffer bottom
        {160, 0, 170},   // collector
        {200, 0, 0},     // boiler
        {0, 150, 60},    // floor heating
        {120, 120, 120}, // channel 7
    };
    return farben[kanal];
}

QString VerlaufDiagramm::bandName(int bit)
{
    return Verlauf_bandName(bit);
}

QColor VerlaufDiagramm::bandFarbe(int bit)
{
    // As the main window colours the symbols: green on, red for the fault.
    return bit == 1 ? QColor(255, 0, 0) : QColor(0, 200, 0);
}

// Takes a day's lines with the clock that belongs to them. The lines must be in ascending order of
// `lauf`: the nearest-line search is a binary one, and curves and bands are built from
// neighbouring lines.
void VerlaufDiagramm::setZeilen(const QVector<Messzeile>& zeilen, const Tagesuhr& uhr)
{
    // The zoom is dropped only when the length of the day or its clock change differs. Between two
    // ordinary days of 86,400 s, or when the same day is set again with more lines, the visible
    // span stays as it was.
    const bool andererTag = uhr.laenge() != m_uhr.laenge() || uhr.wechsel() != m_uhr.wechsel();
    m_zeilen = zeilen;
    m_uhr = uhr;
    if (andererTag || m_sichtBis > m_uhr.laenge()) {
        m_sichtVon = 0.0;
        m_sichtBis = m_uhr.laenge();
    }
    // The interval comes first, because the axis range takes in lines up to m_luecke outside the
    // view.
    intervallBerechnen();
    bereichBerechnen();
    neuZeichnen();
}

// Sets the visible span in real seconds since midnight. The ends may come in either order, as from
// a drag to the left, and are kept within the day; afterwards the span is at least kKleinsteSicht
// wide, so the divisions by it in xVonSekunde() and zeichneAchsen() hold.
void VerlaufDiagramm::setSicht(double von, double bis)
{
    if (bis < von)
        std::swap(von, bis);
    von = std::clamp(von, 0.0, double(m_uhr.laenge()));
    bis = std::clamp(bis, 0.0, double(m_uhr.laenge()));
    if (bis - von < kKleinsteSicht) {
        // A span that is too narrow is widened around its middle and pushed back into the day:
        // 1,000 to 1,030 becomes 985 to 1,045, and 86,390 to 86,400 on an ordinary day becomes
        // 86,340 to 86,400.
        const double mitte = (von + bis) / 2.0;
        von = std::clamp(mitte - kKleinsteSicht / 2.0, 0.0, m_uhr.laenge() - kKleinsteSicht);
        bis = von + kKleinsteSicht;
    }
    // An unchanged view neither repaints nor emits the signal, so a slot that sets the same view
    // again does not loop.
    if (von == m_sichtVon && bis == m_sichtBis)
        return;
    m_sichtVon = von;
    m_sichtBis = bis;
    // The axis follows the readings in view, so it is fitted again for each new span.
    bereichBerechnen();
    neuZeichnen();
    emit sichtGeaendert(gezoomt());
}

void VerlaufDiagramm::ganzerTag()
{
    setSicht(0.0, m_uhr.laenge());
}

void VerlaufDiagramm::setHinweis(const QString& text)
{
    if (m_hinweis == text)
        return;
    m_hinweis = text;
    neuZeichnen();
}

QSize VerlaufDiagramm::sizeHint() const { return {900, 560}; }
QSize VerlaufDiagramm::minimumSizeHint() const { return {420, 340}; }

QRectF VerlaufDiagramm::bandRect(int bit) const
{
    return {m_baender.left(), m_baender.top() + bit * m_bandHoehe, m_baender.width(), m_bandHoehe};
}

// Maps real seconds to pixels; sekundeBei() is the inverse. With the whole ordinary day on 600
// pixels, one pixel is 144 s. Seconds outside the view give an x outside m_plot, which the drawing
// methods clip.
double VerlaufDiagramm::xVonSekunde(double sekunde) const
{
    return m_plot.left() + (sekunde - m_sichtVon) / (m_sichtBis - m_sichtVon) * m_plot.width();
}

double VerlaufDiagramm::sekundeBei(double x) const
{
    return m_sichtVon + (x - m_plot.left()) / m_plot.width() * (m_sichtBis - m_sichtVon);
}

QString VerlaufDiagramm::uhrzeitText(const Messzeile& z) const
{
    // In the hour that comes twice, A before the change and B after it.
    QString s = uhrText(z.sekunde);
    // The hour is compared as written, the change in real time. If hour 2 comes twice and the
    // change is at second 10,800, then 02:30 is A at real second 9,000 and B at 12,600.
    if (m_uhr.doppelteStunde() == z.sekunde / 3600)
        s += z.lauf < m_uhr.wechsel() ? QStringLiteral(" A") : QStringLiteral(" B");
    return s;
}

// One mark per real hour, both ends of the day included: 24 marks for 82,800 s, 25 for 86,400 s
// and 26 for 90,000 s. The position is real time and the text is clock time, so on a day with a
// change the labels skip or repeat an hour while the spacing stays even.
QVector<VerlaufDiagramm::Stundenmarke> VerlaufDiagramm::stundenmarken() const
{
    QVector<Stundenmarke> marken;
    const int stunden = (m_uhr.laenge() + 3599) / 3600;
    for (int h = 0; h <= stunden; ++h) {
        const int lauf = std::min(h * 3600, m_uhr.laenge());
        // The end of the day is written as 24:00 here and not asked of the clock.
        const int uhr = h * 3600 >= m_uhr.laenge() ? 24 : m_uhr.uhrzeit(lauf) / 3600;
        QString text = QStringLiteral("%1:00").arg(uhr, 2, 10, QLatin1Char('0'));
        if (uhr == m_uhr.doppelteStunde())
            text += lauf < m_uhr.wechsel() ? QStringLiteral(" A") : QStringLiteral(" B");
        marken.append({lauf, text});
    }
    return marken;
}

void VerlaufDiagramm::intervallBerechnen()
{
    // The usual distance of two lines is the median; lines further apart
    // than the gap limit the daily figures use belong to different stretches.
    QVector<int> abstaende;
    abstaende.reserve(m_zeilen.size());
    for (qsizetype i = 1; i < m_zeilen.size(); ++i) {
        // Lines with the same or an earlier time give no distance and would only pull the median
        // down.
        const int d = m_zeilen[i].lauf - m_zeilen[i - 1].lauf;
        if (d > 0)
            abstaende.append(d);
    }
    // Without two lines at different times there is no median; 60 s then stands in, which makes
    // the gap limit 600 s.
    if (abstaende.isEmpty()) {
        m_intervall = 60;
    } else {
        // nth_element puts only the middle value in place, which is cheaper than sorting. With an
        // even number it is the upper of the two middle values: 10, 10, 60, 60 gives 60.
        auto mitte = abstaende.begin() + abstaende.size() / 2;
        std::nth_element(abstaende.begin(), mitte, abstaende.end());
        m_intervall = *mitte;
    }
    // The limit is 600 s for an interval of 10 s, and 900 s for one of 300 s.
    m_luecke = Luecke_grenze(m_intervall);
}

// Fits the temperature axis to the real temperatures of the visible channels in and near the view.
// It has to run again whenever the lines, the view, the visible channels or the plot's height
// change.
void VerlaufDiagramm::bereichBerechnen()
{
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (const Messzeile& z : m_zeilen) {
        // Lines up to one gap limit outside the view count too, since a curve is joined to them
        // across the edge and that piece should fit the axis.
        if (z.lauf < m_sichtVon - m_luecke || z.lauf > m_sichtBis + m_luecke)
            continue;
        for (int k = 0; k < kKanaele; ++k) {
            if (!m_sichtbar[k] || !istMesswert(z.temp[k]))
                continue;
            lo = std::min(lo, double(z.temp[k]));
            hi = std::max(hi, double(z.temp[k]));
        }
    }
    // Without any reading, `lo` is still above `hi` here, and the axis is asked for with that.
    m_achse = DiagrammSkala::Temperaturachse::fuer(lo, hi, m_plot.height());
}

// Stacks, from the top, the legend, the plot, the bands and the hour labels. With a height of 560,
// a font height of 16 and 7 bands, the labels take 24 and the bands 126 pixels, so the plot ends
// at 400 and the bands run from 410 to 536.
void VerlaufDiagramm::anordnen()
{
    const QFontMetricsF fm(font());
    const double zeile = fm.height();

    // Legend entries flow left to right, wrapping as the width needs; below
    // the legend, a line for the unit over the temperature axis.
    QStringList namen;
    for (int k = 0; k < kKanaele; ++k)
        namen.append(kanalName(k));
    const double oben = DiagrammSkala::legendeAnordnen(fm, width(), namen, m_legende);

    // The left margin holds both the temperature labels and the band names, so the widest of them
    // decides.
    double links = fm.horizontalAdvance(QStringLiteral("-000,0"));
    for (int b = 0; b < kBaender; ++b)
        links = std::max(links, fm.horizontalAdvance(bandName(b)));
    links += 14.0;
    const double rechts = 18.0;
    const double achse = zeile + 8.0;  // hour labels at the bottom
    m_bandHoehe = std::max(12.0, zeile + 2.0);
    const double baender = kBaender * m_bandHoehe;
    const double unten = height() - achse;

    // The plot keeps at least 40 pixels of height; in a widget too low for that, the bands and
    // labels are pushed past its lower edge.
    const double plotUnten = std::max(oben + 40.0, unten - baender - 10.0);
    m_plot = QRectF(links, oben, std::max(50.0, width() - links - rechts), plotUnten - oben);
    m_baender = QRectF(links, plotUnten + 10.0, m_plot.width(), baender);
}

void VerlaufDiagramm::malen(QPainter& p)
{
    p.fillRect(m_plot, Qt::white);
    p.fillRect(m_baender, Qt::white);

    // The grid goes first so that bands and curves lie over it; the frames are drawn last so that
    // nothing covers them.
    zeichneAchsen(p);
    zeichneBaender(p);
    zeichneKurven(p);
    zeichneRandmarken(p);
    zeichneLegende(p);

    if (m_zeilen.isEmpty() && !m_hinweis.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(m_plot, Qt::AlignCenter | Qt::TextWordWrap, m_hinweis);
    }
    p.setPen(QColor(100, 100, 100));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_plot);
    p.drawRect(m_baender);
}

void VerlaufDiagramm::zeichneAchsen(QPainter& p)
{
    const QFontMetricsF fm(font());
    const QColor gitter(225, 225, 225);
    const QColor text = palette().color(QPalette::WindowText);

    // Hours of the real day: a grid line every hour, a label every 1, 2, 3,
    // 4, 6 or 12 hours as space allows. Zoomed in, also every 10 or 15
    // minutes, and the labels with their minutes.
    const double spanne = m_sichtBis - m_sichtVon;
    const QVector<Stundenmarke> marken = stundenmarken();
    const double labelBreite = fm.horizontalAdvance(QStringLiteral("00:00 A")) + 8.0;
    const double proStunde = m_plot.width() * 3600.0 / spanne;
    // Takes the first step whose labels fit, and 12 when none does. An hour of 32.5 pixels with
    // labels of 58 gives 2, as 65 pixels are enough.
    int jede = 1;
    for (int n : {1, 2, 3, 4, 6, 12})
        if ((jede = n) * proStunde >= labelBreite)
            break;
    p.save();
    // The clip reaches one label width past the plot on both sides, so that labels centred on its
    // edges are not cut, and over the full height, as the labels stand below the bands.
    p.setClipRect(QRectF(m_plot.left() - labelBreite, 0, m_plot.width() + 2 * labelBreite, height()));
    for (int i = 0; i < marken.size(); ++i) {
        const Stundenmarke& m = marken[i];
        if (m.sekunde < m_sichtVon - 1.0 || m.sekunde > m_sichtBis + 1.0)
            continue;
        const double x = xVonSekunde(m.sekunde);
        p.setPen(i % jede == 0 ? QColor(205, 205, 205) : gitter);
        p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
        p.drawLine(QPointF(x, m_baender.top()), QPointF(x, m_baender.bottom()));
        if (i % jede == 0) {
            p.setPen(text);
            const double w = fm.horizontalAdvance(m.text);
            p.drawText(QPointF(x - w / 2.0, m_baender.bottom() + fm.ascent() + 4.0), m.text);
        }
    }
    // The thresholds leave each mark at least one label width: an hour has four marks at 900 s,
    // six at 600 s and twelve at 300 s. With labels of 58 pixels these steps start at 232, 348 and
    // 696 pixels per hour.
    if (proStunde >= 4 * labelBreite) {
        // Zoomed in: minute marks between the hours.
        const int schritt = proStunde >= 12 * labelBreite ? 300 : proStunde >= 6 * labelBreite ? 600 : 900;
        // Starts at the first multiple of the step within the view: from second 4,000 with a step
        // of 900 that is 4,500.
        for (int t = int(std::ceil(m_sichtVon / schritt)) * schritt; t <= m_sichtBis; t += schritt) {
            // Full hours already have their line and label from the loop above.
            if (t % 3600 == 0)
                continue;
            const double x = xVonSekunde(t);
            p.setPen(gitter);
            p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
            p.setPen(QColor(120, 120, 120));
            // The mark is placed by real time but labelled with the clock time, which differ after
            // a clock change.
            const QString s = QTime(0, 0).addSecs(m_uhr.uhrzeit(t)).toString(QStringLiteral("hh:mm"));
            const double w = fm.horizontalAdvance(s);
            p.drawText(QPointF(x - w / 2.0, m_baender.bottom() + fm.ascent() + 4.0), s);
        }
    }
    p.restore();

    DiagrammSkala::zeichneTemperaturachse(p, fm, m_plot, m_achse, gitter, text, QStringLiteral("°C"));

    for (int b = 0; b < kBaender; ++b) {
        const QRectF r = bandRect(b);
        if (b > 0) {
            p.setPen(gitter);
            p.drawLine(r.topLeft(), r.topRight());
        }
        p.setPen(text);
        p.drawText(QRectF(0, r.top(), m_plot.left() - 6.0, r.height()),
                   Qt::AlignRight | Qt::AlignVCenter, bandName(b));
    }
}

// Joins consecutive lines with the bit on into one bar and fills it once, when a line with the bit
// off, a gap or the end of the lines closes it. `von` below 0 means that no bar is open.
void VerlaufDiagramm::zeichneBaender(QPainter& p)
{
    const int n = int(m_zeilen.size());
    const double tagEnde = m_uhr.laenge();
    p.save();
    p.setClipRect(m_baender);
    for (int b = 0; b < kBaender; ++b) {
        const QRectF r = bandRect(b).adjusted(0, 2, 0, -2);
        const QColor farbe = bandFarbe(b);
        // A line's state holds until the next line within the gap limit, or
        // for one usual interval when a gap follows, as the figures count it.
        double von = -1.0;
        double bis = -1.0;
        auto fuellen = [&] {
            if (von < 0.0)
                return;
            const double x0 = xVonSekunde(von);
            // A bar is at least one pixel wide, so that a short state is still seen when the whole
            // day is shown.
            const double x1 = std::max(xVonSekunde(bis), x0 + 1.0);
            p.fillRect(QRectF(x0, r.top(), x1 - x0, r.height()), farbe);
            von = -1.0;
        };
        for (int i = 0; i < n; ++i) {
            const Messzeile& z = m_zeilen[i];
            if (!z.bit(b)) {
                fuellen();
                continue;
            }
            const int next = i + 1 < n ? m_zeilen[i + 1].lauf : -1;
            // With an interval of 10 s and a limit of 600 s, a line at 1,000 holds until 1,300 if
            // the next comes then, but only until 1,010 if the next comes at 2,000.
            const double ende = (next >= 0 && next - z.lauf <= m_luecke)
                                    ? next
                                    : std::min(tagEnde, double(z.lauf + m_intervall));
            // A line starting later than the open bar ends lies after a gap, so the bar is closed
            // first. Without a gap `bis` equals this line's time and the bar just grows.
            if (von >= 0.0 && z.lauf > bis)
                fuellen();
            if (von < 0.0)
                von = z.lauf;
            bis = ende;
        }
        fuellen();
    }
    p.restore();
}

void VerlaufDiagramm::zeichneKurven(QPainter& p)
{
    // Bounded by pixels, not by lines or noise: each curve becomes one point
    // per pixel column (the column's mean) joined by a line, and where the
    // column's values spread over more than a pixel, a bar from its lowest to
    // its highest value, so that every peak stays visible. However many lines
    // the day has and however noisy they are, a curve is at most a polyline
    // of one point per column and one rectangle per column.
    p.save();
    p.setClipRect(m_plot.adjusted(0, -1, 0, 1));
    const int n = int(m_zeilen.size());
    QPolygonF linie;
    QVector<QRectF> spannen;
    // Drawn from the last channel to the first, so that channel 0 lies on top where curves cross.
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        const QColor farbe = kanalFarbe(k);
        QPen stift(farbe, 1.6);
        // Mitred joins would shoot out beyond the values at sharp peaks.
        stift.setJoinStyle(Qt::BevelJoin);
        stift.setCapStyle(Qt::RoundCap);

        linie.clear();
        spannen.clear();
        // INT_MIN marks that no pixel column is open; it also keeps the division by `anzahl` from
        // running with 0.
        int spalte = INT_MIN;
        double yMin = 0.0, yMax = 0.0, ySumme = 0.0;
        int anzahl = 0;
        auto spalteAbgeben = [&] {
            if (spalte == INT_MIN)
                return;
            linie.append({spalte + 0.5, ySumme / anzahl});
            // The bar is longer by half the pen width at both ends, to match the line: values from
            // 100 to 110 give a bar from 99.2 to 110.8.
            if (yMax - yMin > 1.0)
                spannen.append(QRectF(spalte, yMin - 0.8, 1.0, yMax - yMin + 1.6));
            spalte = INT_MIN;
        };
        // Ends one unbroken stretch and empties the buffers for the next. A single point has no
        // line to draw, so it becomes a small dot unless a bar already shows it.
        auto linieZeichnen = [&] {
            spalteAbgeben();
            if (linie.size() == 1 && spannen.isEmpty()) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(Qt::NoPen);
                p.setBrush(farbe);
                p.drawEllipse(linie.constFirst(), 1.5, 1.5);
            } else if (linie.size() > 1) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(stift);
                p.setBrush(Qt::NoBrush);
                DiagrammSkala::zeichneLinie(p, linie);
            }
            if (!spannen.isEmpty()) {
                // Bars are one pixel wide and sit on whole columns; antialiasing is off for them,
                // so they keep sharp edges.
                p.setRenderHint(QPainter::Antialiasing, false);
                for (const QRectF& r : std::as_const(spannen))
                    p.fillRect(r, farbe);
            }
            linie.clear();
            spannen.clear();
        };

        int vorher = -1;
        for (int i = 0; i < n; ++i) {
            const Messzeile& z = m_zeilen[i];
            const float t = z.temp[k];
            // A reading outside the sensor table breaks the curve; zeichneRandmarken() shows it at
            // the edge instead.
            if (!istMesswert(t)) {
                linieZeichnen();
                vorher = -1;
                continue;
            }
            if (vorher >= 0 && z.lauf - vorher > m_luecke)
                linieZeichnen();
            vorher = z.lauf;
            const double py = yVonTemperatur(t);
            // All lines of the day pass through here, not only those in view, so the curve runs on
            // to its neighbours beyond the edge and is cut by the clip. For a whole day on 780
            // pixels, a column takes about 110 s, or 11 lines at 10 s.
            const int s = int(std::floor(xVonSekunde(z.lauf)));
            if (s != spalte) {
                spalteAbgeben();
                spalte = s;
                yMin = yMax = ySumme = py;
                anzahl = 1;
            } else {
                yMin = std::min(yMin, py);
                yMax = std::max(yMax, py);
                ySumme += py;
                ++anzahl;
            }
        }
        linieZeichnen();
    }
    p.restore();
}

void VerlaufDiagramm::zeichneLegende(QPainter& p)
{
    for (int k = 0; k < kKanaele; ++k) {
        const QRectF r = m_legende[k];
        const double my = r.center().y();
        // A hidden channel keeps its entry, grey and dashed, so that it can be clicked to show it
        // again.
        const QColor farbe = m_sichtbar[k] ? kanalFarbe(k) : QColor(190, 190, 190);
        p.setPen(QPen(farbe, m_sichtbar[k] ? 3.0 : 1.0, m_sichtbar[k] ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(r.left() + 2.0, my), QPointF(r.left() + 22.0, my));
        DiagrammSkala::zeichneLegendenText(p, r, kanalName(k), m_sichtbar[k], palette().color(QPalette::WindowText));
    }
}

void VerlaufDiagramm::zeichneRandmarken(QPainter& p)
{
    // Readings outside the sensor table: a short mark in the channel's
    // colour at the top edge (above the table) or the bottom edge (below),
    // one per pixel column and channel however many lines fall into it.
    const int breite = int(std::ceil(m_plot.width())) + 2;
    QVector<quint8> oben(breite), unten(breite);
    const double x0 = m_plot.left();
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        std::fill(oben.begin(), oben.end(), 0);
        std::fill(unten.begin(), unten.end(), 0);
        bool irgendwas = false;
        for (const Messzeile& z : m_zeilen) {
            const float t = z.temp[k];
            if (istMesswert(t) || z.lauf < m_sichtVon || z.lauf > m_sichtBis)
                continue;
            const int s = std::clamp(int(std::floor(xVonSekunde(z.lauf) - x0)), 0, breite - 1);
            (t > 0.0f ? oben : unten)[s] = 1;
            irgendwas = true;
        }
        if (!irgendwas)
            continue;
        const QColor farbe = kanalFarbe(k);
        for (int s = 0; s < breite; ++s) {
            if (oben[s])
                p.fillRect(QRectF(x0 + s - 0.5, m_plot.top() + 1.0, 2.0, 6.0), farbe);
            if (unten[s])
                p.fillRect(QRectF(x0 + s - 0.5, m_plot.bottom() - 7.0, 2.0, 6.0), farbe);
        }
    }
}

// Index of the line nearest in time, −1 without lines. The search finds the first line at or after
// the second, and the one before it wins if it is as near or nearer: between lines at 100 and 110,
// both 104 and 105 give 100.
int VerlaufDiagramm::naechsteZeile(double sekunde) const
{
    if (m_zeilen.isEmpty())
        return -1;
    auto it = std::lower_bound(m_zeilen.begin(), m_zeilen.end(), sekunde,
                               [](const Messzeile& z, double s) { return z.lauf < s; });
    int i = int(it - m_zeilen.begin());
    if (i >= m_zeilen.size())
        i = int(m_zeilen.size()) - 1;
    if (i > 0 && std::abs(m_zeilen[i - 1].lauf - sekunde) <= std::abs(m_zeilen[i].lauf - sekunde))
        --i;
    return i;
}

// Texts for the box: time, visible channels, then states. zeichneCursor() assigns its colours by
// this order, so both must change together. The list is empty when the nearest line is further
// away than the gap limit, and then no cursor is shown.
QStringList VerlaufDiagramm::cursorTexte(double sekunde) const
{
    const int i = naechsteZeile(sekunde);
    if (i < 0 || std::abs(m_zeilen[i].lauf - sekunde) > m_luecke)
        return {};
    const Messzeile& z = m_zeilen[i];
    QStringList zeilen{uhrzeitText(z)};
    for (int k = 0; k < kKanaele; ++k) {
        if (!m_sichtbar[k])
            continue;
        const float t = z.temp[k];
        const QString wert = istMesswert(t) ? Verlauf_zahl(t, 1) + QStringLiteral(" °C")
                             : t > 0.0f    ? Verlauf_ueberText()
                                           : Verlauf_unterText();
        zeilen.append(kanalName(k) + QStringLiteral(": ") + wert);
    }
    for (int b = 0; b < kBaender; ++b)
        zeilen.append(bandName(b) + QStringLiteral(": ") + (z.bit(b) ? QStringLiteral("ein") : QStringLiteral("aus")));
    return zeilen;
}

// Places the cursor for both painting and cursorBereich(), so that the two agree. A negative
// m_cursorX means the pointer is outside the plot and bands.
bool VerlaufDiagramm::cursorLage(double& x, QRectF& box, QStringList& zeilen) const
{
    if (m_cursorX < 0.0)
        return false;
    const double sekunde = sekundeBei(m_cursorX);
    zeilen = cursorTexte(sekunde);
    if (zeilen.isEmpty())
        return false;
    // The line snaps to the time of the measurement shown, not to the pointer. The index is valid
    // because cursorTexte() found a line for the same second.
    x = xVonSekunde(m_zeilen[naechsteZeile(sekunde)].lauf);
    const QSizeF groesse = DiagrammSkala::kastenGroesse(QFontMetricsF(font()), zeilen);
    double bx = x + 10.0;
    // The box moves to the left of the line when it would run past the plot's right edge.
    if (bx + groesse.width() > m_plot.right())
        bx = x - 10.0 - groesse.width();
    box = QRectF(QPointF(bx, m_plot.top() + 6.0), groesse);
    return true;
}

// The area the cursor's line and box take up, with a margin for pen width and rounding; empty
// without a cursor. The dragged span is not part of it, so mouseMoveEvent() updates the whole
// widget while dragging.
QRect VerlaufDiagramm::cursorBereich() const
{
    double x = 0.0;
    QRectF box;
    QStringList zeilen;
    if (!cursorLage(x, box, zeilen))
        return {};
    const QRectF strich(x - 2.0, m_plot.top(), 4.0, m_baender.bottom() - m_plot.top() + 1.0);
    return strich.united(box).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void VerlaufDiagramm::zeichneCursor(QPainter& p)
{
    double x = 0.0;
    QRectF box;
    QStringList zeilen;
    if (m_ziehenAb >= 0.0 && m_ziehenBis >= 0.0) {
        // The time being dragged over, to zoom into.
        const double a = std::min(m_ziehenAb, m_ziehenBis);
        const double b = std::max(m_ziehenAb, m_ziehenBis);
        p.fillRect(QRectF(a, m_plot.top(), b - a, m_baender.bottom() - m_plot.top()), QColor(0, 90, 200, 40));
    }
    if (!cursorLage(x, box, zeilen))
        return;
    p.setPen(QPen(QColor(60, 60, 60), 1.0, Qt::DotLine));
    p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_baender.bottom()));

    // The time in the text colour, each channel's value in its colour, the
    // states in the text colour again.
    const QColor text = palette().color(QPalette::WindowText);
    QVector<QColor> farben{text};
    for (int k = 0; k < kKanaele; ++k)
        if (m_sichtbar[k])
            farben.append(kanalFarbe(k).darker(125));
    // The remaining entries are the states; the list is filled up so that it has a colour for each
    // text.
    while (farben.size() < zeilen.size())
        farben.append(text);
    DiagrammSkala::zeichneKasten(p, QFontMetricsF(font()), box, zeilen, farben);
}

void VerlaufDiagramm::mousePressEvent(QMouseEvent* e)
{
    // The legend comes first, so a click that switches a channel does not also start a drag or
    // reset the zoom.
    if (legendeUmschalten(e->position()))
        return;
    const QPointF pos = e->position();
    const bool drin = pos.x() >= m_plot.left() && pos.x() <= m_plot.right() && pos.y() >= m_plot.top()
                      && pos.y() <= m_baender.bottom();
    if (e->button() == Qt::RightButton && gezoomt()) {
        ganzerTag();
        return;
    }
    if (e->button() == Qt::LeftButton && drin) {
        m_ziehenAb = pos.x();
        // No end yet: the span is painted only once the mouse has moved.
        m_ziehenBis = -1.0;
        return;
    }
    QWidget::mousePressEvent(e);
}

void VerlaufDiagramm::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const bool drin = pos.x() >= m_plot.left() && pos.x() <= m_plot.right()
                      && pos.y() >= m_plot.top() && pos.y() <= m_baender.bottom();
    if (m_ziehenAb >= 0.0 && (e->buttons() & Qt::LeftButton)) {
        // Dragging past the plot selects up to its edge.
        m_ziehenBis = std::clamp(pos.x(), m_plot.left(), m_plot.right());
        update();
    }
    cursorSetzen(drin ? pos.x() : -1.0);
    setCursor(ueberLegende(pos) ? Qt::PointingHandCursor : drin ? Qt::CrossCursor : Qt::ArrowCursor);
}

void VerlaufDiagramm::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_ziehenAb < 0.0) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // The start is copied before the drag is cleared, since it is still needed for the new view.
    const double ab = m_ziehenAb;
    const double bis = std::clamp(e->position().x(), m_plot.left(), m_plot.right());
    m_ziehenAb = m_ziehenBis = -1.0;
    update();
    // A shorter drag counts as a click and leaves the view alone. Both ends are converted with the
    // old view before setSicht() changes it, and setSicht() sorts them if the drag went left.
    if (std::abs(bis - ab) >= kZiehenAb)
        setSicht(sekundeBei(ab), sekundeBei(bis));
}

void VerlaufDiagramm::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && gezoomt()) {
        // With the drag cleared, the release that follows the double click cannot zoom in again.
        m_ziehenAb = m_ziehenBis = -1.0;
        ganzerTag();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}
