// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FernLink: the link of a korvane-recorder, reached through the MQTT
// broker, behind the same seam as the program's own line (Link). A window's
// LinkClient sits on it as on the own line: requests wait in a queue of the
// same rules (Warteschlange) and go to the recorder one at a time; each
// answer comes back as an Ergebnis, the recorder's link's result as it gave
// it, and is announced to every observer.
//
// A request goes as JSON to <Praefix>/link/anfrage/<frager> and its answer
// comes on <Praefix>/link/antwort/<frager> (Fernprotokoll.h). While the
// broker cannot be reached, or the recorder has said "offline", a request
// ends at once with error 1, as a port that will not open; an answer that
// does not come within AntwortFristMs ends it with error 4, as a PLC that
// does not answer. The protocol log is the one given (the debug window shows
// it), at a level of its own; a refusal's reason is written there.
//
// A request goes out only once the recorder has said on
// <Praefix>/fernzugriff that it takes requests: sent before that (just
// after a start, or after the broker came back and before the recorder has
// subscribed again) it would reach nobody. Until then it waits, within the
// same AntwortFristMs; when the recorder says "offline" there it ends at
// once with error 1.
//
// The connection's last will, on <Praefix>/link/weg/<frager>, tells the
// recorder that this asker has gone. <frager> is the connection's MQTT
// client id, so that the broker's ACL can bind the topics to it.
//
// An answer is taken only when all of it fits the request that waits: its
// id (a random part of 96 bits drawn once per run, then a counter, so that
// nobody else on the broker can guess it), what was asked (kind, DB, DW,
// words) and the number. Anything else is dropped, its reason logged once
// per request; the request then ends as a time-out does unless its own
// answer still comes.

#include "fern/Fernprotokoll.h"
#include "mqtt/MqttVerbindung.h"
#include "plc/Link.h"
#include "plc/ProtocolLog.h"
#include "plc/Warteschlange.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <optional>

class FernLink : public Link {
    Q_OBJECT
public:
    static constexpr int AntwortFristMs = 10000;
    static constexpr int QoS = 1;

    // `protokoll`: the log the requests' lines go to.
    // `frager`: this program's name in the topics (fragerGueltig).
    FernLink(ProtocolLog& protokoll, MqttEinstellungen einstellungen, const QString& frager,
             QObject* parent = nullptr);
    ~FernLink() override;

    // This program's name as an asker, and its client id: `clientId`
    // (MQTT/ClientId) when that is a usable name, otherwise host name and
    // process id.
    static QString eigenerName(const QString& clientId = {});

    // Connects; false (and `fehler`) when the connection cannot be set up.
    bool starten(QString* fehler);
    // The end: a request that waits ends as timed out, the connection closes
    // (after saying that this asker goes).
    void beenden();

    quint64 anfragen(const Anfrage& anfrage, const Protokollvorspann& vorspann = {}) override;
    QVector<quint64> leseVerwerfen(const QString& wer) override;
    bool belegt() const override { return m_laufend.has_value(); }
    void abbrechen() override;
    qint16 protokollStufe() const override { return m_stufe; }
    void setzeProtokollStufe(qint16 stufe) override { m_stufe = stufe; }
    void Schreib_MyString(const QString& MyString) override;
    void Schreib_MyHex(const QByteArray& MyString) override;
    ProtocolLog& protokoll() { return m_protokoll; }

    const MqttEinstellungen& einstellungen() const { return m_e; }
    const QString& frager() const { return m_frager; }
    MqttVerbindung& verbindung() { return m_verbindung; }
    // The broker takes requests, and the recorder has not said "offline".
    bool erreichbar() const { return m_verbindung.verbunden() && m_recorderDa; }
    bool recorderDa() const { return m_recorderDa; }
    // Why a request could not go out (empty while it can).
    QString grund() const;
    void setzeAntwortFristMs(int ms) { m_fristMs = ms; }

Q_SIGNALS:
    // The broker or the recorder came or went (erreichbar(), grund()).
    void erreichbarGeaendert();

private:
    void naechste();
    void senden();
    void anstossen();
    void beiVerbunden();
    void beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs);
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void enden(Linkfehler fehler, const QString& grund = {});
    void fremdeAntwort(const QString& grund);
    void endenMit(const Ergebnis& e);

    ProtocolLog& m_protokoll;
    qint16 m_stufe = 10;
    MqttEinstellungen m_e;
    QString m_frager;
    MqttVerbindung m_verbindung;
    bool m_recorderDa = true;   // until it says "offline"
    std::optional<bool> m_fernzugriffDa; // the recorder takes requests; unknown until it says so on this connection
    QString m_brokerGrund;      // why the broker cannot be reached
    Warteschlange m_schlange;
    quint64 m_naechsteKennung = 1;
    bool m_angestossen = false;
    std::optional<Warteschlange::Eintrag> m_laufend; // the request that waits for its answer
    std::optional<Fernprotokoll::Anfrage> m_wartet; // it as sent, whose answer is awaited
    QString m_idAnfang;         // the random part of this run's request ids
    qint64 m_zaehler = 0;
    int m_fremde = 0;           // answers dropped while this request waits
    QTimer m_frist;
    int m_fristMs = AntwortFristMs;
    bool m_beendet = false;
};
