// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// A temperature as the measurement files hold it: the pattern "#,##0.0"
// (at least one integer digit, grouped thousands, one decimal, halves away
// from zero) with the system's separators.
QString TemperaturText(double celsius);
// A temperature as the windows show it, German whatever the system's
// locale: one decimal after a comma, then " °C" ("7,1 °C", "-200,0 °C").
QString TemperaturAnzeige(double celsius);
