#pragma once
// Controls laid out in twips are as wide as the layout says, unless the
// window's font needs more for a text: then they grow, so that no text is
// cut at its frame. Call once the control has its font and geometry.

#include <QString>

class QGroupBox;
class QLabel;

// Widens the label to the right until `text` (by default its own) fits.
void breitFuer(QLabel* label, const QString& text = QString());
// Widens the group box until its title fits: to the right, and to the left
// where the parent ends.
void breitFuerTitel(QGroupBox* box);
