#pragma once
// Where the plant keeps what several parts read: the time-switch tracks'
// data blocks and the edges of the sensor table. The time-switch window,
// MQTT and the recorder take them from here, so they cannot differ. No Qt
// module beyond Core.

#include <QtGlobal>

namespace Anlagenadressen {

// The weekly time switch: track p (the window's list position 0 – 10) lives
// in DB (31 + p); "0: Reserve" is DB 31, "10:" DB 41.
constexpr int SchaltuhrSpuren = 11;
constexpr qint16 SchaltuhrErsterDB = 31;
constexpr bool istSchaltuhrSpur(int p) { return p >= 0 && p < SchaltuhrSpuren; }
constexpr qint16 SchaltuhrDB(int p) { return static_cast<qint16>(SchaltuhrErsterDB + p); }
// The window's list entries, position p first, then the track's caption
// (trailing blanks are part of some entries).
constexpr const char* SchaltuhrListe[SchaltuhrSpuren] = {
    "0: Reserve",       "1: Fußboden", "2: Heizkörper",       "3: Warmwasserbereitung",
    "4: Kellerlüftung", "5: Teich-Pumpe",      "6: Teich-Sprudler ", "7: Treppenhaus ",
    "8:   ",            "9:   ",               "10:  ",
};

// The eight analogue channels by what they measure, channel 0 first, as
// the windows name them; channel 7 is wired to nothing of the plant.
constexpr const char* KanalNamen[8] = {
    "Außentemperatur", "Keller", "Pufferspeicher oben", "Pufferspeicher unten",
    "Kollektor",       "Boiler", "Fußbodenheizung",     "Kanal 7",
};

// What the KTY10 conversion gives below and above its table: no
// temperature, only "out of range".
constexpr float UnterTabelle = -200.0f;
constexpr float UeberTabelle = 200.0f;

static_assert(SchaltuhrDB(0) == 31 && SchaltuhrDB(SchaltuhrSpuren - 1) == 41, "DB 31 – 41");

} // namespace Anlagenadressen
