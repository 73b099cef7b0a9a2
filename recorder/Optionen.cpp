// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/Optionen.h"

#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace {
// Turns the command line and the settings file into one checked Optionen, or into an error text
// and an empty result. lesen() works in a fixed order: syntax, help, port and level, then the file
// and folder that Einstellungen is to use, then the check of the whole settings file, and last the
// interval. The interval's text passes through intervallAusText() whether it comes from the option
// or from the file, so both obey the same rule.
const QString kIntervallKey = QStringLiteral("Speicher/Intervall");
// Limits --port and fills in its error message; the help text spells out 16 by itself and has to
// change along with it.
constexpr int kPorts = 16;
} // namespace

std::optional<qint64> Optionen::intervallAusText(const QString& text)
{
    bool ok = false;
    // The whole trimmed text must be a number: " 60 " gives 60, while "1.5", "60s" and an empty
    // text fail, and "0" fails the range check.
    const qint64 s = text.trimmed().toLongLong(&ok);
    if (!ok || s < 1)
        return std::nullopt;
    return s;
}

// fehler is written without a null check, so the caller must pass a valid pointer. It is set only
// where the result is empty.
std::optional<Optionen> Optionen::lesen(const QStringList& argumente, QString* fehler)
{
    QCommandLineParser p;
    // Lets "-port 3" mean the same as "--port 3"; by default Qt would take it as a row of
    // one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption intervall(QStringLiteral("interval"), QString(), QStringLiteral("S"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString(), QStringLiteral("L"));
    const QCommandLineOption konfiguration(QStringLiteral("config"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption zustand(QStringLiteral("state"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption hilfe(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    p.addOptions({port, intervall, verbose, konfiguration, zustand, hilfe});

    // parse() only reports a fault, whereas process() would print a message and end the program
    // itself.
    if (!p.parse(argumente)) {
        *fehler = p.errorText() + QStringLiteral(" (--help zeigt die Optionen)");
        return std::nullopt;
    }
    if (!p.positionalArguments().isEmpty()) {
        *fehler = QStringLiteral("Unbekanntes Argument \"%1\" (--help zeigt die Optionen)")
                      .arg(p.positionalArguments().first());
        return std::nullopt;
    }
    Optionen o;
    if (p.isSet(hilfe)) {
        // Help wins before any value is checked or Einstellungen is touched: "--help --port 99"
        // still gives the help.
        o.hilfe = true;
        return o;
    }
    if (p.isSet(port)) {
        const QString t = p.value(port);
        bool ok = false;
        o.port = t.trimmed().toInt(&ok);
        // toInt() yields 0 for a text that is no number, and ok tells that apart. 1 and 16 are
        // both allowed, 17 is not.
        if (!ok || o.port < 1 || o.port > kPorts) {
            *fehler = QStringLiteral("--port \"%1\": unbekannter Port, erlaubt sind 1 bis %2").arg(t).arg(kPorts);
            return std::nullopt;
        }
    }
    if (p.isSet(verbose)) {
        const QString t = p.value(verbose);
        bool ok = false;
        o.verbose = t.trimmed().toInt(&ok);
        // The levels are single values, not a range: 3 and 10 pass, 4 does not. The message lists
        // them as fixed text, so it must follow a change of kDebugLevels.
        if (!ok || std::find(std::begin(Einstellungen::kDebugLevels), std::end(Einstellungen::kDebugLevels), o.verbose)
                       == std::end(Einstellungen::kDebugLevels)) {
            *fehler = QStringLiteral("--verbose \"%1\": keine Protokollstufe, erlaubt sind 1, 2, 3 und 10").arg(t);
            return std::nullopt;
        }
    }
    if (p.isSet(konfiguration)) {
        // Named on purpose: a file that is not there is a typing error,
        // not a wish for the defaults (the check below says so).
        const QString t = p.value(konfiguration);
        if (t.isEmpty()) {
            *fehler = QStringLiteral("--config \"\": keine Datei genannt");
            return std::nullopt;
        }
        // Made absolute so that the name still means the same file if the working directory
        // changes before the settings are read again.
        o.konfiguration = QFileInfo(t).absoluteFilePath();
        Einstellungen::setzeDatei(o.konfiguration);
    }
    if (p.isSet(zustand)) {
        const QString t = p.value(zustand);
        const QFileInfo info(t);
        if (t.isEmpty() || !info.isDir()) {
            *fehler = QStringLiteral("--state \"%1\": kein Ordner").arg(t);
            return std::nullopt;
        }
        o.zustand = QDir::cleanPath(info.absoluteFilePath());
        // Both this and setzeDatei() have to come before pruefen(), which reads what they point
        // to.
        Einstellungen::setzeZustandsOrdner(o.zustand);
    }
    // The whole file, before anything of it is taken: the recorder does not
    // start on defaults or half of what it was meant to have.
    o.einstellungen = Einstellungen::pruefen();
    // A missing file passes only without --config; the recorder then runs on the defaults. Any
    // other fault ends here, with the problems joined one per line.
    if (!o.einstellungen.gut() && !(o.einstellungen.fehlt && o.konfiguration.isEmpty())) {
        *fehler = o.einstellungen.probleme.join(QLatin1Char('\n'));
        return std::nullopt;
    }
    if (p.isSet(intervall)) {
        const QString t = p.value(intervall);
        const std::optional<qint64> s = intervallAusText(t);
        if (!s) {
            *fehler = QStringLiteral("--interval \"%1\": keine Zahl ganzer Sekunden ab 1").arg(t);
            return std::nullopt;
        }
        o.intervall = *s;
        // Rekorder::neuLesen() looks at this flag, so an interval from the command line outlasts a
        // SIGHUP that brings a different one in the file.
        o.intervallAusOption = true;
    } else {
        o.intervall = intervallAus(o.einstellungen);
    }
    return o;
}

// Also used after SIGHUP, on the newly checked state. Without the key there is no number to parse,
// and value_or() gives 60.
qint64 Optionen::intervallAus(const Einstellungen::Stand& stand)
{
    // Checked already: a whole number of 1 or more when it is there.
    return intervallAusText(stand.werte.value(kIntervallKey)).value_or(StandardIntervall);
}

// arg() replaces the %1 with the settings file's name; another percent sign followed by a digit in
// this text would be taken as a place marker too.
QString Optionen::hilfetext()
{
    return QStringLiteral(
        "Aufruf: korvane-recorder [--port N] [--interval S] [--verbose L]\n"
        "                         [--config FILE] [--state DIR]\n"
        "\n"
        "Fragt die SPS der Heizung alle 1500 ms ab (DB 10, DW 9-23) und schreibt\n"
        "je Intervall eine Messzeile in die Tagesdatei im Ordner Speicher/Ordner,\n"
        "ohne Fenster. Einstellungen aus %1.\n"
        "\n"
        "  --port N       serielle Schnittstelle COMn, 1 bis 16 (Standard 1);\n"
        "                 das Gerät steht unter Ports/COMn\n"
        "  --interval S   Speicherintervall in ganzen Sekunden (Standard:\n"
        "                 Speicher/Intervall, sonst 60)\n"
        "  --verbose L    das Protokoll der Verbindung auf stderr, Stufe 1, 2, 3\n"
        "                 oder 10 (1 zeigt jedes Byte)\n"
        "  --config FILE  die Einstellungen aus FILE statt aus der des Benutzers\n"
        "  --state DIR    eigene Dateien (wartende Messzeilen) in DIR, und der\n"
        "                 Messordner ohne Speicher/Ordner ist DIR/Speicher/\n"
        "  --help         dieser Text\n"
        "\n"
        "SIGTERM oder SIGINT beenden ihn geordnet; SIGHUP liest die Einstellungen\n"
        "neu (Intervall, MQTT, Ordner, Port), ganz oder gar nicht: eine Datei mit\n"
        "einem Fehler ändert nichts. Ende mit 0; 1 wenn Messzeilen verloren gingen;\n"
        "2 bei falschen Optionen oder Einstellungen.\n")
        .arg(Einstellungen::dateiName());
}
