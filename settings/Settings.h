// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file: the per-user one (QSettings, organization and
// application "Korvane": on Linux ~/.config/Korvane/Korvane.conf, below
// XDG_CONFIG_HOME when it is set), or an INI file of the same keys named
// by setzeDatei (the recorder's --config). Keys:
//   Debug/Level       debug level text, default " 10"; 1, 2, 3 or 10
//   Ports/COM1..16    device path of port n, default /dev/ttyS<n-1> (COMn on Windows)
//   Speicher/Ordner   folder of the daily measurement files
//   MQTT/...          publishing the plant to an MQTT broker (see MqttEinstellungen)
//   Anlage/...        the burner's output, the fuel and its price (see Anlageneinstellungen)
//
// A stored value that makes no sense (a level outside the list, an empty
// device path) gives the default, and one complaint goes to the complaint
// output for each such value. A text with an unquoted comma is read as typed.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// The MQTT keys as the publisher takes them. Publishing is on when a host is
// set. Values that make no sense fall back to the default and leave one line
// in `hinweise`, as does a settings file holding a password that others can
// read.
struct MqttEinstellungen {
    static constexpr int StandardPort = 1883;
    static constexpr int StandardPortTls = 8883; // when MQTT/TLS is on and MQTT/Port is not set
    static constexpr int StandardIntervall = 30;
    static constexpr int LaengstesIntervall = 3600;
    static constexpr int StandardFernAnteil = 50; // percent of line time over any 10 s
    static constexpr int StandardFernFrager = 8;
    static constexpr int MeisteFernFrager = 1000;

    QString host;                              // MQTT/Host; empty: no publishing
    int port = StandardPort;                   // MQTT/Port
    QString benutzer;                          // MQTT/Benutzer
    QString passwort;                          // the credential, MQTT/PasswortDatei or MQTT/Passwort; never logged
    bool tls = false;                          // MQTT/TLS
    QString ca;                                // MQTT/CA: CA file; empty: the system's CAs
    QString praefix = QStringLiteral("korvane");         // MQTT/Praefix
    QString discovery = QStringLiteral("homeassistant"); // MQTT/Discovery; empty: off
    bool schreiben = false;                    // MQTT/Schreiben: commands may switch tracks
    int intervall = StandardIntervall;         // MQTT/Intervall: seconds, the state at most this often
    QString clientId;                          // MQTT/ClientId; empty: korvane-<host name>-<prefix>
    bool fernzugriff = false;                  // MQTT/Fernzugriff: the recorder lends its link
    int fernAnteil = StandardFernAnteil;       // MQTT/FernAnteil: remote askers' and commands' share of the line, 1–100 %
    int fernFrager = StandardFernFrager;       // MQTT/FernFrager: remote askers known at once
    // MQTT/DiscoveryArt: one config per device (<Discovery>/device/<id>/config)
    // or one per entity (<Discovery>/<component>/<node>/<object>/config).
    enum class DiscoveryArt { Geraet, Einzeln };
    DiscoveryArt discoveryArt = DiscoveryArt::Geraet;
    // MQTT/Sprache: the names Home Assistant shows; ids and topics stay.
    enum class Sprache { De, En };
    Sprache sprache = Sprache::De;
    QString modell = QStringLiteral("SIMATIC S5-100U"); // MQTT/Modell: the PLC as the plant's device names it
    QStringList hinweise;                      // warnings found while reading

    bool aktiv() const { return !host.isEmpty(); }
    // The same connection and topics (the warnings aside).
    bool gleich(const MqttEinstellungen& o) const
    {
        return host == o.host && port == o.port && benutzer == o.benutzer && passwort == o.passwort
            && tls == o.tls && ca == o.ca && praefix == o.praefix && discovery == o.discovery
            && schreiben == o.schreiben && intervall == o.intervall && clientId == o.clientId
            && fernzugriff == o.fernzugriff && fernAnteil == o.fernAnteil && fernFrager == o.fernFrager
            && discoveryArt == o.discoveryArt && sprache == o.sprache && modell == o.modell;
    }
};

// What the plant burns, for the estimates of energy, fuel and cost from the
// burner hours. Every key is optional; without Anlage/Brennerleistung there
// is no estimate at all. A value that is no number above zero counts as not
// set, with one complaint.
struct Anlageneinstellungen {
    enum class Brennstoff { Gas, Oel };

