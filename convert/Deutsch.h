// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows speak German whatever the system's locale: numbers with a
// decimal comma and without thousands separators (a German reads "1,022 h"
// as about one hour, "1.022 h" as a date-like surprise), and the system's
// own texts in the common cases in German words.

#include <QString>

namespace Deutsch {
// Makes German numbers the default of every QLocale() the windows use.
void zahlenEinstellen();
// A system error text shown to a user in German for the common cases
// (connection refused, host unknown, no such file, permission denied,
// device busy); any other text as it is. The protocol log keeps the
// system's own words.
QString systemtext(const QString& text);
// Why the program cannot open a window, in German; empty when a display
// seems to be there (DISPLAY or WAYLAND_DISPLAY set, or a platform chosen).
QString fehlendeAnzeige();
} // namespace Deutsch
