// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plant on MQTT, the same for the desktop program and the recorder: it
// joins the measurement core, the link and the MQTT bridge.
//
//  - Every good poll's plant state (Messkern::zustand) and every poll's
//    outcome (Messkern::abgefragt) go to the bridge, and so does the
//    port's error.
//  - The time-switch tracks' states are read at start and every 5 minutes,
//    as the time-switch window reads a track's state: DW3 of DB (31 + p)
//    for the track at list position p, one word with request 1300, its
//    low byte DR3 (0 off, anything else on).
//  - Once a minute, while the PLC answers: today's run-time counters (DB 20
//    DW 0–33, request 1210, as the run-times window reads them) and the
//    PLC's clock (DB 9 DW 39–44, request 1100, as the clock window reads it).
//  - A command of the bridge (MQTT/Schreiben true) writes the switch word
//    as the window's "Spur Ein/Aus" does: DW3 = 0x0000 or 0x0001 with
//    request 1320; 400 ms after a good write it reads the state back and
//    publishes what the PLC holds then.
//  - The button "SPS-Uhr stellen" writes the clock setting record (DB 9
//    DW 33–37, request 1110, as the clock window's "SPS Uhr stellen") with
//    the program's clock, and reads the PLC's clock back 400 ms later.
//  - Commands take from the share of the line that requests from outside
//    may have (Leitungsanteil, MQTT/FernAnteil) and wait while it is used
//    up; of the commands for one track only the newest waits, and of the
//    clock settings only one.
//  - Any other asker's good write on the link (a window's, a remote
//    desktop's: the link announces every result) is news too: a track's
//    switch word is read back at once, the PLC's clock after a clock
//    setting 400 ms later, and published.
//  - Each command's outcome goes to the bridge's befehlsergebnis().
//  - The burner's run time today gives the energy estimate with
//    Anlage/Brennerleistung; its total is kept in the state folder.
//
// Requests go through a link client of their own, so they take turns with
// the poll and every window.

#include "convert/Anlagenadressen.h"
#include "mqtt/Leitungsanteil.h"
#include "mqtt/MqttBruecke.h"
#include "settings/Settings.h"

#include <QMap>
#include <QObject>
#include <QTimer>
#include <functional>

class LinkClient;
class Messkern;

class MqttAnbindung : public QObject {
    Q_OBJECT
public:
    static constexpr int SpurenTaktMs = 5 * 60 * 1000; // the tracks read again
    static constexpr int MinutenTaktMs = 60 * 1000;    // run times and the PLC's clock read again
    static constexpr int RueckleseMs = 400;            // from a good switch write to its read-back
    static constexpr qint16 ZustandDW = Anlagenadressen::SpurZustandDW; // the switch word
    static constexpr qint16 NrLesen = 1300;
    static constexpr qint16 NrSchreiben = 1320;
    // Today's run times, as the run-times window reads them.
    static constexpr qint16 LaufzeitDB = Anlagenadressen::LaufzeitDB(0);
    static constexpr qint16 LaufzeitWorte = Anlagenadressen::Laufzeiten.worte();
    static constexpr qint16 NrLaufzeit = 1210;
    // The PLC's clock image, as the clock window reads it.
    static constexpr qint16 UhrDB = Anlagenadressen::UhrDB;
    static constexpr qint16 UhrAbDW = Anlagenadressen::UhrBild.dwVon;
    static constexpr qint16 UhrWorte = Anlagenadressen::UhrBild.worte();
    static constexpr qint16 NrUhr = 1100;
    // The clock setting record, as the clock window writes it.
    static constexpr qint16 StellDW = Anlagenadressen::UhrStellen.dwVon;
    static constexpr qint16 NrStellen = 1110;
    static constexpr qint16 StellWorte = Anlagenadressen::UhrStellen.worte();

    MqttAnbindung(Messkern& kern, MqttEinstellungen einstellungen, QObject* parent = nullptr);
    ~MqttAnbindung() override;

    MqttBruecke& bruecke() { return m_bruecke; }
    // Connects, and reads the tracks now and every SpurenTaktMs.
    void starten();
    // New settings (a reload of the settings file): see MqttBruecke::konfigurieren.
    void konfigurieren(MqttEinstellungen einstellungen);
    // The burner's output and the fuel (Anlage/...), read at the start; a
    // reload hands them over again.
    void setzeAnlage(const Anlageneinstellungen& a);
    static MqttThemen::Schaetzung schaetzung(const Anlageneinstellungen& a);
    // No more reads and no more commands taken (the end of the program); a
    // switch write asked for still goes out while the link runs.
    void anhalten();
    // "offline", then `weiter` (from the event loop, at the latest after the
    // bridge's time limit). Commands taken but not written by then are
    // logged with their count.
    void beenden(std::function<void()> weiter);

    // Reads every track's state now (a round still running is not asked twice).
    void spurenLesen();
    // Reads the run times and the PLC's clock now (when the PLC answers).
    void minutenLesen();
    // Commands taken whose write has not ended yet.
    int offeneBefehle() const { return int(m_befehle.size()) + (m_schreibt ? 1 : 0) + m_offeneBefehle; }
    // The share the commands take from, shared with the remote askers;
    // until set, one of its own of MQTT/FernAnteil.
    void setzeAnteil(Leitungsanteil& anteil) { m_anteil = &anteil; }

public Q_SLOTS:
    // Another asker wrote DB `db` from DW `dw`, `worte` words, and the PLC
    // took it: what it changed is published.
    void geschrieben(qint16 db, qint16 dw, int worte);

Q_SIGNALS:
    // Lines for the log: the bridge's, and failed switch writes.
    void meldung(MqttBruecke::Stufe stufe, const QString& text);

private:
    void spurLesen(int p);
    void schalten(int p, bool ein);
    void befehlWeiter();
    void uhrStellen();
    void uhrLesen();

    MqttBruecke m_bruecke;
    LinkClient* m_sps;       // child of the link, as every client
    QTimer m_spurenTakt;
    QTimer m_minutenTakt;
    bool m_minutenGelesen = false; // the first read after the first good poll
    bool m_angehalten = false;
    int m_offeneBefehle = 0;       // clock settings whose write has not ended
    QMap<int, bool> m_befehle;     // per track the newest command not yet written
    bool m_schreibt = false;       // a track command's write is with the link
    int m_ersetzt = 0;             // commands replaced by a newer one before their write
    Leitungsanteil m_eigenerAnteil;
    Leitungsanteil* m_anteil;
    QTimer m_anteilTakt;           // the share frees up again
};
