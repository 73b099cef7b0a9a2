#pragma once
// What the plant looks like on the broker: the topics below the prefix, the
// state as JSON, Home Assistant's discovery messages, and the reading of a
// time-switch command. Pure functions, no connection.
//
//   <Praefix>/status                 "online" / "offline" (retained, the last will)
//   <Praefix>/zustand                the state of one poll as JSON (retained)
//   <Praefix>/schaltuhr/<1–11>       "ON" / "OFF" (retained)
//   <Praefix>/schaltuhr/<1–11>/set   "ON" / "OFF" from outside, when writing is allowed
//   <Discovery>/<component>/<knoten>/<objekt>/config   Home Assistant (retained)

#include "messung/Anlagenzustand.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace MqttThemen {

constexpr int Spuren = 11; // time-switch tracks 1–11
inline const QByteArray Online = QByteArrayLiteral("online");
inline const QByteArray Offline = QByteArrayLiteral("offline");
inline const QByteArray Ein = QByteArrayLiteral("ON");
inline const QByteArray Aus = QByteArrayLiteral("OFF");

struct Nachricht {
    QString thema;
    QByteArray inhalt; // empty: removes a retained message (and a discovered entity)
};

QString status(const QString& praefix);
QString zustand(const QString& praefix);
QString spur(const QString& praefix, int spur);
QString befehle(const QString& praefix); // the subscription for the track commands

// The JSON keys of the eight temperatures, channel 0–7.
QString temperaturSchluessel(int kanal);
// A temperature as published: °C with one decimal, the value the day file's
// field stands for; null where that field means a sensor below or above the
// sensor table.
QJsonValue temperaturWert(float celsius);

// The state without its read time: what decides whether it changed.
QJsonObject zustandWerte(const Anlagenzustand& z);
// The whole message: {"zeit": ISO 8601 with offset, "temperaturen": {...}, booleans}.
QByteArray zustandJson(const Anlagenzustand& z);

// Home Assistant's discovery messages: a sensor per temperature, a
// binary_sensor per state, and with writing allowed a switch per track
// (without, empty messages that remove switches published before). Nothing
// when discovery is off.
QList<Nachricht> discovery(const MqttEinstellungen& e);

struct Befehl {
    int spur;
    bool ein;
};
// A command on <Praefix>/schaltuhr/<n>/set; otherwise nothing, and `grund`
// says why.
std::optional<Befehl> befehl(const QString& praefix, const QString& thema, const QByteArray& inhalt,
                             QString* grund);

} // namespace MqttThemen
