// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Tageswerte.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr qint32 kStandardIntervall = 60;  // the main window's save interval at start

} // namespace

double Gradtage_aus(double aussenMittel)
{
    if (std::isnan(aussenMittel))
        return aussenMittel;
    // The mean as the figures show it, to 0.1 °C: rounded as the CSV and
    // the window round it, so that 20 less the mean shown is the figure.
    const double gezeigt = QString::number(aussenMittel, 'f', 1).toDouble();
    return gezeigt < kHeizgrenze ? std::round((kRaumtemperatur - gezeigt) * 10.0) / 10.0 : 0.0;
}

Tagesrechner::Tagesrechner(const QDate& tag, const QTimeZone& zone)
    : m_tag(tag)
    , m_uhr(tag, zone)
{
    m_stunden = (m_uhr.laenge() + 3599) / 3600;
    m_stunde.resize(qsizetype(m_stunden) * Tageswerte::kKanaele);
}

void Tagesrechner::einordnen(QVector<Fach>& stunde, int stunden, qint32 zeit, const Temperaturen& t, qint32 sekunden)
{
    Fach* h = stunde.data() + qsizetype(std::clamp(zeit / 3600, 0, stunden - 1)) * Tageswerte::kKanaele;
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const float v = t[size_t(k)];
        if (!istMesswert(v))
            continue;
        Fach& f = h[k];
        f.min = std::min(f.min, v);
        f.max = std::max(f.max, v);
        f.summe += double(v) * sekunden;
        f.gewicht += sekunden;
        ++f.anzahl;
    }
}

void Tagesrechner::zeile(const Messzeile& z)
{
    const qint32 zeit = laufzeit(z.sekunde);
    if (!m_zeit.isEmpty()) {
        // The line before: its span is known now.
        const qint32 spanne = zeit - m_zeit.constLast();
        if (spanne <= kLueckeMindestens)
            einordnen(m_stunde, m_stunden, m_zeit.constLast(), m_letzte, std::max(spanne, 0));
        else
            m_wartend.append({m_zeit.constLast(), spanne, m_letzte});
    }
    m_zeit.append(zeit);
    m_bits.append(z.bits);
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const float v = z.temp[k];
        m_letzte[size_t(k)] = v;
        if (!istMesswert(v)) {
            if (v > 0.0f)
                ++m_ueber[k];
            else
                ++m_unter[k];
        }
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
    QVector<Fach> stunde = m_stunde;

    const int n = int(m_zeit.size());
    if (n > 0) {
        // The usual distance of two lines: their median, of an even count
        // the greater of the two middle ones.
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
        const qint32 letzte = std::clamp(w.laenge - m_zeit[n - 1], 0, intervall);
        for (int i = 0; i < n; ++i) {
            const qint32 dauer = i + 1 < n ? Spanne_zaehlt(m_zeit[i + 1] - m_zeit[i], intervall) : letzte;
            w.erfasst += dauer;
            for (int b = 0; b < Tageswerte::kBits; ++b)
                if ((m_bits[i] >> b) & 1u)
                    w.ein[b] += dauer;
            if (i > 0 && (m_bits[i] & 1u) && !(m_bits[i - 1] & 1u))
                ++w.starts;
        }
        // The readings that waited for the interval.
        for (const Wartend& l : m_wartend)
            einordnen(stunde, m_stunden, l.zeit, l.temp, Spanne_zaehlt(l.spanne, intervall));
        einordnen(stunde, m_stunden, m_zeit[n - 1], m_letzte, letzte);
    }

    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        w.kanal[k].ueber = m_ueber[k];
        w.kanal[k].unter = m_unter[k];
    }
    for (int s = 0; s < m_stunden; ++s) {
        for (int k = 0; k < Tageswerte::kKanaele; ++k) {
            const Fach& f = stunde[s * Tageswerte::kKanaele + k];
            if (f.anzahl == 0)
                continue;
            Kanalwerte& c = w.kanal[k];
            if (c.anzahl == 0 || f.min < c.min)
                c.min = f.min;
            if (c.anzahl == 0 || f.max > c.max)
                c.max = f.max;
            c.summe += f.summe;
            c.gewicht += f.gewicht;
            c.anzahl += f.anzahl;
        }
    }

    if (mitStunden) {
        w.stunden.resize(m_stunden);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int s = 0; s < m_stunden; ++s) {
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                const Fach& f = stunde[s * Tageswerte::kKanaele + k];
                w.stunden[s].min[k] = f.anzahl ? f.min : nan;
                w.stunden[s].max[k] = f.anzahl ? f.max : nan;
                w.stunden[s].mittel[k] = f.gewicht > 0 ? float(f.summe / double(f.gewicht)) : nan;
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
