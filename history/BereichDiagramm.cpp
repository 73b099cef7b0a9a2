// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/BereichDiagramm.h"

#include "history/Bereichssumme.h"
#include "history/VerlaufDiagramm.h"
#include "history/Verlaufsnamen.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// The function-local static is built on the first call and then shared, so day and month names
// come out in German whatever the system's locale is.
const QLocale& deutsch()
{
    static const QLocale l(QLocale::German, QLocale::Germany);
    return l;
}

QString zahl(double v, int stellen)
{
    return Verlauf_zahl(v, stellen);
}

// NaN stands for "no reading" and becomes a dash; other values are shown with one decimal.
QString grad(float v)
{
    return std::isnan(v) ? QStringLiteral("–") : zahl(v, 1);
}

// Only row 1, the burner starts, is orange. The rows measured in hours share one darkened band
// colour, so the colour separates counts from durations.
QColor balkenFarbe(int zeile)
{
    return zeile == 1 ? QColor(230, 120, 0) : VerlaufDiagramm::bandFarbe(0).darker(115);
}

// Status bit of a bar row of hours.
int bitVonZeile(int zeile) { return zeile == 0 ? 0 : zeile; }

} // namespace

// Lays out at once so that m_plot has a height before a setter runs bereichBerechnen(), which fits
// the temperature axis to that height.
BereichDiagramm::BereichDiagramm(QWidget* parent)
    : KanalDiagramm(parent)
{
    anordnen();
}

QSize BereichDiagramm::sizeHint() const { return {900, 560}; }
QSize BereichDiagramm::minimumSizeHint() const { return {420, 380}; }

// Rows follow the numbering of the status bits, except that row 1 shows the number of starts
// instead of bit 1's hours. balkenWert() makes the same exception, so the two must be changed
// together.
QString BereichDiagramm::balkenName(int zeile)
{
    if (zeile == 0)
        return QStringLiteral("Brenner h");
    if (zeile == 1)
        return QStringLiteral("Brennerstarts");
    return VerlaufDiagramm::bandName(zeile) + QStringLiteral(" h");
}

// Row 1 yields a count, the other rows yield hours. Both come back as double so that scaling and
// averaging can treat the rows alike.
double BereichDiagramm::balkenWert(const Tageswerte& w, int zeile)
{
    return zeile == 1 ? double(w.starts) : w.stundenEin(bitVonZeile(zeile));
}

// Starts a new range and drops everything held for the old one, the comparison included, so
// setVergleich() has to be called after it. Days begin as KeineDatei; setVorhanden() moves them to
// Ausstehend and setWerte() to Gelesen. In the per-day vectors, index i stands for the day m_von +
// i.
void BereichDiagramm::setBereich(const QDate& von, const QDate& bis, bool stuendlich)
{
    m_von = von;
    m_bis = bis;
    m_stuendlich = stuendlich;
    // Both ends count: from the 1st to the 7th daysTo() gives 6, hence 7 days. An invalid start or
    // an end before the start gives 0, and the vectors stay empty.
    const int n = von.isValid() && bis >= von ? int(von.daysTo(bis)) + 1 : 0;
    m_status = QVector<Status>(n, Status::KeineDatei);
    m_werte = QVector<Tageswerte>(n);
    for (int i = 0; i < n; ++i)
        m_werte[i].tag = von.addDays(i);
    m_vergleichVon = QDate();
    m_vergleichBis = QDate();
    m_vergleich = QVector<Tageswerte>(n);
    m_vergleichDa = QVector<bool>(n, false);
    m_vergleichAlle.clear();
    m_vergleichStelle.clear();
    bereichBerechnen();
    neuZeichnen();
}

// Sets which days to compare with and clears the old figures; the new ones arrive through
// setVergleichWerte(). An invalid von switches the comparison off, since the other methods test
// m_vergleichVon. With vorjahr, days are paired by calendar date, otherwise by their distance from
// the start.
void BereichDiagramm::setVergleich(const QDate& von, const QDate& bis, bool vorjahr)
{
    const int n = int(m_status.size());
    m_vergleichVon = von;
    // An open end takes the length of the shown range: with 7 days shown and a comparison starting
    // on 1 March, it ends on 7 March.
    m_vergleichBis = bis.isValid() || !von.isValid() ? bis : von.addDays(n - 1);
    m_vorjahr = vorjahr;
    m_vergleich = QVector<Tageswerte>(n);
    m_vergleichDa = QVector<bool>(n, false);
    m_vergleichAlle.clear();
    m_vergleichStelle.clear();
    bereichBerechnen();
    neuZeichnen();
}

// Files each day in two places: m_vergleichAlle keeps the days of the comparison range,
// m_vergleich only those with a partner day in the shown range, at that partner's index. It may be
// called repeatedly with further days; days outside the comparison range are ignored, and so is
// the whole call when no comparison is set.
void BereichDiagramm::setVergleichWerte(const QVector<Tageswerte>& werte)
{
    if (!m_vergleichVon.isValid())
        return;
    for (const Tageswerte& w : werte) {
        if (w.tag < m_vergleichVon || w.tag > m_vergleichBis)
            continue;
        // m_vergleichStelle maps a date to its index in m_vergleichAlle. A day delivered again
        // replaces its earlier figures, so vergleichGelesen() returns it once.
        const auto stelle = m_vergleichStelle.constFind(w.tag);
        if (stelle != m_vergleichStelle.constEnd()) {
            m_vergleichAlle[*stelle] = w;
        } else {
            m_vergleichStelle.insert(w.tag, m_vergleichAlle.size());
            m_vergleichAlle.append(w);
        }
        // Finds the partner day. By date, 5 March 2023 belongs to 5 March 2024. By distance, with
        // the comparison starting on 1 February and the range on 10 March, 3 February is two days
        // in and belongs to 12 March.
        const QDate neben = m_vorjahr ? w.tag.addYears(1) : m_von.addDays(m_vergleichVon.daysTo(w.tag));
        // addYears(1) turns 29 February 2024 into 28 February 2025, and going back gives 28
        // February 2024, not the 29th. Without this check the leap day would compete with the 28th
        // for the same slot. It is still kept in m_vergleichAlle, which was filled above.
        if (m_vorjahr && neben.addYears(-1) != w.tag)
            continue;  // 29 February: no such day a year later
        const qint64 i = m_von.daysTo(neben);
        if (i < 0 || i >= m_vergleich.size())
            continue;
        m_vergleich[i] = w;
        m_vergleichDa[i] = true;
    }
    bereichBerechnen();
    neuZeichnen();
}

