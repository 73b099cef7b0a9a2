// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The figures of one day's measurement file, for the week, month and year
// views of "Verlauf", their export and the cache:
//  - per channel the lowest, mean and highest temperature of the day (and of
//    each hour, for the week view), from the readings that are real
//    temperatures (−200.0 and 200.0 are not);
//  - per status bit the time it was on, and the burner's starts.
//
// Time is counted as the day really had it. A line's state holds up to the
// next line when that comes within the gap limit, max(600 s, 3 × the usual
// interval), the usual interval being the median distance of the day's
// lines; so a day whose interval changes (10 s in the morning, 60 s after)
// counts every span in full. A longer span is a gap in the file (program
// not running, PLC not answering): it counts one usual interval and the
// rest is not covered. The last line of the day counts one usual interval,
// up to midnight at most. On the day the clocks change the day has 23 or
// 25 hours: in spring the clock jumps an hour ahead, in autumn the hour
// before the change is written twice, and the lines are told apart by their
// order in the file (the clock going back within that hour is the change),
// so every line has its real time since midnight.
//
// A burner start is a line with the burner on after a line with it off; a
// burner on at both ends of a gap is not a new start, nor is the first line
// of the day (the start then lies in the day before or is not known).
//
// Nothing here keeps the lines: they are read in pieces and go into running
// sums, so ten years of files are read with flat memory.

#include "history/Messdatei.h"
#include "history/Tagesuhr.h"

#include <QDate>
#include <QTimeZone>
#include <QVector>

#include <array>
#include <cmath>
#include <limits>

// A day covered less than this share of its length is a partial day.
constexpr double kTeilTagAnteil = 0.9;
// The shortest distance of two lines that is always counted in full, and
// how many usual intervals a span may last before it is a gap.
constexpr qint32 kLueckeMindestens = 600;
constexpr qint32 kLueckeIntervalle = 3;

// The gap limit of a day with this usual interval (seconds).
constexpr qint32 Luecke_grenze(qint32 intervall)
{
    return intervall * kLueckeIntervalle > kLueckeMindestens ? intervall * kLueckeIntervalle : kLueckeMindestens;
}

// The seconds a span between two lines counts: in full up to the gap limit,
// one usual interval beyond it.
constexpr qint32 Spanne_zaehlt(qint32 spanne, qint32 intervall)
{
    return spanne <= 0 ? 0 : spanne <= Luecke_grenze(intervall) ? spanne : intervall;
}

struct Kanalwerte {
    float min = std::numeric_limits<float>::quiet_NaN();
    float max = std::numeric_limits<float>::quiet_NaN();
    double summe = 0.0;   // each reading × the seconds its line covers
    qint64 gewicht = 0;   // seconds covered by lines with a reading
    qint32 anzahl = 0;    // readings that were real temperatures
    qint32 ueber = 0;     // lines above the sensor table (200.0)
    qint32 unter = 0;     // lines below it (−200.0)

    bool leer() const { return anzahl == 0; }
    // The mean over time: each reading weighs the time its line covers.
    // NaN when the readings cover no time.
    double mittel() const { return gewicht > 0 ? summe / double(gewicht) : std::numeric_limits<double>::quiet_NaN(); }
    void nehmen(float t, qint32 sekunden)
    {
        if (anzahl == 0 || t < min)
            min = t;
        if (anzahl == 0 || t > max)
            max = t;
        summe += double(t) * sekunden;
        gewicht += sekunden;
        ++anzahl;
    }
};

// Heating degree days G20/15 (VDI 4710, VDI 3807): a day whose mean outside
// temperature is below the heating limit of 15 °C counts 20 °C less that
// mean, any other day 0. The mean is taken as shown, to 0.1 °C.
constexpr double kRaumtemperatur = 20.0;
constexpr double kHeizgrenze = 15.0;
// The degree days of a day with this mean outside temperature.
double Gradtage_aus(double aussenMittel);

// One hour of the day: per channel lowest, mean and highest (NaN: no reading).
struct Stundenwerte {
    float min[8];
    float mittel[8];
    float max[8];
};

struct Tageswerte {
    static constexpr int kKanaele = 8;
    static constexpr int kBits = 7;  // bit 0 burner on … bit 6 cellar ventilation

