// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every key a settings file may hold, with the kind of value it takes: the
// one list a settings file is checked against (Einstellungen::pruefen), by
// the recorder at start and at SIGHUP. A key a program reads is added here
// together with the code that reads it: one line in Schluessel.cpp.

#include <QString>
#include <utility>
#include <vector>

namespace Einstellungen {

enum class Art {
    Text,      // any text, empty too
    Geraet,    // a device path: not empty
    Ganzzahl,  // a whole number from `von` to `bis` (bis < von: no upper end)
    Kommazahl, // a number, with a point or a comma, from `von` to `bis` (bis < von: no upper end); empty: not set
    Schalter,  // true/false, 1/0, ja/nein, yes/no, on/off, wahr/falsch
    Wahl,      // one of `woerter` ("|" between them), any case; empty: the default
    Thema,     // the first levels of an MQTT topic: no + and no #
    Stufe,     // a debug level: 1, 2, 3 or 10 (the number at the start of the text)
};

struct Schluessel {
    QString name; // "Gruppe/Name" as QSettings names it
    Art art = Art::Text;
    double von = 0;
    double bis = -1;
    QString woerter;

    Schluessel(QString n, Art a, double v = 0, double b = -1, QString w = QString())
        : name(std::move(n)), art(a), von(v), bis(b), woerter(std::move(w))
    {
    }
};

// The known keys.
const std::vector<Schluessel>& schluessel();
// The key called `name` exactly; nullptr when there is none.
const Schluessel* finde(const QString& name);
// Empty when `wert` is a value `s` takes; otherwise what is wrong with it,
// as the end of a sentence ("ist keine ganze Zahl von 1 bis 65535").
QString wertFehler(const Schluessel& s, const QString& wert);
// The known key nearest to an unknown `name` (a typing error, another
// case); empty when none is near.
QString naechster(const QString& name);

} // namespace Einstellungen
