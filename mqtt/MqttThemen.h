// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the plant looks like on the broker: the topics below the prefix, the
// messages as JSON, Home Assistant's discovery messages, and the reading of
// a time-switch command. Pure functions, no connection.
//
//   <Praefix>/status                 "online" / "offline": the program (retained, the last will)
//   <Praefix>/verbindung             "online" / "offline": the PLC answers (retained)
//   <Praefix>/zustand                the state of a poll as JSON (retained)
//   <Praefix>/laufzeiten             today's run-time counters as JSON (retained)
//   <Praefix>/diagnose               the link's and the program's figures as JSON (retained)
//   <Praefix>/schaltuhr/<0–10>       "ON" / "OFF": the track at the window's list position (retained)
//   <Praefix>/schaltuhr/<0–10>/set   "ON" / "OFF" from outside, when writing is allowed
//   <Praefix>/energie                the burner's heat and fuel as estimated from its hours (retained)
//   <Praefix>/befehl/<knopf>         "PRESS" from a button: uhr_stellen, discovery
//   <Praefix>/befehlsergebnis        the last command's outcome in words as JSON (retained)
//   <Discovery>/device/<id>/config   Home Assistant, one per device (MQTT/DiscoveryArt geraet; retained)
//   <Discovery>/<component>/<knoten>/<objekt>/config   the same, one per entity (einzeln; retained)
//   <Discovery>/status               Home Assistant's own "online" (its birth message)

#include "convert/Anlagenadressen.h"
#include "messung/Anlagenzustand.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace MqttThemen {

constexpr int Spuren = Anlagenadressen::SchaltuhrSpuren; // list positions 0–10
inline const QByteArray Online = QByteArrayLiteral("online");
inline const QByteArray Offline = QByteArrayLiteral("offline");
inline const QByteArray Ein = QByteArrayLiteral("ON");
inline const QByteArray Aus = QByteArrayLiteral("OFF");
inline const QByteArray Druck = QByteArrayLiteral("PRESS");
inline const QString KnopfUhr = QStringLiteral("uhr_stellen");
inline const QString KnopfDiscovery = QStringLiteral("discovery");

struct Nachricht {
    QString thema;
    QByteArray inhalt; // empty: removes a retained message (and a discovered entity)
};

QString status(const QString& praefix);
QString verbindung(const QString& praefix);
QString zustand(const QString& praefix);
QString laufzeiten(const QString& praefix);
QString diagnose(const QString& praefix);
QString spur(const QString& praefix, int p);
QString befehle(const QString& praefix); // the subscription for the track commands
QString homeAssistantStatus(const QString& discovery);
QString energie(const QString& praefix);
QString knopf(const QString& praefix, const QString& name);
QString knoepfe(const QString& praefix); // the subscription for the buttons
QString befehlsergebnis(const QString& praefix);
QString geraeteThema(const QString& discovery, const QString& id);

// Track p's name as Home Assistant shows it: "Spur 1: Fußboden",
// the window's caption without its trailing blanks; "Spur 8" for a track
// without a caption; "Track 1: …" in English.
QString spurName(int p, MqttEinstellungen::Sprache sprache = MqttEinstellungen::Sprache::De);
// The client id when MQTT/ClientId is not set: korvane-<host name>-<prefix>,
// with anything but letters, digits, "-" and "_" as "_".
QString standardClientId(const QString& rechner, const QString& praefix);
// The program's version, "1.0.0".
QString version();

// The JSON keys of the eight temperatures, channel 0–7.
QString temperaturSchluessel(int kanal);
// A temperature as published: °C with one decimal, the value the day file's
// field stands for; null where that field means a sensor below or above the
// sensor table.
QJsonValue temperaturWert(float celsius);
// ISO 8601 with the offset always written out ("+00:00", never "Z"); empty
// for an invalid time.
QString zeitText(const QDateTime& t);

// The state without its read time: what decides whether it changed.
QJsonObject zustandWerte(const Anlagenzustand& z);
// The whole message: {"zeit": ISO 8601 with offset, "temperaturen": {...},
// booleans, "brennerstarts": today's burner starts}.
QByteArray zustandJson(const Anlagenzustand& z, int brennerstarts = 0);

