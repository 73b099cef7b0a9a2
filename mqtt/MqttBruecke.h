#pragma once
// The plant on an MQTT broker: takes the state of every good main poll and
// the time-switch tracks' states, publishes them below MQTT/Praefix with
// Home Assistant's discovery, and turns commands for the tracks into
// schaltbefehl() while MQTT/Schreiben allows it. Topics and payloads are in
// MqttThemen.h; the connection (libmosquitto in this event loop, reconnects
// with backoff) is MqttVerbindung.
//
// After every (re)connect it publishes discovery, "online" and the newest
// state and tracks again. The state goes out when its values changed, and
// at least once a minute of read time. Lines for the log come through
// meldung(); the password is never among them.

#include "messung/Anlagenzustand.h"
#include "mqtt/MqttVerbindung.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

class MqttBruecke : public QObject {
    Q_OBJECT
public:
    // The levels of syslog, as journald reads them from a "<n>" at the
    // start of a line.
    enum class Stufe { Fehler = 3, Warnung = 4, Hinweis = 5, Info = 6, Debug = 7 };
    Q_ENUM(Stufe)

    static constexpr int ZustandSpaetestensS = 60; // the state goes out at least this often
    static constexpr int BeendenFristMs = 3000;    // how long beenden() waits for the broker

    explicit MqttBruecke(MqttEinstellungen einstellungen, QObject* parent = nullptr);
    // Without beenden() before, the connection just closes and the broker
    // publishes the last will, "offline".
    ~MqttBruecke() override;

    const MqttEinstellungen& einstellungen() const { return m_e; }
    bool aktiv() const { return m_e.aktiv(); } // MQTT/Host is set
    bool verbunden() const { return m_verbindung.verbunden(); }

    // Reports the settings' warnings through meldung() and starts
    // connecting. Does nothing when not aktiv(); once only.
    void starten();
    // A clean end: publishes "offline", waits for the broker's
    // acknowledgement at most `fristMs`, disconnects; beendet() follows in
    // any case (also when never connected), always from the event loop.
    void beenden(int fristMs = BeendenFristMs);

public Q_SLOTS:
    void zustand(const Anlagenzustand& z);
    // The state of a time-switch track (1–11) as the PLC has it.
    void schaltuhr(int spur, bool ein);

Q_SIGNALS:
    void meldung(MqttBruecke::Stufe stufe, const QString& text);
    void verbundenGeaendert(bool verbunden);
    // "ON" / "OFF" arrived on <Praefix>/schaltuhr/<spur>/set with MQTT/Schreiben true.
    void schaltbefehl(int spur, bool ein);
    void beendet();

private:
    void beiVerbunden();
    void beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void beiZugestellt(int mid);
    void zustandSenden();
    void fertig();
    void melde(Stufe stufe, const QString& text);
    QString ziel() const;

    MqttEinstellungen m_e;
    MqttVerbindung m_verbindung;
    bool m_gestartet = false;
    bool m_warVerbunden = false;
    QString m_letzterGrund; // of the last failed attempt, to say it once per change

    bool m_hatZustand = false;
    QByteArray m_neuester;        // the newest state's message
    QJsonObject m_neuesteWerte;   // ... and its values
    QDateTime m_neuesterGelesen;
    QJsonObject m_gesendeteWerte; // what went out last, and the read time it had
    QDateTime m_gesendetGelesen;
    bool m_gesendet = false;
    QMap<int, bool> m_spuren;

    bool m_beenden = false;
    bool m_fertig = false;
    int m_offlineMid = -1;
    QTimer m_frist;
};
