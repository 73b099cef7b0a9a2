#include "history/VerlaufDiagramm.h"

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

constexpr double kTag = 86400.0;

QString uhrzeitText(int sekunde)
{
    return QTime(0, 0).addSecs(sekunde).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

VerlaufDiagramm::VerlaufDiagramm(QWidget* parent)
    : KanalDiagramm(parent)
{
    anordnen();
}

QString VerlaufDiagramm::kanalName(int kanal)
{
    return Verlauf_kanalName(kanal);
}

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

void VerlaufDiagramm::setZeilen(const QVector<Messzeile>& zeilen)
{
    m_zeilen = zeilen;
    intervallBerechnen();
    bereichBerechnen();
    neuZeichnen();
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

double VerlaufDiagramm::xVonSekunde(double sekunde) const
{
    return m_plot.left() + sekunde / kTag * m_plot.width();
}

void VerlaufDiagramm::intervallBerechnen()
{
    // The usual distance of two lines is the median; lines further apart
    // than about two and a half of it belong to different stretches.
    QVector<int> abstaende;
    abstaende.reserve(m_zeilen.size());
    for (int i = 1; i < m_zeilen.size(); ++i) {
        const int d = m_zeilen[i].sekunde - m_zeilen[i - 1].sekunde;
        if (d > 0)
            abstaende.append(d);
    }
    if (abstaende.isEmpty()) {
        m_intervall = 60;
    } else {
        auto mitte = abstaende.begin() + abstaende.size() / 2;
        std::nth_element(abstaende.begin(), mitte, abstaende.end());
        m_intervall = *mitte;
    }
    m_luecke = m_intervall * 5 / 2 + 10;
}

void VerlaufDiagramm::bereichBerechnen()
{
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (const Messzeile& z : m_zeilen) {
        for (int k = 0; k < kKanaele; ++k) {
            if (!m_sichtbar[k] || !istMesswert(z.temp[k]))
                continue;
            lo = std::min(lo, double(z.temp[k]));
            hi = std::max(hi, double(z.temp[k]));
        }
    }
    m_achse = DiagrammSkala::Temperaturachse::fuer(lo, hi, m_plot.height());
}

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

    double links = fm.horizontalAdvance(QStringLiteral("-000,0"));
    for (int b = 0; b < kBaender; ++b)
        links = std::max(links, fm.horizontalAdvance(bandName(b)));
    links += 14.0;
    const double rechts = 18.0;
    const double achse = zeile + 8.0;  // hour labels at the bottom
    m_bandHoehe = std::max(12.0, zeile + 2.0);
    const double baender = kBaender * m_bandHoehe;
    const double unten = height() - achse;

    const double plotUnten = std::max(oben + 40.0, unten - baender - 10.0);
    m_plot = QRectF(links, oben, std::max(50.0, width() - links - rechts), plotUnten - oben);
    m_baender = QRectF(links, plotUnten + 10.0, m_plot.width(), baender);
}

void VerlaufDiagramm::malen(QPainter& p)
{
    p.fillRect(m_plot, Qt::white);
    p.fillRect(m_baender, Qt::white);

    zeichneAchsen(p);
    zeichneBaender(p);
    zeichneKurven(p);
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

    // Hours: a grid line every hour, a label every 2, 3 or 4 hours as space allows.
    const double proStunde = m_plot.width() / 24.0;
    const double labelBreite = fm.horizontalAdvance(QStringLiteral("00:00")) + 8.0;
    int jede = 1;
    for (int n : {1, 2, 3, 4, 6, 12})
        if ((jede = n) * proStunde >= labelBreite)
            break;
    for (int h = 0; h <= 24; ++h) {
        const double x = xVonSekunde(h * 3600.0);
        p.setPen(h % jede == 0 ? QColor(205, 205, 205) : gitter);
        p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
        p.drawLine(QPointF(x, m_baender.top()), QPointF(x, m_baender.bottom()));
        if (h % jede == 0) {
            p.setPen(text);
            const QString s = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
            const double w = fm.horizontalAdvance(s);
            p.drawText(QPointF(x - w / 2.0, m_baender.bottom() + fm.ascent() + 4.0), s);
        }
    }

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

void VerlaufDiagramm::zeichneBaender(QPainter& p)
{
    const int n = int(m_zeilen.size());
    for (int b = 0; b < kBaender; ++b) {
        const QRectF r = bandRect(b).adjusted(0, 2, 0, -2);
        const QColor farbe = bandFarbe(b);
        // A line's state holds until the next line, or for one usual
        // interval when a gap follows.
        double von = -1.0;
        double bis = -1.0;
        auto fuellen = [&] {
            if (von < 0.0)
                return;
            const double x0 = xVonSekunde(von);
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
            const int next = i + 1 < n ? m_zeilen[i + 1].sekunde : -1;
            const double ende = (next >= 0 && next - z.sekunde <= m_luecke)
                                    ? next
                                    : std::min(kTag, double(z.sekunde + m_intervall));
            if (von >= 0.0 && z.sekunde > bis)
                fuellen();
            if (von < 0.0)
                von = z.sekunde;
            bis = ende;
        }
        fuellen();
    }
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
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        const QColor farbe = kanalFarbe(k);
        QPen stift(farbe, 1.6);
        stift.setJoinStyle(Qt::BevelJoin);
        stift.setCapStyle(Qt::RoundCap);

        linie.clear();
        spannen.clear();
        int spalte = INT_MIN;
        double yMin = 0.0, yMax = 0.0, ySumme = 0.0;
        int anzahl = 0;
        auto spalteAbgeben = [&] {
            if (spalte == INT_MIN)
                return;
            linie.append({spalte + 0.5, ySumme / anzahl});
            if (yMax - yMin > 1.0)
                spannen.append(QRectF(spalte, yMin - 0.8, 1.0, yMax - yMin + 1.6));
            spalte = INT_MIN;
        };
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
            if (!istMesswert(t)) {
                linieZeichnen();
                vorher = -1;
                continue;
            }
            if (vorher >= 0 && z.sekunde - vorher > m_luecke)
                linieZeichnen();
            vorher = z.sekunde;
            const double py = yVonTemperatur(t);
            const int s = int(std::floor(xVonSekunde(z.sekunde)));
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
        const QColor farbe = m_sichtbar[k] ? kanalFarbe(k) : QColor(190, 190, 190);
        p.setPen(QPen(farbe, m_sichtbar[k] ? 3.0 : 1.0, m_sichtbar[k] ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(r.left() + 2.0, my), QPointF(r.left() + 22.0, my));
        DiagrammSkala::zeichneLegendenText(p, r, kanalName(k), m_sichtbar[k], palette().color(QPalette::WindowText));
    }
}

int VerlaufDiagramm::naechsteZeile(double sekunde) const
{
    if (m_zeilen.isEmpty())
        return -1;
    auto it = std::lower_bound(m_zeilen.begin(), m_zeilen.end(), sekunde,
                               [](const Messzeile& z, double s) { return z.sekunde < s; });
    int i = int(it - m_zeilen.begin());
    if (i >= m_zeilen.size())
        i = int(m_zeilen.size()) - 1;
    if (i > 0 && std::abs(m_zeilen[i - 1].sekunde - sekunde) <= std::abs(m_zeilen[i].sekunde - sekunde))
        --i;
    return i;
}

bool VerlaufDiagramm::cursorLage(double& x, QRectF& box, QStringList& zeilen) const
{
    if (m_cursorX < 0.0)
        return false;
    const double sekunde = (m_cursorX - m_plot.left()) / m_plot.width() * kTag;
    const int i = naechsteZeile(sekunde);
    if (i < 0 || std::abs(m_zeilen[i].sekunde - sekunde) > m_luecke)
        return false;
    const Messzeile& z = m_zeilen[i];
    x = xVonSekunde(z.sekunde);

    const QLocale locale;
    zeilen = QStringList{uhrzeitText(z.sekunde)};
    for (int k = 0; k < kKanaele; ++k) {
        if (!m_sichtbar[k])
            continue;
        const QString wert = istMesswert(z.temp[k]) ? locale.toString(z.temp[k], 'f', 1) + QStringLiteral(" °C")
                                                    : QStringLiteral("–");
        zeilen.append(kanalName(k) + QStringLiteral(": ") + wert);
    }
    const QSizeF groesse = DiagrammSkala::kastenGroesse(QFontMetricsF(font()), zeilen);
    double bx = x + 10.0;
    if (bx + groesse.width() > m_plot.right())
        bx = x - 10.0 - groesse.width();
    box = QRectF(QPointF(bx, m_plot.top() + 6.0), groesse);
    return true;
}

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
    if (!cursorLage(x, box, zeilen))
        return;
    p.setPen(QPen(QColor(60, 60, 60), 1.0, Qt::DotLine));
    p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_baender.bottom()));

    // The time in the text colour, each channel's value in its colour.
    QVector<QColor> farben{palette().color(QPalette::WindowText)};
    for (int k = 0; k < kKanaele; ++k)
        if (m_sichtbar[k])
            farben.append(kanalFarbe(k).darker(125));
    DiagrammSkala::zeichneKasten(p, QFontMetricsF(font()), box, zeilen, farben);
}

void VerlaufDiagramm::mousePressEvent(QMouseEvent* e)
{
    if (legendeUmschalten(e->position()))
        return;
    QWidget::mousePressEvent(e);
}

void VerlaufDiagramm::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const bool drin = pos.x() >= m_plot.left() && pos.x() <= m_plot.right()
                      && pos.y() >= m_plot.top() && pos.y() <= m_baender.bottom();
    cursorSetzen(drin ? pos.x() : -1.0);
    setCursor(ueberLegende(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
