#pragma once
// The recorder's command line and the settings it reads, checked before
// anything runs: a value that makes no sense is one clear line and exit
// code 2, never a recorder that quietly does something else.
//
//   --port N       serial port COMn, 1–16 (default 1); its device is Ports/COMn
//   --interval S   save interval in whole seconds, 1 or more; overrides
//                  Speicher/Intervall (default 60)
//   --verbose L    the protocol log to stderr at debug level L (1, 2, 3, 10)
//   --help         this text

#include <QString>
#include <QStringList>
#include <optional>

struct Optionen {
    static constexpr int StandardIntervall = 60;
    static constexpr int KeinProtokoll = 0; // no --verbose

    int port = 1;
    qint64 intervall = StandardIntervall;
    int verbose = KeinProtokoll;
    bool hilfe = false;

    // Reads the arguments (the program's name first) and Speicher/Intervall.
    // On a bad option or setting, *fehler gets the one line to say and the
    // result is empty.
    static std::optional<Optionen> lesen(const QStringList& argumente, QString* fehler);

    // Seconds as the recorder takes them: a whole number of 1 or more,
    // blanks around it allowed; empty otherwise.
    static std::optional<qint64> intervallAusText(const QString& text);

    static QString hilfetext();
};
