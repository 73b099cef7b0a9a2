#include "main/Programm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(KORVANE_VERSION_MAJOR)
                                            .arg(KORVANE_VERSION_MINOR)
                                            .arg(KORVANE_VERSION_PATCH));
    QApplication::setFont(fensterSchrift());
    // The program ends through the main window ("Ende" or its close box),
    // never because the last visible window went away.
    app.setQuitOnLastWindowClosed(false);
    auto programm = Main();
    return app.exec();
}
