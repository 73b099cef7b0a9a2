#include "history/VerlaufDiagramm.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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

// A tick step of 1, 2 or 5 × 10^n giving about `ziel` steps over `spanne`.
double runderSchritt(double spanne, int ziel)
{
    const double roh = spanne / std::max(1, ziel);
    const double basis = std::pow(10.0, std::floor(std::log10(roh)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * basis >= roh)
            return f * basis;
    return 10.0 * basis;
}

} // namespace

VerlaufDiagramm::VerlaufDiagramm(QWidget* parent)
    : QWidget(parent)
{
    std::fill(std::begin(m_sichtbar), std::end(m_sichtbar), true);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    anordnen();
}

QString VerlaufDiagramm::kanalName(int kanal)
{
    static const char* const namen[kKanaele] = {
        "Aussen", "Keller", "Puffer oben", "Puffer unten",
        "Kollektor", "Kessel", "Fußboden", "Kanal 7"};
    return QString::fromUtf8(namen[kanal]);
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
    static const char* const namen[kBaender] = {
        "Brenner ein", "Brennerstörung", "Boilerladepumpe", "Fußbodenpumpe",
        "Heizkörperpumpe", "Solarpumpe", "Kellerlüftung"};
    return QString::fromUtf8(namen[bit]);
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
    update();
}

void VerlaufDiagramm::setHinweis(const QString& text)
{
    m_hinweis = text;
    update();
}

void VerlaufDiagramm::setKanalSichtbar(int kanal, bool sichtbar)
{
    if (kanal < 0 || kanal >= kKanaele || m_sichtbar[kanal] == sichtbar)
        return;
    m_sichtbar[kanal] = sichtbar;
    bereichBerechnen();
    update();
    emit kanalUmgeschaltet(kanal, sichtbar);
}

QSize VerlaufDiagramm::sizeHint() const { return {900, 560}; }
QSize VerlaufDiagramm::minimumSizeHint() const { return {420, 340}; }

QRectF VerlaufDiagramm::plotRect() const { return m_plot; }

QRectF VerlaufDiagramm::bandRect(int bit) const
{
    return {m_baender.left(), m_baender.top() + bit * m_bandHoehe, m_baender.width(), m_bandHoehe};
}

QRectF VerlaufDiagramm::legendenRect(int kanal) const { return m_legende[kanal]; }

double VerlaufDiagramm::xVonSekunde(double sekunde) const
{
    return m_plot.left() + sekunde / kTag * m_plot.width();
}

double VerlaufDiagramm::yVonTemperatur(double grad) const
{
    return m_plot.bottom() - (grad - m_yMin) / (m_yMax - m_yMin) * m_plot.height();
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
    if (lo > hi) {
        lo = 0.0;
        hi = 30.0;
    }
    if (hi - lo < 2.0) {
        const double m = (hi + lo) / 2.0;
        lo = m - 1.0;
        hi = m + 1.0;
    }
    // A little room, so that no curve runs along the frame.
    const double rand = (hi - lo) * 0.04;
    lo -= rand;
    hi += rand;
    const int ziel = std::max(3, int(m_plot.height() / 45.0));
    m_yStep = runderSchritt(hi - lo, ziel);
    m_yMin = std::floor(lo / m_yStep) * m_yStep;
    m_yMax = std::ceil(hi / m_yStep) * m_yStep;
    if (m_yMax <= m_yMin)
        m_yMax = m_yMin + m_yStep;
}

void VerlaufDiagramm::anordnen()
{
    const QFontMetricsF fm(font());
    const double zeile = fm.height();

    // Legend entries flow left to right, wrapping as the width needs.
    double x = 8.0;
    double y = 6.0;
    for (int k = 0; k < kKanaele; ++k) {
        const double w = 28.0 + fm.horizontalAdvance(kanalName(k)) + 14.0;
        if (x + w > width() - 8.0 && x > 8.0) {
            x = 8.0;
            y += zeile + 4.0;
        }
        m_legende[k] = QRectF(x, y, w, zeile + 2.0);
        x += w;
    }
    // Below the legend: a line for the unit over the temperature axis.
    const double oben = y + zeile + 2.0 + 6.0 + zeile + 2.0;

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

void VerlaufDiagramm::resizeEvent(QResizeEvent*)
{
    anordnen();
    bereichBerechnen();
}

void VerlaufDiagramm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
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
    zeichneCursor(p);

    p.setPen(QColor(100, 100, 100));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_plot);
    p.drawRect(m_baender);
}

