#pragma once
#include <QString>

// A temperature as the windows and the measurement files show it: the
// pattern "#,##0.0" (at least one integer digit, grouped thousands, one
// decimal, halves away from zero) with the system's separators.
QString TemperaturText(double celsius);
