// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names on hover in the plant drawing: the tooltips of the burner, pump and
// fan symbols (name and the state they show), of the temperature labels
// (channel and the time of the value) and of the drawn parts (buffer tank,
// boiler, collector, radiators, floor heating).

#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QString>

class Shape;

namespace Anlagenhinweise {
// "Brenner: ein", "Brenner: aus", "Brenner: Störung" as the symbol is drawn
// (red fill: fault, any other fill: on, no fill: off), with a line
// "gelesen hh:mm:ss" as for a channel; before the first answer (`gelesen` invalid)
// "Brenner: noch nicht gelesen".
QString symbol(const QString& name, const Shape& s, const QDateTime& gelesen,
               const QDate& heute = QDate::currentDate());
// "Außentemperatur (Kanal 0)" and "gelesen hh:mm:ss" (with the date when it
// is not `heute`), or "noch nicht gelesen".
QString kanal(int kanal, const QDateTime& gelesen, const QDate& heute = QDate::currentDate());
// The name of the channel's sensor, channel 0 to 6.
QString kanalName(int kanal);
// The drawn part at a point of the drawing (device-independent pixels), or
// an empty text.
QString teilBei(const QPoint& p);
} // namespace Anlagenhinweise
