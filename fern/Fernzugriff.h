#pragma once
// The recorder lends its link (MQTT/Fernzugriff true): requests of other
// Korvane programs arrive through the broker on <Praefix>/link/anfrage/<frager>
// and their answers go back on <Praefix>/link/antwort/<frager> (QoS 1, not
// retained); the topics and JSON are in Fernprotokoll.h.
//
// Each asker gets a LinkClient of its own, so its requests take turns with
// the recorder's own poll and with the other askers, as windows do in one
// program, and each is checked by the one result check. An asker has gone
// when its last will arrives on <Praefix>/link/weg/<frager> or when it has
// asked nothing for 60 s: its reads that wait are dropped, as a closed
// window's are; its writes still go out.
//
// Only what the windows ask is served (Fernprotokoll::erlaubt), writes only
// with MQTT/Schreiben true; at most 10 requests of an asker wait. Anything
// else is answered at once with the reason and never reaches the line; a
// request that cannot be read is answered with why. Refusals go to the log
// one line a minute at most.
//
// It has a broker connection of its own, beside the plant's publisher.

#include "mqtt/MqttBruecke.h"
#include "mqtt/MqttVerbindung.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class Link;
class LinkClient;

class Fernzugriff : public QObject {
    Q_OBJECT
public:
    static constexpr int RuheFristMs = 60000;        // an asker silent this long has gone
    static constexpr int HoechstensWartend = 10;     // requests of one asker waiting or running
    static constexpr int MeldungAbstandMs = 60000;   // refusals in the log at most this often
    static constexpr int QoS = 1;

    Fernzugriff(Link& link, MqttEinstellungen einstellungen, QObject* parent = nullptr);
    ~Fernzugriff() override;

    // Connects and takes requests.
    void starten();
    // No more requests (the end of the program): every asker goes as a
    // closed window does, its writes still go out; the connection closes.
    void anhalten();

    // The askers known now.
    int frager() const { return int(m_frager.size()); }
    bool verbunden() const { return m_verbindung.verbunden(); }
    // The silence after which an asker has gone (tests shorten it).
    void setzeRuheFristMs(int ms) { m_ruheFristMs = ms; }

Q_SIGNALS:
    void meldung(MqttBruecke::Stufe stufe, const QString& text);

private:
    class Frager;

    void beiVerbunden();
    void beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void anfrage(const QString& frager, const QByteArray& inhalt);
    void antworten(const QString& frager, const QByteArray& json);
    void ablehnen(const QString& frager, const QJsonValue& id, int fehler, qint16 nummer, const QString& grund);
    void gegangen(const QString& frager, const QString& warum);
    Frager& fragerFuer(const QString& name);
    void melde(MqttBruecke::Stufe stufe, const QString& text);

    Link& m_link;
    MqttEinstellungen m_e;
    MqttVerbindung m_verbindung;
    std::map<QString, std::unique_ptr<Frager>> m_frager;
    int m_ruheFristMs = RuheFristMs;
    bool m_gestartet = false;
    bool m_angehalten = false;
    bool m_warVerbunden = false;
    QString m_letzterGrund;
    QElapsedTimer m_letzteAblehnung; // when a refusal was last logged
    int m_ungemeldet = 0;             // refusals since, not logged
};
