// The MQTT publisher against a real broker (Debian's mosquitto, started
// here on a free loopback port, with a login and a TLS listener whose CA the
// test makes with openssl). What arrives is read by mosquitto_sub, commands
// are sent with mosquitto_pub.

#include "mqtt/MqttBruecke.h"
#include "mqtt/MqttThemen.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MqttMitschrift.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <memory>

namespace {

constexpr int kFrist = 30000; // generous: the broker may be slow on a loaded machine

// A bridge and everything it said.
struct Beobachtet {
    std::unique_ptr<MqttBruecke> bruecke;
    QList<QPair<MqttBruecke::Stufe, QString>> meldungen;
    QList<QPair<int, bool>> befehle;
    int beendet = 0;

    explicit Beobachtet(const MqttEinstellungen& e)
        : bruecke(std::make_unique<MqttBruecke>(e))
    {
        QObject::connect(bruecke.get(), &MqttBruecke::meldung,
                         [this](MqttBruecke::Stufe s, const QString& t) { meldungen.append({s, t}); });
        QObject::connect(bruecke.get(), &MqttBruecke::schaltbefehl,
                         [this](int spur, bool ein) { befehle.append({spur, ein}); });
        QObject::connect(bruecke.get(), &MqttBruecke::beendet, [this] { ++beendet; });
    }
    int zaehle(const QString& teil, int abStufe = int(MqttBruecke::Stufe::Debug)) const
    {
        int n = 0;
        for (const auto& [s, t] : meldungen)
            n += int(s) <= abStufe && t.contains(teil);
        return n;
    }
    QString alle() const
    {
        QStringList l;
        for (const auto& [s, t] : meldungen)
            l << QStringLiteral("<%1> %2").arg(int(s)).arg(t);
        return l.join(QLatin1Char('\n'));
    }
};

Anlagenzustand beispiel()
{
    Anlagenzustand z;
    z.gelesen = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 5), QTimeZone(2 * 3600));
    z.temperatur = {-3.25f, 12.0f, 60.5f, 41.25f, -200.0f, 200.0f, 21.75f, -0.04f};
    z.loByte = (1 << Anlagenzustand::BrennerEin) | (1 << Anlagenzustand::SolarPumpe)
               | (1 << Anlagenzustand::KellerLueftung) | 0x80;
    z.hiByte = 0xff;
    return z;
}

QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestMqtt : public QObject {
    Q_OBJECT

    MosquittoBroker m_broker;

    MqttEinstellungen einstellungen(const QString& praefix) const
    {
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_broker.port();
        e.benutzer = m_broker.benutzer;
        e.passwort = m_broker.passwort;
        e.praefix = praefix;
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_broker.benutzer = QStringLiteral("korvane");
        m_broker.passwort = QStringLiteral("Zugang-7fK2q");
        m_broker.mitTls = true;
        MOSQUITTO_STARTEN(m_broker);
    }

    // Discovery, status, state and tracks as Home Assistant reads them, then
    // only changed states (or one a minute), and "offline" at a clean end.
    void zustandUndDiscovery()
    {
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(einstellungen(QStringLiteral("t1")));
        const Anlagenzustand z = beispiel();
        b.bruecke->zustand(z);
        b.bruecke->schaltuhr(3, true);
        b.bruecke->schaltuhr(11, false);
        b.bruecke->starten();

        QTRY_VERIFY2_WITH_TIMEOUT(mit.letzte(QStringLiteral("t1/status")) == "online"
                                      && mit.hat(QStringLiteral("t1/zustand"))
                                      && mit.hat(QStringLiteral("t1/schaltuhr/11"))
                                      && mit.themen(QStringLiteral("homeassistant/")).size() == 15,
                                  qPrintable(b.alle()), kFrist);
        QVERIFY(b.bruecke->verbunden());

        const QJsonObject s = json(mit.letzte(QStringLiteral("t1/zustand")));
        QCOMPARE(s.value("zeit").toString(), QStringLiteral("2024-05-01T12:00:05+02:00"));
        const QJsonObject t = s.value("temperaturen").toObject();
        QCOMPARE(t.size(), 8);
        QCOMPARE(t.value("aussen"), QJsonValue(-3.3));
        QCOMPARE(t.value("keller"), QJsonValue(12.0));
        QCOMPARE(t.value("puffer_oben"), QJsonValue(60.5));
        QCOMPARE(t.value("puffer_unten"), QJsonValue(41.3));
        QCOMPARE(t.value("kollektor"), QJsonValue(QJsonValue::Null)); // below the sensor table
        QCOMPARE(t.value("kessel"), QJsonValue(QJsonValue::Null));    // above it
        QCOMPARE(t.value("fussboden"), QJsonValue(21.8));
        QVERIFY(mit.letzte(QStringLiteral("t1/zustand")).contains("\"kanal7\":0,")); // never "-0"
        const QJsonObject bits{{"brenner", true},          {"brennerstoerung", false}, {"boilerladepumpe", false},
                               {"fussbodenpumpe", false},  {"heizkoerperpumpe", false}, {"solarpumpe", true},
                               {"kellerlueftung", true}};
        for (auto it = bits.begin(); it != bits.end(); ++it)
            QVERIFY2(s.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(s.size(), 2 + bits.size());

        QCOMPARE(mit.letzte(QStringLiteral("t1/schaltuhr/3")), QByteArray("ON"));
        QCOMPARE(mit.letzte(QStringLiteral("t1/schaltuhr/11")), QByteArray("OFF"));

        // Eight temperature sensors, seven states, one device; no switch while writing is off.
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/sensor/t1/")).size(), 8);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/binary_sensor/t1/")).size(), 7);
        QVERIFY(mit.themen(QStringLiteral("homeassistant/switch/t1/")).isEmpty());
        QSet<QString> ids;
        for (const QString& thema : mit.themen(QStringLiteral("homeassistant/"))) {
            const QJsonObject c = json(mit.letzte(thema));
            ids << c.value("unique_id").toString();
            QCOMPARE(c.value("availability_topic").toString(), QStringLiteral("t1/status"));
            QCOMPARE(c.value("state_topic").toString(), QStringLiteral("t1/zustand"));
            QCOMPARE(c.value("device").toObject().value("name").toString(), QStringLiteral("Korvane Heizung"));
            QCOMPARE(c.value("device").toObject().value("identifiers").toArray(), QJsonArray{"t1"});
        }
        QCOMPARE(ids.size(), 15);
        const QJsonObject aussen = json(mit.letzte(QStringLiteral("homeassistant/sensor/t1/aussen/config")));
        QCOMPARE(aussen.value("unique_id").toString(), QStringLiteral("t1_aussen"));
        QCOMPARE(aussen.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(aussen.value("unit_of_measurement").toString(), QStringLiteral("°C"));
        QCOMPARE(aussen.value("state_class").toString(), QStringLiteral("measurement"));
        QCOMPARE(aussen.value("value_template").toString(), QStringLiteral("{{ value_json.temperaturen.aussen }}"));
        const auto klasse = [&](const char* objekt) {
            return json(mit.letzte(QStringLiteral("homeassistant/binary_sensor/t1/%1/config").arg(objekt)))
                .value("device_class")
                .toString();
        };
        QCOMPARE(klasse("brennerstoerung"), QStringLiteral("problem"));
        for (const char* laeuft :
             {"boilerladepumpe", "fussbodenpumpe", "heizkoerperpumpe", "solarpumpe", "kellerlueftung"})
            QCOMPARE(klasse(laeuft), QStringLiteral("running"));

        // Everything stays on the broker for a client that comes later.
        {
            MqttMitschrift spaeter;
            QVERIFY(spaeter.starten(m_broker));
            QTRY_VERIFY_WITH_TIMEOUT(spaeter.hat(QStringLiteral("t1/zustand"))
                                         && spaeter.hat(QStringLiteral("t1/schaltuhr/11"))
                                         && spaeter.themen(QStringLiteral("homeassistant/")).size() == 15,
                                     kFrist);
            for (const QString& thema : spaeter.themen(QString()))
                if (thema.startsWith(QLatin1String("t1/")) || thema.contains(QLatin1String("/t1/")))
                    QVERIFY2(spaeter.letzteRetained(thema), qPrintable(thema));
        }

        // The same values again go nowhere; changed ones do; after a minute the same ones again.
        Anlagenzustand gleich = z;
        gleich.gelesen = z.gelesen.addMSecs(1500);
        b.bruecke->zustand(gleich);
        Anlagenzustand anders = gleich;
        anders.gelesen = gleich.gelesen.addMSecs(1500);
        anders.temperatur[0] = -3.0f;
        anders.loByte |= 1 << Anlagenzustand::BrennerStoerung;
        b.bruecke->zustand(anders);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("t1/zustand")).size(), 2, kFrist);
        const QJsonObject zwei = json(mit.von(QStringLiteral("t1/zustand")).at(1));
        QCOMPARE(zwei.value("temperaturen").toObject().value("aussen"), QJsonValue(-3.0));
        QCOMPARE(zwei.value("brennerstoerung"), QJsonValue(true));
        QCOMPARE(zwei.value("zeit").toString(), QStringLiteral("2024-05-01T12:00:08+02:00"));
        Anlagenzustand minute = anders;
        minute.gelesen = anders.gelesen.addSecs(59);
        b.bruecke->zustand(minute); // not yet a minute
        minute.gelesen = anders.gelesen.addSecs(MqttBruecke::ZustandSpaetestensS);
        b.bruecke->zustand(minute);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("t1/zustand")).size(), 3, kFrist);
        QCOMPARE(json(mit.von(QStringLiteral("t1/zustand")).at(2)).value("zeit").toString(),
                 QStringLiteral("2024-05-01T12:01:08+02:00"));

        b.bruecke->beenden();
        QTRY_COMPARE_WITH_TIMEOUT(b.beendet, 1, kFrist);
        QVERIFY(!b.bruecke->verbunden());
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("t1/status")), QByteArray("offline"), kFrist);
        QCOMPARE(b.zaehle(m_broker.passwort), 0);
    }

    // The broker goes away and comes back without its retained messages:
    // the bridge reconnects and publishes discovery, status and the newest
    // state again. Dropped without beenden(), the last will says "offline".
    void brokerNeustart()
    {
        MqttMitschrift vorher;
        QVERIFY(vorher.starten(m_broker));
        Beobachtet b(einstellungen(QStringLiteral("t2")));
        QSignalSpy verbunden(b.bruecke.get(), &MqttBruecke::verbundenGeaendert);
        b.bruecke->starten();
        b.bruecke->zustand(beispiel());
        QTRY_VERIFY_WITH_TIMEOUT(vorher.hat(QStringLiteral("t2/zustand")), kFrist);

        m_broker.stoppen();
        QTRY_VERIFY_WITH_TIMEOUT(!b.bruecke->verbunden(), kFrist);
        QVERIFY2(b.zaehle(QStringLiteral("Verbindung zu 127.0.0.1:%1 verloren").arg(m_broker.port()),
                          int(MqttBruecke::Stufe::Warnung))
                     == 1,
                 qPrintable(b.alle()));
        Anlagenzustand neu = beispiel();
        neu.gelesen = neu.gelesen.addSecs(3);
        neu.temperatur[2] = 61.5f;
        b.bruecke->zustand(neu); // while the broker is away: kept for later
        b.bruecke->schaltuhr(5, true);

        MOSQUITTO_STARTEN(m_broker);
        MqttMitschrift nachher;
        QVERIFY(nachher.starten(m_broker));
        QTRY_VERIFY2_WITH_TIMEOUT(nachher.letzte(QStringLiteral("t2/status")) == "online"
                                      && nachher.letzte(QStringLiteral("t2/zustand")) == MqttThemen::zustandJson(neu)
                                      && nachher.letzte(QStringLiteral("t2/schaltuhr/5")) == "ON"
                                      && nachher.themen(QStringLiteral("homeassistant/sensor/t2/")).size() == 8
                                      && nachher.themen(QStringLiteral("homeassistant/binary_sensor/t2/")).size() == 7,
                                  qPrintable(b.alle()), kFrist);
        QVERIFY(b.bruecke->verbunden());
        QCOMPARE(verbunden.size(), 3);
        QCOMPARE(verbunden.at(1).at(0).toBool(), false);
        QCOMPARE(verbunden.at(2).at(0).toBool(), true);

        b.bruecke.reset();
        QTRY_COMPARE_WITH_TIMEOUT(nachher.letzte(QStringLiteral("t2/status")), QByteArray("offline"), kFrist);
    }

    // A refused login: one clear line, the password in none, and the
    // bridge keeps trying without a line for every attempt.
    void falschesPasswort()
    {
        MqttEinstellungen e = einstellungen(QStringLiteral("t3"));
        e.passwort = QStringLiteral("Falsch-9xQ");
        Beobachtet b(e);
        b.bruecke->starten();
        b.bruecke->zustand(beispiel());
        QTRY_VERIFY2_WITH_TIMEOUT(b.zaehle(QStringLiteral("wieder keine Verbindung")) >= 1, qPrintable(b.alle()),
                                  kFrist);
        QCOMPARE(b.zaehle(QStringLiteral("keine Verbindung zu 127.0.0.1:%1 als \"korvane\"").arg(m_broker.port()),
                          int(MqttBruecke::Stufe::Fehler)),
                 1);
        QVERIFY2(b.zaehle(QStringLiteral("Passwort falsch"), int(MqttBruecke::Stufe::Fehler)) == 1,
                 qPrintable(b.alle()));
        QCOMPARE(b.zaehle(e.passwort), 0);
        QCOMPARE(b.zaehle(m_broker.passwort), 0);
        QVERIFY(!b.bruecke->verbunden());

        b.bruecke->beenden(); // never connected: ends at once
        QTRY_COMPARE_WITH_TIMEOUT(b.beendet, 1, kFrist);
    }

    // Commands for the tracks: only "ON" / "OFF" on <Praefix>/schaltuhr/<1–11>/set,
    // only while writing is allowed, never one the broker kept (retained) from
    // before the bridge connected; anything else one line.
    void befehle_data()
    {
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<QString>("unterthema");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<bool>("retained");
        QTest::addColumn<int>("spur"); // 0: no command may come out
        QTest::addColumn<bool>("ein");
        QTest::addColumn<QString>("grund");

        const QString drei = QStringLiteral("schaltuhr/3/set");
        QTest::newRow("ON, Spur 3") << true << drei << QByteArray("ON") << false << 3 << true << QString();
        QTest::newRow("OFF, Spur 11") << true << QStringLiteral("schaltuhr/11/set") << QByteArray("OFF") << false << 11
                                      << false << QString();
        QTest::newRow("Schreiben aus") << false << drei << QByteArray("ON") << false << 0 << false
                                       << QStringLiteral("MQTT/Schreiben ist aus");
        QTest::newRow("klein geschrieben") << true << drei << QByteArray("on") << false << 0 << false
                                           << QStringLiteral("weder ON noch OFF");
        QTest::newRow("leer") << true << drei << QByteArray() << false << 0 << false
                              << QStringLiteral("weder ON noch OFF");
        QTest::newRow("JSON") << true << drei << QByteArray("{\"state\":\"ON\"}") << false << 0 << false
                              << QStringLiteral("weder ON noch OFF");
        QTest::newRow("Spur 0") << true << QStringLiteral("schaltuhr/0/set") << QByteArray("ON") << false << 0 << false
                                << QStringLiteral("keine Spur");
        QTest::newRow("Spur 12") << true << QStringLiteral("schaltuhr/12/set") << QByteArray("ON") << false << 0
                                 << false << QStringLiteral("keine Spur");
        QTest::newRow("Spur 03") << true << QStringLiteral("schaltuhr/03/set") << QByteArray("ON") << false << 0
                                 << false << QStringLiteral("keine Spur");
        QTest::newRow("Spur x") << true << QStringLiteral("schaltuhr/x/set") << QByteArray("ON") << false << 0 << false
                                << QStringLiteral("keine Spur");
        QTest::newRow("anderes Unterthema") << true << QStringLiteral("schaltuhr/3/toggle") << QByteArray("ON") << false
                                            << 0 << false << QStringLiteral("kein Thema");
        QTest::newRow("retained") << true << drei << QByteArray("ON") << true << 0 << false
                                  << QStringLiteral("retained");
    }

    void befehle()
    {
        QFETCH(bool, schreiben);
        QFETCH(QString, unterthema);
        QFETCH(QByteArray, inhalt);
        QFETCH(bool, retained);
        QFETCH(int, spur);
        QFETCH(bool, ein);
        QFETCH(QString, grund);

        static int zeile = 0;
        const QString praefix = QStringLiteral("b%1").arg(++zeile); // nothing retained from another row
        MqttEinstellungen e = einstellungen(praefix);
        e.schreiben = schreiben;
        const QString thema = praefix + QLatin1Char('/') + unterthema;
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, inhalt, true));
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(e);
        b.bruecke->starten();
        // "online" comes after the subscription on the same connection: the broker has it.
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")), QByteArray("online"), kFrist);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/switch/%1/").arg(praefix)).size(), schreiben ? 11 : 0);
        if (schreiben) {
            const QJsonObject sw =
                json(mit.letzte(QStringLiteral("homeassistant/switch/%1/schaltuhr_3/config").arg(praefix)));
            QCOMPARE(sw.value("command_topic").toString(), praefix + QStringLiteral("/schaltuhr/3/set"));
            QCOMPARE(sw.value("state_topic").toString(), praefix + QStringLiteral("/schaltuhr/3"));
        }

        if (!retained)
            QVERIFY(mqttSenden(m_broker, thema, inhalt));
        if (spur != 0) {
            QTRY_COMPARE_WITH_TIMEOUT(b.befehle.size(), 1, kFrist);
            QCOMPARE(b.befehle.at(0).first, spur);
            QCOMPARE(b.befehle.at(0).second, ein);
            QCOMPARE(b.zaehle(QStringLiteral("ignoriert")), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(b.zaehle(QStringLiteral("ignoriert")), 1, kFrist);
            QVERIFY2(b.zaehle(grund) == 1, qPrintable(b.alle()));
            QVERIFY(b.befehle.isEmpty());
        }
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, QByteArray(), true)); // off the broker again
    }

    // TLS: with the CA that signed the broker's certificate the bridge gets
    // in; against the system's CAs the same certificate is refused.
    void tls_data()
    {
        QTest::addColumn<bool>("eigeneCa");
        QTest::newRow("eigene CA") << true;
        QTest::newRow("System-CAs") << false;
    }

    void tls()
    {
        QFETCH(bool, eigeneCa);
        const QString praefix = eigeneCa ? QStringLiteral("tls1") : QStringLiteral("tls2");
        MqttEinstellungen e = einstellungen(praefix);
        e.port = m_broker.tlsPort();
        e.tls = true;
        e.ca = eigeneCa ? m_broker.caDatei() : QString();
        MqttMitschrift mit; // on the plain listener
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(e);
        b.bruecke->starten();
        b.bruecke->zustand(beispiel());
        if (eigeneCa) {
            QTRY_VERIFY2_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")) == "online"
                                          && mit.letzte(praefix + QStringLiteral("/zustand"))
                                                 == MqttThemen::zustandJson(beispiel()),
                                      qPrintable(b.alle()), kFrist);
            QVERIFY(b.zaehle(QStringLiteral("(TLS)"), int(MqttBruecke::Stufe::Info)) >= 1);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(b.zaehle(QStringLiteral("keine Verbindung zu 127.0.0.1:%1").arg(e.port),
                                               int(MqttBruecke::Stufe::Warnung))
                                          == 1,
                                      qPrintable(b.alle()), kFrist);
            QVERIFY(!b.bruecke->verbunden());
            QVERIFY(!mit.hat(praefix + QStringLiteral("/status")));
        }
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
