// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What arrives at a broker, as a client that is not ours sees it:
// `mosquitto_sub` on "#" records every message (retained ones included) in
// order; `mqttSenden` publishes one message with `mosquitto_pub`.

#include "tests/support/MosquittoBroker.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

// Keeps mosquitto_sub running as a child process and turns the lines it prints into messages,
// stored twice: in a list in order of arrival and in a map with the newest per topic. Starting
// hooks the parser to the process's output signal, so the record grows while the event loop runs
// and the queries read what has been parsed so far. Stopping ends the process but keeps the
// record.
class MqttMitschrift {
public:
    struct Nachricht {
        // The broker sets this on messages it had stored before the subscription; one published
        // while the subscription stands arrives with false.
        bool retained;
        QString thema;
        QByteArray inhalt;
    };

    // Ends the process while the containers are still alive: members are destroyed in reverse
    // order, so m_prozess goes after the lists that lesen writes to.
    ~MqttMitschrift() { stoppen(); }

    bool starten(const MosquittoBroker& broker, QString* fehler = nullptr)
    {
        m_prozess.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_prozess, &QProcess::readyReadStandardOutput, [this] { lesen(); });
        // One line a message: retained flag, topic, payload in hex.
        m_prozess.start(MosquittoBroker::programm(QStringLiteral("mosquitto_sub")),
                        QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                    QString::number(broker.port()), QStringLiteral("-t"), QStringLiteral("#"),
                                    QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-F"),
                                    QStringLiteral("%r %t %x")}
                            + broker.anmeldung());
        // True means that the process runs, not that the broker has accepted the subscription yet.
        if (!m_prozess.waitForStarted(10000)) {
            if (fehler)
                *fehler = m_prozess.errorString();
            return false;
        }
        return true;
    }

    void stoppen()
    {
        if (m_prozess.state() == QProcess::NotRunning)
            return;
        m_prozess.terminate();
        if (!m_prozess.waitForFinished(5000)) {
            m_prozess.kill();
            m_prozess.waitForFinished(5000);
        }
    }

    const QList<Nachricht>& alle() const { return m_alle; }
    bool hat(const QString& thema) const { return m_letzte.contains(thema); }
    // An unknown topic gives an empty array, just as an empty message does; hat tells the two
    // apart.
    QByteArray letzte(const QString& thema) const { return m_letzte.value(thema).inhalt; }
    bool letzteRetained(const QString& thema) const { return m_letzte.value(thema).retained; }
    QList<QByteArray> von(const QString& thema) const
    {
        QList<QByteArray> l;
        for (const Nachricht& n : m_alle)
            if (n.thema == thema)
                l << n.inhalt;
        return l;
    }
    // Topics below `anfang` whose newest message is not empty.
    QStringList themen(const QString& anfang) const
    {
        QStringList l;
        // QMap iterates by key, so the topics come out sorted. The prefix is plain text: "a/b"
        // also takes in "a/bc".
        for (auto it = m_letzte.cbegin(); it != m_letzte.cend(); ++it)
            if (it.key().startsWith(anfang) && !it.value().inhalt.isEmpty())
                l << it.key();
        return l;
    }

    // Topic → newest payload below `anfang`, empty ones left out.
    QMap<QString, QByteArray> letzteUnter(const QString& anfang) const
    {
        QMap<QString, QByteArray> m;
        for (auto it = m_letzte.cbegin(); it != m_letzte.cend(); ++it)
            if (it.key().startsWith(anfang) && !it.value().inhalt.isEmpty())
                m.insert(it.key(), it.value().inhalt);
        return m;
    }

private:
    void lesen()
    {
        // A read may end in the middle of a line; the tail waits in m_rest for the next one.
        m_rest += m_prozess.readAllStandardOutput();
        qsizetype ende;
        while ((ende = m_rest.indexOf('\n')) >= 0) {
            const QByteArray zeile = m_rest.left(ende);
            // Removed before the line is checked, so a malformed one cannot hold up the loop.
            m_rest.remove(0, ende + 1);
            // "1 haus/t 3231" splits at 1 and 8 into retained, topic haus/t and payload "21". An
            // empty payload still leaves the second space and so passes the check.
            const qsizetype a = zeile.indexOf(' ');
            const qsizetype b = zeile.indexOf(' ', a + 1);
            if (a < 0 || b < 0)
                continue;
            Nachricht n{zeile.left(a) == "1", QString::fromUtf8(zeile.mid(a + 1, b - a - 1)),
                        QByteArray::fromHex(zeile.mid(b + 1))};
            m_letzte.insert(n.thema, n);
            m_alle << n;
        }
    }

    QProcess m_prozess;
    QByteArray m_rest;
    QList<Nachricht> m_alle;
    QMap<QString, Nachricht> m_letzte;
};

// Publishes one message through mosquitto_pub (QoS 1); an empty payload is
// sent as an empty message. True when it went out.
inline bool mqttSenden(const MosquittoBroker& broker, const QString& thema, const QByteArray& inhalt,
                       bool retained = false)
{
    QStringList a{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                  QStringLiteral("-t"), thema};
    if (inhalt.isEmpty())
        a << QStringLiteral("-n");
    else
        a << QStringLiteral("-m") << QString::fromUtf8(inhalt);
    if (retained)
        a << QStringLiteral("-r");
    QProcess p;
    p.start(MosquittoBroker::programm(QStringLiteral("mosquitto_pub")), a + broker.anmeldung());
    // waitForFinished is also false when the program could not start. No event loop runs here, so
    // a recorder in the same thread takes in the message later.
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
