#pragma once
// The per-user settings file (QSettings, organization and application
// "Korvane": on Linux ~/.config/Korvane/Korvane.conf, below XDG_CONFIG_HOME
// when it is set). Keys:
//   Debug/Level       debug level text, default " 10"
//   Ports/COM1..16    device path of port n, default /dev/ttyS<n-1> (COMn on Windows)
//   Speicher/Ordner   folder of the daily measurement files
//   MQTT/...          publishing the plant to an MQTT broker (see MqttEinstellungen)

#include <QString>
#include <QStringList>
#include <QVariant>

// The MQTT keys as the publisher takes them. Publishing is on when a host is
// set. Values that make no sense fall back to the default and leave one line
// in `hinweise`, as does a settings file holding a password that others can
// read.
struct MqttEinstellungen {
    static constexpr int StandardPort = 1883;
    static constexpr int StandardPortTls = 8883; // when MQTT/TLS is on and MQTT/Port is not set

    QString host;                              // MQTT/Host; empty: no publishing
    int port = StandardPort;                   // MQTT/Port
    QString benutzer;                          // MQTT/Benutzer
    QString passwort;                          // MQTT/Passwort; never logged
    bool tls = false;                          // MQTT/TLS
    QString ca;                                // MQTT/CA: CA file; empty: the system's CAs
    QString praefix = QStringLiteral("korvane");         // MQTT/Praefix
    QString discovery = QStringLiteral("homeassistant"); // MQTT/Discovery; empty: off
    bool schreiben = false;                    // MQTT/Schreiben: commands may switch tracks
    QStringList hinweise;                      // warnings found while reading

    bool aktiv() const { return !host.isEmpty(); }
};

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

// The settings file itself (whether it exists or not).
QString dateiName();
// The MQTT keys, checked.
MqttEinstellungen mqtt();
}
