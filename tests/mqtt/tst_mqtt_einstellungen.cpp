// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT keys as a user writes them into Korvane.conf: defaults, values
// that make no sense (the default and one warning), and a password in a
// file others can read.

#include "mqtt/MqttBruecke.h"
#include "mqtt/MqttThemen.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Writes small INI files into a temporary folder, has Einstellungen read them back, and compares
// the resulting fields and warnings with what each row expects. Qt Test pairs each slot with the
// function of the same name ending in _data and runs the slot once per row. The file has to be
// written before Einstellungen::mqtt() is called, because writing it also redirects QSettings to
// the new folder. The last two tests differ: one reads keys outside the MQTT section, the other
// hands settings built in memory to the bridge and counts its messages.
class TestMqttEinstellungen : public QObject {
    Q_OBJECT

    QTemporaryDir m_ordner;

    // A settings file of its own per row: QSettings keeps files it has read.
    void dateiSchreiben(const QByteArray& mqttAbschnitt, QFile::Permissions rechte)
    {
        // Rows hold only the lines below the section header; an empty row still gives a file with
        // an empty section.
        dateiSchreibenRoh("[MQTT]\n" + mqttAbschnitt, rechte);
    }

    void dateiSchreibenRoh(const QByteArray& inhalt, QFile::Permissions rechte)
    {
        // Static, so the count runs on across rows and test functions: the first file lies in
        // folder "1", the next in "2", and no path comes twice.
        static int n = 0;
        const QString ordner = m_ordner.filePath(QString::number(++n));
        // Opening a file for writing creates the file but not its folder.
        QVERIFY(QDir().mkpath(ordner + QStringLiteral("/Korvane")));
        // Must come before dateiName(), which is expected to give a path below this folder.
        // QSettings objects that already exist would not follow the change.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ordner);
        QFile f(Einstellungen::dateiName());
        // WriteOnly empties an existing file, so the test stops here unless the path lies in the
        // temporary folder; otherwise it could overwrite the user's own settings.
        QVERIFY2(f.fileName().startsWith(ordner), qPrintable(f.fileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalt);
        f.close();
        // Set explicitly, since the mode of a newly created file depends on the umask of whoever
        // runs the test.
        QVERIFY(f.setPermissions(rechte));
    }

private Q_SLOTS:
    void schluessel_data()
    {
        // The values of each row below must follow in the order and with the types of these
        // columns. The first two are input, the rest is what is expected.
        QTest::addColumn<QByteArray>("abschnitt");
        QTest::addColumn<bool>("fuerAndereLesbar");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("praefix");
        QTest::addColumn<QString>("discovery");
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<QString>("passwort");
        QTest::addColumn<QString>("hinweis"); // empty: none

        // The defaults expected wherever a row leaves out Praefix or Discovery.
        const QString k = QStringLiteral("korvane");
        const QString ha = QStringLiteral("homeassistant");
        QTest::newRow("nichts gesetzt") << QByteArray() << false << QString() << 1883 << false << k << ha << false
                                        << QString() << QString();
        // Blanks around the host and the outer slashes of the prefix go, "a,b" stays one text, and
        // the given port 1884 wins over the one TLS would bring. The one warning is about the CA
        // file; TLS stays on all the same.
        QTest::newRow("alles gesetzt")
            << QByteArray("Host= broker.lan \nPort=1884\nTLS=true\nCA=/nirgends/ca.crt\nBenutzer=heizung\n"
                          "Passwort=a,b\nPraefix=/haus/keller/\nDiscovery=ha\nSchreiben=true\n")
            << false << QStringLiteral("broker.lan") << 1884 << true << QStringLiteral("haus/keller")
            << QStringLiteral("ha") << true << QStringLiteral("a,b") << QStringLiteral("MQTT/CA");
        // TLS alone moves the default port from 1883 to 8883.
        QTest::newRow("TLS ohne Port") << QByteArray("Host=b\nTLS=true\n") << false << QStringLiteral("b") << 8883
                                       << true << k << ha << false << QString() << QString();
        // An empty key is not a missing one: missing gives "homeassistant", empty gives an empty
        // prefix and no warning.
        QTest::newRow("Discovery leer: aus") << QByteArray("Host=b\nDiscovery=\n") << false << QStringLiteral("b")
                                             << 1883 << false << k << QString() << false << QString() << QString();
        QTest::newRow("Port kein Wert") << QByteArray("Host=b\nPort=abc\n") << false << QStringLiteral("b") << 1883
                                        << false << k << ha << false << QString() << QStringLiteral("MQTT/Port");
        // 0 reads as a number but is no port to connect to, so it is treated like "abc".
        QTest::newRow("Port 0") << QByteArray("Host=b\nPort=0\n") << false << QStringLiteral("b") << 1883 << false << k
                                << ha << false << QString() << QStringLiteral("MQTT/Port");
        // 70000 is above 65535. The fallback depends on TLS, here written as 1, and the warning
        // has to name the port that really applies.
        QTest::newRow("Port zu groß, TLS") << QByteArray("Host=b\nPort=70000\nTLS=1\n") << false << QStringLiteral("b")
                                           << 8883 << true << k << ha << false << QString()
                                           << QStringLiteral("es gilt 8883");
        // TLS counts as off here, so the port stays 1883 too.
        QTest::newRow("TLS kein Wahrheitswert") << QByteArray("Host=b\nTLS=vielleicht\n") << false
                                                << QStringLiteral("b") << 1883 << false << k << ha << false << QString()
                                                << QStringLiteral("MQTT/TLS");
        QTest::newRow("Schreiben kein Wahrheitswert") << QByteArray("Host=b\nSchreiben=ja bitte\n") << false
                                                      << QStringLiteral("b") << 1883 << false << k << ha << false
                                                      << QString() << QStringLiteral("MQTT/Schreiben");
        // # is a wildcard for subscriptions and may not stand in a topic that is published to.
        QTest::newRow("Praefix mit Platzhalter") << QByteArray("Host=b\nPraefix=haus/#\n") << false
                                                 << QStringLiteral("b") << 1883 << false << k << ha << false
                                                 << QString() << QStringLiteral("MQTT/Praefix");
        // Unlike a bad Praefix, a bad Discovery does not fall back to its default: the expected
        // prefix is empty.
        QTest::newRow("Discovery mit Platzhalter") << QByteArray("Host=b\nDiscovery=+\n") << false
                                                   << QStringLiteral("b")
                                                   << 1883 << false << k << QString() << false << QString()
                                                   << QStringLiteral("MQTT/Discovery");
        // The password is dropped, not only warned about; MQTT 3.1.1 allows none without a user
        // name.
        QTest::newRow("Passwort ohne Benutzer") << QByteArray("Host=b\nPasswort=geheim\n") << false
                                                << QStringLiteral("b") << 1883 << false << k << ha << false
                                                << QString() << QStringLiteral("ohne MQTT/Benutzer");
        // The warning changes nothing else: the password is still read and used as given.
        QTest::newRow("Passwort für andere lesbar") << QByteArray("Host=b\nBenutzer=u\nPasswort=geheim\n") << true
                                                    << QStringLiteral("b") << 1883 << false << k << ha << false
                                                    << QStringLiteral("geheim") << QStringLiteral("chmod 600");
        // The file mode alone is no reason for a warning; it takes a password in the file.
        QTest::newRow("lesbar, aber ohne Passwort") << QByteArray("Host=b\nBenutzer=u\n") << true
                                                    << QStringLiteral("b") << 1883 << false << k << ha << false
                                                    << QString() << QString();
    }

    void schluessel()
    {
        QFETCH(QByteArray, abschnitt);
        QFETCH(bool, fuerAndereLesbar);
        QFETCH(QString, hinweis);
        const QFile::Permissions eigene = QFile::ReadOwner | QFile::WriteOwner;
        // Either rw------- or rw-r--r--, depending on the row.
        dateiSchreiben(abschnitt, fuerAndereLesbar ? eigene | QFile::ReadGroup | QFile::ReadOther : eigene);

        const MqttEinstellungen e = Einstellungen::mqtt();
        // QTEST fetches the expected value from the named column itself, so these columns need no
        // QFETCH above.
        QTEST(e.host, "host");
        QTEST(e.port, "port");
        QTEST(e.tls, "tls");
        QTEST(e.praefix, "praefix");
        QTEST(e.discovery, "discovery");
        QTEST(e.schreiben, "schreiben");
        QTEST(e.passwort, "passwort");
        // The host alone decides whether the bridge is active; the row with nothing set covers the
        // inactive case.
        QCOMPARE(e.aktiv(), !e.host.isEmpty());
        if (hinweis.isEmpty()) {
            QVERIFY2(e.hinweise.isEmpty(), qPrintable(e.hinweise.join(QLatin1Char('\n'))));
            return;
        }
        // Exactly one, so a second warning from the same file fails as well. It also guards the
        // at(0) below, which needs an entry.
        QCOMPARE(e.hinweise.size(), 1);
        QVERIFY2(e.hinweise.at(0).contains(hinweis), qPrintable(e.hinweise.at(0)));
        // "geheim" is the password in the rows that warn about one; a warning must not repeat it.
        QVERIFY(!e.hinweise.at(0).contains(QLatin1String("geheim")));
        // The advice to change the mode is of use only with the file's path. The readable row
        // without a password has already returned above.
        if (fuerAndereLesbar)
            QVERIFY2(e.hinweise.at(0).contains(Einstellungen::dateiName()), qPrintable(e.hinweise.at(0)));
    }

    // MQTT/Intervall and MQTT/ClientId; the client id when none is set.
    // How Home Assistant sees the plant: the discovery's form, the names'
    // language, the PLC's model.
    void homeAssistant_data()
    {
        // The rows leave out Host, which homeAssistant() puts in front of each of them.
        QTest::addColumn<QByteArray>("abschnitt");
        QTest::addColumn<bool>("einzeln");
        QTest::addColumn<bool>("englisch");
        QTest::addColumn<QString>("modell");
        QTest::addColumn<QString>("hinweis"); // empty: none
        const QString s5 = QStringLiteral("SIMATIC S5-100U");
        QTest::newRow("nichts gesetzt") << QByteArray() << false << false << s5 << QString();
        // Upper case in "Einzeln" and blanks around "en" are accepted.
        QTest::newRow("einzeln, en, Modell")
            << QByteArray("DiscoveryArt=Einzeln\nSprache= en \nModell=SIMATIC S5-95U\n") << true << true
            << QStringLiteral("SIMATIC S5-95U") << QString();
        // The result equals the default, so only the absent warning shows that the spelling with
        // the umlaut was recognised.
        QTest::newRow("gerät") << QByteArray("DiscoveryArt=gerät\n") << false << false << s5 << QString();
        QTest::newRow("Art unbekannt") << QByteArray("DiscoveryArt=beides\n") << false << false << s5
                                       << QStringLiteral("MQTT/DiscoveryArt");
        QTest::newRow("Sprache unbekannt") << QByteArray("Sprache=fr\n") << false << false << s5
                                           << QStringLiteral("MQTT/Sprache");
        // An empty Modell means the default model, whereas an empty Discovery is kept as empty.
        QTest::newRow("Modell leer") << QByteArray("Modell=\n") << false << false << s5 << QString();
        // The form where the prefix goes: the form, the prefix as by default.
        QTest::newRow("Discovery=einzeln") << QByteArray("Discovery=einzeln\n") << true << false << s5 << QString();
        // Where both keys name a form, DiscoveryArt wins: geraet, hence not einzeln.
        QTest::newRow("Discovery=einzeln, Art geraet")
            << QByteArray("Discovery=einzeln\nDiscoveryArt=geraet\n") << false << false << s5 << QString();
    }

    void homeAssistant()
    {
        QFETCH(QByteArray, abschnitt);
        QFETCH(bool, einzeln);
        QFETCH(bool, englisch);
        QFETCH(QString, modell);
        QFETCH(QString, hinweis);
        dateiSchreiben("Host=b\n" + abschnitt, QFile::ReadOwner | QFile::WriteOwner);
        const MqttEinstellungen e = Einstellungen::mqtt();
        // The columns hold plain bools, so the enum is reduced to one here and below.
        QCOMPARE(e.discoveryArt == MqttEinstellungen::DiscoveryArt::Einzeln, einzeln);
        QCOMPARE(e.sprache == MqttEinstellungen::Sprache::En, englisch);
        QCOMPARE(e.modell, modell);
        // The same for every row: even with Discovery=einzeln the word must not end up as the
        // topic prefix.
        QCOMPARE(e.discovery, QStringLiteral("homeassistant"));
        if (hinweis.isEmpty()) {
            QVERIFY2(e.hinweise.isEmpty(), qPrintable(e.hinweise.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(e.hinweise.size(), 1);
            QVERIFY2(e.hinweise.at(0).contains(hinweis), qPrintable(e.hinweise.at(0)));
        }
    }

    void intervallUndClientId_data()
    {
        QTest::addColumn<QByteArray>("abschnitt");
        QTest::addColumn<int>("intervall");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("hinweis");
        QTest::newRow("nichts") << QByteArray("Host=b\n") << 30 << QString() << false;
        QTest::newRow("gesetzt") << QByteArray("Host=b\nIntervall= 10 \nClientId= heizung-1 \n") << 10
                                 << QStringLiteral("heizung-1") << false;
        // 3600 is still accepted and 3601 two rows down is not, which pins the upper limit.
        // Refused values fall back to 30.
        QTest::newRow("eine Stunde") << QByteArray("Host=b\nIntervall=3600\n") << 3600 << QString() << false;
        QTest::newRow("0") << QByteArray("Host=b\nIntervall=0\n") << 30 << QString() << true;
        QTest::newRow("zu lang") << QByteArray("Host=b\nIntervall=3601\n") << 30 << QString() << true;
        QTest::newRow("kein Wert") << QByteArray("Host=b\nIntervall=oft\n") << 30 << QString() << true;
    }

    void intervallUndClientId()
    {
        QFETCH(QByteArray, abschnitt);
        QFETCH(bool, hinweis);
        dateiSchreiben(abschnitt, QFile::ReadOwner | QFile::WriteOwner);
        const MqttEinstellungen e = Einstellungen::mqtt();
        QTEST(e.intervall, "intervall");
        QTEST(e.clientId, "clientId");
        // Compared in both cases, so a row without a warning fails on an unexpected one, and at(0)
        // below has its entry.
        QCOMPARE(e.hinweise.size(), hinweis ? 1 : 0);
        if (hinweis)
            QVERIFY2(e.hinweise.at(0).contains(QLatin1String("MQTT/Intervall")), qPrintable(e.hinweise.at(0)));
        // Does not depend on the row. The dot in the host name and the slash in the prefix each
        // become an underscore, while hyphens join the three parts.
        QCOMPARE(MqttThemen::standardClientId(QStringLiteral("keller.pc"), QStringLiteral("haus/keller")),
                 QStringLiteral("korvane-keller_pc-haus_keller"));
    }

    // The remote askers' share of the line and how many may be known.
    void fernGrenzen_data()
    {
        QTest::addColumn<QByteArray>("abschnitt");
        QTest::addColumn<int>("anteil");
        QTest::addColumn<int>("frager");
        QTest::addColumn<QString>("hinweis");
        QTest::newRow("nichts") << QByteArray("Host=b\n") << 50 << 8 << QString();
        QTest::newRow("gesetzt") << QByteArray("Host=b\nFernAnteil= 20 \nFernFrager=3\n") << 20 << 3 << QString();
        // 100 is the highest share accepted; 101 below falls back to 50.
        QTest::newRow("ganze Leitung") << QByteArray("Host=b\nFernAnteil=100\n") << 100 << 8 << QString();
        // Qt Test stores a plain string literal as a QString, which matches the column's type.
        QTest::newRow("Anteil 0") << QByteArray("Host=b\nFernAnteil=0\n") << 50 << 8 << "MQTT/FernAnteil";
        QTest::newRow("Anteil 101") << QByteArray("Host=b\nFernAnteil=101\n") << 50 << 8 << "MQTT/FernAnteil";
        // A bad value resets only its own key and gives one warning.
        QTest::newRow("Frager 0") << QByteArray("Host=b\nFernFrager=0\n") << 50 << 8 << "MQTT/FernFrager";
        QTest::newRow("Frager kein Wert") << QByteArray("Host=b\nFernFrager=viele\n") << 50 << 8 << "MQTT/FernFrager";
    }

    void fernGrenzen()
    {
        QFETCH(QByteArray, abschnitt);
        QFETCH(QString, hinweis);
        dateiSchreiben(abschnitt, QFile::ReadOwner | QFile::WriteOwner);
        const MqttEinstellungen e = Einstellungen::mqtt();
        QTEST(e.fernAnteil, "anteil");
        QTEST(e.fernFrager, "frager");
        QCOMPARE(e.hinweise.size(), hinweis.isEmpty() ? 0 : 1);
        if (!hinweis.isEmpty())
            QVERIFY2(e.hinweise.at(0).contains(hinweis), qPrintable(e.hinweise.at(0)));
    }

    // The INI format reads an unquoted "a,b" as a list; every key gets the text as typed.
    void kommaImText()
    {
        // Written raw because these keys stand in sections other than MQTT. QSettings would hand
        // back the first value as the two entries "/dev/serial/by-id/usb-a" and "b", and such a
        // list turned into a string is empty.
        dateiSchreibenRoh("[Ports]\nCOM2=/dev/serial/by-id/usb-a,b\n[Speicher]\nOrdner=/srv/heizung,alt/\n",
                          QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(Einstellungen::portDevice(2), QStringLiteral("/dev/serial/by-id/usb-a,b"));
        QCOMPARE(Einstellungen::speicherOrdner(), QStringLiteral("/srv/heizung,alt/"));
        // COM3 is not in the file, so its default applies although the section exists.
        QCOMPARE(Einstellungen::portDevice(3), Einstellungen::defaultPortDevice(3));
    }

    // The bridge says each warning once, as a warning, when it starts.
    void hinweiseBeimStart()
    {
        // Built by hand, without a file, so that the two warnings are known exactly.
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = 1; // nobody listens there
        e.hinweise << QStringLiteral("erster") << QStringLiteral("zweiter");
        MqttBruecke b(e);
        QList<QPair<MqttBruecke::Stufe, QString>> m;
        // Connected before starten(), or messages sent during the call would be missed.
        connect(&b, &MqttBruecke::meldung, this, [&m](MqttBruecke::Stufe s, const QString& t) { m.append({s, t}); });
        b.starten();
        b.starten();
        // Only warnings ending in one of the two texts count, since the bridge may put words in
        // front and may report the failed connection as well. Two starts must still give 2, not 4.
        int warnungen = 0;
        for (const auto& [s, t] : m)
            warnungen += s == MqttBruecke::Stufe::Warnung
                         && (t.endsWith(QLatin1String("erster")) || t.endsWith(QLatin1String("zweiter")));
        QCOMPARE(warnungen, 2);

        // Without a host nothing starts and nothing is said.
        MqttBruecke aus(MqttEinstellungen{});
        int gesagt = 0;
        connect(&aus, &MqttBruecke::meldung, this, [&gesagt] { ++gesagt; });
        aus.starten();
        QVERIFY(!aus.aktiv());
        QCOMPARE(gesagt, 0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMqttEinstellungen)
#include "tst_mqtt_einstellungen.moc"
