// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Results of the main poll as the link hands them to the measurement core,
// for a test that feeds the core (Messkern::auswerten) directly.

#include "messung/Messkern.h"
#include "plc/Anfrage.h"

// A good poll: the 30 bytes of DW 9–23.
inline Ergebnis hauptGelesen(const QByteArray& daten)
{
    return Ergebnis::gut(Messkern::abfrage(), daten);
}
// A failed poll.
inline Ergebnis hauptFehler(Linkfehler f)
{
    return Ergebnis::fehlgeschlagen(Messkern::abfrage(), f);
}
