// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every window the main window opens, opened the way a user does: the menu
// entries and the buttons, the clock window last so that it stays the
// active one.

#include "main/frmHaupt.h"

#include <QAction>
#include <QPushButton>

inline void alleFensterOeffnen(frmHaupt& h)
{
    h.DebugFenster->trigger();
    h.ComNummer->trigger();
    h.Info->trigger();
    h.Cmd_Temp->click();
    h.Cmd_Laufzeit->click();
    h.Cmd_Schaltuhr->click();
    h.Cmd_Uhr->click();
}