// Looks up the comparison figures by the day of the shown range, not by their own date. The result
// is nullptr if the day has no partner or its partner has not been delivered. The pointer refers
// into m_vergleich, so it must not be kept across setBereich() or setVergleich(), which replace
// that vector.
const Tageswerte* BereichDiagramm::vergleichWerte(const QDate& tagImBereich) const
{
    const qint64 i = m_von.daysTo(tagImBereich);
    return m_vergleichVon.isValid() && i >= 0 && i < m_vergleich.size() && m_vergleichDa[i] ? &m_vergleich[i] : nullptr;
}

// Gives the status vector the form of m_vergleichDa, so that punkte() can serve the range and the
// comparison alike.
QVector<bool> BereichDiagramm::gelesenMaske() const
{
    QVector<bool> da(m_status.size());
    for (qsizetype i = 0; i < m_status.size(); ++i)
        da[i] = m_status[i] == Status::Gelesen;
    return da;
}

// Returns copies of the days already read, in date order; gaps are left out, so an index here is
// not a day offset.
QVector<Tageswerte> BereichDiagramm::gelesen() const
{
    QVector<Tageswerte> t;
    for (qsizetype i = 0; i < m_status.size(); ++i)
        if (m_status[i] == Status::Gelesen)
            t.append(m_werte[i]);
    return t;
}

// Unlike m_vergleich, this list includes days without a partner in the shown range. Its order is
// that of first delivery, not necessarily that of the dates.
QVector<Tageswerte> BereichDiagramm::vergleichGelesen() const
{
    return m_vergleichAlle;
}

// The strip covers 2 to 8 px below the plot and so fits into the 10 px gap that anordnen() leaves
// above the bars. Changing one of these measures means checking the other.
QRectF BereichDiagramm::teilRect() const
{
    return {m_plot.left(), m_plot.bottom() + 2.0, m_plot.width(), 6.0};
}

// Reconciles the statuses with the list of days that have a file. A listed day goes from
// KeineDatei to Ausstehend, while one already Ausstehend or Gelesen stays as it is. A day not
// listed falls back to KeineDatei even if it had been read; its old figures remain in m_werte but
// are hidden by the status.
void BereichDiagramm::setVorhanden(const QVector<QDate>& tage)
{
    // Days already read keep their figures until new ones come.
    QVector<bool> da(m_status.size(), false);
    for (const QDate& d : tage) {
        const qint64 i = m_von.daysTo(d);
        if (i >= 0 && i < m_status.size())
            da[i] = true;
    }
    for (int i = 0; i < m_status.size(); ++i) {
        if (!da[i])
            m_status[i] = Status::KeineDatei;
        else if (m_status[i] == Status::KeineDatei)
            m_status[i] = Status::Ausstehend;
    }
    bereichBerechnen();
    neuZeichnen();
}

// Takes over results in any order and in any number of batches. Days outside the current range are
// skipped, so results for a range that has since been left do no harm. A day becomes Gelesen
// whatever its status was, and a repeated day overwrites its figures.
void BereichDiagramm::setWerte(const QVector<Tageswerte>& werte)
{
    for (const Tageswerte& w : werte) {
        const qint64 i = m_von.daysTo(w.tag);
        if (i < 0 || i >= m_status.size())
            continue;
        m_werte[i] = w;
        m_status[i] = Status::Gelesen;
    }
    bereichBerechnen();
    neuZeichnen();
}

// Days outside the range count as KeineDatei, so callers need no range check of their own.
BereichDiagramm::Status BereichDiagramm::status(const QDate& tag) const
{
    const qint64 i = m_von.daysTo(tag);
    return i >= 0 && i < m_status.size() ? m_status[i] : Status::KeineDatei;
}

// Gives nullptr unless the day lies in the range and has been read. The pointer refers into
// m_werte and must not be kept across setBereich(), which replaces the vector.
const Tageswerte* BereichDiagramm::werte(const QDate& tag) const
{
    const qint64 i = m_von.daysTo(tag);
    return i >= 0 && i < m_status.size() && m_status[i] == Status::Gelesen ? &m_werte[i] : nullptr;
}

int BereichDiagramm::ausstehend() const
{
    return int(std::count(m_status.begin(), m_status.end(), Status::Ausstehend));
}

// Rows are stacked downwards without spacing; the drawing methods take 2 px off the top to keep
// neighbouring rows apart.
QRectF BereichDiagramm::balkenRect(int zeile) const
{
    return {m_balken.left(), m_balken.top() + zeile * m_balkenHoehe, m_balken.width(), m_balkenHoehe};
}

// The width is fractional and falls below one pixel for long ranges: 1400 days on 700 px give 0.5.
// The drawing methods switch to averages per pixel column on that basis. An empty range returns
// the full width instead of dividing by zero.
double BereichDiagramm::tagBreite() const
{
    return m_status.isEmpty() ? m_plot.width() : m_plot.width() / double(m_status.size());
}

// Gives the left edge of the day's column. The date is not checked against the range, so a day
// outside it yields a position outside the plot.
double BereichDiagramm::xVonTag(const QDate& tag) const
{
    return m_plot.left() + double(m_von.daysTo(tag)) * tagBreite();
}

// Reverses xVonTag(). Positions beside the plot and an empty range give an invalid date.
QDate BereichDiagramm::tagBei(double x) const
{
    if (m_status.isEmpty() || x < m_plot.left() || x > m_plot.right())
        return {};
    // The right edge itself would be one day too far: with 7 days on 700 px, offset 700 gives
    // index 7, which the clamp turns into 6, the last day.
    const int i = std::clamp(int((x - m_plot.left()) / tagBreite()), 0, int(m_status.size()) - 1);
    return m_von.addDays(i);
}

