#pragma once
// One connection to an MQTT broker through libmosquitto, run by the Qt event
// loop: a socket notifier for reading, one for writing that is on only while
// the library has something to send, and a timer for its housekeeping
// (keep-alive). No thread of its own, and no call that blocks on the network
// (connecting is non-blocking; only looking up a host *name* is done by the
// C library's resolver).
//
// A lost or refused connection is tried again after 1 s, then 2, 4, … up to
// 60 s between attempts; a connection that was accepted starts the row anew.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

class MqttVerbindung : public QObject {
    Q_OBJECT
public:
    static constexpr int ErsteWartezeitMs = 1000;
    static constexpr int LaengsteWartezeitMs = 60000;
    static constexpr int KeepAliveS = 30;
    static constexpr int HaushaltMs = 1000; // the library's housekeeping

    struct Ziel {
        QString host;
        int port = 1883;
        QString benutzer;
        QString passwort;
        bool tls = false;
        QString ca; // with tls: CA file; empty: the system's CAs
        QString willeThema;
        QByteArray willeInhalt;
        bool willeRetained = true;
    };

    explicit MqttVerbindung(QObject* parent = nullptr);
    ~MqttVerbindung() override; // closes without DISCONNECT: the broker sends the last will

    // Starts connecting; false (and `fehler`) when the client cannot be set up.
    bool starten(const Ziel& ziel, QString* fehler);
    bool verbunden() const { return m_verbunden; }

    // Queues a message; the message id, or -1 when not connected.
    int senden(const QString& thema, const QByteArray& inhalt, int qos, bool retain);
    bool abonnieren(const QString& muster, int qos);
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

private:
    static void beiConnect(mosquitto*, void* self, int rc);
    static void beiDisconnect(mosquitto*, void* self, int rc);
    static void beiPublish(mosquitto*, void* self, int mid);
    static void beiMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void beiLog(mosquitto*, void* self, int level, const char* text);

    void versuchen();
    void fehlschlag(const QString& grund, bool abgelehnt);
    void lesen();
    void schreiben();
    void haushalt();
    void nachSchritt(int rc, int fehlernummer);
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
    int m_wartezeitMs = ErsteWartezeitMs;
    bool m_verbunden = false;
    bool m_versuchLaeuft = false;
    bool m_ende = false;      // trennen(): no more attempts
    QString m_grund;          // why the running attempt failed, when the library said
    bool m_abgelehnt = false; // the broker refused the login
};
