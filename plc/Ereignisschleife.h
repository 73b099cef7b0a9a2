// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event loop the programs run the link on.

#include <QByteArray>
#include <QtGlobal>

// Qt's own event dispatcher rather than GLib's: every reply of the PLC wakes
// the loop, and each wake-up through GLib costs its prepare, check and
// locking passes as well, about a tenth of a request's CPU time, for nothing
// the programs use. Call before the application object is made; a
// QT_NO_GLIB the user has set stays as it is.
inline void schlankeEreignisschleife()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
