// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial devices present on this computer, for the port dialog: each by
// the name the user should store, its /dev/serial/by-id/ name where it has
// one (that name stays the same across reboots and USB sockets), else the
// device path itself.

#include <QList>
#include <QString>

struct SeriellesGeraet {
    QString pfad;         // what Ports/COMn stores: the by-id name, or the device path
    QString geraet;       // the device path it means (/dev/ttyUSB0)
    QString beschreibung; // the device's own description, may be empty
};

namespace SerielleGeraete {
// The folder of the stable names.
QString byIdOrdner();
// The devices QSerialPortInfo lists, by their by-id names where a link in
// `ordner` resolves to them; sorted by name.
QList<SeriellesGeraet> vorhanden(const QString& ordner = byIdOrdner());
// The name in `ordner` whose link resolves to `geraet`, or `geraet` itself
// when it has none.
QString stabilerName(const QString& geraet, const QString& ordner = byIdOrdner());
// What a device text means, for the line under the chooser: the device a
// link resolves to and its description, or "Gerät fehlt" when nothing is
// there.
QString bedeutung(const QString& pfad, const QList<SeriellesGeraet>& vorhanden);
} // namespace SerielleGeraete
