// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-recorder: the plant's measurement files without a window, for a
// computer that runs unattended (a systemd service).

#include "ende/Verlassen.h"
#include "plc/Ereignisschleife.h"
#include "recorder/Journal.h"
#include "recorder/Optionen.h"
#include "recorder/Rekorder.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    schlankeEreignisschleife();
    QCoreApplication app(argc, argv);
    // The settings file is named by Einstellungen itself; the program's
    // name is what a serial port's lock file tells another program that
    // finds the port held.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("korvane-recorder"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(KORVANE_VERSION_MAJOR)
                                                .arg(KORVANE_VERSION_MINOR)
                                                .arg(KORVANE_VERSION_PATCH));
    Journal journal;
    Einstellungen::setzeMeldung([&journal](const QString& text) { journal.warnung(text); });

    QString fehler;
    const std::optional<Optionen> optionen = Optionen::lesen(QCoreApplication::arguments(), &fehler);
    if (!optionen) {
        for (const QString& zeile : fehler.split(QLatin1Char('\n')))
            journal.fehler(QStringLiteral("korvane-recorder: ") + zeile);
        return 2;
    }
    if (optionen->hilfe) {
        std::fputs(Optionen::hilfetext().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // What was checked is what runs: a file changed later counts from the
    // next SIGHUP that finds it sound.
    Einstellungen::festhalten(optionen->einstellungen);
    Rekorder rekorder(*optionen, journal);
    QObject::connect(&rekorder, &Rekorder::beendet, &app, [](int code) { ereignisschleifeVerlassen(code); });
    rekorder.starten();
    return app.exec();
}
