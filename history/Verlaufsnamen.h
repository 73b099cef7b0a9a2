#pragma once
// The names "Verlauf" gives the eight channels and the seven status bits,
// in the chart, its tooltips, the totals and the CSV columns alike.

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
