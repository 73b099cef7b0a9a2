#include "recorder/Optionen.h"

#include "settings/Settings.h"

#include <QCommandLineParser>
#include <algorithm>
#include <iterator>

namespace {
const QString kIntervallKey = QStringLiteral("Speicher/Intervall");
constexpr int kPorts = 16;
} // namespace

std::optional<qint64> Optionen::intervallAusText(const QString& text)
{
    bool ok = false;
    const qint64 s = text.trimmed().toLongLong(&ok);
    if (!ok || s < 1)
        return std::nullopt;
    return s;
}

std::optional<Optionen> Optionen::lesen(const QStringList& argumente, QString* fehler)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption intervall(QStringLiteral("interval"), QString(), QStringLiteral("S"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString(), QStringLiteral("L"));
    const QCommandLineOption hilfe(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    p.addOptions({port, intervall, verbose, hilfe});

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
        o.hilfe = true;
        return o;
    }
    if (p.isSet(port)) {
        const QString t = p.value(port);
        bool ok = false;
        o.port = t.trimmed().toInt(&ok);
        if (!ok || o.port < 1 || o.port > kPorts) {
            *fehler = QStringLiteral("--port \"%1\": unbekannter Port, erlaubt sind 1 bis %2").arg(t).arg(kPorts);
            return std::nullopt;
        }
    }
    if (p.isSet(verbose)) {
        const QString t = p.value(verbose);
        bool ok = false;
        o.verbose = t.trimmed().toInt(&ok);
        if (!ok || std::find(std::begin(Einstellungen::kDebugLevels), std::end(Einstellungen::kDebugLevels), o.verbose)
                       == std::end(Einstellungen::kDebugLevels)) {
            *fehler = QStringLiteral("--verbose \"%1\": keine Protokollstufe, erlaubt sind 1, 2, 3 und 10").arg(t);
            return std::nullopt;
        }
    }
    if (p.isSet(intervall)) {
        const QString t = p.value(intervall);
        const std::optional<qint64> s = intervallAusText(t);
        if (!s) {
            *fehler = QStringLiteral("--interval \"%1\": keine Zahl ganzer Sekunden ab 1").arg(t);
            return std::nullopt;
        }
        o.intervall = *s;
    } else {
        const QString t = Einstellungen::text(kIntervallKey, QString::number(StandardIntervall));
        const std::optional<qint64> s = intervallAusText(t);
        if (!s) {
            *fehler = QStringLiteral("Einstellung %1 = \"%2\" in %3: keine Zahl ganzer Sekunden ab 1")
                          .arg(kIntervallKey, t, Einstellungen::dateiName());
            return std::nullopt;
        }
        o.intervall = *s;
    }
    return o;
}

QString Optionen::hilfetext()
{
    return QStringLiteral(
        "Aufruf: korvane-recorder [--port N] [--interval S] [--verbose L]\n"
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
        "  --help         dieser Text\n"
        "\n"
        "SIGTERM oder SIGINT beenden ihn geordnet. Ende mit 0; 2 bei falschen\n"
        "Optionen oder Einstellungen.\n")
        .arg(Einstellungen::dateiName());
}
