// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Fehlergrund.h"

#include "convert/Deutsch.h"

// Tells passing failures from lasting ones and picks the words to show.
bool voruebergehend(const Ergebnis& ergebnis)
{
    return ergebnis.fehler == Linkfehler::ZeitUeberschritten || ergebnis.fehler == Linkfehler::PortNichtOffen;
}

QString Fehlergrund(const Ergebnis& ergebnis)
{
    if (ergebnis.ok())
        return QString();
    if (!ergebnis.grund.isEmpty())
        return Deutsch::systemtext(ergebnis.grund);
    // fehlgeschlagen() already fills `grund`, so this serves results put together otherwise.
    return linkfehlerText(ergebnis.fehler);
}
