// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names "Verlauf" gives the eight channels and the seven status bits,
// in the chart, its tooltips, the totals and the CSV columns alike.

#include <QChar>
#include <QLocale>
#include <QString>

// Channel names as the main window's drawing calls them; channel 7 has no
// label there and is "Kanal 7".
QString Verlauf_kanalName(int kanal);
// Status bits, bit 0 (burner on) to bit 6 (cellar ventilation).
QString Verlauf_bandName(int bit);

// The edges of the sensor table as texts: a reading of 200.0 stands for
// "above 125 °C", one of −200.0 for "below −50 °C".
QString Verlauf_ueberText();
QString Verlauf_unterText();

// Numbers as the window shows them: German (decimal comma, no thousands
// separator), "−" (U+2212) as the minus sign, and never a "−0,0": a value
// that rounds to zero shows as zero.
const QLocale& Verlauf_deutsch();
QString Verlauf_zahl(double v, int stellen);
// Numbers as the CSV has them: no group separator, "-" as the minus sign,
// `dezimal` ("," or ".") as the decimal separator, no "-0.0"; empty for NaN.
QString Verlauf_csvZahl(double v, int stellen, QChar dezimal);