void BereichDiagramm::bereichBerechnen()
{
    // The limits start the wrong way round so that the first value replaces both. If no visible
    // channel has values, they reach Temperaturachse::fuer() with lo still above hi.
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    std::fill(std::begin(m_balkenMax), std::end(m_balkenMax), 0.0);
    // The range's days and those of the comparison share the axes.
    const auto einschliessen = [&](const Tageswerte& w) {
        for (int k = 0; k < kKanaele; ++k) {
            // Hidden channels do not stretch the temperature axis. The bar maxima below are taken
            // regardless of channel visibility.
            if (!m_sichtbar[k] || w.kanal[k].leer())
                continue;
            lo = std::min(lo, double(w.kanal[k].min));
            hi = std::max(hi, double(w.kanal[k].max));
        }
        for (int z = 0; z < kBalken; ++z)
            m_balkenMax[z] = std::max(m_balkenMax[z], balkenWert(w, z));
    };
    for (int i = 0; i < m_status.size(); ++i)
        if (m_status[i] == Status::Gelesen)
            einschliessen(m_werte[i]);
    for (qsizetype i = 0; i < m_vergleich.size(); ++i)
        if (m_vergleichDa[i])
            einschliessen(m_vergleich[i]);
    m_achse = DiagrammSkala::Temperaturachse::fuer(lo, hi, m_plot.height());
    // Bar scales: hours up to a whole number (at least one), starts likewise.
    for (double& m : m_balkenMax)
        m = std::max(1.0, std::ceil(m));
}

// Divides the widget from the outside in: legend on top, date labels at the bottom, names and
// temperatures on the left, bar maxima on the right; plot and bars share the rest. Both get the
// same left edge and width, so a day's column runs straight through them.
void BereichDiagramm::anordnen()
{
    const QFontMetricsF fm(font());
    const double zeile = fm.height();
    QStringList namen;
    for (int k = 0; k < kKanaele; ++k)
        namen.append(VerlaufDiagramm::kanalName(k));
    const double oben = DiagrammSkala::legendeAnordnen(fm, width(), namen, m_legende);
    // The left margin must hold the widest of the temperature labels and the bar names, since both
    // are written there.
    double links = fm.horizontalAdvance(QStringLiteral("-000,0"));
    for (int b = 0; b < kBalken; ++b)
        links = std::max(links, fm.horizontalAdvance(balkenName(b)));
    links += 14.0;
    const double rechts = 18.0 + fm.horizontalAdvance(QStringLiteral("000"));
    const double achse = zeile + 8.0;
    const double unten = height() - achse;
    // The bars together aim for 42 % of the free height, but a row stays between one text line
    // plus 2 px and 2.4 lines. With a line of 16 px that is 18 to 38.4 px, so the name always
    // fits.
    m_balkenHoehe = std::clamp((unten - oben) * 0.42 / kBalken, zeile + 2.0, 2.4 * zeile);
    const double balken = kBalken * m_balkenHoehe;
    // The plot keeps at least 60 px even when the bars would claim that space; the bars are then
    // placed below wherever the plot ends.
    const double plotUnten = std::max(oben + 60.0, unten - balken - 10.0);
    m_plot = QRectF(links, oben, std::max(50.0, width() - links - rechts), plotUnten - oben);
    m_balken = QRectF(links, plotUnten + 10.0, m_plot.width(), balken);
}

// The order matters, as later layers cover earlier ones. The gaps come first because they fill
// whole columns and also repaint the space between plot and bars, where zeichneTeiltage() then
// puts its strip. The comparison precedes the bars and bands so that it lies behind them, and the
// frames come last so that nothing covers their edges.
void BereichDiagramm::malen(QPainter& p)
{
    p.fillRect(m_plot, Qt::white);
    p.fillRect(m_balken, Qt::white);
    zeichneLuecken(p);
    zeichneAchsen(p);
    zeichneTeiltage(p);
    zeichneVergleich(p);
    zeichneBalken(p);
    zeichneBaender(p);
    zeichneRandmarken(p);
    zeichneLegende(p);
    p.setPen(QColor(100, 100, 100));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_plot);
    p.drawRect(m_balken);
}

void BereichDiagramm::zeichneLuecken(QPainter& p)
{
    // Runs of days without a file (hatched; days still to come left blank)
    // and of days being read (pale).
    const QDate heute = QDate::currentDate();
    const double breite = tagBreite();
    const QRectF hoehe(0, m_plot.top(), 0, m_balken.bottom() - m_plot.top());
    const QBrush schraffur(QColor(150, 150, 150), Qt::BDiagPattern);
    const QColor blass(236, 236, 236);
    int i = 0;
    const int n = int(m_status.size());
    // A day read without a usable line is drawn as one without a file.
    const auto art = [this](int k) {
        return m_status[k] == Status::Gelesen && !m_werte[k].hatDaten() ? Status::KeineDatei : m_status[k];
    };
    // Walks over runs of days that look alike and paints each run as one rectangle. j starts at i
    // + 1, so the loop always advances.
    while (i < n) {
        const Status s = art(i);
        // Only days without a file are treated as future; a day that is waiting to be read is
        // shown pale even if its date lies ahead.
        const bool zukunft = s == Status::KeineDatei && m_von.addDays(i) > heute;
        int j = i + 1;
        // A run of days without a file also ends at today. If today is the 10th and files are
        // missing from the 8th to the 14th, the 8th to 10th are hatched and the 11th to 14th stay
        // blank.
        while (j < n && art(j) == s && (s != Status::KeineDatei || (m_von.addDays(j) > heute) == zukunft))
            ++j;
        if (s != Status::Gelesen && !zukunft) {
            const double x0 = m_plot.left() + i * breite;
            // At least one pixel wide, so that a single missing day stays visible when a day is
            // narrower than a pixel.
            const double x1 = std::max(m_plot.left() + j * breite, x0 + 1.0);
            const QRectF r(x0, hoehe.top(), x1 - x0, hoehe.height());
            if (s == Status::KeineDatei) {
                p.fillRect(r, QColor(246, 246, 246));
                p.fillRect(r, schraffur);
            } else {
                p.fillRect(r, blass);
            }
        }
        i = j;
    }
    // The gap between the plot and the bars stays the window's colour.
    p.fillRect(QRectF(m_plot.left(), m_plot.bottom() + 1.0, m_plot.width(), m_balken.top() - m_plot.bottom() - 1.0),
               palette().window());
}

