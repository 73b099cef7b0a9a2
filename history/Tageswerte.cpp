/*
 * Works out a day's figures in one pass over its file and a closing calculation. Lines go in file
 * order into running sums per channel and hour, while their times and status bits are kept.
 * Durations have to wait for the end, because the usual interval is a median over the whole day.
 * An unfinished last line is therefore fed in before the result is drawn.
 */
#include "history/Tageswerte.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint32 kStandardIntervall = 60;  // the main window's save interval at start

} // namespace

Tagesrechner::Tagesrechner(const QDate& tag, const QTimeZone& zone)
    : m_tag(tag)
    , m_uhr(tag, zone)
{
    // Rounds up to whole hours: 90,000 s give 25 rows of 8 channels, 82,800 s give 23. Tagesuhr
    // keeps times below the day's length, so the row index in zeile stays inside.
    m_stunde.resize(((m_uhr.laenge() + 3599) / 3600) * Tageswerte::kKanaele);
}

void Tagesrechner::zeile(const Messzeile& z)
{
    // Advances the clock's memory, so it must run once per line and in file order.
    const qint32 lauf = laufzeit(z.sekunde);
    m_zeit.append(lauf);
    m_bits.append(z.bits);
    const int stunde = lauf / 3600;
    Kanalwerte* h = m_stunde.data() + stunde * Tageswerte::kKanaele;
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const float t = z.temp[k];
        // Readings at the table's edges are told apart by sign and stay out of lowest, highest and
        // mean.
        if (!istMesswert(t)) {
            if (t > 0.0f)
                ++m_kanal[k].ueber;
            else
                ++m_kanal[k].unter;
            continue;
        }
        m_kanal[k].nehmen(t);
        h[k].nehmen(t);
    }
}

Tageswerte Tagesrechner::ergebnis(bool mitStunden) const
{
    Tageswerte w;
    w.tag = m_tag;
    w.laenge = m_uhr.laenge();
    w.zeilen = qint32(m_zeit.size());
    w.fehlerhaft = m_fehlerhaft;
    w.abgeschnitten = m_abgeschnitten;
    std::copy(std::begin(m_kanal), std::end(m_kanal), std::begin(w.kanal));

    const int n = int(m_zeit.size());
    if (n > 0) {
        // The usual distance of two lines: their median.
        QVector<qint32> abstaende;
        abstaende.reserve(n);
        for (int i = 1; i < n; ++i) {
            const qint32 d = m_zeit[i] - m_zeit[i - 1];
            // Repeated or backward times say nothing about the interval and would pull the median
            // down.
            if (d > 0)
                abstaende.append(d);
        }
        qint32 intervall = kStandardIntervall;
        if (!abstaende.isEmpty()) {
            // Times 0, 10, 20 and 80 give the distances 10, 10 and 60, so the median is 10. For an
            // even count the upper middle value is taken. A day with a single line keeps the
            // default of 60.
            auto mitte = abstaende.begin() + abstaende.size() / 2;
            std::nth_element(abstaende.begin(), mitte, abstaende.end());
            intervall = *mitte;
        }
        w.intervall = intervall;

        // Each span up to the gap limit counts in full; a longer one is a
        // gap and counts one interval; the last line one interval, up to
        // the end of the day.
        for (int i = 0; i < n; ++i) {
            // At an interval of 10 s the limit is 600: a span of 600 counts in full, one of 601
            // counts 10. A last line at 86,370 with an interval of 60 counts 30 in a day of 86,400
            // s.
            const qint32 dauer = i + 1 < n ? Spanne_zaehlt(m_zeit[i + 1] - m_zeit[i], intervall)
                                           : std::clamp(w.laenge - m_zeit[i], 0, intervall);
            w.erfasst += dauer;
            for (int b = 0; b < Tageswerte::kBits; ++b)
                if ((m_bits[i] >> b) & 1u)
                    w.ein[b] += dauer;
            // Burner bits 0, 1, 1, 0, 1 make two starts.
            if (i > 0 && (m_bits[i] & 1u) && !(m_bits[i - 1] & 1u))
                ++w.starts;
        }
    }

    if (mitStunden) {
        const int stunden = int(m_stunde.size() / Tageswerte::kKanaele);
        w.stunden.resize(stunden);
        for (int s = 0; s < stunden; ++s) {
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                const Kanalwerte& h = m_stunde[s * Tageswerte::kKanaele + k];
                w.stunden[s].min[k] = h.min;
                w.stunden[s].max[k] = h.max;
                // An hour without readings gives NaN here, as in its lowest and highest values.
                w.stunden[s].mittel[k] = float(h.mittel());
            }
        }
    }
    return w;
}

bool Tageswerte_lesen(const QString& pfad, const QDate& tag, const QTimeZone& zone, bool mitStunden,
                      Tageswerte& out, const std::function<bool()>& abbrechen)
{
    Tagesrechner rechner(tag, zone);
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly)) {
        out = rechner.ergebnis(mitStunden);
        return false;
    }
    auto gut = [&rechner](const Messzeile& z) { rechner.zeile(z); };
    auto schlecht = [&rechner](int) { rechner.fehler(); };
    Zeilenstand stand;
    QByteArray rest;
    const Leseende ende = Messzeilen_stroemen(
        f, stand, kMessdateiGrenze,
        [&](const char* b, const char* e, int erste) { return Messzeilen_lesen(b, e, erste, gut, schlecht); },
        schlecht, rest, abbrechen);
    if (ende == Leseende::Abbruch) {
        // A fresh calculator, because the sums gathered so far would pass for a complete day.
        out = Tagesrechner(tag, zone).ergebnis(mitStunden);
        return false;
    }
    // A last line without its line end counts as it stands; in today's file
    // it may be the line being written, and is no malformed line then.
    if (!rest.isEmpty()) {
        const bool heute = tag == QDate::currentDate();
        Messzeilen_lesen(rest.constData(), rest.constData() + rest.size(), stand.zeilen + 1, gut,
                         [&rechner, heute](int) {
                             if (!heute)
                                 rechner.fehler();
                         });
    }
    // Must precede ergebnis, which copies the flag into the result.
    if (ende == Leseende::Grenze)
        rechner.setAbgeschnitten();
    out = rechner.ergebnis(mitStunden);
    return true;
}
