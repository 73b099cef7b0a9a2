// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection to an MQTT broker through libmosquitto, run by the Qt event
// loop: a socket notifier for reading, one for writing that is on only while
// the library has something to send, and a timer for its housekeeping
// (keep-alive). No thread of its own, and no call that blocks on the network
// (connecting is non-blocking; only looking up a host *name* is done by the
// C library's resolver).
//
// Every attempt gets a client of its own (the library's state of a failed
// TLS attempt does not carry over into the next). An attempt ends
//  - when its socket reports an error: the system's words ("Connection
//    refused"), seen as soon as the socket says so, never by spinning on it;
//  - when the broker refuses the login: the broker's reason;
//  - when nothing comes back within AntwortFristMs (a listener that keeps
//    silent, a TLS handshake that stalls).
// A lost or failed connection is tried again after about 1 s, then 2, 4, …
// up to 30 s between attempts, each wait cut by a random part of up to a
// fifth so that many clients of a broker that comes back do not all knock
// at once; a connection that was accepted starts the row anew.
// Between attempts nothing runs: no socket, no timer but the next try's.

#include "settings/Settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

class MqttVerbindung : public QObject {
    Q_OBJECT
public:
    static constexpr int ErsteWartezeitMs = 1000;
    static constexpr int LaengsteWartezeitMs = 30000;
    static constexpr int KeepAliveS = 30;
    static constexpr int HaushaltMs = 1000;    // the library's housekeeping
    static constexpr int AntwortFristMs = 4000; // from the start of an attempt to the broker's CONNACK

    struct Ziel {
        QString host;
        int port = 1883;
        QString clientId; // empty: the library makes one up
        QString benutzer;
        QString passwort;
        bool tls = false;
        QString ca; // with tls: CA file; empty: the system's CAs (systemCas())
        QString willeThema;
        QByteArray willeInhalt;
        bool willeRetained = true;
        bool sofort = false; // each message sent and each received one acknowledged at once (TCP_NODELAY, TCP_QUICKACK): for requests that wait on an answer

        // The broker's address and login from the settings; id, will and
        // the rest stay for the caller to set.
        static Ziel aus(const MqttEinstellungen& e);
    };

    // Where the system's CAs are, as OpenSSL finds them: SSL_CERT_FILE and
    // SSL_CERT_DIR when set, otherwise the folder /etc/ssl/certs.
    struct CaOrte {
        QString datei;
        QString ordner;
    };
    static CaOrte systemCas();

    explicit MqttVerbindung(QObject* parent = nullptr);
    ~MqttVerbindung() override; // closes without DISCONNECT: the broker sends the last will

    // Starts connecting; false (and `fehler`) when the client cannot be set up.
    bool starten(const Ziel& ziel, QString* fehler);
    bool verbunden() const { return m_verbunden; }
    // When the next attempt starts; invalid while connected or connecting.
    QDateTime naechsterVersuch() const { return m_naechster; }

    // Queues a message; the message id, or -1 when not connected.
    int senden(const QString& thema, const QByteArray& inhalt, int qos, bool retain);
    // `mid`: the subscription's message id, which abonniert() names once
    // the broker has confirmed it.
    bool abonnieren(const QString& muster, int qos, int* mid = nullptr);
    bool abbestellen(const QString& muster);
    // Sends DISCONNECT and stops trying; getrennt() follows. False when
    // there is no connection to end.
    bool trennen();

Q_SIGNALS:
    void verbundenMit(); // the broker accepted the connection (again)
    // A connection attempt failed or a connection ended; `wartezeitMs` until
    // the next attempt, 0 after trennen().
    void getrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void nachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void zugestellt(int mid); // a QoS 1 message was acknowledged
    void abonniert(int mid);  // the broker confirmed a subscription: what it matches comes from now on

private:
    static void beiConnect(mosquitto*, void* self, int rc);
    static void beiDisconnect(mosquitto*, void* self, int rc);
    static void beiPublish(mosquitto*, void* self, int mid);
    static void beiSubscribe(mosquitto*, void* self, int mid, int anzahl, const int* qos);
    static void beiMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void beiLog(mosquitto*, void* self, int level, const char* text);

    bool clientAnlegen(QString* fehler);
    void clientWeg();
    void versuchen();
    void fehlschlag(const QString& grund, bool abgelehnt);
    void lesen();
    void schreiben();
    void haushalt();
    void nachSchritt(int rc, int fehlernummer);
    // While an attempt waits for its broker: the socket's own error, if any,
    // or (`bereit`: the socket said it is ready) a socket without a peer.
    // Ends the attempt and says true when there is one.
    bool sockelFehler(bool bereit);
    void systemFehlerMerken(int fehlernummer);
    void versuchAbbrechen(const QString& grund);
    // Follows the library's socket: notifiers on the current one, writing
    // watched only while there is something to send.
    void sockelAbgleichen();
    void notifierWeg();

    mosquitto* m_mosq = nullptr;
    Ziel m_ziel;
    int m_fd = -1;
    QSocketNotifier* m_leser = nullptr;
    QSocketNotifier* m_schreiber = nullptr;
    QTimer m_haushalt;
    QTimer m_wieder;
    QTimer m_antwortFrist;
    QDateTime m_naechster;
    int m_wartezeitMs = ErsteWartezeitMs;
    bool m_verbunden = false;
    bool m_versuchLaeuft = false; // between connect and CONNACK or failure
    bool m_frisch = false;        // the client has not been used for an attempt yet
    bool m_ende = false;          // trennen(): no more attempts
    QString m_grund;              // why the running attempt failed, when the library said
    int m_systemFehler = 0;       // the system's first error in the running attempt
    bool m_abgelehnt = false;     // the broker refused the login
};
