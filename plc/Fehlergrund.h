#pragma once
// A failed request's reason in words, as a window shows it (the link's
// words, the system's common texts in German); the number stays in the
// protocol log.

#include "plc/LinkClient.h"

#include <QString>

QString Fehlergrund(const LinkClient::Antwort& antwort);
