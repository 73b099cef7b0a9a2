// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Debian's MQTT broker `mosquitto` as a process of the test: a free port on
// the loopback interface, a configuration file of its own in a temporary
// folder, nothing kept on disk between starts (a restart forgets retained
// messages). Optionally a login (password file made with mosquitto_passwd)
// and a second listener with TLS, whose CA and server certificate openssl
// makes when the broker first starts. No system service is touched.

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

class MosquittoBroker {
public:
    // Set before the first start.
    QString benutzer; // with a password: every client must log in
    QString passwort;
    bool mitTls = false; // a second listener with TLS; tlsPort(), caDatei()
    QByteArray zusatz;   // more lines of the broker's configuration
    QByteArray acl;      // the broker's ACL file (acl_file); empty: every client may do everything
    QList<QPair<QString, QString>> weitereLogins; // with a login: more logins (name, password) beside it

    MosquittoBroker() { m_ordner.setAutoRemove(true); }
    ~MosquittoBroker() { stoppen(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Finds a program in PATH, or in /usr/sbin where Debian puts the broker.
    static QString programm(const QString& name)
    {
        const QString p = QStandardPaths::findExecutable(name);
        return p.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")}) : p;
    }

    // Starts the broker and waits until it listens; the first start picks
    // the ports and writes the files, later ones (a restart) reuse them.
    bool starten(QString* fehler)
    {
        if (m_ordner.path().isEmpty() || !m_ordner.isValid())
            return scheitern(fehler, QStringLiteral("no temporary folder"));
        if (programm(QStringLiteral("mosquitto")).isEmpty())
            return scheitern(fehler, QStringLiteral("mosquitto is not installed"));
        if (m_port == 0 && !vorbereiten(fehler))
            return false;
        m_ausgabe.clear();
        m_prozess.setProcessChannelMode(QProcess::MergedChannels);
        m_prozess.start(programm(QStringLiteral("mosquitto")), {QStringLiteral("-c"), datei("mosquitto.conf")});
        if (!m_prozess.waitForStarted(10000))
            return scheitern(fehler, m_prozess.errorString());
        // It says so once every listener is open.
        const bool laeuft = QTest::qWaitFor(
            [this] {
                m_ausgabe += m_prozess.readAll();
                return m_ausgabe.contains(" running") || m_prozess.state() == QProcess::NotRunning;
            },
            20000);
        if (!laeuft || m_prozess.state() == QProcess::NotRunning)
            return scheitern(fehler, QStringLiteral("mosquitto did not come up: ") + QString::fromLocal8Bit(m_ausgabe));
        return true;
    }

    void stoppen()
    {
        if (m_prozess.state() == QProcess::NotRunning)
            return;
        m_prozess.terminate();
        if (!m_prozess.waitForFinished(10000)) {
            m_prozess.kill();
            m_prozess.waitForFinished(5000);
        }
    }

    bool laeuft() const { return m_prozess.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString caDatei() const { return datei("ca.crt"); }
    QString datei(const char* name) const { return m_ordner.filePath(QString::fromLatin1(name)); }
    QString ausgabe() { return QString::fromLocal8Bit(m_ausgabe += m_prozess.readAll()); }

    // The login options for mosquitto_sub / mosquitto_pub.
    QStringList anmeldung() const
    {
        if (benutzer.isEmpty())
            return {};
        return {QStringLiteral("-u"), benutzer, QStringLiteral("-P"), passwort};
    }

private:
    static bool scheitern(QString* fehler, const QString& text)
    {
        if (fehler)
            *fehler = text;
        return false;
    }

    // A port the kernel just handed out on 127.0.0.1, free again.
    static quint16 freierPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0)
            return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t laenge = sizeof a;
        quint16 port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &laenge) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    bool ausfuehren(const QString& name, const QStringList& argumente, QString* fehler)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_ordner.path());
        const QString pfad = programm(name);
        if (pfad.isEmpty())
            return scheitern(fehler, name + QStringLiteral(" is not installed"));
        p.start(pfad, argumente);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return scheitern(fehler, name + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()));
        return true;
    }

    bool schreiben(const char* name, const QByteArray& inhalt, QString* fehler)
    {
        QFile f(datei(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(inhalt) != inhalt.size())
            return scheitern(fehler, f.errorString());
        return true;
    }

    // A CA of its own and a server certificate for 127.0.0.1 signed by it.
    bool zertifikateMachen(QString* fehler)
    {
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        return schreiben("server.ext",
                         "basicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n"
                         "subjectAltName=IP:127.0.0.1,DNS:localhost\n",
                         fehler)
               && ausfuehren(QStringLiteral("openssl"),
                             QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                                 + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                               QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                               QStringLiteral("/CN=Korvane Test CA"), QStringLiteral("-addext"),
                                               QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                               QStringLiteral("-addext"),
                                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                             fehler)
               && ausfuehren(QStringLiteral("openssl"),
                             QStringList{QStringLiteral("req")} + ec
                                 + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                               QStringLiteral("-out"), QStringLiteral("server.csr"),
                                               QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                             fehler)
               && ausfuehren(QStringLiteral("openssl"),
                             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                              QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                              QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                             fehler);
    }

    bool vorbereiten(QString* fehler)
    {
        m_port = freierPort();
        m_tlsPort = mitTls ? freierPort() : 0;
        if (m_port == 0 || (mitTls && (m_tlsPort == 0 || m_tlsPort == m_port)))
            return scheitern(fehler, QStringLiteral("no free port"));
        if (mitTls && !zertifikateMachen(fehler))
            return false;
        const passwd* pw = ::getpwuid(::getuid());
        QByteArray conf = "persistence false\n" + zusatz +
                          "log_dest stderr\n"
                          "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                          // A slow client (a sanitizer build) loses nothing of a burst.
                          "max_queued_messages 10000\n";
        // As root the broker would change to the user "mosquitto", who may not read our folder.
        if (pw)
            conf += "user " + QByteArray(pw->pw_name) + "\n";
        conf += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
        if (mitTls)
            conf += "listener " + QByteArray::number(m_tlsPort) + " 127.0.0.1\n"
                    + "cafile " + QFile::encodeName(datei("ca.crt")) + "\n"
                    + "certfile " + QFile::encodeName(datei("server.crt")) + "\n"
                    + "keyfile " + QFile::encodeName(datei("server.key")) + "\n";
        if (benutzer.isEmpty()) {
            conf += "allow_anonymous true\n";
        } else {
            if (!ausfuehren(QStringLiteral("mosquitto_passwd"),
                            {QStringLiteral("-b"), QStringLiteral("-c"), datei("passwd"), benutzer, passwort}, fehler))
                return false;
            for (const auto& [name, wort] : std::as_const(weitereLogins))
                if (!ausfuehren(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), datei("passwd"), name, wort},
                                fehler))
                    return false;
            conf += "allow_anonymous false\npassword_file " + QFile::encodeName(datei("passwd")) + "\n";
        }
        if (!acl.isEmpty()) {
            if (!schreiben("acl", acl, fehler))
                return false;
            conf += "acl_file " + QFile::encodeName(datei("acl")) + "\n";
        }
        return schreiben("mosquitto.conf", conf, fehler);
    }

    QTemporaryDir m_ordner;
    QProcess m_prozess;
    QByteArray m_ausgabe;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};

// Starts `broker` inside a test function: skips when mosquitto is not
// installed, fails when it does not come up.
#define MOSQUITTO_STARTEN(broker)                                                                  \
    do {                                                                                           \
        if (MosquittoBroker::programm(QStringLiteral("mosquitto")).isEmpty())                      \
            QSKIP("mosquitto is not installed");                                                   \
        QString fehler_;                                                                           \
        QVERIFY2((broker).starten(&fehler_), qPrintable(fehler_));                                 \
    } while (false)
