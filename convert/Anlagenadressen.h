// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The map of the heating plant's PLC program: which data blocks hold what,
// from which data word to which, which ranges the program writes, and the
// names of the eight analogue channels and the seven status bits. Every
// part that reads or writes the plant (the windows, the measurement core,
// MQTT, the remote link's allow-list, the simulated PLC) takes its numbers
// from here, so that a block is defined once. No Qt module beyond Core.

#include <QtGlobal>
#include <cstddef>

namespace Anlagenadressen {

// A range of data words DW dwVon … DW dwBis (both included) in each of the
// data blocks dbVon … dbBis.
struct Bereich {
    qint16 dbVon, dbBis;
    qint16 dwVon, dwBis;
    constexpr qint16 worte() const { return static_cast<qint16>(dwBis - dwVon + 1); }
    constexpr bool enthaelt(int db, int von, int bis) const
    {
        return db >= dbVon && db <= dbBis && von >= dwVon && bis <= dwBis && von <= bis;
    }
};

// ---- DB 5: the debug window's test block ------------------------------------
constexpr qint16 TestDB = 5;
constexpr Bereich TestLesen{TestDB, TestDB, 0, 89};      // "Holen": DW 0–89
constexpr Bereich TestSchreiben{TestDB, TestDB, 10, 29}; // "Schreiben": 39 blanks from DW 10

// ---- DB 9: the PLC's clock ----------------------------------------------------
constexpr qint16 UhrDB = 9;
// The setting record StellZeit: "EE", 02, weekday, date and time in BCD.
constexpr Bereich UhrStellen{UhrDB, UhrDB, 33, 37};
// The clock image: weekday, date and time in BCD, the cycle time in 10 ms.
constexpr Bereich UhrBild{UhrDB, UhrDB, 39, 44};

// ---- DB 10: analogue values and status bits -----------------------------------
constexpr qint16 WerteDB = 10;
// DW 9 high byte: the channel read last (1–8); DW 11–18: the eight raw
// analogue words, 0–65535; DW 23: the status bits (low byte, see Bit).
constexpr qint16 KanalDW = 9;
constexpr qint16 ErsterAnalogDW = 11;
constexpr qint16 ZustandsbitsDW = 23;
constexpr Bereich Hauptabfrage{WerteDB, WerteDB, KanalDW, ZustandsbitsDW}; // the plant's poll
constexpr Bereich Analogwerte{WerteDB, WerteDB, KanalDW, 18};              // the temperatures window

// ---- DB 20–26: run-time counters, a day a block, today in DB 20 --------------
constexpr qint16 LaufzeitErsterDB = 20;
constexpr int LaufzeitTage = 7;
constexpr qint16 LaufzeitDB(int tag) { return static_cast<qint16>(LaufzeitErsterDB + tag); }
// DW 0–1 the day's date in BCD, then eight counters of two words each.
constexpr Bereich Laufzeiten{LaufzeitErsterDB, LaufzeitDB(LaufzeitTage - 1), 0, 33};

// ---- DB 31–41: the weekly time switch -------------------------------------------
// Track p (the window's list position 0 – 10) lives in DB (31 + p); "0:
// Reserve" is DB 31, "10:" DB 41.
constexpr int SchaltuhrSpuren = 11;
constexpr qint16 SchaltuhrErsterDB = 31;
constexpr bool istSchaltuhrSpur(int p) { return p >= 0 && p < SchaltuhrSpuren; }
constexpr qint16 SchaltuhrDB(int p) { return static_cast<qint16>(SchaltuhrErsterDB + p); }
// DW 0–51 the track record; DR 3 its switching state; DW 4–51 the twelve
// switching times.
constexpr qint16 SpurZustandDW = 3;
constexpr qint16 SpurZeitenDW = 4;
constexpr Bereich Spur{SchaltuhrErsterDB, SchaltuhrDB(SchaltuhrSpuren - 1), 0, 51};
constexpr Bereich SpurSchreiben{SchaltuhrErsterDB, SchaltuhrDB(SchaltuhrSpuren - 1), SpurZustandDW, 51};
// The window's list entries, position p first, then the track's caption
// (trailing blanks are part of some entries).
constexpr const char* SchaltuhrListe[SchaltuhrSpuren] = {
    "0: Reserve",       "1: Fußboden",    "2: Heizkörper",       "3: Warmwasserbereitung",
    "4: Kellerlüftung", "5: Teich-Pumpe", "6: Teich-Sprudler ", "7: Treppenhaus ",
    "8:   ",            "9:   ",               "10:  ",
};

// ---- what a remote program may ask of the plant -------------------------------
// Exactly what the windows read and write, block by block.
constexpr Bereich Lesbar[] = {
    TestLesen,
    {UhrDB, UhrDB, UhrStellen.dwVon, UhrBild.dwBis},
    Hauptabfrage,
    Laufzeiten,
    Spur,
};
constexpr Bereich Schreibbar[] = {TestSchreiben, UhrStellen, SpurSchreiben};

template <std::size_t N>
constexpr bool erlaubt(const Bereich (&liste)[N], int db, int von, int bis)
{
    for (const Bereich& b : liste)
        if (b.enthaelt(db, von, bis))
            return true;
    return false;
}

// ---- the blocks as the PLC program has them --------------------------------------
// Each as long as the program's windows use it (data words).
struct Block {
    qint16 db;
    int worte;
};
constexpr Block Bloecke[] = {
    {TestDB, TestLesen.dwBis + 1},
    {UhrDB, UhrBild.dwBis + 1},
    {WerteDB, ZustandsbitsDW + 1},
    {LaufzeitDB(0), Laufzeiten.dwBis + 1}, {LaufzeitDB(1), Laufzeiten.dwBis + 1},
    {LaufzeitDB(2), Laufzeiten.dwBis + 1}, {LaufzeitDB(3), Laufzeiten.dwBis + 1},
    {LaufzeitDB(4), Laufzeiten.dwBis + 1}, {LaufzeitDB(5), Laufzeiten.dwBis + 1},
    {LaufzeitDB(6), Laufzeiten.dwBis + 1},
    {SchaltuhrDB(0), Spur.dwBis + 1}, {SchaltuhrDB(1), Spur.dwBis + 1}, {SchaltuhrDB(2), Spur.dwBis + 1},
    {SchaltuhrDB(3), Spur.dwBis + 1}, {SchaltuhrDB(4), Spur.dwBis + 1}, {SchaltuhrDB(5), Spur.dwBis + 1},
    {SchaltuhrDB(6), Spur.dwBis + 1}, {SchaltuhrDB(7), Spur.dwBis + 1}, {SchaltuhrDB(8), Spur.dwBis + 1},
    {SchaltuhrDB(9), Spur.dwBis + 1}, {SchaltuhrDB(10), Spur.dwBis + 1},
};

// ---- names ------------------------------------------------------------------------
// The eight analogue channels (DW 11 + k): the key MQTT and the state
// messages use, and the plant's word for it.
struct Kanal {
    const char* schluessel;
    const char* name;
};
constexpr int Kanaele = 8;
constexpr Kanal Kanalnamen[Kanaele] = {
    {"aussen", "Aussen"},       {"keller", "Keller"},       {"puffer_oben", "Puffer oben"},
    {"puffer_unten", "Puffer unten"}, {"kollektor", "Kollektor"}, {"kessel", "Kessel"},
    {"fussboden", "Fußboden"},  {"kanal7", "Kanal 7"},
};
// The status bits of DW 23's low byte, bit 0 first (bit 0 is the last
// character of a measurement line's bit text).
constexpr int Zustandsbits = 7;
constexpr Kanal Bitnamen[Zustandsbits] = {
    {"brenner", "Brenner ein"},           {"brennerstoerung", "Brennerstörung"},
    {"boilerladepumpe", "Boilerladepumpe"}, {"fussbodenpumpe", "Fußbodenpumpe"},
    {"heizkoerperpumpe", "Heizkörperpumpe"}, {"solarpumpe", "Solarpumpe"},
    {"kellerlueftung", "Kellerlüftung"},
};

// What the KTY10 conversion gives below and above its table: no
// temperature, only "out of range".
constexpr float UnterTabelle = -200.0f;
constexpr float UeberTabelle = 200.0f;

static_assert(SchaltuhrDB(0) == 31 && SchaltuhrDB(SchaltuhrSpuren - 1) == 41, "DB 31 – 41");
static_assert(LaufzeitDB(LaufzeitTage - 1) == 26, "DB 20 – 26");
static_assert(Hauptabfrage.worte() == 15 && Analogwerte.worte() == 10 && UhrBild.worte() == 6
                  && UhrStellen.worte() == 5 && Laufzeiten.worte() == 34 && Spur.worte() == 52,
              "the requests' lengths");

} // namespace Anlagenadressen
