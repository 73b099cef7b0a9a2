#include "history/Tageswerte.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint32 kStandardIntervall = 60;  // the main window's save interval at start

} // namespace

double Gradtage_aus(double aussenMittel)
{
    if (std::isnan(aussenMittel))
        return aussenMittel;
    // The mean as the figures show it (0.1 °C, halves away from zero).
    const double gezeigt = std::round(aussenMittel * 10.0) / 10.0;
    return gezeigt < kHeizgrenze ? std::round((kRaumtemperatur - gezeigt) * 10.0) / 10.0 : 0.0;
}

Tagesrechner::Tagesrechner(const QDate& tag, const QTimeZone& zone)
    : m_tag(tag)
    , m_uhr(tag, zone)
{
    m_stunden = (m_uhr.laenge() + 3599) / 3600;
}

void Tagesrechner::zeile(const Messzeile& z)
{
    m_zeit.append(laufzeit(z.sekunde));
    m_bits.append(z.bits);
    for (float t : z.temp)
        m_temp.append(t);
}

Tageswerte Tagesrechner::ergebnis(bool mitStunden) const
{
    Tageswerte w;
    w.tag = m_tag;
    w.laenge = m_uhr.laenge();
    w.zeilen = qint32(m_zeit.size());
    w.fehlerhaft = m_fehlerhaft;
    w.abgeschnitten = m_abgeschnitten;
    QVector<Kanalwerte> stunde(qsizetype(m_stunden) * Tageswerte::kKanaele);

    const int n = int(m_zeit.size());
    if (n > 0) {
        // The usual distance of two lines: their median.
        QVector<qint32> abstaende;
        abstaende.reserve(n);
        for (int i = 1; i < n; ++i) {
            const qint32 d = m_zeit[i] - m_zeit[i - 1];
            if (d > 0)
                abstaende.append(d);
        }
        qint32 intervall = kStandardIntervall;
        if (!abstaende.isEmpty()) {
            auto mitte = abstaende.begin() + abstaende.size() / 2;
            std::nth_element(abstaende.begin(), mitte, abstaende.end());
            intervall = *mitte;
        }
        w.intervall = intervall;

        // Each span up to the gap limit counts in full; a longer one is a
        // gap and counts one interval; the last line one interval, up to
        // the end of the day.
        for (int i = 0; i < n; ++i) {
            const qint32 dauer = i + 1 < n ? Spanne_zaehlt(m_zeit[i + 1] - m_zeit[i], intervall)
                                           : std::clamp(w.laenge - m_zeit[i], 0, intervall);
            w.erfasst += dauer;
            for (int b = 0; b < Tageswerte::kBits; ++b)
                if ((m_bits[i] >> b) & 1u)
                    w.ein[b] += dauer;
            if (i > 0 && (m_bits[i] & 1u) && !(m_bits[i - 1] & 1u))
                ++w.starts;
            // The readings weigh the time their line covers, in the day and in
            // the line's hour.
            const float* t = m_temp.constData() + qsizetype(i) * Tageswerte::kKanaele;
            Kanalwerte* h = stunde.data() + qsizetype(std::clamp(m_zeit[i] / 3600, 0, m_stunden - 1)) * Tageswerte::kKanaele;
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                if (!istMesswert(t[k])) {
                    if (t[k] > 0.0f)
                        ++w.kanal[k].ueber;
                    else
                        ++w.kanal[k].unter;
                    continue;
                }
                w.kanal[k].nehmen(t[k], dauer);
                h[k].nehmen(t[k], dauer);
            }
        }
    }

    if (mitStunden) {
        const int stunden = m_stunden;
        w.stunden.resize(stunden);
        for (int s = 0; s < stunden; ++s) {
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                const Kanalwerte& h = stunde[s * Tageswerte::kKanaele + k];
                w.stunden[s].min[k] = h.min;
                w.stunden[s].max[k] = h.max;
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
        out = Tagesrechner(tag, zone).ergebnis(mitStunden);
        return false;
    }
    // A last line without its line end: in today's file the line being
    // written, left out; in a past day's file a line cut short, malformed
    // even when what is there reads as a line. Blanks alone are no line.
    const bool heute = tag >= QDate::currentDate();
    const char* rb = rest.constData();
    const char* re = rb + rest.size();
    while (rb < re && (*rb == ' ' || *rb == '\t' || *rb == '\r'))
        ++rb;
    if (rb < re && !heute)
        rechner.fehler();
    if (ende == Leseende::Grenze)
        rechner.setAbgeschnitten();
    out = rechner.ergebnis(mitStunden);
    out.heute = heute;
    return true;
}
