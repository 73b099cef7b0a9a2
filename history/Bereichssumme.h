#pragma once
// The totals of a range of days for the week, month, year and free views of
// "Verlauf": the on-hours of each status bit, the burner starts, the days
// covered and the partial ones among them, and per channel the lowest, the
// mean (of all readings of the range) and the highest temperature with the
// lines outside the sensor table. And the comparison of two ranges, one
// figure against the other with the difference in percent.

#include "history/Tageswerte.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

struct Bereichssumme {
    qint32 tage = 0;       // days taken in (with a file)
    qint32 teilweise = 0;  // of those covered less than kTeilTagAnteil
    qint64 laenge = 0;     // seconds those days had
    qint64 erfasst = 0;    // seconds covered by lines
    qint64 zeilen = 0;
    qint64 fehlerhaft = 0;
    qint64 ein[Tageswerte::kBits] = {};
    qint64 starts = 0;
    Kanalwerte kanal[Tageswerte::kKanaele];

    void nehmen(const Tageswerte& w);
    double stundenEin(int bit) const { return double(ein[bit]) / 3600.0; }
    double stundenErfasst() const { return double(erfasst) / 3600.0; }
};

Bereichssumme Bereich_summe(const QVector<Tageswerte>& tage);

// The difference of `jetzt` against `vorher` in percent, rounded to a whole
// number; false when `vorher` is 0 (no percent to give).
bool Vergleich_prozent(double jetzt, double vorher, int& prozent);

// "Brenner 412 h gegenüber 466 h, −12 %": a figure of the range shown
// against that of the range compared, with `einheit` ("h", "Starts").
QString Vergleich_text(const QString& name, double jetzt, double vorher, const QString& einheit,
                       const QLocale& locale = QLocale());

// The totals as lines of text for the panel beside the range chart
// ("Brenner: 412 h, 1.203 Starts", "erfasst: 29 von 31 Tagen, 2 teilweise",
// "Aussen: −8,2 / 3,1 / 14,0 °C"); `tageImBereich` counts the days of the
// range with or without a file.
QStringList Bereich_summenText(const Bereichssumme& s, int tageImBereich, const QLocale& locale = QLocale());

// The comparison of two ranges' totals as lines of text.
QStringList Bereich_vergleichText(const Bereichssumme& jetzt, const Bereichssumme& vorher,
                                  const QLocale& locale = QLocale());
