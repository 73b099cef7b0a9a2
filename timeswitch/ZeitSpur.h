// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One track of the PLC's weekly time switch: data words DW0 – DW51 of the
// track's data block (Anlagenadressen::SchaltuhrDB of its list position),
// 104 bytes, each word high byte (DL) first.
//
//   DW0 – DW2       not interpreted, never written
//   DW3             DL not interpreted; DR = SchaltZustand (0 off, else on)
//   DW 4+4k         DL hour, DR minute of entry k      k = 0 .. 11
//   DW 5+4k         DL 0,    DR second
//   DW 6+4k         DL 0,    DR weekday byte (bit 0 Sunday … bit 6 Saturday)
//   DW 7+4k         0, 0
//
// Entries 0 – 5 are the on-times 1 – 6, entries 6 – 11 the off-times 1 – 6.
// Times are plain binary bytes, not BCD. The filler bytes are written as 0
// and ignored when read; bit 7 of a weekday byte likewise.

#include "convert/Anlagenadressen.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>

// One switching time, SchaltZeit: the eight bytes of DW 4+4k … DW 7+4k.
struct SchaltZeit {
    quint8 Stunde = 0;      // DL 4+4k
    quint8 Minute = 0;      // DR 4+4k
    quint8 Fuell1 = 0;      // DL 5+4k, written 0
    quint8 Sekunde = 0;     // DR 5+4k
    quint8 Fuell2 = 0;      // DL 6+4k, written 0
    quint8 Wochentage = 0;  // DR 6+4k
    quint8 Fuell3 = 0;      // DL 7+4k, written 0
    quint8 Fuell4 = 0;      // DR 7+4k, written 0
};
static_assert(sizeof(SchaltZeit) == 8, "a switching time is four data words");

struct ZeitSpur {
    static constexpr int Eintraege = 12;
    static constexpr int Worte = Anlagenadressen::Spur.worte(); // DW0 – DW51
    static constexpr int Bytes = 2 * Worte;     // 104
    static constexpr int ErstesZeitWort = Anlagenadressen::SpurZeitenDW; // the times start at DW4
    static constexpr int ZeitBytes = 8 * Eintraege; // 96 bytes, DW4 – DW51

    quint8 Kopf[6] = {};        // DW0 – DW2
    quint8 ZustandDL = 0;       // DL3
    quint8 SchaltZustand = 0;   // DR3
    SchaltZeit Zeit[Eintraege];

    // The record from the 104 bytes of DW0 – DW51 (missing bytes read as 0).
    static ZeitSpur ausBytes(const QByteArray& bytes);
};
static_assert(sizeof(ZeitSpur) == ZeitSpur::Bytes, "the record is DW0 – DW51");

// Weekday boxes of one entry in the order So, Mo, Di, Mi, Do, Fr, Sa
// (bits 0 – 6 of the weekday byte).
using Wochentage = std::array<bool, 7>;

// What the window shows of one entry: its time text and its weekday boxes.
struct ZeitEintrag {
    QString Text = QStringLiteral("00:00:00");
    Wochentage Tage{};
};
using ZeitEintraege = std::array<ZeitEintrag, ZeitSpur::Eintraege>;

// hh:mm:ss of an entry, each byte as decimal with at least two digits
// (7 → "07", 255 → "255").
QString ZeitText(const SchaltZeit& zeit);

// The boxes from a weekday byte; bit 7 is not used.
Wochentage TageAusByte(quint8 wochentage);
// The weekday byte from the boxes; bit 7 is always 0.
quint8 ByteAusTagen(const Wochentage& tage);

// The entry as the window shows it after reading the track.
ZeitEintrag EintragAusZeit(const SchaltZeit& zeit);

// Indices (0 – 11) of the entries whose time text fails IstUhrzeit.
QList<int> UngueltigeZeiten(const ZeitEintraege& eintraege);

// The 96 bytes of DW4 – DW51 to write: per entry hour, minute, 0, second,
// 0, weekday byte, 0, 0. Every time text must pass IstUhrzeit (check with
// UngueltigeZeiten first); the hour is read from characters 1 – 2, the minute
// from 4 – 5 and the second from 7 – 8.
QByteArray ZeitenBlock(const ZeitEintraege& eintraege);

// SchaltZustand (DR3) from the two bytes of DW3 read alone; 0 when they
// are missing.
quint8 SchaltZustandAusWort(const QByteArray& dw3);
