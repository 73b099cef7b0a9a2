#pragma once
// The plant on MQTT, the same for the desktop program and the recorder: it
// joins the measurement core, the link and the MQTT bridge.
//
//  - Every good poll's plant state (Messkern::zustand) goes to the bridge.
//  - The time-switch tracks' states are read at start and every 5 minutes,
//    as the time-switch window reads a track's state: DW3 of DB (30 + n)
//    for track n, one word with request 1300, its low byte DR3 (0 off,
//    anything else on).
//  - A command of the bridge (MQTT/Schreiben true) writes the switch word
//    as the window's "Spur Ein/Aus" does: DW3 = 0x0000 or 0x0001 with
//    request 1320; 400 ms after a good write it reads the state back and
//    publishes what the PLC holds then.
//
// Requests go through a link client of their own, so they take turns with
// the poll and every window.

#include "convert/Anlagenadressen.h"
#include "mqtt/MqttBruecke.h"
#include "settings/Settings.h"

#include <QObject>
#include <QTimer>
#include <functional>

class LinkClient;
class Messkern;

class MqttAnbindung : public QObject {
    Q_OBJECT
public:
    static constexpr int SpurenTaktMs = 5 * 60 * 1000; // the tracks read again
    static constexpr int RueckleseMs = 400;            // from a good switch write to its read-back
    // MQTT's track n (1 – 11) is the window's list position n - 1.
    static constexpr qint16 SpurDBVersatz = Anlagenadressen::SchaltuhrErsterDB - 1;
    static constexpr qint16 ZustandDW = 3;             // the switch word
    static constexpr qint16 NrLesen = 1300;
    static constexpr qint16 NrSchreiben = 1320;

    MqttAnbindung(Messkern& kern, MqttEinstellungen einstellungen, QObject* parent = nullptr);
    ~MqttAnbindung() override;

    MqttBruecke& bruecke() { return m_bruecke; }
    // Connects, and reads the tracks now and every SpurenTaktMs.
    void starten();
    // No more track reads (the end of the program); a switch write asked
    // for still goes out.
    void anhalten();
    // "offline", then `weiter` (from the event loop, at the latest after the
    // bridge's time limit).
    void beenden(std::function<void()> weiter);

    // Reads every track's state now (a round still running is not asked twice).
    void spurenLesen();

Q_SIGNALS:
    // Lines for the log: the bridge's, and failed switch writes.
    void meldung(MqttBruecke::Stufe stufe, const QString& text);

private:
    void spurLesen(int spur);
    void schalten(int spur, bool ein);

    MqttBruecke m_bruecke;
    LinkClient* m_sps;       // child of the link, as every client
    QTimer m_spurenTakt;
    bool m_angehalten = false;
};
