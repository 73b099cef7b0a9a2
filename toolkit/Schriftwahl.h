// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows are laid out in twips for a small sans serif whose lines are
// at most 13 pixels high at 11 pixels (the height of the smallest rows).
// Fonts of the same name differ from machine to machine, and fonts of
// another name stand in for missing ones, so the font is chosen by what it
// measures: of the usual families installed, the first whose line fits
// that height. Where none does, the first installed is taken and the
// controls grow to its height (Textbreite).

#include <QFont>
#include <QStringList>

namespace Schriftwahl {
// The pixel size of the windows' font.
constexpr int Pixel = 11;
// The line height the layout allows, in pixels.
constexpr qreal HoechsteZeile = 13.0;

// The usual families, in the order they are preferred.
QStringList familien();
// The first of `kandidaten` that is installed and fits; the first
// installed when none fits; the system's sans serif when none is
// installed. Needs a QGuiApplication.
QFont waehle(const QStringList& kandidaten = familien());
} // namespace Schriftwahl
