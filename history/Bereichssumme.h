// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The totals of a range of days for the week, month, year and free views of
// "Verlauf": the on-hours of each status bit, the burner starts, the days
// with data and the partial ones among them, per channel the lowest, the
// mean (over the time of the whole range) and the highest temperature with
// the lines outside the sensor table, the heating degree days and, with the
// plant's output set, the estimated energy, fuel and cost. And the
// comparison of two ranges, one figure against the other with the
// difference in percent, the burner hours also per degree day.

#include "history/Tageswerte.h"
#include "settings/Settings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

struct Bereichssumme {
    qint32 tage = 0;       // days with data (a usable line)
    qint32 teilweise = 0;  // of those covered less than kTeilTagAnteil
    qint64 laenge = 0;     // seconds those days had
    qint64 erfasst = 0;    // seconds covered by lines
    qint64 zeilen = 0;
    qint64 fehlerhaft = 0;
    qint64 ein[Tageswerte::kBits] = {};
    qint64 starts = 0;
    Kanalwerte kanal[Tageswerte::kKanaele];
    // Degree days: their sum over the days that have them, how many days
    // those are and the burner's seconds on them; the days with data but
    // too few outside readings for degree days.
    double gradtage = 0.0;
    qint32 gradtageTage = 0;
    qint64 brennerGradtage = 0;
    QVector<QDate> ohneGradtage;

    void nehmen(const Tageswerte& w);
    bool hatDaten() const { return tage > 0; }
    double stundenEin(int bit) const { return double(ein[bit]) / 3600.0; }
    double stundenErfasst() const { return double(erfasst) / 3600.0; }
    // Burner hours per degree day, over the days with degree days; NaN
    // without degree days.
    double stundenJeGradtag() const;
};

Bereichssumme Bereich_summe(const QVector<Tageswerte>& tage);

// The difference of `jetzt` against `vorher` in percent, rounded to a whole
// number; false when `vorher` is 0 (no percent to give).
bool Vergleich_prozent(double jetzt, double vorher, int& prozent);

// "Brenner 412 h gegenüber 466 h, −12 %": a figure of the range shown
// against that of the range compared, with `einheit` ("h", "Starts"). A
// side without data says "keine Daten" and there is no percentage.
QString Vergleich_text(const QString& name, double jetzt, double vorher, const QString& einheit,
                       bool jetztDa = true, bool vorherDa = true);

// The totals as lines of text for the panel beside the range chart
// ("erfasst: 29 von 31 Tagen, 2 teilweise", "Brenner: 412 h, 1203 Starts",
// "Aussen: −8,2 / 3,1 / 14,0 °C"), German numbers; `tageImBereich` counts
// the days of the range with or without a file.
QStringList Bereich_summenText(const Bereichssumme& s, int tageImBereich,
                               const Anlageneinstellungen& anlage = Anlageneinstellungen());

// The comparison of two ranges' totals as lines of text.
QStringList Bereich_vergleichText(const Bereichssumme& jetzt, const Bereichssumme& vorher,
                                  const Anlageneinstellungen& anlage = Anlageneinstellungen());

// The estimate of energy, fuel and cost for `stunden` burner hours as one
// text ("Schätzung: 1800 kWh, 180 m³, 198,00 €"); empty without the output.
QString Verlauf_schaetzungText(double stunden, const Anlageneinstellungen& anlage);
