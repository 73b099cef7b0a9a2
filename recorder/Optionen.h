// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder's command line and the settings it reads, checked before
// anything runs: a value that makes no sense is one clear line and exit
// code 2, never a recorder that quietly does something else.
//
//   --port N       serial port COMn, 1–16 (default 1); its device is Ports/COMn
//   --interval S   save interval in whole seconds, 1 or more; overrides
//                  Speicher/Intervall (default 60)
//   --verbose L    the protocol log to stderr at debug level L (1, 2, 3, 10)
//   --config FILE  the settings from FILE (an INI file of the same keys)
//                  instead of the user's ~/.config/Korvane/Korvane.conf
//   --state DIR    the recorder's own files (recovery file) in DIR, and
//                  the default measurement folder DIR/Speicher/
//   --help         this text

#include "settings/Settings.h"

#include <QString>
#include <QStringList>
#include <optional>

struct Optionen {
    static constexpr int StandardIntervall = 60;
    static constexpr int KeinProtokoll = 0; // no --verbose

    int port = 1;
    qint64 intervall = StandardIntervall;
    bool intervallAusOption = false; // --interval given: the setting is not read
    int verbose = KeinProtokoll;
    QString konfiguration; // --config, absolute; empty: the user's file
    QString zustand;       // --state, absolute; empty: beside the settings file
    bool hilfe = false;
    Einstellungen::Stand einstellungen; // the settings file as checked

    // Reads the arguments (the program's name first), points the settings
    // at --config's file and --state's folder, reads and checks the whole
    // settings file (Einstellungen::pruefen; the user's own file may be
    // missing, --config's may not) and takes Speicher/Intervall from it.
    // On a bad option or setting, *fehler gets what to say, one line per
    // fault, and the result is empty.
    static std::optional<Optionen> lesen(const QStringList& argumente, QString* fehler);

    // Speicher/Intervall of checked settings (default 60).
    static qint64 intervallAus(const Einstellungen::Stand& stand);

    // Seconds as the recorder takes them: a whole number of 1 or more,
    // blanks around it allowed; empty otherwise.
    static std::optional<qint64> intervallAusText(const QString& text);

    static QString hilfetext();
};
