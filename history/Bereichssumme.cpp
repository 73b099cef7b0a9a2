// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Bereichssumme.h"

#include "history/Verlaufsnamen.h"

#include <cmath>

// Adds days one at a time into a running total, then words one or two finished totals as German
// lines of text. Bereich_summe passes each day to nehmen, which merges sums, extremes and counts;
// no day is looked at again afterwards. The text functions only read a total, so it must be
// complete before they are called. Percentages pass through Vergleich_prozent, whose refusal
// leaves the percentage out of the line.
void Bereichssumme::nehmen(const Tageswerte& w)
{
    // A day without a usable line adds its malformed lines, nothing else.
    fehlerhaft += w.fehlerhaft;
    if (!w.hatDaten())
        return;
    ++tage;
    if (w.teilweise())
        ++teilweise;
    laenge += w.laenge;
    erfasst += w.erfasst;
    zeilen += w.zeilen;
    for (int b = 0; b < Tageswerte::kBits; ++b)
        ein[b] += w.ein[b];
    starts += w.starts;
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const Kanalwerte& t = w.kanal[k];
        Kanalwerte& s = kanal[k];
        if (!t.leer()) {
            // While the total has no reading of this channel yet, the day's value is taken
            // whatever s.min holds. The test has to come before the day's sums and counts are
            // added below.
            if (s.leer() || t.min < s.min)
                s.min = t.min;
            if (s.leer() || t.max > s.max)
                s.max = t.max;
            // Sums and weights are added, not the days' means: 100 over weight 10 and 20 over
            // weight 1 make 120 over 11, about 10.9, where averaging the means 10 and 20 would
            // give 15.
            s.summe += t.summe;
            s.gewicht += t.gewicht;
            s.anzahl += t.anzahl;
        }
        // Outside the check above, so a day without a usable reading of the channel still hands on
        // its lines beyond the table.
        s.ueber += t.ueber;
        s.unter += t.unter;
    }
    const double g = w.gradtage();
    // A single NaN added to gradtage would make the whole sum NaN, so such a day is listed by date
    // instead.
    if (std::isnan(g)) {
        ohneGradtage.append(w.tag);
    } else {
        gradtage += g;
        ++gradtageTage;
        // Burner seconds of the same days only. With two days of 10 h each, of which one has 8
        // degree days, the ratio is 10 / 8 = 1.25 h and not 20 / 8 = 2.5 h.
        brennerGradtage += w.ein[0];
    }
}

double Bereichssumme::stundenJeGradtag() const
{
    // NaN also when the days have degree days that sum to 0; Vergleich_prozent then refuses the
    // figure.
    return gradtage > 0.0 ? double(brennerGradtage) / 3600.0 / gradtage : std::nan("");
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
    // The finite checks catch the NaN of stundenJeGradtag, which passes the test against 0. On
    // false `prozent` keeps its old value.
    if (vorher == 0.0 || !std::isfinite(jetzt) || !std::isfinite(vorher))
        return false;
    // Halves round away from zero: 9 against 8 is 12.5 and gives 13, 7 against 8 gives −13.
    prozent = int(std::lround((jetzt - vorher) / vorher * 100.0));
    return true;
}

namespace {

// Hours and counts: whole numbers from 10 on, one decimal below.
QString menge(double v)
{
    // The limit looks at the unrounded value, so 9.96 still gets one decimal; an exact 0 gets
    // none.
    return Verlauf_zahl(v, std::fabs(v) >= 10.0 || v == 0.0 ? 0 : 1);
}

QString prozentText(int prozent)
{
    // The sign is set by hand, as a true minus or a plus, and the number follows without its own;
    // 0 has no sign.
    return (prozent < 0 ? QString(QChar(0x2212)) : prozent > 0 ? QStringLiteral("+") : QString())
         + QString::number(std::abs(prozent)) + QStringLiteral(" %");
}

QString zeilenText(qint64 n)
{
    return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(Verlauf_deutsch().toString(n));
}

// Days as "12.01.2025, 13.01.2025", the first few and how many more.
QString tageText(const QVector<QDate>& tage)
{
    constexpr int kGenannt = 5;
    QStringList t;
    for (int i = 0; i < tage.size() && i < kGenannt; ++i)
        t << tage[i].toString(QStringLiteral("dd.MM.yyyy"));
    QString s = t.join(QStringLiteral(", "));
    // Seven days give five dates and " und 2 weitere".
    if (tage.size() > kGenannt)
        s += QStringLiteral(" und %1 weitere").arg(tage.size() - kGenannt);
    return s;
}

} // namespace

QString Vergleich_text(const QString& name, double jetzt, double vorher, const QString& einheit, bool jetztDa,
                       bool vorherDa)
{
    const auto mit = [&](double v, bool da) {
        if (!da)
            return QStringLiteral("keine Daten");
        return menge(v) + (einheit.isEmpty() ? QString() : QLatin1Char(' ') + einheit);
    };
    QString s = name + QLatin1Char(' ') + mit(jetzt, jetztDa) + QStringLiteral(" gegenüber ") + mit(vorher, vorherDa);
    int prozent = 0;
    if (jetztDa && vorherDa && Vergleich_prozent(jetzt, vorher, prozent))
        s += QStringLiteral(", ") + prozentText(prozent);
    return s;
}

