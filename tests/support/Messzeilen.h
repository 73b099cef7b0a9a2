// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tests' sample measurement: a plant state and the line it makes,
//   hh:mm:ss;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001
// (the texts as the C locale writes them, which the tests run in).

#include "messformat/Messformat.h"
#include "messung/Anlagenzustand.h"

#include <QByteArray>
#include <QDateTime>

// The state of the sample line; other status bytes give other bits.
inline Anlagenzustand beispielZustand(quint8 hiByte = 0x00, quint8 loByte = 0x01)
{
    Anlagenzustand z;
    z.temperatur = {-50.0f, 12.5f, 48.0f, 31.9f, 200.0f, -200.0f, 27.3f, 0.0f};
    z.hiByte = hiByte;
    z.loByte = loByte;
    return z;
}

// The sample line at `zeit` without its line end, as the day file holds it.
inline QByteArray beispielZeile(const QTime& zeit)
{
    const Anlagenzustand z = beispielZustand();
    return Messformat::zeile(zeit, z.temperatur, Messformat::bitsAus(z.hiByte, z.loByte)).toUtf8();
}