// Today's run-time counters (DB 20 DW 0–33 as the run-times window reads
// it): the date and the eight counters in seconds, burner first, the
// seconds the PLC counted in the day last.
struct Laufzeiten {
    static constexpr int Zaehler = 8;
    QDate datum; // invalid when its bytes are no BCD date
    std::array<qint64, Zaehler> sekunden{};
};
// The 68 bytes of a good read; nothing for any other length.
std::optional<Laufzeiten> laufzeitenAus(const QByteArray& daten);
// {"datum": "2024-12-24", "brenner": hours, …}: hours with four decimals.
QByteArray laufzeitenJson(const Laufzeiten& l);

// The PLC's clock image (DB 9 DW 39–44): its date and time (local time;
// invalid when the bytes are no BCD time) and the program's cycle time.
struct SpsUhr {
    QDateTime zeit;
    int zyklusMs = 0;
};
// The 12 bytes of a good read; nothing for any other length.
std::optional<SpsUhr> spsUhrAus(const QByteArray& daten);

// What the diagnostic entities show.
struct Diagnose {
    QDateTime letzteAbfrage;        // the last good poll; invalid before the first
    int zeitueberschreitungen = 0; // polls that ended in a time-out since the start
    QString portFehler;            // why the port cannot be opened; empty when it can
    std::optional<SpsUhr> uhr;     // the PLC's clock as read last
};
QByteArray diagnoseJson(const Diagnose& d);

// The estimates' settings: the burner's rated output, the fuel's heating
// value (kWh per m³ of gas or per litre of oil).
struct Schaetzung {
    std::optional<double> leistungKw;
    std::optional<double> heizwert;
    bool oel = false;
    bool operator==(const Schaetzung& o) const
    {
        return leistungKw == o.leistungKw && heizwert == o.heizwert && oel == o.oel;
    }
};

// The burner's seconds as counted across days (Energiezaehler).
struct Energiestand {
    QDate datum;       // the PLC's day of `heuteS`
    qint64 heuteS = 0; // today's, as the PLC counts them
    qint64 gesamtS = 0; // every day's since the count began, today's included
};
// {"datum", "waerme_heute", "waerme_gesamt" (kWh), "brennstoff_heute",
// "brennstoff_gesamt" (m³ or l, with a heating value), "brenner_gesamt_s"}.
QByteArray energieJson(const Energiestand& s, const Schaetzung& z);

// What the discovery says of the program that publishes: its name, the
// host, and an id of the machine that stays from run to run.
struct Umfeld {
    QString programm = QStringLiteral("korvane-recorder");
    QString rechner;
    QString maschine;
    Schaetzung schaetzung;
};
// Twelve hex digits of a hash of the machine's id and the prefix: two
// programs on one broker never share a device.
QString kennung(const QString& maschine, const QString& praefix);
QString anlageId(const MqttEinstellungen& e, const Umfeld& u);   // the plant's device
QString rekorderId(const MqttEinstellungen& e, const Umfeld& u); // the program's device
// What Home Assistant takes on an old discovery topic as "these entities
// move": sent there before the configs of the other form.
QByteArray migrieren();

// Home Assistant's discovery messages for two devices: the plant (its
// PLC: a sensor per temperature, run-time counter and estimate, a
// binary_sensor per state, the PLC's clock and cycle time, with writing
// allowed a switch per track and the clock button) reached through the
// program's device (the PLC link's connectivity, the diagnostics, the last
// command's outcome, the discovery button). One config per device or one
// per entity (MQTT/DiscoveryArt); what is not offered is removed. The
// unique_ids and topics are the same in every form and language. Nothing
// when discovery is off.
QList<Nachricht> discovery(const MqttEinstellungen& e, const Umfeld& u);

// The clock setting record (DB 9 DW 33–37) for `zeit`: "EE", 02, weekday
// (1 Sunday … 7 Saturday), day, month, year, hours, minutes, seconds in BCD.
QByteArray uhrStellsatz(const QDateTime& zeit);
// {"befehl", "ok", "ergebnis" (words), "zeit"}.
QByteArray ergebnisJson(const QString& befehl, bool ok, const QString& ergebnis, const QDateTime& zeit);

struct Befehl {
    int spur; // list position 0–10
    bool ein;
};
// A command on <Praefix>/schaltuhr/<p>/set; otherwise nothing, and `grund`
// says why.
std::optional<Befehl> befehl(const QString& praefix, const QString& thema, const QByteArray& inhalt,
                             QString* grund);

} // namespace MqttThemen