// Collects the date marks first, then draws their lines, and writes a label only where there is
// room. A mark with an empty text still gets its line.
void BereichDiagramm::zeichneAchsen(QPainter& p)
{
    const QFontMetricsF fm(font());
    const QColor gitter(225, 225, 225);
    const QColor text = palette().color(QPalette::WindowText);
    const int n = int(m_status.size());
    const double breite = tagBreite();

    // Ticks: days, the first of a month, or the first of a year, as the
    // span and the space allow.
    struct Marke {
        QDate tag;
        QString text;
        bool stark;
    };
    QVector<Marke> marken;
    const double ziffer = fm.horizontalAdvance(QStringLiteral("0"));
    if (n > 0) {
        const QLocale& de = deutsch();
        if (n <= 14 && breite >= fm.horizontalAdvance(QStringLiteral("Mo 00.00.")) + 6.0) {
            for (int i = 0; i < n; ++i) {
                const QDate d = m_von.addDays(i);
                marken.append({d, de.toString(d, QStringLiteral("ddd dd.MM.")), true});
            }
        } else if (n <= 100) {
            const double platz = fm.horizontalAdvance(QStringLiteral("00.00.")) + 8.0;
            int jede = 1;
            // Takes the first step whose labels fit; if none does, the last one tried, 14,
            // remains. With days 12 px wide and 40 px needed, steps 1 and 2 give 12 and 24 px, and
            // step 5 gives 60 px and is chosen.
            for (int k : {1, 2, 5, 7, 10, 14})
                if ((jede = k) * breite >= platz)
                    break;
            for (int i = 0; i < n; ++i) {
                const QDate d = m_von.addDays(i);
                // Up to 31 days, the step counts from the first of the month: step 5 labels the
                // 1st, 6th, 11th and so on. Longer ranges count from the first day shown, so the
                // spacing does not jump at a month's end.
                const bool beschriftet = n <= 31 ? (d.day() - 1) % jede == 0 : i % jede == 0;
                marken.append({d, beschriftet ? d.toString(QStringLiteral("d.M.")) : QString(), d.day() == 1});
            }
        } else if (n <= 1200) {
            const double proMonat = breite * 30.4;
            const QString muster = proMonat >= 7 * ziffer ? QStringLiteral("MMM") : QStringLiteral("M");
            // Starts at the first of the month, which may lie before the range; that mark is then
            // skipped, so the first one is the next month's.
            for (QDate d(m_von.year(), m_von.month(), 1); d <= m_bis; d = d.addMonths(1)) {
                if (d < m_von)
                    continue;
                QString t = de.toString(d, muster);
                // The year is added to January and to the first mark, so that a range without a
                // January still names its year.
                if (d.month() == 1 || marken.isEmpty())
                    t += QLatin1Char(' ') + QString::number(d.year());
                // When months are too narrow for a label, only January keeps its text; the other
                // months keep just their line.
                if (proMonat < 3 * ziffer && d.month() != 1)
                    t.clear();
                marken.append({d, t, d.month() == 1});
            }
        } else {
            const double proJahr = breite * 365.25;
            int jede = 1;
            // Works like the day steps. With 10 px a year and 42 px needed, step 5 gives 50 px and
            // is taken. Labels then fall on years divisible by the step, such as 2015 and 2020,
            // not on years counted from the start of the range.
            for (int k : {1, 2, 5, 10, 20, 50})
                if ((jede = k) * proJahr >= 6 * ziffer)
                    break;
            for (QDate d(m_von.year(), 1, 1); d <= m_bis; d = d.addYears(1))
                if (d >= m_von)
                    marken.append({d, d.year() % jede == 0 ? QString::number(d.year()) : QString(), true});
        }
    }
    // Starts far to the left so that the first label is never rejected for overlapping a
    // predecessor.
    double letzteRechts = -1e9;
    for (const Marke& m : marken) {
        const double x = xVonTag(m.tag);
        p.setPen(m.stark ? QColor(200, 200, 200) : gitter);
        p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
        p.drawLine(QPointF(x, m_balken.top()), QPointF(x, m_balken.bottom()));
        if (m.text.isEmpty())
            continue;
        // The label stands in its day's slot when the slots are wide, else at the tick.
        const double w = fm.horizontalAdvance(m.text);
        // With a slot of 100 px and a label of 60 px, the text starts 20 px in and is centred
        // under its day.
        double lx = breite >= w + 4.0 ? x + (breite - w) / 2.0 : x + 2.0;
        // Labels that would touch the previous one or run past the widget's edge are dropped.
        // letzteRechts moves on only for labels actually drawn, so one dropped label does not
        // block the next.
        if (lx < letzteRechts + 4.0 || lx + w > width() - 2.0)
            continue;
        p.setPen(text);
        p.drawText(QPointF(lx, m_balken.bottom() + fm.ascent() + 4.0), m.text);
        letzteRechts = lx + w;
    }

    DiagrammSkala::zeichneTemperaturachse(p, fm, m_plot, m_achse, gitter, text,
                                          m_stuendlich ? QStringLiteral("°C je Stunde")
                                                       : QStringLiteral("°C je Tag"));

    // Bar rows: name on the left, scale on the right.
    for (int z = 0; z < kBalken; ++z) {
        const QRectF r = balkenRect(z);
        if (z > 0) {
            p.setPen(gitter);
            p.drawLine(r.topLeft(), r.topRight());
        }
        p.setPen(text);
        p.drawText(QRectF(0, r.top(), m_plot.left() - 6.0, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                   balkenName(z));
        p.setPen(QColor(110, 110, 110));
        // The number is the value of a bar as high as the row, hence its place at the top.
        p.drawText(QRectF(r.right() + 4.0, r.top(), width() - r.right() - 4.0, r.height()),
                   Qt::AlignLeft | Qt::AlignTop, zahl(m_balkenMax[z], 0));
    }
}

// Works in two stages: first one raw point for each day or hour, then at most one point per pixel
// column in each unbroken stretch. da must be as long as werte and tells which entries count. The
// result never begins with a break and never has two in a row, though it may end with one.
QVector<BereichDiagramm::Punkt> BereichDiagramm::punkte(int k, const QVector<Tageswerte>& werte,
                                                       const QVector<bool>& da, bool stuendlich) const
{
    // Points in x order; NaN in x marks a break (a day or hour without readings).
    QVector<Punkt> roh;
    const double breite = tagBreite();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Punkt bruch{std::nan(""), nan, nan, nan};
    for (int i = 0; i < int(werte.size()); ++i) {
        const double x0 = m_plot.left() + i * breite;
        const Tageswerte& w = werte[i];
        if (!da[i]) {
            roh.append(bruch);
            continue;
        }
        // A day without hourly figures falls through to its daily point even in the hourly view.
        if (stuendlich && !w.stunden.isEmpty()) {
            const int nh = int(w.stunden.size());
            // Hours are spread over the day's width by their actual number, so days with 23 or 25
            // entries fill their column too. With 24 hours on 120 px, hour 6 lies at 6.5 / 24 *
            // 120 = 32.5 px.
            for (int h = 0; h < nh; ++h) {
                const Stundenwerte& s = w.stunden[h];
                if (std::isnan(s.mittel[k]))
                    roh.append(bruch);
                else
                    roh.append({x0 + (h + 0.5) / nh * breite, s.min[k], s.mittel[k], s.max[k]});
            }
        } else if (w.kanal[k].leer() || std::isnan(w.kanal[k].mittel())) {
            roh.append(bruch);
        } else {
            // A daily point sits in the middle of its column, in line with its bar.
            roh.append({x0 + breite / 2.0, w.kanal[k].min, float(w.kanal[k].mittel()), w.kanal[k].max});
        }
    }
    // One point per pixel column: the extremes of the extremes, the mean of the means.
    QVector<Punkt> spalten;
    // INT_MIN matches no real pixel column, so the next point always opens a new one.
    int spalte = INT_MIN;
    int anzahl = 0;
    double summe = 0.0;
    for (const Punkt& pt : roh) {
        if (std::isnan(pt.x)) {
            if (!spalten.isEmpty() && !std::isnan(spalten.constLast().x))
                spalten.append(bruch);
            // Forgetting the column forces a new entry after the break, even in the same pixel.
            // Otherwise the next point would be merged into the break, which is now the last
            // entry. A missing day therefore splits the line even when several days share a pixel.
            spalte = INT_MIN;
            continue;
        }
        const int s = int(std::floor(pt.x));
        if (s == spalte) {
            // Widens the extremes and keeps a running mean: means of 10, 14 and 18 in one column
            // give 10, then 12, then 14. Each point has equal weight, whatever part of its day was
            // covered.
            Punkt& q = spalten.last();
            q.lo = std::min(q.lo, pt.lo);
            q.hi = std::max(q.hi, pt.hi);
            summe += pt.mitte;
            q.mitte = float(summe / ++anzahl);
        } else {
            spalte = s;
            anzahl = 1;
            summe = pt.mitte;
            // The point moves to the centre of its column: days at 100.2 and 100.7 both fall into
            // column 100 and are drawn at 100.5.
            spalten.append({s + 0.5, pt.lo, pt.mitte, pt.hi});
        }
    }
    return spalten;
}

// Draws each visible channel as a translucent band from minimum to maximum with the mean as a line
// on it. Channels are painted from last to first, so the one with the lowest number lies on top.
void BereichDiagramm::zeichneBaender(QPainter& p)
{
    p.save();
    // One pixel of slack above and below keeps a line that runs along the edge from being cut in
    // half.
    p.setClipRect(m_plot.adjusted(0, -1, 0, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        const QColor farbe = VerlaufDiagramm::kanalFarbe(k);
        QColor flaeche = farbe;
        flaeche.setAlpha(55);
        QPen stift(farbe, 1.6);
        stift.setJoinStyle(Qt::BevelJoin);
        stift.setCapStyle(Qt::RoundCap);

        const QVector<Punkt> pt = punkte(k, m_werte, gelesenMaske(), m_stuendlich);
        int i = 0;
        while (i < pt.size()) {
            if (std::isnan(pt[i].x)) {
                ++i;
                continue;
            }
            int j = i;
            while (j < pt.size() && !std::isnan(pt[j].x))
                ++j;
            // Points i … j-1 make one stretch.
            if (j - i == 1) {
                // A single point has no width as a polygon and no length as a line, so it is drawn
                // as a 5 px wide bar with a dot at the mean.
                const Punkt& a = pt[i];
                p.setPen(Qt::NoPen);
                p.setBrush(flaeche);
                p.drawRect(QRectF(a.x - 2.5, yVonTemperatur(a.hi), 5.0, yVonTemperatur(a.lo) - yVonTemperatur(a.hi)));
                p.setBrush(farbe);
                p.drawEllipse(QPointF(a.x, yVonTemperatur(a.mitte)), 2.0, 2.0);
            } else {
                // Goes along the maxima from left to right and back along the minima, which gives
                // a closed outline that does not cross itself.
                QPolygonF band;
                band.reserve(2 * (j - i));
                for (int m = i; m < j; ++m)
                    band.append({pt[m].x, yVonTemperatur(pt[m].hi)});
                for (int m = j - 1; m >= i; --m)
                    band.append({pt[m].x, yVonTemperatur(pt[m].lo)});
                p.setPen(Qt::NoPen);
                p.setBrush(flaeche);
                p.drawPolygon(band);
                QPolygonF linie;
                linie.reserve(j - i);
                for (int m = i; m < j; ++m)
                    linie.append({pt[m].x, yVonTemperatur(pt[m].mitte)});
                p.setPen(stift);
                p.setBrush(Qt::NoBrush);
                DiagrammSkala::zeichneLinie(p, linie);
            }
            i = j;
        }
    }
    p.restore();
}

void BereichDiagramm::zeichneTeiltage(QPainter& p)
{
    // A strip under the column of each day covered less than 90 %, one per
    // pixel column however many days fall into it.
    const QRectF streifen = teilRect();
    const double breite = tagBreite();
    const QColor farbe(235, 130, 0);
    // End of the last strip painted. Strips are at least 1 px wide and can therefore overlap; with
    // days 0.3 px wide, one may cover 100.0 to 101.0 and the next 100.3 to 101.3, which then
    // paints only from 101.0.
    double letztesEnde = -1.0;
    for (int i = 0; i < int(m_status.size()); ++i) {
        if (m_status[i] != Status::Gelesen || !m_werte[i].teilweise())
            continue;
        // From 5 px upwards a pixel is left free on both sides, as with the bars, so that
        // neighbouring days can be told apart.
        double x0 = m_plot.left() + i * breite + (breite >= 5.0 ? 1.0 : 0.0);
        double x1 = std::max(m_plot.left() + (i + 1) * breite - (breite >= 5.0 ? 1.0 : 0.0), x0 + 1.0);
        if (x0 < letztesEnde)
            x0 = letztesEnde;
        if (x1 <= x0)
            continue;
        p.fillRect(QRectF(x0, streifen.top(), x1 - x0, streifen.height()), farbe);
        letztesEnde = x1;
    }
}

void BereichDiagramm::zeichneRandmarken(QPainter& p)
{
    // Days with readings outside the sensor table: a short mark in the
    // channel's colour at the top edge (above the table) or the bottom edge
    // (below), one per pixel column and channel.
    const double breite = tagBreite();
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        const QColor farbe = VerlaufDiagramm::kanalFarbe(k);
        // Top and bottom remember their columns separately, because a day can have readings on
        // both sides of the table.
        int obenSpalte = INT_MIN, untenSpalte = INT_MIN;
        for (int i = 0; i < int(m_status.size()); ++i) {
            if (m_status[i] != Status::Gelesen)
                continue;
            const Kanalwerte& c = m_werte[i].kanal[k];
            const double x = m_plot.left() + (i + 0.5) * breite;
            const int s = int(std::floor(x));
            // The mark is 2 px narrower than the day, within 2 to 6 px: a day of 7 px gets 5 px,
            // one of 0.5 px gets 2, one of 30 px gets 6.
            const double w = std::clamp(breite - 2.0, 2.0, 6.0);
            if (c.ueber > 0 && s != obenSpalte) {
                p.fillRect(QRectF(x - w / 2.0, m_plot.top() + 1.0, w, 6.0), farbe);
                obenSpalte = s;
            }
            if (c.unter > 0 && s != untenSpalte) {
                p.fillRect(QRectF(x - w / 2.0, m_plot.bottom() - 7.0, w, 6.0), farbe);
                untenSpalte = s;
            }
        }
    }
}

void BereichDiagramm::zeichneVergleich(QPainter& p)
{
    if (!m_vergleichVon.isValid())
        return;
    // The mean lines of the range compared with, dashed and paler.
    p.save();
    p.setClipRect(m_plot.adjusted(0, -1, 0, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int k = kKanaele - 1; k >= 0; --k) {
        if (!m_sichtbar[k])
            continue;
        QColor farbe = VerlaufDiagramm::kanalFarbe(k);
        farbe.setAlpha(150);
        QPen stift(farbe, 1.2, Qt::DashLine);
        p.setPen(stift);
        p.setBrush(Qt::NoBrush);
        // m_vergleich is indexed by the shown range, so a comparison day appears at the position
        // of its partner and not at its own date.
        const QVector<Punkt> pt = punkte(k, m_vergleich, m_vergleichDa, m_stuendlich);
        QPolygonF linie;
        for (const Punkt& q : pt) {
            if (std::isnan(q.x)) {
                // A line needs two points, so an isolated comparison day leaves no mark here; its
                // bars are still drawn below.
                if (linie.size() > 1)
                    DiagrammSkala::zeichneLinie(p, linie);
                linie.clear();
                continue;
            }
            linie.append({q.x, yVonTemperatur(q.mitte)});
        }
        // The last stretch need not end with a break and so has to be drawn after the loop.
        if (linie.size() > 1)
            DiagrammSkala::zeichneLinie(p, linie);
    }
    // Ends the clipping to the plot; the bar frames below lie outside it and would not appear
    // otherwise.
    p.restore();

    // Its bars as grey frames, behind those of the range.
    const double breite = tagBreite();
    const QColor rahmen(120, 120, 120);
    for (int z = 0; z < kBalken; ++z) {
        const QRectF r = balkenRect(z).adjusted(0, 2, 0, 0);
        // Shared with zeichneBalken(), so frame and bar can be compared directly.
        // bereichBerechnen() keeps it at 1 or more.
        const double skala = m_balkenMax[z];
        int spalte = INT_MIN;
        double summe = 0.0;
        int anzahl = 0;
        // Draws a frame from 3 px width upwards; narrower columns get only a short tick at the
        // height of the value, as a frame would fill up completely.
        auto abgeben = [&](double x0, double x1, double wert) {
            const double h = std::clamp(wert / skala, 0.0, 1.0) * r.height();
            if (h <= 0.0)
                return;
            p.setPen(rahmen);
            p.setBrush(Qt::NoBrush);
            if (x1 - x0 >= 3.0)
                p.drawRect(QRectF(x0, r.bottom() - h, x1 - x0 - 1.0, h));
            else
                p.drawLine(QPointF(x0 + 0.5, r.bottom() - h), QPointF(x0 + 0.5, r.bottom() - h + 1.0));
        };
        for (int i = 0; i < int(m_vergleich.size()); ++i) {
            if (!m_vergleichDa[i])
                continue;
            if (breite >= 1.0) {
                abgeben(m_plot.left() + i * breite, m_plot.left() + (i + 1) * breite, balkenWert(m_vergleich[i], z));
                continue;
            }
            // With several days in a pixel column, the mean of those that have figures is drawn. A
            // column is drawn once the next one begins, and the last after the loop.
            const int s = int(std::floor(m_plot.left() + (i + 0.5) * breite));
            if (s != spalte) {
                if (anzahl)
                    abgeben(spalte, spalte + 1.0, summe / anzahl);
                spalte = s;
                summe = 0.0;
                anzahl = 0;
            }
            summe += balkenWert(m_vergleich[i], z);
            ++anzahl;
        }
        if (anzahl)
            abgeben(spalte, spalte + 1.0, summe / anzahl);
    }
}

void BereichDiagramm::zeichneBalken(QPainter& p)
{
    const int n = int(m_status.size());
    const double breite = tagBreite();
    for (int z = 0; z < kBalken; ++z) {
        const QRectF r = balkenRect(z).adjusted(0, 2, 0, 0);
        const QColor farbe = balkenFarbe(z);
        const double skala = m_balkenMax[z];
        // Zero draws nothing, but any positive value gets at least 1 px: 0.2 on a scale of 8 in a
        // 30 px row would be 0.75 px and is drawn as 1. A missing bar therefore means zero or a
        // day not read.
        auto balken = [&](double x0, double x1, double wert) {
            const double h = std::clamp(wert / skala, 0.0, 1.0) * r.height();
            if (h > 0.0)
                p.fillRect(QRectF(x0, r.bottom() - std::max(h, 1.0), std::max(x1 - x0, 1.0), std::max(h, 1.0)), farbe);
        };
        if (breite >= 1.0) {
            const double luecke = breite >= 5.0 ? 1.0 : 0.0;
            for (int i = 0; i < n; ++i)
                if (m_status[i] == Status::Gelesen)
                    balken(m_plot.left() + i * breite + luecke, m_plot.left() + (i + 1) * breite - luecke,
                           balkenWert(m_werte[i], z));
        } else {
            // Several days a pixel column: their mean.
            int spalte = INT_MIN;
            double summe = 0.0;
            int anzahl = 0;
            auto abgeben = [&] {
                if (anzahl)
                    balken(spalte, spalte + 1.0, summe / anzahl);
            };
            for (int i = 0; i < n; ++i) {
                if (m_status[i] != Status::Gelesen)
                    continue;
                const int s = int(std::floor(m_plot.left() + (i + 0.5) * breite));
                // On reaching a new column, the finished one is drawn before the sums are reset.
                // On the first pass anzahl is 0, so abgeben() draws nothing and the INT_MIN start
                // value is never used as a position. Unread days are left out of the mean: with 4
                // and 6 hours read and a third day missing, the column shows 5.
                if (s != spalte) {
                    abgeben();
                    spalte = s;
                    summe = 0.0;
                    anzahl = 0;
                }
                summe += balkenWert(m_werte[i], z);
                ++anzahl;
            }
            abgeben();
        }
    }
}

// Uses the rectangles laid out by anordnen(). Hidden channels keep their entry, grey, dashed and
// without the band's patch, so that they can be found and switched on again.
void BereichDiagramm::zeichneLegende(QPainter& p)
{
    for (int k = 0; k < kKanaele; ++k) {
        const QRectF r = m_legende[k];
        const double my = r.center().y();
        const QColor farbe = m_sichtbar[k] ? VerlaufDiagramm::kanalFarbe(k) : QColor(190, 190, 190);
        if (m_sichtbar[k]) {
            QColor flaeche = farbe;
            flaeche.setAlpha(55);
            p.fillRect(QRectF(r.left() + 2.0, my - 5.0, 20.0, 10.0), flaeche);
        }
        p.setPen(QPen(farbe, m_sichtbar[k] ? 2.0 : 1.0, m_sichtbar[k] ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(r.left() + 2.0, my), QPointF(r.left() + 22.0, my));
        DiagrammSkala::zeichneLegendenText(p, r, VerlaufDiagramm::kanalName(k), m_sichtbar[k],
                                           palette().color(QPalette::WindowText));
    }
}

// Works out what the cursor shows and where. cursorBereich() and zeichneCursor() both rely on it,
// which keeps the reported area and the drawing in step. It returns false, leaving the outputs
// untouched, when there is no cursor or no day under it.
bool BereichDiagramm::cursorLage(QRectF& spalte, QRectF& box, QStringList& zeilen, QVector<QColor>& farben) const
{
    const QDate tag = m_cursorX >= 0.0 ? tagBei(m_cursorX) : QDate();
    if (!tag.isValid())
        return false;
    const double breite = tagBreite();
    const double x0 = xVonTag(tag);
    // tagBei() only returns days of the range, so the index can be used below without a check.
    const qint64 i = m_von.daysTo(tag);
    const Status s = m_status[i];
    const Tageswerte& w = m_werte[i];

    // In the week view, the hour under the mouse.
    int stunde = -1;
    if (m_stuendlich && s == Status::Gelesen && !w.stunden.isEmpty()) {
        const int nh = int(w.stunden.size());
        // Reverses the placement of hours in punkte(): 33 px into a day of 120 px with 24 hours
        // gives 6.6, thus hour 6. The clamp catches the right edge, where the quotient reaches nh.
        stunde = std::clamp(int((m_cursorX - x0) / breite * nh), 0, nh - 1);
        spalte = QRectF(x0 + stunde * breite / nh, m_plot.top(), std::max(1.0, breite / nh),
                        m_balken.bottom() - m_plot.top());
    } else {
        spalte = QRectF(x0, m_plot.top(), std::max(1.0, breite), m_balken.bottom() - m_plot.top());
    }

    zeilen = tagTexte(tag, stunde);
    const QColor text = palette().color(QPalette::WindowText);
    farben = {text};
    // Each channel's line in its colour.
    int k = 0;
    // tagTexte() writes the visible channels in ascending order, so k only has to move forward. A
    // line gets a channel's colour if it begins with that channel's name and a colon; the resize
    // first fills the lines before it with the text colour, so that the appended entry lands at
    // index z.
    for (int z = 0; z < zeilen.size(); ++z) {
        while (k < kKanaele && !m_sichtbar[k])
            ++k;
        if (k < kKanaele && s == Status::Gelesen && zeilen[z].startsWith(VerlaufDiagramm::kanalName(k) + QStringLiteral(": "))) {
            farben.resize(z, text);
            farben.append(VerlaufDiagramm::kanalFarbe(k).darker(125));
            ++k;
        }
    }
    farben.resize(zeilen.size(), text);
    const QSizeF groesse = DiagrammSkala::kastenGroesse(QFontMetricsF(font()), zeilen);
    // The box stands to the right of the column and changes to the left where it would pass the
    // plot's edge. In a narrow widget it is held 2 px from the left border, even if it then covers
    // the column.
    double bx = spalte.right() + 10.0;
    if (bx + groesse.width() > m_plot.right())
        bx = spalte.left() - 10.0 - groesse.width();
    bx = std::max(bx, 2.0);
    box = QRectF(QPointF(bx, m_plot.top() + 6.0), groesse);
    return true;
}

// Builds the lines of the cursor box; a negative stunde means the whole day. cursorLage()
// recognises channel lines by their beginning, so a change to that format must be made there too.
QStringList BereichDiagramm::tagTexte(const QDate& tag, int stunde) const
{
    const qint64 i = m_von.daysTo(tag);
    if (i < 0 || i >= m_status.size())
        return {};
    const Status s = m_status[i];
    const Tageswerte& w = m_werte[i];
    // An hour without an entry falls back to the whole day. This also covers days not read, which
    // have no hours.
    if (stunde >= w.stunden.size())
        stunde = -1;

    QString kopf = deutsch().toString(tag, QStringLiteral("dddd, dd.MM.yyyy"));
    if (stunde >= 0) {
        // Hours of the real day; on the day the clocks change, the clock
        // time of an hour is its start as the clock showed it.
        const QDateTime anfang = tag.startOfDay().addSecs(stunde * 3600);
        // Where clocks go back from 3:00 to 2:00, hours 2 and 3 of that day both start at 02:00;
        // where they go forward, hour 2 starts at 03:00.
        kopf += QStringLiteral(", ") + anfang.time().toString(QStringLiteral("HH:mm")) + QStringLiteral("–")
              + anfang.addSecs(3600).time().toString(QStringLiteral("HH:mm"));
    }
    QStringList zeilen{kopf};
    if (s == Status::KeineDatei) {
        zeilen << QStringLiteral("keine Messdatei");
    } else if (s == Status::Ausstehend) {
        zeilen << QStringLiteral("wird gelesen …");
    } else if (!w.hatDaten()) {
        zeilen << (w.fehlerhaft > 0 ? QStringLiteral("keine Daten (%1 fehlerhafte %2)")
                                          .arg(w.fehlerhaft)
                                          .arg(w.fehlerhaft == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                                    : QStringLiteral("keine Daten (leere Datei)"));
    } else {
        zeilen << QStringLiteral("min / Mittel / max");
        for (int k = 0; k < kKanaele; ++k) {
            if (!m_sichtbar[k])
                continue;
            // With an hour selected, only these three values refer to it. The counts and totals
            // further down are those of the whole day.
            float lo, mi, hi;
            if (stunde >= 0) {
                lo = w.stunden[stunde].min[k];
                mi = w.stunden[stunde].mittel[k];
                hi = w.stunden[stunde].max[k];
            } else {
                lo = w.kanal[k].min;
                mi = float(w.kanal[k].mittel());
                hi = w.kanal[k].max;
            }
            QString t = VerlaufDiagramm::kanalName(k) + QStringLiteral(": ")
                      + (std::isnan(mi) ? QStringLiteral("–")
                                        : grad(lo) + QStringLiteral(" / ") + grad(mi) + QStringLiteral(" / ") + grad(hi)
                                              + QStringLiteral(" °C"));
            // Lines outside the sensor table that day.
            if (w.kanal[k].ueber > 0)
                t += QStringLiteral(", %1: %2 %3")
                         .arg(Verlauf_ueberText())
                         .arg(w.kanal[k].ueber)
                         .arg(w.kanal[k].ueber == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
            if (w.kanal[k].unter > 0)
                t += QStringLiteral(", %1: %2 %3")
                         .arg(Verlauf_unterText())
                         .arg(w.kanal[k].unter)
                         .arg(w.kanal[k].unter == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
            zeilen << t;
        }
        zeilen << QStringLiteral("Brenner: %1 h, %2 Starts").arg(zahl(w.stundenEin(0), 2)).arg(w.starts);
        // An empty estimate adds no line, so the box has no blank row.
        const QString schaetzung = Verlauf_schaetzungText(w.stundenEin(0), m_anlage);
        if (!schaetzung.isEmpty())
            zeilen << schaetzung;
        // NaN means that no degree days can be given; the line then states how much of the day
        // channel 0 covers. A gewicht of 43200 against a laenge of 86400 gives 50 %.
        const double g = w.gradtage();
        zeilen << (std::isnan(g) ? QStringLiteral("Gradtage: – (Außenwerte erfassen %1 % des Tages)")
                                       .arg(zahl(100.0 * double(w.kanal[0].gewicht) / w.laenge, 0))
                                 : QStringLiteral("Gradtage: ") + zahl(g, 1));
        // Starts at 1 because bit 0 is already given in the burner line above.
        for (int b = 1; b < Tageswerte::kBits; ++b)
            zeilen << VerlaufDiagramm::bandName(b) + QStringLiteral(": ") + zahl(w.stundenEin(b), 2)
                          + QStringLiteral(" h");
        // laenge is in seconds, so a day of 82800 is shown as 23 h.
        if (w.teilweise())
            zeilen << QStringLiteral("erfasst %1 von %2 h").arg(zahl(w.stundenErfasst(), 1), zahl(w.laenge / 3600.0, 0));
        if (w.fehlerhaft > 0)
            zeilen << QStringLiteral("%1 fehlerhafte %2")
                          .arg(w.fehlerhaft)
                          .arg(w.fehlerhaft == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
    }
    // Stands outside the branches above, so the comparison appears even for a day that has no file
    // or is still being read.
    if (const Tageswerte* v = vergleichWerte(tag))
        zeilen << QStringLiteral("Vergleich %1: Brenner %2 h, %3 Starts")
                      .arg(deutsch().toString(v->tag, QStringLiteral("dd.MM.yyyy")), zahl(v->stundenEin(0), 2))
                      .arg(v->starts);
    return zeilen;
}

// The area that zeichneCursor() paints on: column and box together, rounded outwards with 2 px to
// spare for edges and smoothing. It is empty when no cursor is shown.
QRect BereichDiagramm::cursorBereich() const
{
    QRectF spalte, box;
    QStringList zeilen;
    QVector<QColor> farben;
    if (!cursorLage(spalte, box, zeilen, farben))
        return {};
    return spalte.united(box).toAlignedRect().adjusted(-2, -2, 2, 2);
}

// The column is only tinted with a translucent black, so bands and bars stay readable beneath it.
void BereichDiagramm::zeichneCursor(QPainter& p)
{
    QRectF spalte, box;
    QStringList zeilen;
    QVector<QColor> farben;
    if (!cursorLage(spalte, box, zeilen, farben))
        return;
    p.fillRect(spalte, QColor(0, 0, 0, 28));
    DiagrammSkala::zeichneKasten(p, QFontMetricsF(font()), box, zeilen, farben);
}

// The legend is asked first, and a click it accepts goes no further. After that a left click
// between the top of the plot and the bottom of the bars, the gap included, opens the day through
// tagGeklickt().
void BereichDiagramm::mousePressEvent(QMouseEvent* e)
{
    if (legendeUmschalten(e->position()))
        return;
    const QPointF pos = e->position();
    if (e->button() == Qt::LeftButton && pos.y() >= m_plot.top() && pos.y() <= m_balken.bottom()) {
        const QDate tag = tagBei(pos.x());
        // Validity is tested first because QDate::daysTo() returns 0 for an invalid date, and
        // status() would then answer for the first day. Days still being read can be clicked as
        // well.
        if (tag.isValid() && status(tag) != Status::KeineDatei) {
            emit tagGeklickt(tag);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

// Moves the cursor column and picks the pointer shape. The hand appears over the legend and over
// days that mousePressEvent() accepts, so both conditions should be changed together.
void BereichDiagramm::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const bool drin = pos.x() >= m_plot.left() && pos.x() <= m_plot.right() && pos.y() >= m_plot.top()
                      && pos.y() <= m_balken.bottom();
    // A negative position means "no cursor"; cursorLage() tests for exactly that.
    cursorSetzen(drin ? pos.x() : -1.0);
    bool zeigen = ueberLegende(pos);
    const QDate tag = drin ? tagBei(pos.x()) : QDate();
    zeigen = zeigen || (tag.isValid() && status(tag) != Status::KeineDatei);
    setCursor(zeigen ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
