/*
 * Adds up day records and turns the sums into German lines of text. Bereich_summe feeds each day
 * to nehmen, which keeps seconds, counts and temperature sums; hours and means are derived from
 * these later. Bereich_summenText describes one such total, while Bereich_vergleichText sets two
 * against each other, figure by figure, through Vergleich_text and Vergleich_prozent.
 */
#include "history/Bereichssumme.h"

#include "history/Verlaufsnamen.h"

#include <cmath>

// No date is checked here, so a day passed twice counts twice.
void Bereichssumme::nehmen(const Tageswerte& w)
{
    ++tage;
    if (w.teilweise())
        ++teilweise;
    laenge += w.laenge;
    erfasst += w.erfasst;
    zeilen += w.zeilen;
    fehlerhaft += w.fehlerhaft;
    for (int b = 0; b < Tageswerte::kBits; ++b)
        ein[b] += w.ein[b];
    starts += w.starts;
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const Kanalwerte& t = w.kanal[k];
        Kanalwerte& s = kanal[k];
        // The bounds are settled before summe and anzahl grow, while s.leer() still tells that no
        // earlier day gave a reading; the first such day then replaces the initial min and max
        // outright. Adding sums and counts, not daily means, lets a day with 1000 readings weigh
        // more than one with 10.
        if (!t.leer()) {
            if (s.leer() || t.min < s.min)
                s.min = t.min;
            if (s.leer() || t.max > s.max)
                s.max = t.max;
            s.summe += t.summe;
            s.anzahl += t.anzahl;
        }
        // Counted even when the day's channel is empty, since lines outside the table are tallied
        // apart from the readings.
        s.ueber += t.ueber;
        s.unter += t.unter;
    }
}

Bereichssumme Bereich_summe(const QVector<Tageswerte>& tage)
{
    Bereichssumme s;
    for (const Tageswerte& w : tage)
        s.nehmen(w);
    return s;
}

bool Vergleich_prozent(double jetzt, double vorher, int& prozent)
{
    // On false, prozent keeps its old value. For 412 against 466 the result is -54 / 466, about
    // -11.6, rounded to -12.
    if (vorher == 0.0 || !std::isfinite(jetzt) || !std::isfinite(vorher))
        return false;
    prozent = int(std::lround((jetzt - vorher) / vorher * 100.0));
    return true;
}

namespace {

// Hours and counts: whole numbers from 10 on, one decimal below.
QString menge(double v, const QLocale& locale)
{
    return locale.toString(v, 'f', std::fabs(v) >= 10.0 || v == 0.0 ? 0 : 1);
}

QString grad(double v, const QLocale& locale)
{
    QString s = locale.toString(v, 'f', 1);
    if (v < 0.0 && s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, QChar(0x2212));
    return s;
}

} // namespace

QString Vergleich_text(const QString& name, double jetzt, double vorher, const QString& einheit,
                       const QLocale& locale)
{
    const auto mit = [&](double v) {
        return menge(v, locale) + (einheit.isEmpty() ? QString() : QLatin1Char(' ') + einheit);
    };
    QString s = name + QLatin1Char(' ') + mit(jetzt) + QStringLiteral(" gegenüber ") + mit(vorher);
    int prozent = 0;
    // The sign is put in front by hand and the number printed without it, which gives a true minus
    // sign; equal figures read "0 %", and without a percentage the text ends after the two
    // figures.
    if (Vergleich_prozent(jetzt, vorher, prozent))
        s += QStringLiteral(", ") + (prozent < 0 ? QString(QChar(0x2212)) : prozent > 0 ? QStringLiteral("+") : QString())
           + QString::number(std::abs(prozent)) + QStringLiteral(" %");
    return s;
}

QStringList Bereich_summenText(const Bereichssumme& s, int tageImBereich, const QLocale& locale)
{
    QStringList z;
    z << QStringLiteral("erfasst: %1 von %2 Tagen").arg(s.tage).arg(tageImBereich)
             + (s.teilweise ? QStringLiteral(", %1 teilweise").arg(s.teilweise) : QString());
    z << QStringLiteral("Brenner: %1 h, %2 Starts").arg(menge(s.stundenEin(0), locale), locale.toString(s.starts));
    for (int b = 1; b < Tageswerte::kBits; ++b)
        z << Verlauf_bandName(b) + QStringLiteral(": ") + menge(s.stundenEin(b), locale) + QStringLiteral(" h");
    z << QStringLiteral("min / Mittel / max");
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const Kanalwerte& c = s.kanal[k];
        QString t = Verlauf_kanalName(k) + QStringLiteral(": ");
        t += c.leer() ? QStringLiteral("–")
                      : grad(c.min, locale) + QStringLiteral(" / ") + grad(c.mittel(), locale) + QStringLiteral(" / ")
                            + grad(c.max, locale) + QStringLiteral(" °C");
        if (c.ueber)
            t += QStringLiteral(", %1: %2 Zeilen").arg(Verlauf_ueberText(), locale.toString(c.ueber));
        if (c.unter)
            t += QStringLiteral(", %1: %2 Zeilen").arg(Verlauf_unterText(), locale.toString(c.unter));
        z << t;
    }
    return z;
}

QStringList Bereich_vergleichText(const Bereichssumme& jetzt, const Bereichssumme& vorher, const QLocale& locale)
{
    QStringList z;
    z << Vergleich_text(QStringLiteral("Brenner"), jetzt.stundenEin(0), vorher.stundenEin(0), QStringLiteral("h"), locale);
    z << Vergleich_text(QStringLiteral("Brennerstarts"), double(jetzt.starts), double(vorher.starts), QString(), locale);
    for (int b = 1; b < Tageswerte::kBits; ++b)
        z << Vergleich_text(Verlauf_bandName(b), jetzt.stundenEin(b), vorher.stundenEin(b), QStringLiteral("h"), locale);
    // The totals above are not scaled to the days covered, so this line shows how far the two
    // ranges are comparable.
    z << Vergleich_text(QStringLiteral("erfasste Tage"), jetzt.tage, vorher.tage, QString(), locale);
    return z;
}
