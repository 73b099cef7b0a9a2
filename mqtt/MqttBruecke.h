// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plant on an MQTT broker: takes the state of every good main poll, the
// outcome of every poll, the time-switch tracks' states, today's run times
// and the PLC's clock, publishes them below MQTT/Praefix with Home
// Assistant's discovery, and turns commands for the tracks into
// schaltbefehl() while MQTT/Schreiben allows it. Topics and payloads are in
// MqttThemen.h; the connection (libmosquitto in this event loop, reconnects
// with backoff) is MqttVerbindung.
//
// Two availabilities: <Praefix>/status says the program runs (the last will
// says "offline"), <Praefix>/verbindung whether the PLC answers: "online" at
// a good poll, "offline" once the last good one is older than three poll
// periods (when the window greys its values) and before the first good poll
// of this run.
//
// After every (re)connect it publishes discovery, "online", the link's
// availability and the newest state, tracks, run times, energy and
// diagnostics again, and the discovery and the tracks once more whenever
// Home Assistant announces itself ("online" on <Discovery>/status), after
// a random 0–5 s so that not every program on the broker answers at the
// same moment. A track goes out when its state changed, else only then.
// The buttons (<Praefix>/befehl/<knopf>): "Discovery neu senden" always,
// "SPS-Uhr stellen" only with MQTT/Schreiben (uhrStellen()); each
// command's outcome goes to <Praefix>/befehlsergebnis in words.
// The state goes out at once when
// it is the first after a (re)connect or a state bit changed; otherwise at
// most once every MQTT/Intervall seconds of read time, and at least once a
// minute. Lines for the log come through meldung(); the password is never
// among them, and refused commands at most once a minute per topic.

#include "messung/Anlagenzustand.h"
#include "mqtt/Energiezaehler.h"
#include "mqtt/Meldebremse.h"
#include "mqtt/MqttThemen.h"
#include "mqtt/MqttVerbindung.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class MqttBruecke : public QObject {
    Q_OBJECT
public:
    // The levels of syslog, as journald reads them from a "<n>" at the
    // start of a line.
    enum class Stufe { Fehler = 3, Warnung = 4, Hinweis = 5, Info = 6, Debug = 7 };
    Q_ENUM(Stufe)

    static constexpr int ZustandSpaetestensS = 60;  // an unchanged state goes out at least this often
    static constexpr int BeendenFristMs = 3000;     // how long beenden() waits for the broker
    static constexpr int StandardFrischeMs = 4500;  // three periods of the main poll
    static constexpr int DiscoveryKnopfMs = 10000;  // the discovery button resends at most this often after the last

    explicit MqttBruecke(MqttEinstellungen einstellungen, QObject* parent = nullptr);
    // Without beenden() before, the connection just closes and the broker
    // publishes the last will, "offline".
    ~MqttBruecke() override;

    const MqttEinstellungen& einstellungen() const { return m_e; }
    bool aktiv() const { return m_e.aktiv(); } // MQTT/Host is set
    bool verbunden() const { return m_verbindung && m_verbindung->verbunden(); }
    // The PLC answered within the last three poll periods.
    bool spsAntwortet() const { return m_spsOnline; }

    // Messages on the command topics not acted on since the start.
    int abgelehnteNachrichten() const { return m_abgelehntGesamt; }
    // How long after the last good poll the PLC counts as silent (before starten()).
    void setzeFrischeMs(int ms) { m_frische.setInterval(ms); }
    // A file that keeps the discovery topics published, so that those no
    // longer wanted (discovery off, another prefix) are removed at the next
    // connection. Empty: nothing kept.
    void setzeThemenDatei(const QString& pfad) { m_themenDatei = pfad; }
    // The file that keeps the burner's seconds across days and runs (the
    // energy total); empty: kept in memory only. Before starten().
    void setzeEnergieDatei(const QString& pfad);
    // The estimates' settings: with an output, <Praefix>/energie and its
    // entities; without, neither. Discovery follows at once.
    void setzeSchaetzung(const MqttThemen::Schaetzung& s);
    // Longest random wait before answering Home Assistant's birth.
    void setzeGeburtsPauseMs(int ms) { m_geburtsPauseMs = ms; }
    const MqttThemen::Umfeld& umfeld() const { return m_umfeld; }

    // Reports the settings' warnings through meldung() and starts
    // connecting. Does nothing when not aktiv(); once only.
    void starten();
    // Takes new settings (a reload): a connection that differs in any way
    // starts anew (the old one ends with its last will); discovery,
    // subscriptions and the interval follow at once. With MQTT/Host empty
    // the connection ends.
    void konfigurieren(MqttEinstellungen neu);
    // No more commands: the command topics are unsubscribed, and commands
    // that still come are counted, not acted on (the end of the program).
    void befehleSperren();
    // A clean end: publishes "offline", waits for the broker's
    // acknowledgement at most `fristMs`, disconnects; beendet() follows in
    // any case (also when never connected), always from the event loop.
    void beenden(int fristMs = BeendenFristMs);