void VerlaufDiagramm::zeichneAchsen(QPainter& p)
{
    const QFontMetricsF fm(font());
    const QLocale locale;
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

    // Temperatures.
    for (double t = m_yMin; t <= m_yMax + m_yStep / 1000.0; t += m_yStep) {
        const double y = yVonTemperatur(t);
        p.setPen(std::abs(t) < m_yStep / 1000.0 ? QColor(170, 170, 170) : gitter);
        p.drawLine(QPointF(m_plot.left(), y), QPointF(m_plot.right(), y));
        p.setPen(text);
        const int stellen = m_yStep < 1.0 ? 1 : 0;
        const QString s = locale.toString(std::abs(t) < m_yStep / 1000.0 ? 0.0 : t, 'f', stellen);
        p.drawText(QRectF(0, y - fm.height() / 2.0, m_plot.left() - 6.0, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, s);
    }
    p.setPen(text);
    p.drawText(QRectF(0, m_plot.top() - 1.5 * fm.height() - 2.0, m_plot.left() - 6.0, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("°C"));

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
    const int n = m_zeilen.size();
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
    p.save();
    p.setClipRect(m_plot.adjusted(0, -1, 0, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    const int n = m_zeilen.size();
    QPolygonF linie;
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        QPen stift(kanalFarbe(k), 1.6);
        stift.setJoinStyle(Qt::RoundJoin);
        p.setPen(stift);
        p.setBrush(kanalFarbe(k));

        linie.clear();
        // The current pixel column: its first, lowest, highest and last
        // value, the lowest and highest in the order they came.
        int spalte = INT_MIN;
        double x = 0.0, yErst = 0.0, yMin = 0.0, yMax = 0.0, yLetzt = 0.0;
        int nummer = 0, nMin = 0, nMax = 0;
        auto anhaengen = [&](double y) {
            if (linie.isEmpty() || linie.constLast() != QPointF(x, y))
                linie.append({x, y});
        };
        auto spalteAbgeben = [&] {
            if (spalte == INT_MIN)
                return;
            anhaengen(yErst);
            anhaengen(nMin <= nMax ? yMin : yMax);
            anhaengen(nMin <= nMax ? yMax : yMin);
            anhaengen(yLetzt);
            spalte = INT_MIN;
        };
        auto linieZeichnen = [&] {
            spalteAbgeben();
            if (linie.size() == 1 || (linie.size() > 1 && linie.constFirst().x() == linie.constLast().x()
                                      && linie.boundingRect().height() < 1.0))
                p.drawEllipse(linie.constFirst(), 1.5, 1.5);
            else if (linie.size() > 1)
                p.drawPolyline(linie);
            linie.clear();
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
            const double px = xVonSekunde(z.sekunde);
            const double py = yVonTemperatur(t);
            const int s = int(std::floor(px));
            if (s != spalte) {
                spalteAbgeben();
                spalte = s;
                x = px;
                yErst = yMin = yMax = yLetzt = py;
                nummer = nMin = nMax = 0;
            } else {
                ++nummer;
                if (py < yMin) {
                    yMin = py;
                    nMin = nummer;
                }
                if (py > yMax) {
                    yMax = py;
                    nMax = nummer;
                }
                yLetzt = py;
            }
        }
        linieZeichnen();
    }
    p.restore();
}

void VerlaufDiagramm::zeichneLegende(QPainter& p)
{
    const QFontMetricsF fm(font());
    for (int k = 0; k < kKanaele; ++k) {
        const QRectF r = m_legende[k];
        const double my = r.center().y();
        const QColor farbe = m_sichtbar[k] ? kanalFarbe(k) : QColor(190, 190, 190);
        p.setPen(QPen(farbe, m_sichtbar[k] ? 3.0 : 1.0, m_sichtbar[k] ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(r.left() + 2.0, my), QPointF(r.left() + 22.0, my));
        p.setPen(m_sichtbar[k] ? palette().color(QPalette::WindowText) : QColor(150, 150, 150));
        p.drawText(QRectF(r.left() + 28.0, r.top(), r.width() - 28.0, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, kanalName(k));
    }
    Q_UNUSED(fm);
}

int VerlaufDiagramm::naechsteZeile(double sekunde) const
{
    if (m_zeilen.isEmpty())
        return -1;
    auto it = std::lower_bound(m_zeilen.begin(), m_zeilen.end(), sekunde,
                               [](const Messzeile& z, double s) { return z.sekunde < s; });
    int i = int(it - m_zeilen.begin());
    if (i >= m_zeilen.size())
        i = m_zeilen.size() - 1;
    if (i > 0 && std::abs(m_zeilen[i - 1].sekunde - sekunde) <= std::abs(m_zeilen[i].sekunde - sekunde))
        --i;
    return i;
}

void VerlaufDiagramm::zeichneCursor(QPainter& p)
{
    if (m_cursorX < 0.0)
        return;
    const double sekunde = (m_cursorX - m_plot.left()) / m_plot.width() * kTag;
    const int i = naechsteZeile(sekunde);
    if (i < 0 || std::abs(m_zeilen[i].sekunde - sekunde) > m_luecke)
        return;
    const Messzeile& z = m_zeilen[i];
    const double x = xVonSekunde(z.sekunde);
    p.setPen(QPen(QColor(60, 60, 60), 1.0, Qt::DotLine));
    p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_baender.bottom()));

    const QLocale locale;
    QStringList zeilen{uhrzeitText(z.sekunde)};
    for (int k = 0; k < kKanaele; ++k) {
        if (!m_sichtbar[k])
            continue;
        const QString wert = istMesswert(z.temp[k]) ? locale.toString(z.temp[k], 'f', 1) + QStringLiteral(" °C")
                                                    : QStringLiteral("–");
        zeilen.append(kanalName(k) + QStringLiteral(": ") + wert);
    }
    const QFontMetricsF fm(font());
    double w = 0.0;
    for (const QString& s : zeilen)
        w = std::max(w, fm.horizontalAdvance(s));
    w += 16.0;
    const double h = zeilen.size() * fm.height() + 8.0;
    double bx = x + 10.0;
    if (bx + w > m_plot.right())
        bx = x - 10.0 - w;
    const QRectF box(bx, m_plot.top() + 6.0, w, h);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(QColor(255, 255, 230));
    p.drawRect(box);
    double y = box.top() + 4.0 + fm.ascent();
    int k = -1;
    for (int j = 0; j < zeilen.size(); ++j) {
        if (j > 0) {
            do
                ++k;
            while (!m_sichtbar[k]);
            p.setPen(kanalFarbe(k).darker(125));
        } else {
            p.setPen(palette().color(QPalette::WindowText));
        }
        p.drawText(QPointF(box.left() + 8.0, y), zeilen[j]);
        y += fm.height();
    }
}

void VerlaufDiagramm::mousePressEvent(QMouseEvent* e)
{
    for (int k = 0; k < kKanaele; ++k) {
        if (m_legende[k].contains(e->position())) {
            setKanalSichtbar(k, !m_sichtbar[k]);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void VerlaufDiagramm::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const bool drin = pos.x() >= m_plot.left() && pos.x() <= m_plot.right()
                      && pos.y() >= m_plot.top() && pos.y() <= m_baender.bottom();
    const double neu = drin ? pos.x() : -1.0;
    if (neu != m_cursorX) {
        m_cursorX = neu;
        update();
    }
    bool ueberLegende = false;
    for (const QRectF& r : m_legende)
        ueberLegende = ueberLegende || r.contains(pos);
    setCursor(ueberLegende ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void VerlaufDiagramm::leaveEvent(QEvent*)
{
    if (m_cursorX >= 0.0) {
        m_cursorX = -1.0;
        update();
    }
}
