// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder lends its link (MQTT/Fernzugriff true): requests of other
// Korvane programs arrive through the broker on <Praefix>/link/anfrage/<frager>
// and their answers go back on <Praefix>/link/antwort/<frager> (QoS 1, not
// retained); the topics and JSON are in Fernprotokoll.h. <frager> is the
// asker's MQTT client id; a name that cannot be one is refused.
//
// The plant's own poll comes first. All askers together have one link
// client, and at most one of their requests is with the link at a time, so
// the poll waits for at most that one. They take turns, one request each
// in the order they came, and together stay within their share of the
// line (Leitungsanteil, MQTT/FernAnteil). What exceeds it waits; a request
// that has waited WarteFristMs is refused with error 2 and the reason,
// before its asker would give up on it.
//
// At most MQTT/FernFrager askers are known at once: a new one beyond that
// is refused with the reason until one has gone. An asker has gone when
// its last will arrives on <Praefix>/link/weg/<frager> or when it has asked
// nothing for 60 s: its reads that wait are dropped, as a closed window's
// are; its writes still go out.
//
// Only what the windows ask is served (Fernprotokoll::erlaubt), writes only
// with MQTT/Schreiben true; at most 10 requests of an asker wait. Anything
// else is answered at once with the reason and never reaches the line; a
// request that cannot be read is answered with why. "fragt", "ist weg" and
// refusals go to the log through the brake (one line a kind a minute, with
// the count of those held back).
//
// It has a broker connection of its own, beside the plant's publisher, and
// says on <Praefix>/fernzugriff (retained, its last will "offline") when it
// takes requests: "online" only once the broker has confirmed its
// subscription, so that a request sent after that reaches it. Until then,
// after a start or a broker that came back, nothing sent to it arrives, and
// an asker holds its request back rather than losing it.

#include "fern/Fernprotokoll.h"
#include "mqtt/Leitungsanteil.h"
#include "mqtt/Meldebremse.h"
#include "mqtt/MqttBruecke.h"
#include "mqtt/MqttVerbindung.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <map>

class Link;
class LinkClient;

class Fernzugriff : public QObject {
    Q_OBJECT
public:
    static constexpr int RuheFristMs = 60000;        // an asker silent this long has gone
    static constexpr int HoechstensWartend = 10;     // requests of one asker waiting or running
    static constexpr int WarteFristMs = 6000;        // a request waiting longer is refused (the asker waits 10 s)
    static constexpr int QoS = 1;

    // `anteil`: the share the askers take from, shared with Home Assistant's
    // commands; without one, a share of its own of MQTT/FernAnteil.
    Fernzugriff(Link& link, MqttEinstellungen einstellungen, Leitungsanteil* anteil = nullptr,
                QObject* parent = nullptr);
    ~Fernzugriff() override;

    // Connects and takes requests.
    void starten();
    // No more requests (the end of the program): every asker goes as a
    // closed window does, its writes still go out; the connection closes.
    void anhalten();

    // The askers known now.
    int frager() const { return int(m_frager.size()); }
    // Requests waiting for the line, of all askers.
    int wartend() const;
    bool verbunden() const { return m_verbindung.verbunden(); }
    // The silence after which an asker has gone (tests shorten it).
    void setzeRuheFristMs(int ms) { m_ruheFristMs = ms; }

Q_SIGNALS:
    void meldung(MqttBruecke::Stufe stufe, const QString& text);

private:
    struct Auftrag {
        Fernprotokoll::Anfrage anfrage;
        qint64 seit = 0; // when it came (m_uhr)
    };
    struct Frager {
        std::deque<Auftrag> wartend;
        bool laeuft = false;   // its request is with the link
        bool weg = false;      // it has gone; its writes still go out
        qint64 zuletzt = 0;    // when it last asked (m_uhr)
    };

    void beiVerbunden();
    void beiAbonniert(int mid);
    void beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void anfrage(const QString& frager, const QByteArray& inhalt);
    void antworten(const QString& frager, const Fernprotokoll::Antwort& antwort);
    void ablehnen(const QString& frager, const Fernprotokoll::Antwort& antwort);
    void gegangen(const QString& frager, const QString& warum);
    void vergessenWennLeer(const QString& frager);
    void weiter();
    void fertig(const QString& frager, const Fernprotokoll::Anfrage& anfrage, qint64 ab, const Ergebnis& ergebnis);
    void aufraeumen();
    void melde(MqttBruecke::Stufe stufe, const QString& text);
    // A line of kind `art` through the brake.
    void gebremst(const QString& art, MqttBruecke::Stufe stufe, const QString& text);
    void zurueckgehaltenMelden();

    Link& m_link;
    MqttEinstellungen m_e;
    MqttVerbindung m_verbindung;
    LinkClient* m_sps;                 // the askers' client, a child of the link
    Leitungsanteil m_eigenerAnteil;
    Leitungsanteil* m_anteil;
    std::map<QString, Frager> m_frager;
    std::deque<QString> m_reihe;       // askers with requests waiting, whose turn is next first
    bool m_laeuft = false;             // a request of an asker is with the link
    QElapsedTimer m_uhr;
    QTimer m_anteilTakt;               // the share frees up again
    QTimer m_aufraeumen;               // deadlines and silent askers
    int m_ruheFristMs = RuheFristMs;
    bool m_gestartet = false;
    bool m_angehalten = false;
    bool m_warVerbunden = false;
    int m_anfragenMid = -1;            // the requests' subscription, until the broker confirms it
    QString m_letzterGrund;
    Meldebremse m_bremse;
    std::map<QString, bool> m_zurueckgehalten; // kinds with lines held back
    QTimer m_bremsTakt;
};
