#include "plc/Fehlergrund.h"

#include "plc/PlcLink.h"

QString Fehlergrund(const LinkClient::Antwort& antwort)
{
    switch (antwort.fehlerNr) {
    case PlcLink::KeinFehler:
        return QString();
    case PlcLink::PortNichtOffen:
        return QStringLiteral("Schnittstelle nicht geöffnet");
    case PlcLink::DBZuKurz:
        return QStringLiteral("Datenbaustein zu kurz");
    case PlcLink::ZeitUeberschritten:
        return QStringLiteral("keine Antwort der SPS");
    case LinkClient::NichtEigen:
        return QStringLiteral("fremde Antwort");
    default:
        return QStringLiteral("ungültiger Auftrag");
    }
}
