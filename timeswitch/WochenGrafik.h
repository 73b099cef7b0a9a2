// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The week chart of a track: from the twelve entries as the window shows
// them, the periods in which the track is switched on, for each weekday, and
// their drawing (one row a day, Sunday at the top, a 24-hour scale, a green
// bar for every on-period).
//
// The computation is a pure function of the entries; the drawing paints the
// result with any QPainter (the window keeps it in an image).

#include "timeswitch/ZeitSpur.h"

#include <QColor>

#include <array>
#include <optional>

class QPainter;

// End of the day, 23.999 as a single-precision number: on until midnight.
constexpr float TagesEnde = 23.999f;

struct EinPhase {
    float Beginn = 0.0f;  // hour of the day
    float Ende = 0.0f;
};

// The on-periods of one weekday.
// At most seven periods a day: one carried over midnight and six of its own.
constexpr int MaxPhasen = 7;

struct TagesPhasen {
    int Anzahl = 0;  // n(d), 0 – 7
    // Periods 1 … Anzahl. Slot 0 is never written, so its end reads as 0.
    // A day with seven full periods gets the closing end mark in slot 8,
    // which is neither counted nor drawn.
    std::array<EinPhase, MaxPhasen + 2> Phase{};

    const EinPhase& letzte() const { return Phase[static_cast<size_t>(Anzahl)]; }
};

// Index d = weekday 1 (Sunday) … 7 (Saturday); index 0 is unused.
using EinPhasen = std::array<TagesPhasen, 8>;

// Weekday d (1 So … 7 Sa) of an entry's boxes (index 0 So … 6 Sa).
constexpr int TagIndex(int d) { return d - 1; }

// Collects the on- and off-times per weekday, sorts them and pairs them into
// on-periods. No result when any of the twelve time texts fails IstUhrzeit.
std::optional<EinPhasen> Ein_AusZeitenBerechnen(const ZeitEintraege& eintraege);

// Chart geometry in twips, relative to the window's client area.
namespace WochenGrafik {
constexpr int StundenBreite = 450;
constexpr int ZeilenHoehe = 240;
constexpr int Links = 500;
constexpr int Oben = 6100;
constexpr int Hoehe = 8 * ZeilenHoehe;  // 1920
constexpr int MarkenLaenge = 100;       // hour marks above the top edge
constexpr int BalkenBreitePx = 4;
inline const QColor Gruen{0, 255, 0};

// x of an hour and y of a weekday's row, in twips.
constexpr double xTwips(double stunde) { return Links + StundenBreite * stunde; }
constexpr double yTwips(int d) { return Oben + ZeilenHoehe * d; }
} // namespace WochenGrafik

// Draws the chart with coordinates in device-independent pixels (15 twips to
// one): each day's row is first erased in the background colour, then its
// bars drawn; then the frame and the hour marks 0 … 24. Nothing else is
// cleared, so what lies around the chart stays.
void WochenGrafikZeichnen(QPainter& painter, const EinPhasen& phasen, const QColor& hintergrund);
