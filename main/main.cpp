// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Programm.h"
#include "plc/Ereignisschleife.h"
#include "convert/Deutsch.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char** argv)
{
    // Without a display Qt would end in its own English abort: say in
    // German what is missing, before the application is made.
    if (const QString fehlt = Deutsch::fehlendeAnzeige(); !fehlt.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fehlt));
        return 2;
    }
    schlankeEreignisschleife();
    QApplication app(argc, argv);
    Deutsch::zahlenEinstellen();
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(KORVANE_VERSION_MAJOR)
                                            .arg(KORVANE_VERSION_MINOR)
                                            .arg(KORVANE_VERSION_PATCH));
    ladeQtUebersetzung(app);
    QApplication::setFont(fensterSchrift());
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/korvane-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    // The program ends through the main window ("Ende" or its close box),
    // never because the last visible window went away.
    app.setQuitOnLastWindowClosed(false);
    auto programm = Main();
    return app.exec();
}
