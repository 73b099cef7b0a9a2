// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Fehlergrund.h"

#include "convert/Deutsch.h"
#include "plc/Anfrage.h"

bool voruebergehend(const LinkClient::Antwort& antwort)
{
    return antwort.fehlerNr == int(Linkfehler::ZeitUeberschritten) || antwort.fehlerNr == int(Linkfehler::PortNichtOffen);
}

QString Fehlergrund(const LinkClient::Antwort& antwort)
{
    if (antwort.ok())
        return QString();
    if (!antwort.grund.isEmpty())
        return Deutsch::systemtext(antwort.grund);
    if (antwort.fehlerNr == LinkClient::NichtEigen)
        return QStringLiteral("unbrauchbare Antwort");
    return linkfehlerText(linkfehlerAus(antwort.fehlerNr));
}
