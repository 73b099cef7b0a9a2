// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the remote-link tests share: a remote asker in the test's own
// process (a broker connection of its own, its requests and the answers by
// id), and the simulated PLC's transcript read as requests (which data
// block each asked for, and whether it wrote).

#include "fern/Fernprotokoll.h"
#include "mqtt/MqttVerbindung.h"
#include "plcsim/SimPlc.h"
#include "tests/support/MosquittoBroker.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <functional>

class TestFrager {
public:
    // `clientId`: the connection's client id, when it is not `name`;
    // `benutzer`, `passwort`: a login.
    TestFrager(const MosquittoBroker& broker, const QString& praefix, const QString& name, const QString& clientId = {},
               const QString& benutzer = {}, const QString& passwort = {})
        : m_praefix(praefix)
        , m_name(name)
    {
        QObject::connect(&m_verbindung, &MqttVerbindung::verbundenMit, [this] {
            m_verbindung.abonnieren(Fernprotokoll::antwortThema(m_praefix, m_name), 1);
            for (const QString& m : std::as_const(m_muster))
                m_verbindung.abonnieren(m, 1);
        });
        QObject::connect(&m_verbindung, &MqttVerbindung::nachricht,
                         [this](const QString& thema, const QByteArray& inhalt, bool) {
                             if (thema != Fernprotokoll::antwortThema(m_praefix, m_name)) {
                                 gelesen.append({thema, inhalt});
                                 if (beiGelesen)
                                     beiGelesen(thema, inhalt);
                                 return;
                             }
                             const QJsonObject o = QJsonDocument::fromJson(inhalt).object();
                             const QString id = o.value(QStringLiteral("id")).toVariant().toString();
                             antworten.insert(id, o);
                             reihenfolge << id;
                         });
        MqttVerbindung::Ziel z;
        z.host = QStringLiteral("127.0.0.1");
        z.port = broker.port();
        z.clientId = clientId.isEmpty() ? name : clientId;
        z.benutzer = benutzer;
        z.passwort = passwort;
        z.willeThema = Fernprotokoll::wegThema(praefix, name);
        z.willeInhalt = "weg";
        z.willeRetained = false;
        m_verbindung.starten(z, nullptr);
    }
    bool verbunden() const { return m_verbindung.verbunden(); }
    // Sends a request as it stands (a malformed one too).
    void roh(const QByteArray& json)
    {
        m_verbindung.senden(Fernprotokoll::anfrageThema(m_praefix, m_name), json, 1, false);
    }
    void lesen(const QString& id, int db, int dw, int worte, int nummer)
    {
        roh(QStringLiteral(R"({"id":"%1","art":"lesen","db":%2,"dw":%3,"worte":%4,"nummer":%5})")
                .arg(id).arg(db).arg(dw).arg(worte).arg(nummer).toUtf8());
    }
    void schreiben(const QString& id, int db, int dw, const QByteArray& daten, int nummer)
    {
        roh(QStringLiteral(R"({"id":"%1","art":"schreiben","db":%2,"dw":%3,"daten":"%4","nummer":%5})")
                .arg(id).arg(db).arg(dw).arg(QString::fromLatin1(daten.toHex())).arg(nummer).toUtf8());
    }
    // Reads `muster` too (what comes is in `gelesen`).
    void abonnieren(const QString& muster)
    {
        m_muster << muster;
        if (verbunden())
            m_verbindung.abonnieren(muster, 1);
    }
    // A message on any topic (one of another asker's, say).
    void senden(const QString& thema, const QByteArray& inhalt) { m_verbindung.senden(thema, inhalt, 1, false); }
    // Its last will goes out as when the program died.
    void sterben() { m_verbindung.senden(Fernprotokoll::wegThema(m_praefix, m_name), "weg", 1, false); }
    // The answer's error number, data and number field as they came, in a
    // form a comparison shows: "fehler 0, daten 0a0b…, nummer 1300".
    QString felder(const QString& id) const
    {
        const QJsonObject o = antworten.value(id);
        return felder(o.value(QStringLiteral("fehler")).toInt(-1),
                      QByteArray::fromHex(o.value(QStringLiteral("daten")).toString().toLatin1()),
                      o.value(QStringLiteral("nummer")).toString().toLatin1());
    }
    static QString felder(int fehler, const QByteArray& daten, const QByteArray& nummer)
    {
        return QStringLiteral("fehler %1, daten %2, nummer %3")
            .arg(fehler)
            .arg(QString::fromLatin1(daten.toHex()), QString::fromLatin1(nummer));
    }

    QMap<QString, QJsonObject> antworten;
    QStringList reihenfolge;
    QList<QPair<QString, QByteArray>> gelesen; // messages on other topics (abonnieren)
    std::function<void(const QString&, const QByteArray&)> beiGelesen; // called for each as it comes

private:
    QString m_praefix;
    QString m_name;
    QStringList m_muster;
    MqttVerbindung m_verbindung;
};

// One request the simulated PLC served, from its transcript: the data
// block of its block-address query, whether it wrote, and what.
struct LeitungsAnfrage {
    int db = -1;
    bool schreibt = false;
    QByteArray daten; // a write's bytes, as the PC sent them (DLE un-doubled)
    int worte = 0;    // a read's words, from its address range
};

inline QList<LeitungsAnfrage> leitungsAnfragen(const QString& pfad)
{
    QFile f(pfad);
    QList<LeitungsAnfrage> liste;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return liste;
    // A telegram may come in several reads: the bytes received up to the
    // PLC's next reply, or the end of the request, are one.
    QByteArray telegramm;
    auto nehmen = [&] {
        // Each request begins with its block-address query.
        if (telegramm.size() == 6 && telegramm.startsWith("\x10\x06\x01") && telegramm.endsWith("\x10\x04"))
        {
            LeitungsAnfrage neu;
            neu.db = quint8(telegramm.at(3));
            liste.append(neu);
        }
        else if (!liste.isEmpty() && telegramm == QByteArray(1, '\x03'))
            liste.last().schreibt = true;
        else if (!liste.isEmpty() && !liste.last().schreibt && liste.last().db >= 0 && liste.last().worte == 0
                 && telegramm.size() >= 8 && telegramm.startsWith("\x10\x06") && telegramm.endsWith("\x10\x04")) {
            const QByteArray adr = SimBytes::undoubleDle(telegramm.mid(2, telegramm.size() - 4));
            if (adr.size() == 4)
                liste.last().worte = ((quint8(adr[2]) << 8 | quint8(adr[3])) - (quint8(adr[0]) << 8 | quint8(adr[1]))) / 2 + 1;
        } else if (!liste.isEmpty() && liste.last().schreibt && liste.last().daten.isEmpty() && telegramm.size() > 6
                 && telegramm.startsWith("\x10\x06") && telegramm.endsWith("\x10\x04"))
            liste.last().daten = SimBytes::undoubleDle(telegramm.mid(4, telegramm.size() - 6));
        telegramm.clear();
    };
    for (const QByteArray& zeile : f.readAll().split('\n')) {
        const QList<QByteArray> teile = zeile.split(' ');
        if (teile.size() < 2)
            continue;
        if (teile.at(1) == "rx") {
            telegramm += QByteArray::fromHex(zeile.mid(zeile.indexOf(" rx ") + 4));
            continue;
        }
        nehmen();
    }
    nehmen();
    return liste;
}

inline int anfragenAn(const QString& pfad, int db, bool schreibt)
{
    int n = 0;
    for (const LeitungsAnfrage& a : leitungsAnfragen(pfad))
        n += a.db == db && a.schreibt == schreibt ? 1 : 0;
    return n;
}