    std::optional<double> brennerleistung;   // Anlage/Brennerleistung: kW, the burner's rated output
    std::optional<double> heizwert;          // Anlage/Heizwert: kWh per m³ (gas) or per litre (oil)
    std::optional<double> preis;             // Anlage/Preis: € per kWh
    Brennstoff brennstoff = Brennstoff::Gas; // Anlage/Brennstoff: gas | oel

    // An energy estimate can be made (the output is known).
    bool aktiv() const { return brennerleistung.has_value(); }
    // The unit of the fuel: "m³" for gas, "l" for oil.
    QString einheit() const { return brennstoff == Brennstoff::Oel ? QStringLiteral("l") : QStringLiteral("m³"); }
    // The estimates for `stunden` burner hours; empty where a setting is missing.
    std::optional<double> energie(double stunden) const
    {
        if (!brennerleistung)
            return std::nullopt;
        return stunden * *brennerleistung;
    }
    std::optional<double> menge(double stunden) const
    {
        if (!brennerleistung || !heizwert)
            return std::nullopt;
        return stunden * *brennerleistung / *heizwert;
    }
    std::optional<double> kosten(double stunden) const
    {
        if (!brennerleistung || !preis)
            return std::nullopt;
        return stunden * *brennerleistung * *preis;
    }
    bool operator==(const Anlageneinstellungen& o) const
    {
        return brennerleistung == o.brennerleistung && heizwert == o.heizwert && preis == o.preis
            && brennstoff == o.brennstoff;
    }
    bool operator!=(const Anlageneinstellungen& o) const { return !(*this == o); }
};

namespace Einstellungen {
// Reads and writes `pfad` (made absolute) instead of the per-user file.
// Set at start, before the first setting is read; empty: the per-user file.
void setzeDatei(const QString& pfad);
// The folder of the program's own files (the recovery file) and of the
// default measurement folder <ordner>/Speicher/; empty: the settings
// file's folder and ~/Korvane/Speicher/.
void setzeZustandsOrdner(const QString& ordner);
// Empty when the settings file can be read: it is a regular file (a
// symbolic link counts by what it points to) or it is not there (every key
// its default). Otherwise the one line that says why not. Such a file is
// never opened (a FIFO would block the reader): every key has its default,
// nothing is written, and the complaint output hears of it once.
QString dateiFehler();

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
// it: blanks trimmed, empty for the default, "~" for the home folder, a
// relative path beside the settings file (not the working directory).
QString speicherOrdner();
// The same rule for any folder text.
QString ordnerAusText(const QString& text);
QString defaultSpeicherOrdner();

// The folder of the settings file; the folder of the program's own files
// (setzeZustandsOrdner, else the settings file's folder), and the file
// there that keeps the measurement lines still waiting when the program ends.
QString einstellungsOrdner();
QString zustandsOrdner();
QString wartendDatei();
// The settings file itself (whether it exists or not).
QString dateiName();
// Verbindung/Art: the program's own serial line ("seriell", the default) or
// the line of a korvane-recorder through the broker ("mqtt"); any other
// text gives the default, with one complaint.
enum class Verbindungsart { Seriell, Mqtt };
Verbindungsart verbindungsart();
// The MQTT keys, checked. The password comes from the first of: the
// credential "mqtt-passwort" the service manager hands over
// ($CREDENTIALS_DIRECTORY, systemd's LoadCredential=), the file named by
// MQTT/PasswortDatei (its first line), MQTT/Passwort itself.
MqttEinstellungen mqtt();
// The Anlage keys, checked: a number is read with "." or "," as decimal
// separator and must be above zero (and finite); Anlage/Brennstoff is "gas"
// or "oel" (also "öl"), any other text gives gas. Each value that makes no
// sense gives one complaint.
Anlageneinstellungen anlage();

// A settings file read and checked as a whole: every line a comment, a
// [group] or key=value with a known key (settings/Schluessel) and a value
// of its kind. `probleme` has one line for each fault, naming the file,
// the line and the key; a secret is never in it.
struct Stand {
    QString datei;
    bool fehlt = false;              // the file is not there (a problem too)
    QHash<QString, QString> werte;   // key -> value as typed
    QStringList probleme;
    bool gut() const { return probleme.isEmpty(); }
};
// The settings file (dateiName) as it is now. A file that is not a regular
// file (a FIFO, a folder) is never read.
Stand pruefen();
// The same for a file's contents.
Stand pruefeInhalt(const QByteArray& inhalt, const QString& datei);
// From now on every key is read from `stand`, not from the file: a file
// changed or gone after the check changes nothing until the next call.
// Nothing is written back. For the recorder, which checks before it takes.
void festhalten(const Stand& stand);
}
