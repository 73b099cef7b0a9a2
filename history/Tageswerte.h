#pragma once
// The figures of one day's measurement file, for the week, month and year
// views of "Verlauf", their export and the cache:
//  - per channel the lowest, mean and highest temperature of the day (and of
//    each hour, for the week view), from the readings that are real
//    temperatures (−200.0 and 200.0 are not);
//  - per status bit the time it was on, and the burner's starts.
//
// Time is counted as the day really had it. A line's state holds up to the
// next line, at most one usual interval (the median distance of the day's
// lines): a gap in the file (program not running, PLC not answering) counts
// as one interval, not as its length, and the last line of the day counts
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

#include <QDate>
#include <QTimeZone>
#include <QVector>

#include <cmath>
#include <limits>

struct Kanalwerte {
    float min = std::numeric_limits<float>::quiet_NaN();
    float max = std::numeric_limits<float>::quiet_NaN();
    double summe = 0.0;
    qint32 anzahl = 0;  // readings that were real temperatures

    bool leer() const { return anzahl == 0; }
    double mittel() const { return anzahl ? summe / anzahl : std::numeric_limits<double>::quiet_NaN(); }
    void nehmen(float t)
    {
        if (anzahl == 0 || t < min)
            min = t;
        if (anzahl == 0 || t > max)
            max = t;
        summe += t;
        ++anzahl;
    }
};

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
    // Per hour of the real day (23 to 25 of them); empty unless asked for.
    QVector<Stundenwerte> stunden;

    double stundenEin(int bit) const { return ein[bit] / 3600.0; }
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
    qint32 laufzeit(qint32 uhr);
    qint32 laenge() const { return m_laenge; }

private:
    QDate m_tag;
    qint32 m_laenge = 86400;
    // A change of the clock within the day: at real second m_wechsel the
    // clock shows m_wechsel + m_sprung (m_sprung −3600 in autumn, +3600 in
    // spring); 0 when the day has none.
    qint32 m_wechsel = 0;
    qint32 m_sprung = 0;
    bool m_nachWechsel = false;
    qint32 m_letzteUhr = -1;

    QVector<qint32> m_zeit;   // real second of each valid line
    QVector<quint16> m_bits;  // its status bits
    Kanalwerte m_kanal[Tageswerte::kKanaele];
    QVector<Kanalwerte> m_stunde;  // hour × channel
    int m_fehlerhaft = 0;
    bool m_abgeschnitten = false;
};

// Reads a day's file in pieces and gives its figures (false, with `out`
// holding an empty day, when it cannot be opened). `abbrechen`, when given,
// is asked between pieces and stops the reading (then also false).
bool Tageswerte_lesen(const QString& pfad, const QDate& tag, const QTimeZone& zone, bool mitStunden,
                      Tageswerte& out, const std::function<bool()>& abbrechen = {});
