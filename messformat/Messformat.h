// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The daily measurement files' format: what the writer puts and what every
// reader takes, in one place.
//
// One file a calendar day, named by the date "yyyy_mm_d.txt" (four-digit
// year, two-digit month, the day without a leading zero): 5 January 2004 is
// 2004_01_5.txt. One line a save, ended by CR LF, no header:
//
//   hh:mm:ss;T0;T1;T2;T3;T4;T5;T6;T7;bbbbbbbbbbbbbbbb
//
// the time of day, the temperatures of channels 0 to 7 as the windows show
// them ("#,##0.0" with the writing PC's separators, so "21,5" or "21.5"; no
// unit) and 16 characters "0"/"1": the high byte of DB 10 DW 23 from bit 7 to
// bit 0, then its low byte from bit 7 to bit 0 (the last character is bit 0,
// burner on). −200.0 and 200.0 stand for a sensor below or above the table.
//
// The reader is tolerant, because the files are kept for years, copied
// between machines and opened in editors: blanks around a field, a CR at the
// end, either decimal separator, group separators and the Unicode minus are
// accepted; anything else that is not ten fields of that shape is not a line.
// It works on raw bytes, without a QString per line.

#include "convert/Anlagenadressen.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <array>

namespace Messformat {

constexpr int Kanaele = 8;     // temperature fields 2 to 9
constexpr int Felder = 10;     // time, eight temperatures, bits
constexpr int BitZeichen = 16; // characters of the bit field
constexpr char Trenner = ';';
inline const QByteArray Zeilenende = QByteArrayLiteral("\r\n");

// A line's values.
struct Zeile {
    qint32 sekunde = 0;                      // time of day, 0 … 86399
    std::array<float, Kanaele> temperatur{}; // °C, channels 0 … 7
    quint16 bits = 0;                        // bit 15 = the field's first character, bit 0 = its last

    bool bit(int n) const { return (bits >> n) & 1u; }
};

// ---- the day file ----------------------------------------------------------------

// "yyyy_mm_d.txt": 2004_01_5.txt, 2004_12_25.txt.
QString tagesdatei(const QDate& tag);
// The day a file name names; an invalid QDate for any other name (the
// extension may be written in capitals, as copies from other systems have it).
QDate tagAusDatei(const QString& dateiName);
// True only for the name the writer gives a day: the name of tagAusDatei's
// day, letter for letter.
bool istTagesdatei(const QString& dateiName);

// ---- the fields ------------------------------------------------------------------

// A temperature field: "#,##0.0" with the system's separators (TemperaturText).
QString temperaturText(float celsius);
// The bit field of DW 23's two bytes.
QString bitText(quint8 hiByte, quint8 loByte);
QString bitText(quint16 bits);
// DW 23's two bytes as the bit field's number.
constexpr quint16 bitsAus(quint8 hiByte, quint8 loByte) { return quint16((hiByte << 8) | loByte); }
// The value a temperature field stands for: tenths, halves away from zero.
double gerundet(float celsius);
// A temperature that stands for a real reading: a field of −200.0 or 200.0
// (the sensor table's edges, a value that rounds to them included) means a
// sensor below or above the table, open or shorted: a gap. NaN is none.
inline bool istMesswert(float celsius)
{
    return celsius > Anlagenadressen::UnterTabelle + 0.05f && celsius < Anlagenadressen::UeberTabelle - 0.05f;
}

// ---- writing ---------------------------------------------------------------------

// One line without its line end: the time of day (hh:mm:ss, 24-hour clock),
// the eight temperature fields, the bit field.
QString zeile(const QTime& zeit, const std::array<float, Kanaele>& temperatur, quint16 bits);
// The same as the file holds it: UTF-8 with CR LF.
QByteArray zeileMitEnde(const QTime& zeit, const std::array<float, Kanaele>& temperatur, quint16 bits);

// ---- reading ---------------------------------------------------------------------

// Reads one line without its line end (a CR left at its end is allowed).
// False, with `aus` undefined, for anything that is not a line.
bool lesen(const char* anfang, const char* ende, Zeile& aus);
bool lesen(const QByteArray& zeile, Zeile& aus);

// "hh:mm:ss" as seconds since midnight, −1 when it is no time of day.
int sekundeAusUhrzeit(const char* anfang, const char* ende);
// A temperature field: optional sign ("-", "+", "−"), digits, at most one
// decimal separator ("," or "."), group separators between digits before it
// ("1.234,5", "1,234.5", "1'234.5"). False when malformed.
bool temperaturLesen(const char* anfang, const char* ende, float& aus);

} // namespace Messformat
