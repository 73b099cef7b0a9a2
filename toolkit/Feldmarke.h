// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mark of an edit field whose text failed its check: blue background
// with white text, readable, and a tooltip that says what the field
// expects. Unmarked, the field is white with the palette's own text colour
// and has no tooltip.

#include <QColor>
#include <QString>
#include <functional>

class QWidget;

namespace Feldmarke {
inline QColor blau() { return QColor(0, 0, 255); }
inline QColor weiss() { return QColor(255, 255, 255); }

// Marks the field (a line edit, or a combo box with its line edit) as
// invalid with the tooltip `erwartet`, or clears the mark.
void setzen(QWidget* feld, bool ungueltig, const QString& erwartet);
bool gesetzt(const QWidget* feld);
// From now on the mark goes as soon as the field's text passes `gueltig`,
// however the text got there (typed, pasted, or set by a button).
void loesenWennGueltig(QWidget* feld, std::function<bool(const QString&)> gueltig);

// What the fields of a time, a date and a weekday expect.
QString uhrzeitErwartet();   // "hh:mm:ss, 00:00:00–23:59:59"
QString datumErwartet();     // "tt.mm.jj oder tt.mm.jjjj"
} // namespace Feldmarke