    QDate tag;
    qint32 laenge = 86400;    // seconds the day had: 82,800, 86,400 or 90,000
    qint32 zeilen = 0;        // valid lines
    qint32 fehlerhaft = 0;    // malformed lines skipped
    qint32 intervall = 0;     // usual distance of two lines in seconds; 0 without lines
    qint32 erfasst = 0;       // seconds covered by lines
    bool abgeschnitten = false;  // the file was longer than kMessdateiGrenze
    Kanalwerte kanal[kKanaele];
    qint32 ein[kBits] = {};   // seconds each status bit was on
    qint32 starts = 0;        // burner starts
    // Read while it was today: the unfinished last line was left out, and
    // the day is read again once it is past.
    bool heute = false;
    // Per hour of the real day (23 to 25 of them); empty unless asked for.
    QVector<Stundenwerte> stunden;

    double stundenEin(int bit) const { return ein[bit] / 3600.0; }
    double stundenErfasst() const { return erfasst / 3600.0; }
    // Covered less than kTeilTagAnteil of the day (a day without a file is
    // not a partial day but a missing one).
    bool teilweise() const { return erfasst < kTeilTagAnteil * laenge; }
    // A day without a usable line (no file, an empty one, only malformed
    // lines) has no figures at all.
    bool hatDaten() const { return zeilen > 0; }
    // The outside channel (0) covers at least kTeilTagAnteil of the day:
    // enough for degree days.
    bool aussenGenug() const { return double(kanal[0].gewicht) >= kTeilTagAnteil * laenge; }
    // The day's degree days G20/15; NaN without enough outside readings.
    double gradtage() const
    {
        return hatDaten() && aussenGenug() ? Gradtage_aus(kanal[0].mittel()) : std::numeric_limits<double>::quiet_NaN();
    }
};


// Gathers a day's figures from its lines, given in the order of the file.
class Tagesrechner {
public:
    explicit Tagesrechner(const QDate& tag, const QTimeZone& zone = QTimeZone::systemTimeZone());

    void zeile(const Messzeile& z);
    void fehler() { ++m_fehlerhaft; }
    void setAbgeschnitten() { m_abgeschnitten = true; }

    Tageswerte ergebnis(bool mitStunden) const;

    // Real seconds since the start of the day of a clock time (seconds since
    // midnight as written), given the lines before it. Exposed for tests.
    qint32 laufzeit(qint32 uhr) { return m_uhr.laufzeit(uhr); }
    qint32 laenge() const { return m_uhr.laenge(); }

    // Per hour and channel, the readings weighed by the time their line
    // covers; the day's figures are gathered from the hours.
    struct Fach {
        float min = std::numeric_limits<float>::infinity();
        float max = -std::numeric_limits<float>::infinity();
        double summe = 0.0;
        qint64 gewicht = 0;
        qint32 anzahl = 0;
    };
    using Temperaturen = std::array<float, Tageswerte::kKanaele>;

private:
    // A line's readings into its hour, weighing `sekunden`.
    static void einordnen(QVector<Fach>& stunde, int stunden, qint32 zeit, const Temperaturen& t, qint32 sekunden);

    QDate m_tag;
    Tagesuhr m_uhr;

    QVector<qint32> m_zeit;   // real second of each valid line
    QVector<quint16> m_bits;  // its status bits
    int m_stunden = 24;       // hours of the real day
    QVector<Fach> m_stunde;   // hour × channel, the lines whose time is known
    // A span up to kLueckeMindestens counts in full whatever the interval, so
    // a line is weighed as soon as the next comes. Lines before a longer span
    // (a gap, or not: that waits for the interval) and the last line wait.
    struct Wartend {
        qint32 zeit;
        qint32 spanne;  // to the next line; −1 for the last line
        Temperaturen temp;
    };
    QVector<Wartend> m_wartend;
    Temperaturen m_letzte{};
    qint32 m_ueber[Tageswerte::kKanaele] = {};
    qint32 m_unter[Tageswerte::kKanaele] = {};
    int m_fehlerhaft = 0;
    bool m_abgeschnitten = false;
};

// Reads a day's file in pieces and gives its figures (false, with `out`
// holding an empty day, when it cannot be opened). `abbrechen`, when given,
// is asked between pieces and stops the reading (then also false). A last
// line without its line end is the line being written in today's file (and
// a later day's) and is left out; in a past day's file it is malformed,
// whatever it holds.
bool Tageswerte_lesen(const QString& pfad, const QDate& tag, const QTimeZone& zone, bool mitStunden,
                      Tageswerte& out, const std::function<bool()>& abbrechen = {});
