// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Deutsch.h"

#include <QLocale>
#include <QtGlobal>

namespace Deutsch {

// Sets the process-wide number format and supplies German wording for system errors and for a
// missing display. The functions share no state of their own, but a QLocale() built before the
// default is set keeps its old format, so that call belongs ahead of any number output.
void zahlenEinstellen()
{
    QLocale de(QLocale::German, QLocale::Germany);
    // Must precede setDefault, which stores a copy; 1022.5 then formats as "1022,5".
    de.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(de);
}

QString systemtext(const QString& text)
{
    // The words of glibc and of Qt's sockets and serial ports, as they end a
    // reason ("/dev/ttyUSB0: Permission denied").
    static const struct {
        // Read as Latin-1 below, so keep it plain ASCII; the German side is decoded as UTF-8.
        const char* englisch;
        const char* deutsch;
    } woerter[] = {
        {"Connection refused", "Verbindung abgelehnt"},
        {"Host not found", "Rechner unbekannt"},
        {"Unknown host", "Rechner unbekannt"},
        {"Name or service not known", "Rechner unbekannt"},
        {"Temporary failure in name resolution", "Rechner unbekannt (Namensauflösung gescheitert)"},
        {"No such file or directory", "Datei oder Gerät nicht vorhanden"},
        {"Permission denied", "keine Berechtigung"},
        {"Access denied", "keine Berechtigung"},
        {"Device or resource busy", "Gerät belegt"},
        {"Resource busy", "Gerät belegt"},
        {"Connection timed out", "Zeitüberschreitung der Verbindung"},
        {"Network is unreachable", "Netz nicht erreichbar"},
        {"Connection reset by peer", "Verbindung von der Gegenseite getrennt"},
        {"The connection was lost.", "die Verbindung ist abgerissen"},
        {"The client is not currently connected.", "nicht verbunden"},
        {"Lookup error.", "Rechner unbekannt"},
    };
    QString t = text;
    // Replaces matches inside the text, so a prefix such as "/dev/ttyUSB0: " survives. Table order
    // matters: "Resource busy" ahead of "Device or resource busy" would leave "Device or Gerät
    // belegt".
    for (const auto& w : woerter)
        t.replace(QLatin1String(w.englisch), QString::fromUtf8(w.deutsch), Qt::CaseInsensitive);
    return t;
}

QString fehlendeAnzeige()
{
    // QT_QPA_PLATFORM counts even when set but empty, whereas an empty DISPLAY or WAYLAND_DISPLAY
    // counts as missing.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    return QStringLiteral("Korvane braucht eine grafische Oberfläche, aber weder DISPLAY noch WAYLAND_DISPLAY "
                          "ist gesetzt. Bitte in einer Desktop-Sitzung starten (oder über ssh -X, oder mit "
                          "xvfb-run für einen Test). Ohne Fenster misst und speichert korvane-recorder.");
}

} // namespace Deutsch