QString Verlauf_schaetzungText(double stunden, const Anlageneinstellungen& anlage)
{
    const auto energie = anlage.energie(stunden);
    if (!energie)
        return QString();
    QString s = QStringLiteral("Schätzung: ") + Verlauf_zahl(*energie, 0) + QStringLiteral(" kWh");
    // Amount and cost are asked for separately, so either can be absent without dropping the
    // other.
    if (const auto m = anlage.menge(stunden))
        s += QStringLiteral(", ") + Verlauf_zahl(*m, 0) + QLatin1Char(' ') + anlage.einheit();
    if (const auto k = anlage.kosten(stunden))
        s += QStringLiteral(", ") + Verlauf_zahl(*k, 2) + QStringLiteral(" €");
    return s;
}

QStringList Bereich_summenText(const Bereichssumme& s, int tageImBereich, const Anlageneinstellungen& anlage)
{
    const QLocale& de = Verlauf_deutsch();
    QStringList z;
    z << QStringLiteral("erfasst: %1 von %2 Tagen").arg(s.tage).arg(tageImBereich)
             + (s.teilweise ? QStringLiteral(", %1 teilweise").arg(s.teilweise) : QString());
    // The coverage line above stands even for an empty range; everything below may count on at
    // least one day with data.
    if (!s.hatDaten()) {
        z << QStringLiteral("keine Daten");
        return z;
    }
    z << QStringLiteral("Brenner: %1 h, %2 Starts").arg(menge(s.stundenEin(0)), de.toString(s.starts));
    const QString schaetzung = Verlauf_schaetzungText(s.stundenEin(0), anlage);
    if (!schaetzung.isEmpty())
        z << schaetzung;
    for (int b = 1; b < Tageswerte::kBits; ++b)
        z << Verlauf_bandName(b) + QStringLiteral(": ") + menge(s.stundenEin(b)) + QStringLiteral(" h");
    QString g = QStringLiteral("Gradtage G20/15: ") + Verlauf_zahl(s.gradtage, 1);
    if (s.gradtage > 0.0)
        g += QStringLiteral(", Brenner ") + Verlauf_zahl(s.stundenJeGradtag(), 2) + QStringLiteral(" h je Gradtag");
    z << g;
    if (!s.ohneGradtage.isEmpty())
        z << QStringLiteral("ohne Gradtage (Außenwerte unter 90 %): ") + tageText(s.ohneGradtage);
    z << QStringLiteral("min / Mittel / max");
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const Kanalwerte& c = s.kanal[k];
        QString t = Verlauf_kanalName(k) + QStringLiteral(": ");
        // A channel without readings shows a dash, yet the counts of lines outside the table are
        // still appended to it.
        t += c.leer() ? QStringLiteral("–")
                      : Verlauf_zahl(c.min, 1) + QStringLiteral(" / ") + Verlauf_zahl(c.mittel(), 1)
                            + QStringLiteral(" / ") + Verlauf_zahl(c.max, 1) + QStringLiteral(" °C");
        if (c.ueber)
            t += QStringLiteral(", %1: %2").arg(Verlauf_ueberText(), zeilenText(c.ueber));
        if (c.unter)
            t += QStringLiteral(", %1: %2").arg(Verlauf_unterText(), zeilenText(c.unter));
        z << t;
    }
    return z;
}

QStringList Bereich_vergleichText(const Bereichssumme& jetzt, const Bereichssumme& vorher,
                                  const Anlageneinstellungen& anlage)
{
    const bool j = jetzt.hatDaten();
    const bool v = vorher.hatDaten();
    QStringList z;
    // The burner raw, and per degree day: how much of the change the weather
    // explains.
    QString brenner = Vergleich_text(QStringLiteral("Brenner"), jetzt.stundenEin(0), vorher.stundenEin(0),
                                     QStringLiteral("h"), j, v);
    int prozent = 0;
    // 100 h over 50 degree days against 120 h over 60 is −17 % raw but 2 h per degree day on both
    // sides, so 0 % here: the weather explains the whole change.
    if (j && v && Vergleich_prozent(jetzt.stundenJeGradtag(), vorher.stundenJeGradtag(), prozent))
        brenner += QStringLiteral("; je Gradtag ") + prozentText(prozent);
    z << brenner;
    z << Vergleich_text(QStringLiteral("Gradtage"), jetzt.gradtage, vorher.gradtage, QString(), j, v);
    // energie() is dereferenced unchecked here, so it has to give a value whenever aktiv() is
    // true.
    if (anlage.aktiv())
        z << Vergleich_text(QStringLiteral("Energie (Schätzung)"), *anlage.energie(jetzt.stundenEin(0)),
                            *anlage.energie(vorher.stundenEin(0)), QStringLiteral("kWh"), j, v);
    z << Vergleich_text(QStringLiteral("Brennerstarts"), double(jetzt.starts), double(vorher.starts), QString(), j, v);
    for (int b = 1; b < Tageswerte::kBits; ++b)
        z << Vergleich_text(Verlauf_bandName(b), jetzt.stundenEin(b), vorher.stundenEin(b), QStringLiteral("h"), j, v);
    // No data flags are passed: 0 days recorded is a figure in itself, not a gap.
    z << Vergleich_text(QStringLiteral("erfasste Tage"), jetzt.tage, vorher.tage, QString());
    return z;
}
