// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Leaving the program's event loop from wherever the end is done.

// Ends the application's event loop with `code`, as QCoreApplication::exit
// does, but also when the call comes from a pass of events the link runs
// while a request waits for the PLC. There the next of those passes takes
// the loop's wake-up away, and the main loop would sleep with nothing left
// to wake it (the port and the broker are closed by then), never seeing
// that it should end. So the call repeats at every pass, through a timer of
// no delay that also keeps the main loop from sleeping, until the loop it
// was asked in has left.
void ereignisschleifeVerlassen(int code);
