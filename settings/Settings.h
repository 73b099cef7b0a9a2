#pragma once
// The per-user settings file (QSettings, organization and application
// "Korvane": on Linux ~/.config/Korvane/Korvane.conf, below XDG_CONFIG_HOME
// when it is set). Keys:
//   Debug/Level       debug level text, default " 10"; 1, 2, 3 or 10
//   Ports/COM1..16    device path of port n, default /dev/ttyS<n-1> (COMn on Windows)
//   Speicher/Ordner   folder of the daily measurement files
//
// A stored value that makes no sense (a level outside the list, an empty
// device path, a list where a text belongs) gives the default, and one
// complaint goes to the complaint output for each such value.

#include <QString>
#include <QVariant>
#include <functional>

namespace Einstellungen {
QString text(const QString& key, const QString& fallback);
void setText(const QString& key, const QString& value);

// Where complaints about stored values go (the desktop: the protocol log;
// the recorder: stderr). Set once at start: a second call changes nothing
// and returns false. Complaints made before it are kept and handed to it
// when it is set.
using Meldung = std::function<void(const QString&)>;
bool setzeMeldung(Meldung meldung);
// One complaint "Einstellung <key> = "<value>" ergibt keinen Sinn, es gilt
// "<default>"", once for each key and value.
void beschwere(const QString& key, const QString& wert, const QString& standard);

// The debug levels the debug window offers, and the stored one: 1, 2, 3 or
// 10. A stored text whose number (as levelAusText reads it) is none of these
// gives 10, with one complaint.
inline constexpr qint16 kDebugLevels[] = {1, 2, 3, 10};
qint16 debugLevel();
// The numeric value at the start of a level text: leading blanks skipped,
// rounded down, 0 when it is no number.
qint16 levelAusText(const QString& text);

// Device path of serial port n (1–16); an empty stored path gives the
// default, with one complaint.
QString portDevice(int portNumber);
QString defaultPortDevice(int portNumber);
// Folder of the measurement files (not created here), as the setting names
// it: blanks trimmed, empty for the default, "~" for the home folder.
QString speicherOrdner();
// The same rule for any folder text.
QString ordnerAusText(const QString& text);
QString defaultSpeicherOrdner();

// The folder of the settings file, and the file beside it that keeps the
// measurement lines still waiting when the program ends.
QString einstellungsOrdner();
QString wartendDatei();
}
