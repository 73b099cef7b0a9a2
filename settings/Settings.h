#pragma once
// The per-user settings file (QSettings, organization and application
// "Korvane": on Linux ~/.config/Korvane/Korvane.conf, below XDG_CONFIG_HOME
// when it is set). Keys:
//   Debug/Level       debug level text, default " 10"
//   Ports/COM1..16    device path of port n, default /dev/ttyS<n-1> (COMn on Windows)
//   Speicher/Ordner   folder of the daily measurement files

#include <QString>
#include <QVariant>

namespace Einstellungen {
QString text(const QString& key, const QString& fallback);
void setText(const QString& key, const QString& value);

// Device path of serial port n (1–16).
QString portDevice(int portNumber);
QString defaultPortDevice(int portNumber);
// Folder of the measurement files (not created here), as the setting names
// it: blanks trimmed, empty for the default, "~" for the home folder.
QString speicherOrdner();
// The same rule for any folder text.
QString ordnerAusText(const QString& text);
QString defaultSpeicherOrdner();
}
