// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A failed request's reason in words, as a window shows it (the link's
// words, the system's common texts in German); the number stays in the
// protocol log.

#include "plc/Anfrage.h"

#include <QString>

QString Fehlergrund(const Ergebnis& ergebnis);
// The request failed for want of an answer (the PLC silent, the port or the
// broker away), which the next answer of the link may mend; not for a
// block too short or a refusal, which asking again does not change.
bool voruebergehend(const Ergebnis& ergebnis);