public Q_SLOTS:
    void zustand(const Anlagenzustand& z);
    // Every poll's outcome: 0 a good answer, else the link's error number.
    void abgefragt(int fehlerNr);
    // Why the port cannot be opened; empty when it can.
    void portFehler(const QString& grund);
    // The state of the time-switch track at list position p (0–10) as the PLC has it.
    void schaltuhr(int p, bool ein);
    void laufzeiten(const MqttThemen::Laufzeiten& l);
    void spsUhr(const MqttThemen::SpsUhr& u);
    // A command's outcome (a button's, a track's write): published retained
    // on <Praefix>/befehlsergebnis and logged.
    void befehlsergebnis(const QString& befehl, bool ok, const QString& ergebnis);

Q_SIGNALS:
    void meldung(MqttBruecke::Stufe stufe, const QString& text);
    void verbundenGeaendert(bool verbunden);
    // "ON" / "OFF" arrived on <Praefix>/schaltuhr/<p>/set with MQTT/Schreiben true.
    void schaltbefehl(int p, bool ein);
    // The button "SPS-Uhr stellen" was pressed with MQTT/Schreiben true.
    void uhrStellen();
    void beendet();

private:
    void verbindungAnlegen();
    void beiVerbunden();
    void beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void beiZugestellt(int mid);
    void discoverySenden();
    void geburtBeantworten();
    void energieSenden();
    void knopfGedrueckt(const QString& knopf, const QByteArray& inhalt, bool retained);
    void zustandSenden();
    void verbindungSenden();
    void diagnoseSenden();
    void spsStumm();
    // Counts a message not acted on and logs it through the brake; true
    // when the line went out.
    bool abgelehnt(const QString& thema, const QString& grund);
    void zurueckgehaltenMelden();
    void fertig();
    void melde(Stufe stufe, const QString& text);
    int senden(const QString& thema, const QByteArray& inhalt);
    QString ziel() const;
    QString clientId() const;

    MqttEinstellungen m_e;
    std::unique_ptr<MqttVerbindung> m_verbindung;
    bool m_gestartet = false;
    bool m_warVerbunden = false;
    QString m_letzterGrund; // of the last failed attempt, to say it once per change
    QString m_themenDatei;

    // The state: the newest, and what went out last.
    bool m_hatZustand = false;
    Anlagenzustand m_neuester;
    QJsonObject m_neuesteWerte;
    QJsonObject m_gesendeteWerte;
    QDateTime m_gesendetGelesen;
    bool m_gesendet = false;
    // Burner starts of today: rising edges of the burner bit.
    int m_brennerstarts = 0;
    std::optional<bool> m_brennerVorher;
    QDate m_brennerTag;

    // The PLC link.
    bool m_spsOnline = false;
    QTimer m_frische;
    MqttThemen::Diagnose m_diagnose;
    QElapsedTimer m_diagnoseGesendet;
    bool m_diagnoseGeaendert = false;

    QMap<int, bool> m_spuren;
    std::optional<MqttThemen::Laufzeiten> m_laufzeiten;
    MqttThemen::Umfeld m_umfeld;
    std::unique_ptr<Energiezaehler> m_zaehler;
    QTimer m_geburt;
    int m_geburtsPauseMs = 5000;
    QElapsedTimer m_discoveryGesendet;
    QTimer m_discoveryKnopf;

    // Commands.
    bool m_gesperrt = false;
    int m_nachSperre = 0; // commands that came after befehleSperren()
    int m_abgelehntGesamt = 0;
    Meldebremse m_bremse;
    QElapsedTimer m_uhr;
    QTimer m_bremsTimer;

    bool m_beenden = false;
    bool m_fertig = false;
    int m_offlineMid = -1;
    QTimer m_frist;
};
