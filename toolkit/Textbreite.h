// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Controls laid out in twips are as wide and as high as the layout says,
// unless the window's font needs more for a text: then they grow, so that
// no text is cut at its frame. Call once the control has its font,
// geometry and text.

#include <QString>

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;

// Widens the label to the right until `text` (by default its own) fits.
void breitFuer(QLabel* label, const QString& text = QString());
// Widens the group box until its title fits: to the right, and to the left
// where the parent ends.
void breitFuerTitel(QGroupBox* box);
// Widens the combo box to the right until its widest entry fits.
void breitFuer(QComboBox* combo);
// Makes the label as high as its lines need in its font, keeping its
// middle where it was (but not above its parent's top).
void hochFuer(QLabel* label);
// The same for a check box or button and its caption.
void hochFuer(QAbstractButton* knopf);
