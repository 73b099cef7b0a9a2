// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT publisher against a real broker (Debian's mosquitto, started
// here on a free loopback port, with a login and a TLS listener whose CA the
// test makes with openssl). What arrives is read by mosquitto_sub, commands
// are sent with mosquitto_pub.

#include "mqtt/MqttBruecke.h"
#include "mqtt/MqttThemen.h"
#include "tests/support/HaDiscovery.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MqttMitschrift.h"
#include "mqtt/Energiezaehler.h"
#include "mqtt/Meldebremse.h"
#include "mqtt/MqttVerbindung.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <memory>

namespace {

// The QTRY macros poll and carry on as soon as their condition holds, so the full 30 s are spent
// just by a check that fails.
constexpr int kFrist = 30000; // generous: the broker may be slow on a loaded machine
// 8 temperatures, the burner starts, 8 run-time counters, 6 diagnostics,
// the last command; 7 states and the link; the discovery button.
constexpr int kSensoren = 8 + 1 + 8 + 6 + 1;
// 24 sensors, 8 binary sensors and 1 button make 33. These are the entities with writing off; with
// writing on, 11 track switches and the clock button come on top, 45 in all, as formWechsel()
// counts them.
constexpr int kEntitaeten = kSensoren + 8 + 1;

// A bridge and everything it said.
struct Beobachtet {
    // Held by pointer so that a test can drop the bridge alone with reset(), as brokerNeustart()
    // does, and still read what was recorded.
    std::unique_ptr<MqttBruecke> bruecke;
    QList<QPair<MqttBruecke::Stufe, QString>> meldungen;
    QList<QPair<int, bool>> befehle;
    int beendet = 0;

    // The connections are made before a test can call starten(), so no signal of the run is lost.
    // The lambdas hold this, so the object must stay at its address; that is why the tests that
    // need it on the heap wrap it in a unique_ptr and do not move it.
    explicit Beobachtet(const MqttEinstellungen& e)
        : bruecke(std::make_unique<MqttBruecke>(e))
    {
        QObject::connect(bruecke.get(), &MqttBruecke::meldung,
                         [this](MqttBruecke::Stufe s, const QString& t) { meldungen.append({s, t}); });
        QObject::connect(bruecke.get(), &MqttBruecke::schaltbefehl,
                         [this](int spur, bool ein) { befehle.append({spur, ein}); });
        // A count and not a flag, so that a test can ask for exactly one beendet and would notice
        // a second one.
        QObject::connect(bruecke.get(), &MqttBruecke::beendet, [this] { ++beendet; });
    }
    // Counts the messages whose level number is at most that of abStufe and whose text contains
    // teil. An empty teil is contained in every text, so befehle() handles a row with an empty
    // grund before it gets to counting by grund.
    int zaehle(const QString& teil, int abStufe = int(MqttBruecke::Stufe::Debug)) const
    {
        int n = 0;
        // The comparison binds tighter than &&, and the resulting bool adds 1 for a match and 0
        // otherwise.
        for (const auto& [s, t] : meldungen)
            n += int(s) <= abStufe && t.contains(teil);
        return n;
    }
    // One message per line with its level number in front, used as the text of a failed check so
    // that the bridge's own log explains the failure.
    QString alle() const
    {
        QStringList l;
        for (const auto& [s, t] : meldungen)
            l << QStringLiteral("<%1> %2").arg(int(s)).arg(t);
        return l.join(QLatin1Char('\n'));
    }
};

// The sample state shared by several tests. It is returned by value, so each caller can change its
// own copy.
Anlagenzustand beispiel()
{
    Anlagenzustand z;
    // A fixed offset of 7200 s instead of the local zone: the JSON text must end in +02:00 on
    // every machine.
    z.gelesen = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 5), QTimeZone(2 * 3600));
    // The values are picked for the edges of the output. -3.25, 41.25 and 21.75 are exact in
    // binary and lie halfway, so -3.3, 41.3 and 21.8 show rounding away from zero; -200 and 200
    // lie outside the sensor's range and become null; -0.04 must come out as 0 without a sign.
    z.temperatur = {-3.25f, 12.0f, 60.5f, 41.25f, -200.0f, 200.0f, 21.75f, -0.04f};
    // Burner, solar pump and cellar ventilation are on. Bit 0x80 and the whole high byte are set
    // too, yet zustandUndDiscovery() expects just these three states to be true and no further
    // key, so stray bits must not show up in the JSON.
    z.loByte = (1 << Anlagenzustand::BrennerEin) | (1 << Anlagenzustand::SolarPumpe)
               | (1 << Anlagenzustand::KellerLueftung) | 0x80;
    z.hiByte = 0xff;
    return z;
}

// Text that is no JSON object, an empty message included, gives an empty object. A lookup in it
// yields an undefined value, so a topic that never arrived leads to a failed comparison and not to
// a crash.
QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The tests share one broker, and retained messages outlive the test that sent them, so each test
// that publishes uses a topic prefix of its own. The usual course is: start the listener, build a
// Beobachtet, start its bridge, then wait with a QTRY macro, which also runs the event loop the
// bridge needs. Qt Test calls the private slots as tests, with the matching _data slot supplying
// the rows.
class TestMqtt : public QObject {
    Q_OBJECT

    MosquittoBroker m_broker;

    // Builds the settings from the running broker, so it gives a usable port just after
    // initTestCase(). What is not set here keeps its default: tests for commands switch schreiben
    // on themselves, and others rely on it being off. The result is a copy for the caller to
    // change.
    MqttEinstellungen einstellungen(const QString& praefix) const
    {
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_broker.port();
        e.benutzer = m_broker.benutzer;
        e.passwort = m_broker.passwort;
        e.praefix = praefix;
        // One retained config per entity: what each says is seen on its own
        // topic (the device-based form has a test of its own).
        e.discoveryArt = MqttEinstellungen::DiscoveryArt::Einzeln;
        return e;
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test. The login and the wish for TLS are set before
    // the start, and einstellungen() later reads the same strings, so bridge and broker agree on
    // them.
    void initTestCase()
    {
        m_broker.benutzer = QStringLiteral("korvane");
        // Several tests search the whole log for this text and expect no hit, so it must be
        // something that would not turn up in a message by itself.
        m_broker.passwort = QStringLiteral("Zugang-7fK2q");
        m_broker.mitTls = true;
        MOSQUITTO_STARTEN(m_broker);
    }

    // Discovery, status, state and tracks as Home Assistant reads them, then
    // only changed states (or one a minute), and "offline" at a clean end.
    void zustandUndDiscovery()
    {
        // The listener starts before the bridge, so it gets every message as it is sent and von()
        // can count them. One that came later would get just the last retained message of each
        // topic.
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(einstellungen(QStringLiteral("t1")));
        const Anlagenzustand z = beispiel();
        // State and tracks are handed over before starten(). The bridge has to keep them until it
        // is connected and publish them then.
        b.bruecke->zustand(z);
        b.bruecke->schaltuhr(3, true);
        b.bruecke->schaltuhr(10, false);
        b.bruecke->schaltuhr(11, true); // no such track
        b.bruecke->starten();

        // The messages come one after the other, so all conditions are waited for together. The
        // entities are counted under the whole homeassistant/ tree, not below the prefix: the
        // count of 33 holds because no earlier test has left configs on this broker.
        QTRY_VERIFY2_WITH_TIMEOUT(mit.letzte(QStringLiteral("t1/status")) == "online"
                                      && mit.hat(QStringLiteral("t1/zustand"))
                                      && mit.hat(QStringLiteral("t1/schaltuhr/10"))
                                      && mit.hat(QStringLiteral("t1/diagnose"))
                                      && mit.themen(QStringLiteral("homeassistant/")).size() == kEntitaeten,
                                  qPrintable(b.alle()), kFrist);
        QVERIFY(b.bruecke->verbunden());

        const QJsonObject s = json(mit.letzte(QStringLiteral("t1/zustand")));
        QCOMPARE(s.value("zeit").toString(), QStringLiteral("2024-05-01T12:00:05+02:00"));
        const QJsonObject t = s.value("temperaturen").toObject();
        QCOMPARE(t.size(), 8);
        // The values are compared as exact doubles, so the JSON must hold the number rounded to
        // one decimal. A float written out in full, such as 41.25, would not match 41.3.
        QCOMPARE(t.value("aussen"), QJsonValue(-3.3));
        QCOMPARE(t.value("keller"), QJsonValue(12.0));
        QCOMPARE(t.value("puffer_oben"), QJsonValue(60.5));
        QCOMPARE(t.value("puffer_unten"), QJsonValue(41.3));
        QCOMPARE(t.value("kollektor"), QJsonValue(QJsonValue::Null)); // below the sensor table
        QCOMPARE(t.value("kessel"), QJsonValue(QJsonValue::Null));    // above it
        QCOMPARE(t.value("fussboden"), QJsonValue(21.8));
        // Checked in the raw text, because a parsed -0 compares equal to 0. The comma behind it
        // makes sure that the number ends there and is not 0.04.
        QVERIFY(mit.letzte(QStringLiteral("t1/zustand")).contains("\"kanal7\":0,")); // never "-0"
        // The seven on/off states by their JSON keys: the three set in beispiel() are true, the
        // others must be there as false and not be left out.
        const QJsonObject bits{{"brenner", true},          {"brennerstoerung", false}, {"boilerladepumpe", false},
                               {"fussbodenpumpe", false},  {"heizkoerperpumpe", false}, {"solarpumpe", true},
                               {"kellerlueftung", true}};
        for (auto it = bits.begin(); it != bits.end(); ++it)
            QVERIFY2(s.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(s.value("brennerstarts"), QJsonValue(0)); // on from the first poll: no start seen
        // The three other keys are zeit, temperaturen and brennerstarts, so with the seven states
        // there are ten. Any additional key in the message makes this fail.
        QCOMPARE(s.size(), 3 + bits.size());

        QCOMPARE(mit.letzte(QStringLiteral("t1/schaltuhr/3")), QByteArray("ON"));
        QCOMPARE(mit.letzte(QStringLiteral("t1/schaltuhr/10")), QByteArray("OFF"));
        // A track read again unchanged goes nowhere; a changed one at once.
        b.bruecke->schaltuhr(3, true);
        // Track 3 is handed over again first and track 10 after it. Once the change of track 10
        // has arrived, a repeat for track 3 would have come before it, so the count of 1 below is
        // conclusive.
        b.bruecke->schaltuhr(10, true);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("t1/schaltuhr/10")), QByteArray("ON"), kFrist);
        QCOMPARE(mit.von(QStringLiteral("t1/schaltuhr/3")).size(), 1);
        // Never a good poll in this run: the link is "offline" for Home Assistant.
        QCOMPARE(mit.letzte(QStringLiteral("t1/verbindung")), QByteArray("offline"));

        QCOMPARE(mit.themen(QStringLiteral("homeassistant/sensor/t1/")).size(), kSensoren);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/binary_sensor/t1/")).size(), 8);
        QVERIFY(mit.themen(QStringLiteral("homeassistant/switch/t1/")).isEmpty());
        // The ids go into a set, which drops doubles. That its size equals the number of entities
        // at the end proves that every unique_id is unique.
        QSet<QString> ids;
        for (const QString& thema : mit.themen(QStringLiteral("homeassistant/"))) {
            const QJsonObject c = json(mit.letzte(thema));
            const QString id = c.value("unique_id").toString();
            ids << id;
            // The second part of the topic is the component: homeassistant/sensor/t1/aussen/config
            // gives sensor.
            const QString komponente = thema.section(QLatin1Char('/'), 1, 1);
            QCOMPARE(c.value("default_entity_id").toString(), komponente + QLatin1Char('.') + id);
            QVERIFY2(!c.contains("object_id"), qPrintable(thema));
            QVERIFY2(c.value("icon").toString().startsWith(QLatin1String("mdi:")) || c.contains("device_class"),
                     qPrintable(thema));
            // The plant's device, reached through the program's.
            const QJsonObject geraet = c.value("device").toObject();
            const MqttEinstellungen& e = b.bruecke->einstellungen();
            const QString programm = MqttThemen::rekorderId(e, b.bruecke->umfeld());
            // An entity belongs either to the plant's device or to that of the program. This one
            // comparison decides which name, version and availability are expected further down.
            const bool eigene = geraet.value("identifiers").toArray() == QJsonArray{programm};
            if (!eigene) {
                QCOMPARE(geraet.value("name").toString(), QStringLiteral("Korvane Heizung t1"));
                QCOMPARE(geraet.value("identifiers").toArray(),
                         QJsonArray{MqttThemen::anlageId(e, b.bruecke->umfeld())});
                QCOMPARE(geraet.value("via_device").toString(), programm);
                QCOMPARE(geraet.value("model").toString(), QStringLiteral("SIMATIC S5-100U"));
            } else {
                QCOMPARE(geraet.value("name").toString(),
                         QStringLiteral("%1 (%2)").arg(QCoreApplication::applicationName(), QSysInfo::machineHostName()));
                QCOMPARE(geraet.value("sw_version").toString(), MqttThemen::version());
            }
            const QJsonObject herkunft = c.value("origin").toObject();
            QCOMPARE(herkunft.value("name").toString(), QStringLiteral("Korvane"));
            QCOMPARE(herkunft.value("sw_version").toString(), MqttThemen::version());
            QVERIFY(herkunft.value("support_url").toString().startsWith(QLatin1String("https://")));
            // PLC data follow the program and the link; the program's own figures only the program.
            QStringList verfuegbar;
            for (const QJsonValue& v : c.value("availability").toArray())
                verfuegbar << v.toObject().value("topic").toString();
            QCOMPARE(c.value("availability_mode").toString(), QStringLiteral("all"));
            // The lists are compared in order: status first, then verbindung. With the mode "all"
            // Home Assistant shows an entity as available when each listed topic says so, so a
            // silent PLC greys out the plant's values but not the program's own figures.
            const QStringList erwartet = eigene ? QStringList{QStringLiteral("t1/status")}
                                                : QStringList{QStringLiteral("t1/status"), QStringLiteral("t1/verbindung")};
            QVERIFY2(verfuegbar == erwartet, qPrintable(thema));
        }
        QCOMPARE(ids.size(), kEntitaeten);
        const QJsonObject aussen = json(mit.letzte(QStringLiteral("homeassistant/sensor/t1/aussen/config")));
        QCOMPARE(aussen.value("unique_id").toString(), QStringLiteral("t1_aussen"));
        QCOMPARE(aussen.value("default_entity_id").toString(), QStringLiteral("sensor.t1_aussen"));
        QCOMPARE(aussen.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(aussen.value("unit_of_measurement").toString(), QStringLiteral("°C"));
        QCOMPARE(aussen.value("state_class").toString(), QStringLiteral("measurement"));
        QCOMPARE(aussen.value("suggested_display_precision").toInt(), 1);
        QCOMPARE(aussen.value("value_template").toString(), QStringLiteral("{{ value_json.temperaturen.aussen }}"));
        // Home Assistant enables an entity by default, so the key is left out for normal sensors
        // and set to false just where it should start disabled, as for kanal7.
        QVERIFY(!aussen.contains("enabled_by_default"));
        const QJsonObject kanal7 = json(mit.letzte(QStringLiteral("homeassistant/sensor/t1/kanal7/config")));
        QCOMPARE(kanal7.value("enabled_by_default"), QJsonValue(false));
        // Looks up the device class of one binary sensor. A config that did not arrive gives an
        // empty string, which matches none of the expected classes.
        const auto klasse = [&](const char* objekt) {
            return json(mit.letzte(QStringLiteral("homeassistant/binary_sensor/t1/%1/config").arg(objekt)))
                .value("device_class")
                .toString();
        };
        QCOMPARE(klasse("brennerstoerung"), QStringLiteral("problem"));
        for (const char* laeuft :
             {"boilerladepumpe", "fussbodenpumpe", "heizkoerperpumpe", "solarpumpe", "kellerlueftung"})
            QCOMPARE(klasse(laeuft), QStringLiteral("running"));
        const QJsonObject link = json(mit.letzte(QStringLiteral("homeassistant/binary_sensor/t1/verbindung/config")));
        QCOMPARE(link.value("device_class").toString(), QStringLiteral("connectivity"));
        QCOMPARE(link.value("entity_category").toString(), QStringLiteral("diagnostic"));
        QCOMPARE(link.value("state_topic").toString(), QStringLiteral("t1/verbindung"));
        // The state class total_increasing lets Home Assistant take a fall of the value as the
        // start of a new count. Counters of today's run time need that, since they begin again
        // with each day.
        for (const char* zaehler : {"brenner", "brennerstoerung", "boilerladepumpe", "fussbodenpumpe",
                                    "heizkoerperpumpe", "solarpumpe", "kellerlueftung", "sekunden_am_tag"}) {
            const QJsonObject c =
                json(mit.letzte(QStringLiteral("homeassistant/sensor/t1/laufzeit_%1/config").arg(zaehler)));
            QCOMPARE(c.value("device_class").toString(), QStringLiteral("duration"));
            QCOMPARE(c.value("unit_of_measurement").toString(), QStringLiteral("h"));
            QCOMPARE(c.value("state_class").toString(), QStringLiteral("total_increasing"));
            QCOMPARE(c.value("state_topic").toString(), QStringLiteral("t1/laufzeiten"));
        }
        for (const char* diag : {"letzte_abfrage", "zeitueberschreitungen", "portfehler", "sps_uhr", "zykluszeit",
                                 "version"}) {
            const QJsonObject c = json(mit.letzte(QStringLiteral("homeassistant/sensor/t1/%1/config").arg(diag)));
            QCOMPARE(c.value("entity_category").toString(), QStringLiteral("diagnostic"));
            QCOMPARE(c.value("state_topic").toString(), QStringLiteral("t1/diagnose"));
        }
        const QJsonObject diagnose = json(mit.letzte(QStringLiteral("t1/diagnose")));
        QCOMPARE(diagnose.value("version").toString(), MqttThemen::version());
        QCOMPARE(diagnose.value("zeitueberschreitungen").toInt(), 0);

        // Everything stays on the broker for a client that comes later.
        {
            // A broker marks a message as retained when it sends it from its store to a new
            // subscriber, not when it passes it on live. The listener from the start of the test
            // cannot show this, so a second one is started now.
            MqttMitschrift spaeter;
            QVERIFY(spaeter.starten(m_broker));
            QTRY_VERIFY_WITH_TIMEOUT(spaeter.hat(QStringLiteral("t1/zustand"))
                                         && spaeter.hat(QStringLiteral("t1/schaltuhr/10"))
                                         && spaeter.themen(QStringLiteral("homeassistant/")).size() == kEntitaeten,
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
        // The on/off change is what makes this state go out at once. A changed temperature alone
        // would have to wait for the interval, as rateMitRauschen() shows.
        anders.loByte |= 1 << Anlagenzustand::BrennerStoerung;
        b.bruecke->zustand(anders);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("t1/zustand")).size(), 2, kFrist);
        // This message must carry 12:00:08, which is 12:00:05 plus twice 1.5 s. Had the unchanged
        // state in between been published, it would stand here with 12:00:06.
        const QJsonObject zwei = json(mit.von(QStringLiteral("t1/zustand")).at(1));
        QCOMPARE(zwei.value("temperaturen").toObject().value("aussen"), QJsonValue(-3.0));
        QCOMPARE(zwei.value("brennerstoerung"), QJsonValue(true));
        QCOMPARE(zwei.value("zeit").toString(), QStringLiteral("2024-05-01T12:00:08+02:00"));
        Anlagenzustand minute = anders;
        // The minute is measured in read time, taken from gelesen, and from the last state that
        // was published. 59 s after 12:00:08 nothing goes out; at ZustandSpaetestensS the same
        // values are sent again with 12:01:08. The test therefore needs no real waiting.
        minute.gelesen = anders.gelesen.addSecs(59);
        b.bruecke->zustand(minute); // not yet a minute
        minute.gelesen = anders.gelesen.addSecs(MqttBruecke::ZustandSpaetestensS);
        b.bruecke->zustand(minute);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("t1/zustand")).size(), 3, kFrist);
        QCOMPARE(json(mit.von(QStringLiteral("t1/zustand")).at(2)).value("zeit").toString(),
                 QStringLiteral("2024-05-01T12:01:08+02:00"));

        // Ending takes a turn of the event loop, so the signal is waited for. A broker does not
        // send the last will after an orderly disconnect, so the "offline" seen next must have
        // been published by the bridge itself.
        b.bruecke->beenden();
        QTRY_COMPARE_WITH_TIMEOUT(b.beendet, 1, kFrist);
        QVERIFY(!b.bruecke->verbunden());
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("t1/status")), QByteArray("offline"), kFrist);
        // Counts at all levels up to Debug: the password must not appear even in the most detailed
        // lines.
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
        // The spy is attached before starten(), so it holds the whole history: connected, lost,
        // connected again.
        QSignalSpy verbunden(b.bruecke.get(), &MqttBruecke::verbundenGeaendert);
        b.bruecke->starten();
        b.bruecke->zustand(beispiel());
        QTRY_VERIFY_WITH_TIMEOUT(vorher.hat(QStringLiteral("t2/zustand")), kFrist);

        m_broker.stoppen();
        QTRY_VERIFY_WITH_TIMEOUT(!b.bruecke->verbunden(), kFrist);
        // The loss is reported in exactly one line at warning level or more severe, however often
        // the bridge then tries to get back.
        QVERIFY2(b.zaehle(QStringLiteral("Verbindung zu 127.0.0.1:%1 verloren").arg(m_broker.port()),
                          int(MqttBruecke::Stufe::Warnung))
                     == 1,
                 qPrintable(b.alle()));
        // The new state differs from the published one in its time and in one temperature. The
        // byte-for-byte comparison after the restart can therefore be met by this state and not by
        // the one from before.
        Anlagenzustand neu = beispiel();
        neu.gelesen = neu.gelesen.addSecs(3);
        neu.temperatur[2] = 61.5f;
        b.bruecke->zustand(neu); // while the broker is away: kept for later
        b.bruecke->schaltuhr(5, true);

        MOSQUITTO_STARTEN(m_broker);
        // A new listener is needed, since the record of the first one still holds the messages
        // from before the stop and would satisfy the checks at once.
        MqttMitschrift nachher;
        QVERIFY(nachher.starten(m_broker));
        QTRY_VERIFY2_WITH_TIMEOUT(nachher.letzte(QStringLiteral("t2/status")) == "online"
                                      && nachher.letzte(QStringLiteral("t2/zustand")) == MqttThemen::zustandJson(neu)
                                      && nachher.letzte(QStringLiteral("t2/schaltuhr/5")) == "ON"
                                      && nachher.themen(QStringLiteral("homeassistant/sensor/t2/")).size() == kSensoren
                                      && nachher.themen(QStringLiteral("homeassistant/binary_sensor/t2/")).size() == 8,
                                  qPrintable(b.alle()), kFrist);
        QVERIFY(b.bruecke->verbunden());
        // Exactly three changes: failed attempts while the broker is away must not be signalled as
        // further changes.
        QCOMPARE(verbunden.size(), 3);
        QCOMPARE(verbunden.at(1).at(0).toBool(), false);
        QCOMPARE(verbunden.at(2).at(0).toBool(), true);

        // Destroys the bridge without beenden(), so there is no orderly goodbye and the broker
        // itself has to publish the will.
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
        // This text stands for a repeated failure, so at least a second attempt has been made when
        // the wait ends. Only then does the count of 1 for the error line mean that later attempts
        // stay quiet at that level.
        QTRY_VERIFY2_WITH_TIMEOUT(b.zaehle(QStringLiteral("wieder keine Verbindung")) >= 1, qPrintable(b.alle()),
                                  kFrist);
        QCOMPARE(b.zaehle(QStringLiteral("keine Verbindung zu 127.0.0.1:%1 als \"korvane\"").arg(m_broker.port()),
                          int(MqttBruecke::Stufe::Fehler)),
                 1);
        QVERIFY2(b.zaehle(QStringLiteral("Passwort falsch"), int(MqttBruecke::Stufe::Fehler)) == 1,
                 qPrintable(b.alle()));
        // Neither the wrong password that was tried nor the right one of the broker may show up in
        // the log.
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
        QTest::addColumn<int>("spur"); // -1: no command may come out
        QTest::addColumn<bool>("ein");
        // With spur at -1 this column tells two cases apart: an empty text means that nothing at
        // all may be logged, any other text must appear in the one line about the ignored message.
        QTest::addColumn<QString>("grund");

        const QString drei = QStringLiteral("schaltuhr/3/set");
        QTest::newRow("ON, Spur 3") << true << drei << QByteArray("ON") << false << 3 << true << QString();
        QTest::newRow("OFF, Spur 10") << true << QStringLiteral("schaltuhr/10/set") << QByteArray("OFF") << false << 10
                                      << false << QString();
        // Track 0 is a real track. The accepted numbers are 0 to 10, and the row with 11 below is
        // refused as no track.
        QTest::newRow("ON, Spur 0") << true << QStringLiteral("schaltuhr/0/set") << QByteArray("ON") << false << 0
                                    << true << QString();
        // Not even subscribed: nothing arrives, nothing is logged.
        QTest::newRow("Schreiben aus") << false << drei << QByteArray("ON") << false << -1 << false << QString();
        // The payload is compared exactly, so neither lower case nor an empty text nor a JSON
        // object around the word counts as a command.
        QTest::newRow("klein geschrieben") << true << drei << QByteArray("on") << false << -1 << false
                                           << QStringLiteral("weder ON noch OFF");
        QTest::newRow("leer") << true << drei << QByteArray() << false << -1 << false
                              << QStringLiteral("weder ON noch OFF");
        QTest::newRow("JSON") << true << drei << QByteArray("{\"state\":\"ON\"}") << false << -1 << false
                              << QStringLiteral("weder ON noch OFF");
        QTest::newRow("Spur 11") << true << QStringLiteral("schaltuhr/11/set") << QByteArray("ON") << false << -1
                                 << false << QStringLiteral("keine Spur");
        // The number has to be written in its plain form. 03 would convert to 3, but it is refused
        // so that each track has a single command topic.
        QTest::newRow("Spur 03") << true << QStringLiteral("schaltuhr/03/set") << QByteArray("ON") << false << -1
                                 << false << QStringLiteral("keine Spur");
        QTest::newRow("Spur x") << true << QStringLiteral("schaltuhr/x/set") << QByteArray("ON") << false << -1 << false
                                << QStringLiteral("keine Spur");
        // Not a command topic: not subscribed.
        QTest::newRow("anderes Unterthema") << true << QStringLiteral("schaltuhr/3/toggle") << QByteArray("ON") << false
                                            << -1 << false << QString();
        QTest::newRow("retained") << true << drei << QByteArray("ON") << true << -1 << false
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

        // The function runs once for each row, and the static counter gives each run its own
        // prefix: b1, b2 and so on.
        static int zeile = 0;
        const QString praefix = QStringLiteral("b%1").arg(++zeile); // nothing retained from another row
        MqttEinstellungen e = einstellungen(praefix);
        e.schreiben = schreiben;
        const QString thema = praefix + QLatin1Char('/') + unterthema;
        // Sent before the bridge connects, so that the broker keeps it and delivers it with the
        // retained mark as soon as the bridge subscribes.
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, inhalt, true));
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(e);
        b.bruecke->starten();
        // "online" comes after the subscription on the same connection: the broker has it.
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")), QByteArray("online"), kFrist);
        // The switches are announced just when writing is allowed: one for each of the 11 tracks,
        // otherwise none.
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/switch/%1/").arg(praefix)).size(), schreiben ? 11 : 0);
        if (schreiben) {
            const QJsonObject sw =
                json(mit.letzte(QStringLiteral("homeassistant/switch/%1/schaltuhr_3/config").arg(praefix)));
            QCOMPARE(sw.value("command_topic").toString(), praefix + QStringLiteral("/schaltuhr/3/set"));
            QCOMPARE(sw.value("state_topic").toString(), praefix + QStringLiteral("/schaltuhr/3"));
        }

        if (!retained)
            QVERIFY(mqttSenden(m_broker, thema, inhalt));
        // Three outcomes are possible: a command with track and value, silence, or one log line
        // with the reason. In the last two cases no command may come out.
        if (spur >= 0) {
            QTRY_COMPARE_WITH_TIMEOUT(b.befehle.size(), 1, kFrist);
            QCOMPARE(b.befehle.at(0).first, spur);
            QCOMPARE(b.befehle.at(0).second, ein);
            QCOMPARE(b.zaehle(QStringLiteral("ignoriert")), 0);
        } else if (grund.isEmpty()) {
            // Home Assistant's birth message after the command: once it is
            // seen, the command would have been seen before it.
            QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "online"));
            QTRY_COMPARE_WITH_TIMEOUT(b.zaehle(QStringLiteral("Home Assistant meldet sich")), 1, kFrist);
            QCOMPARE(b.zaehle(QStringLiteral("ignoriert")), 0);
            QVERIFY(b.befehle.isEmpty());
        } else {
            // The line with the reason is waited for first. By then the message has been dealt
            // with, so an empty list of commands is a result and not a matter of time.
            QTRY_COMPARE_WITH_TIMEOUT(b.zaehle(QStringLiteral("ignoriert")), 1, kFrist);
            QVERIFY2(b.zaehle(grund) == 1, qPrintable(b.alle()));
            QVERIFY(b.befehle.isEmpty());
        }
        // An empty retained message makes the broker forget the one it has stored on that topic.
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, QByteArray(), true)); // off the broker again
    }

    // The PLC falls silent: "offline" on <prefix>/verbindung once the last
    // good poll is older than three periods (here 3 × 500 ms), "online" at the
    // next good one; no state at all before the first good poll of the run.
    void verbindungFolgtSps()
    {
        // Long enough that a busy machine's late timer cannot make a good
        // poll look stale.
        constexpr int kPeriodeMs = 500;
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(einstellungen(QStringLiteral("v1")));
        // The limit is 1500 ms here, short enough for a test and still several poll gaps long.
        b.bruecke->setzeFrischeMs(3 * kPeriodeMs);
        b.bruecke->starten();
        b.bruecke->abgefragt(4); // a time-out first: still nothing to publish
        // "offline" is published although there was no good poll yet, so Home Assistant does not
        // show a link of unknown state. The plant's state itself is held back, as the check of
        // v1/zustand confirms.
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("v1/verbindung")), QByteArray("offline"), kFrist);
        QVERIFY(mit.letzteRetained(QStringLiteral("v1/verbindung")) || mit.von(QStringLiteral("v1/verbindung")).size() == 1);
        QVERIFY(!mit.hat(QStringLiteral("v1/zustand")));

        QElapsedTimer seit;
        b.bruecke->zustand(beispiel());
        b.bruecke->abgefragt(0);
        seit.start();
        // Good polls keep coming while the broker brings the messages.
        QTRY_VERIFY_WITH_TIMEOUT((b.bruecke->abgefragt(0), mit.letzte(QStringLiteral("v1/verbindung")) == "online"
                                                              && mit.hat(QStringLiteral("v1/zustand"))),
                                 kFrist);
        // Good polls keep it online; then silence.
        for (int i = 0; i < 5; ++i) {
            // About 250 ms lie between two good polls, far below the 1500 ms after which the link
            // counts as lost.
            QTest::qWait(kPeriodeMs / 2);
            b.bruecke->abgefragt(0);
        }
        // The one "offline" is that from the start of the run; the good polls must not have let a
        // second one through.
        QCOMPARE(mit.von(QStringLiteral("v1/verbindung")).count("offline"), 1);
        // The clock starts right after the last good poll. The failed poll that follows must not
        // renew the limit, so "offline" may come after about 1500 ms at the earliest. The 50 ms
        // allow for the time between that poll and this line and for timer tolerance.
        seit.start();
        b.bruecke->abgefragt(4);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("v1/verbindung")), QByteArray("offline"), kFrist);
        QVERIFY2(seit.elapsed() >= 3 * kPeriodeMs - 50, qPrintable(QString::number(seit.elapsed())));
        QVERIFY(!b.bruecke->spsAntwortet());
        // The two calls of abgefragt(4), one before the first good poll and one just now, make two
        // time-outs.
        QTRY_COMPARE_WITH_TIMEOUT(json(mit.letzte(QStringLiteral("v1/diagnose"))).value("zeitueberschreitungen").toInt(),
                                  2, kFrist);
        b.bruecke->abgefragt(0);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("v1/verbindung")), QByteArray("online"), kFrist);
        // The complete sequence since the start, as the listener was there before the bridge. A
        // flicker or a repeated value in between would show up here.
        QCOMPARE(mit.von(QStringLiteral("v1/verbindung")), (QList<QByteArray>{"offline", "online", "offline", "online"}));
    }

    // Noise of one count at every poll (1.5 s of read time apart): the
    // state goes out first at once, then once per MQTT/Intervall; an on/off
    // change at once, and the burner's start counted.
    void rateMitRauschen()
    {
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        MqttEinstellungen e = einstellungen(QStringLiteral("r1"));
        // The expected counts and times below are worked out for an interval of 30 s, so a changed
        // default is caught here first.
        QCOMPARE(e.intervall, 30);
        Beobachtet b(e);
        b.bruecke->starten();
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("r1/status")), QByteArray("online"), kFrist);
        Anlagenzustand z = beispiel();
        z.loByte = 0; // burner off
        const QDateTime anfang = z.gelesen;
        // The read times run from 0 to 58.5 s, but the loop itself takes hardly any time: the
        // bridge goes by gelesen and not by the clock on the wall.
        for (int i = 0; i < 40; ++i) { // a minute of polls
            z.gelesen = anfang.addMSecs(1500LL * i);
            // Even polls have 12.0, odd ones 12.3. The first state goes out with 12.0. At 30 s
            // (poll 20) the value is 12.0 again and nothing has changed; poll 21 at 31.5 s differs
            // and goes out, hence 12:00:36. The next one would be due at 61.5 s, after the loop's
            // end.
            z.temperatur[1] = 12.0f + (i % 2 ? 0.3f : 0.0f);
            b.bruecke->zustand(z);
        }
        // Published so far: the first state, and one 30 s of read time later.
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("r1/zustand")).size(), 2, kFrist);
        const QList<QByteArray> zwei = mit.von(QStringLiteral("r1/zustand"));
        QCOMPARE(json(zwei.at(1)).value("zeit").toString(), QStringLiteral("2024-05-01T12:00:36+02:00")); // 30 s on, the first that differs

        // This poll is at 60 s, just 28.5 s after the last published state, and its temperature is
        // the same. The burner bit alone makes it go out before the interval is over.
        z.gelesen = z.gelesen.addMSecs(1500);
        z.loByte = 1 << Anlagenzustand::BrennerEin;
        b.bruecke->zustand(z);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("r1/zustand")).size(), 3, kFrist);
        const QJsonObject drei = json(mit.von(QStringLiteral("r1/zustand")).at(2));
        QCOMPARE(drei.value("brenner"), QJsonValue(true));
        // The change from off to on was seen, so this is a start. In zustandUndDiscovery() the
        // burner is on from the first poll, and there the count stays 0.
        QCOMPARE(drei.value("brennerstarts"), QJsonValue(1));
        // A new day counts from 0.
        z.gelesen = QDateTime(anfang.date().addDays(1), QTime(0, 0, 1), anfang.timeZone());
        // The burner going off is message 4, its start on the new day message 5. With the count
        // carried over from the day before, the last message would say 2 instead of 1.
        z.loByte = 0;
        b.bruecke->zustand(z);
        z.gelesen = z.gelesen.addMSecs(1500);
        z.loByte = 1 << Anlagenzustand::BrennerEin;
        b.bruecke->zustand(z);
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("r1/zustand")).size(), 5, kFrist);
        QCOMPARE(json(mit.von(QStringLiteral("r1/zustand")).at(4)).value("brennerstarts"), QJsonValue(1));
    }

    // Home Assistant's birth message: every discovery message and the
    // tracks again.
    void geburtsnachricht()
    {
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(einstellungen(QStringLiteral("g1")));
        // Set before the connect, so track 2 goes out once on connecting and then once for each
        // "online" of Home Assistant, which gives the three messages expected at the end.
        b.bruecke->schaltuhr(2, true);
        b.bruecke->starten();
        const QString aussen = QStringLiteral("homeassistant/sensor/g1/aussen/config");
        QTRY_COMPARE_WITH_TIMEOUT(mit.themen(QStringLiteral("homeassistant/sensor/g1/")).size(), kSensoren, kFrist);
        QCOMPARE(mit.von(aussen).size(), 1);
        QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "online"));
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(aussen).size(), 2, kFrist);
        // "offline" on the same topic must not trigger anything. The total of three configs is one
        // for the connect and one for each of the two "online" messages.
        QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "offline"));
        QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "online"));
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(aussen).size(), 3, kFrist);
        // The repeated config is the same byte for byte, so Home Assistant finds nothing to change
        // in the entity.
        QCOMPARE(mit.von(aussen).last(), mit.von(aussen).first());
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(QStringLiteral("g1/schaltuhr/2")).size(), 3, kFrist);
    }

    // What an earlier run published and is no longer wanted goes: another
    // prefix, then discovery switched off.
    void alteDiscoveryEntfernt()
    {
        QTemporaryDir ordner;
        // The file carries the list of published topics from one run to the next. Each run below
        // has a new bridge, so this file is its one source for what the earlier run left on the
        // broker.
        const QString datei = ordner.filePath(QStringLiteral("themen.txt"));
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        // One complete run from start to clean end, with the next run beginning after it. By
        // default a failing macro inside a lambda returns from the lambda alone: the test is
        // marked as failed, but the caller goes on with its next line.
        auto lauf = [&](const MqttEinstellungen& e) {
            auto b = std::make_unique<Beobachtet>(e);
            b->bruecke->setzeThemenDatei(datei);
            b->bruecke->starten();
            QTRY_VERIFY_WITH_TIMEOUT(b->bruecke->verbunden(), kFrist);
            QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(e.praefix + QStringLiteral("/status")), QByteArray("online"), kFrist);
            b->bruecke->beenden();
            QTRY_COMPARE_WITH_TIMEOUT(b->beendet, 1, kFrist);
        };
        MqttEinstellungen e = einstellungen(QStringLiteral("alt1"));
        e.schreiben = true;
        lauf(e);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/switch/alt1/")).size(), MqttThemen::Spuren);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/sensor/alt1/")).size(), kSensoren);

        // The new run has another prefix and no writing. It must clear away the sensors of alt1 as
        // well as its switches, a kind of entity that it does not publish itself.
        lauf(einstellungen(QStringLiteral("neu1")));
        QTRY_VERIFY_WITH_TIMEOUT(mit.themen(QStringLiteral("homeassistant/")).filter(QStringLiteral("/alt1/")).isEmpty(),
                                 kFrist);
        QCOMPARE(mit.themen(QStringLiteral("homeassistant/sensor/neu1/")).size(), kSensoren);
        // Removal is an empty retained message. It arrives as the last message on the old topic,
        // while themen() no longer lists that topic.
        QVERIFY(mit.von(QStringLiteral("homeassistant/sensor/alt1/aussen/config")).last().isEmpty());

        MqttEinstellungen aus = einstellungen(QStringLiteral("neu1"));
        aus.discovery.clear();
        lauf(aus);
        QTRY_VERIFY_WITH_TIMEOUT(mit.themen(QStringLiteral("homeassistant/")).filter(QStringLiteral("/neu1/")).isEmpty(),
                                 kFrist);
    }

    // Two thousand retained junk messages below the command topics at the
    // connect, and a burst on one topic: a handful of lines in the log, and
    // the count of the rest.
    void flutVonBefehlen()
    {
        const QString praefix = QStringLiteral("f1");
        {
            // The 2000 messages go over a single connection of the program's own client class,
            // which is much faster than one mosquitto_pub for each.
            MqttVerbindung sender;
            MqttVerbindung::Ziel z;
            z.host = QStringLiteral("127.0.0.1");
            z.port = m_broker.port();
            z.benutzer = m_broker.benutzer;
            z.passwort = m_broker.passwort;
            QSignalSpy zugestellt(&sender, &MqttVerbindung::zugestellt);
            QVERIFY(sender.starten(z, nullptr));
            QTRY_VERIFY_WITH_TIMEOUT(sender.verbunden(), kFrist);
            // The topics x0 to x1999 have the form of command topics but name no track. All 2000
            // deliveries are waited for before the block ends and the sender goes, so the whole
            // flood is stored on the broker before the bridge connects.
            for (int i = 0; i < 2000; ++i)
                QVERIFY(sender.senden(praefix + QStringLiteral("/schaltuhr/x%1/set").arg(i), "ON", 1, true) >= 0);
            QTRY_COMPARE_WITH_TIMEOUT(zugestellt.size(), 2000, kFrist);
        }
        MqttEinstellungen e = einstellungen(praefix);
        e.schreiben = true;
        Beobachtet b(e);
        // The log's limits hold per minute: a busy machine may take longer
        // than one over the flood, and each minute begun may have its lines.
        QElapsedTimer flut;
        flut.start();
        // The number of minutes begun since the bridge was started: 10 s give 1, 75 s give 2. The
        // limits below are multiplied by it.
        const auto minuten = [&flut] { return int(1 + flut.elapsed() / Meldebremse::FensterMs); };
        b.bruecke->starten();
        QTRY_VERIFY_WITH_TIMEOUT(b.bruecke->verbunden(), kFrist);
        // The counter takes in each refused message, whether or not it got a line in the log. The
        // 20 wrong payloads sent next bring it to 2020.
        QTRY_COMPARE_WITH_TIMEOUT(b.bruecke->abgelehnteNachrichten(), 2000, kFrist);
        for (int i = 0; i < 20; ++i)
            QVERIFY(mqttSenden(m_broker, praefix + QStringLiteral("/schaltuhr/3/set"), "an"));
        // Sent after the burst, so once its line is there, the 20 messages before it have been
        // handled and the counts can be compared without waiting.
        QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "online"));
        QTRY_COMPARE_WITH_TIMEOUT(b.zaehle(QStringLiteral("Home Assistant meldet sich")), 1, kFrist);
        QCOMPARE(b.bruecke->abgelehnteNachrichten(), 2020);
        QVERIFY2(b.zaehle(QStringLiteral("ignoriert")) <= Meldebremse::ZeilenJeFenster * minuten(), qPrintable(b.alle()));
        QVERIFY(b.befehle.isEmpty());
        // At the end, what was held back is said in one line with its count
        // (and at the end of each minute that held some back).
        b.bruecke->beenden();
        QTRY_COMPARE_WITH_TIMEOUT(b.beendet, 1, kFrist);
        const int zusammengefasst = b.zaehle(QStringLiteral("weitere Nachrichten auf Befehlsthemen ignoriert"));
        // At least one summary must come, since far more was refused than the log may show, and at
        // most one for each minute begun.
        QVERIFY2(zusammengefasst >= 1 && zusammengefasst <= minuten(), qPrintable(b.alle()));
        // Clean up the broker.
        MqttVerbindung putzer;
        MqttVerbindung::Ziel z;
        z.host = QStringLiteral("127.0.0.1");
        z.port = m_broker.port();
        z.benutzer = m_broker.benutzer;
        z.passwort = m_broker.passwort;
        QSignalSpy geputzt(&putzer, &MqttVerbindung::zugestellt);
        QVERIFY(putzer.starten(z, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(putzer.verbunden(), kFrist);
        // An empty retained message on each of the 2000 topics removes the stored ones. As above,
        // the deliveries are awaited before the connection object goes out of scope.
        for (int i = 0; i < 2000; ++i)
            putzer.senden(praefix + QStringLiteral("/schaltuhr/x%1/set").arg(i), {}, 1, true);
        QTRY_COMPARE_WITH_TIMEOUT(geputzt.size(), 2000, kFrist);
    }


    // Both forms of discovery, both languages, with and without writing and
    // the estimates: what Home Assistant requires of each form and
    // component, the same unique_ids and topics in every form and language,
    // the names in the language asked for, two devices, one reached through
    // the other.
    void discoveryFormen_data()
    {
        QTest::addColumn<bool>("geraet");
        QTest::addColumn<bool>("englisch");
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<int>("brennstoff"); // 0 no estimate, 1 gas, 2 oil, 3 an output without heating value
        QTest::newRow("Gerät, deutsch") << true << false << false << 0;
        QTest::newRow("einzeln, deutsch") << false << false << false << 0;
        QTest::newRow("Gerät, englisch, Schreiben, Gas") << true << true << true << 1;
        QTest::newRow("einzeln, englisch, Schreiben, Öl") << false << true << true << 2;
        // With an output but no heating value the heat can still be estimated, the amount of fuel
        // cannot. This row expects the waerme entities without the brennstoff ones.
        QTest::newRow("Gerät, deutsch, Leistung ohne Heizwert") << true << false << false << 3;
    }

    void discoveryFormen()
    {
        QFETCH(bool, geraet);
        QFETCH(bool, englisch);
        QFETCH(bool, schreiben);
        QFETCH(int, brennstoff);
        // This test needs no broker; it reads the messages as MqttThemen::discovery() builds them.
        // With the prefix korvane the device is called plain "Korvane Heizung", while another
        // prefix is added to the name, as in "Korvane Heizung t1".
        MqttEinstellungen e = einstellungen(QStringLiteral("korvane"));
        e.schreiben = schreiben;
        // The surroundings are filled in by hand, so the ids and the name of the program's device
        // do not depend on the machine that runs the test.
        MqttThemen::Umfeld u;
        u.rechner = QStringLiteral("keller");
        u.maschine = QStringLiteral("4c4c4544-0031");
        if (brennstoff > 0)
            u.schaetzung.leistungKw = 18.0;
        if (brennstoff == 1 || brennstoff == 2)
            u.schaetzung.heizwert = brennstoff == 1 ? 10.3 : 9.8;
        u.schaetzung.oel = brennstoff == 2;

        // Turns a list of messages into entities by unique_id, so that both forms of discovery can
        // be compared. Empty messages are removals and are left out. Whatever breaks the rules for
        // a config is added to fehler, as is a unique_id that occurs twice, which the map would
        // otherwise hide by overwriting.
        auto lesen = [](const QList<MqttThemen::Nachricht>& l, QStringList* fehler) {
            QMap<QString, QByteArray> m;
            for (const MqttThemen::Nachricht& n : l)
                if (!n.inhalt.isEmpty())
                    m.insert(n.thema, n.inhalt);
            QMap<QString, HaEntitaet> nachId;
            for (const HaEntitaet& h : haEntitaeten(m, fehler)) {
                if (nachId.contains(h.uniqueId()))
                    *fehler << QStringLiteral("unique_id twice: ") + h.uniqueId();
                nachId.insert(h.uniqueId(), h);
            }
            return nachId;
        };
        e.discoveryArt = geraet ? MqttEinstellungen::DiscoveryArt::Geraet : MqttEinstellungen::DiscoveryArt::Einzeln;
        e.sprache = englisch ? MqttEinstellungen::Sprache::En : MqttEinstellungen::Sprache::De;
        const QList<MqttThemen::Nachricht> nachrichten = MqttThemen::discovery(e, u);
        QStringList fehler;
        const QMap<QString, HaEntitaet> ist = lesen(nachrichten, &fehler);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QLatin1Char('\n'))));
        // The other form in German: the reference of ids, topics and names.
        MqttEinstellungen bezug = e;
        // The reference uses the other form and German. The row "einzeln, englisch" is thus
        // compared with the device form in German, and a difference in form or language shows up
        // in a single comparison.
        bezug.discoveryArt = geraet ? MqttEinstellungen::DiscoveryArt::Einzeln : MqttEinstellungen::DiscoveryArt::Geraet;
        bezug.sprache = MqttEinstellungen::Sprache::De;
        const QMap<QString, HaEntitaet> deutsch = lesen(MqttThemen::discovery(bezug, u), &fehler);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QLatin1Char('\n'))));
        // QMap returns its keys sorted, so this compares the sets of ids whatever the order of the
        // messages.
        QCOMPARE(ist.keys(), deutsch.keys());

        const QString anlage = MqttThemen::anlageId(e, u);
        const QString programm = MqttThemen::rekorderId(e, u);
        QSet<QString> themen;
        for (const MqttThemen::Nachricht& n : nachrichten)
            themen << n.thema;
        // In the device form there are exactly two config topics, one for the plant and one for
        // the program, with all entities inside them.
        if (geraet)
            QCOMPARE(themen, (QSet<QString>{MqttThemen::geraeteThema(e.discovery, anlage),
                                            MqttThemen::geraeteThema(e.discovery, programm)}));
        for (const HaEntitaet& h : ist) {
            // value() returns a copy; binding it to a const reference keeps it alive to the end of
            // the loop body.
            const HaEntitaet& d = deutsch.value(h.uniqueId());
            QCOMPARE(h.komponente, d.komponente);
            for (const char* thema : {"state_topic", "command_topic", "value_template"})
                QCOMPARE(h.konfig.value(QLatin1String(thema)), d.konfig.value(QLatin1String(thema)));
            QCOMPARE(h.konfig.value("default_entity_id").toString(), h.komponente + QLatin1Char('.') + h.uniqueId());
            const QString name = h.konfig.value("name").toString();
            if (englisch) {
                QVERIFY2(name != d.konfig.value("name").toString() || name == QLatin1String("Version"), qPrintable(name));
                // A track's caption is the plant's own word, as the window shows it.
                static const QRegularExpression deutscheZeichen(QStringLiteral("[äöüÄÖÜß]|Spur|heute|gesamt"));
                // The part before the colon is checked. "Spur 3: Warmwasserbereitung" would be cut
                // to "Spur 3" and fail by the word Spur, while a German caption after the colon is
                // allowed.
                const QString ohneTitel = h.komponente == QLatin1String("switch") ? name.section(QLatin1Char(':'), 0, 0) : name;
                QVERIFY2(!deutscheZeichen.match(ohneTitel).hasMatch(), qPrintable(name));
            } else {
                QCOMPARE(name, d.konfig.value("name").toString());
            }
            const QJsonObject g = h.geraet();
            const QString id = g.value("identifiers").toArray().at(0).toString();
            QVERIFY2(id == anlage || id == programm, qPrintable(id));
            // The plant's device has the translated name and points to the program's device
            // through via_device. The program's device has the same name in both languages.
            if (id == anlage) {
                QCOMPARE(g.value("via_device").toString(), programm);
                QCOMPARE(g.value("model").toString(), QStringLiteral("SIMATIC S5-100U"));
                QCOMPARE(g.value("name").toString(), englisch ? QStringLiteral("Korvane heating") : QStringLiteral("Korvane Heizung"));
            } else {
                QCOMPARE(g.value("name").toString(), QStringLiteral("korvane-recorder (keller)"));
                QCOMPARE(g.value("sw_version").toString(), MqttThemen::version());
            }
        }
        // What writes to the PLC, the clock button and the track switches, exists just with
        // writing on. The discovery button does not touch the PLC and is there in each case.
        QCOMPARE(ist.contains(QStringLiteral("korvane_uhr_stellen")), schreiben);
        QCOMPARE(ist.contains(QStringLiteral("korvane_schaltuhr_4")), schreiben);
        QVERIFY(ist.contains(QStringLiteral("korvane_discovery")));
        QCOMPARE(ist.value(QStringLiteral("korvane_discovery")).komponente, QStringLiteral("button"));
        // The estimates: energy in kWh, the fuel as gas in m³ or as volume in litres.
        for (const char* w : {"waerme_heute", "waerme_gesamt"}) {
            const QString id = QStringLiteral("korvane_") + QLatin1String(w);
            QCOMPARE(ist.contains(id), brennstoff > 0);
            if (brennstoff == 0)
                continue;
            const QJsonObject c = ist.value(id).konfig;
            QCOMPARE(c.value("device_class").toString(), QStringLiteral("energy"));
            QCOMPARE(c.value("unit_of_measurement").toString(), QStringLiteral("kWh"));
            QCOMPARE(c.value("state_class").toString(), QStringLiteral("total_increasing"));
            QCOMPARE(c.value("state_topic").toString(), QStringLiteral("korvane/energie"));
        }
        for (const char* w : {"brennstoff_heute", "brennstoff_gesamt"}) {
            const QString id = QStringLiteral("korvane_") + QLatin1String(w);
            // Fuel needs a heating value, which the rows for gas and oil have. The row with an
            // output alone passes the loop above but must not have these entities.
            QCOMPARE(ist.contains(id), brennstoff == 1 || brennstoff == 2);
            if (!ist.contains(id))
                continue;
            const QJsonObject c = ist.value(id).konfig;
            QCOMPARE(c.value("device_class").toString(), brennstoff == 1 ? QStringLiteral("gas") : QStringLiteral("volume"));
            QCOMPARE(c.value("unit_of_measurement").toString(), brennstoff == 1 ? QStringLiteral("m³") : QStringLiteral("L"));
            QCOMPARE(c.value("state_class").toString(), QStringLiteral("total_increasing"));
        }
        // These figures are calculated and not measured, and their names have to say so in the
        // chosen language.
        for (const HaEntitaet& h : ist)
            if (h.uniqueId().contains(QLatin1String("waerme")) || h.uniqueId().contains(QLatin1String("brennstoff")))
                QVERIFY2(h.konfig.value("name").toString().contains(englisch ? QStringLiteral("estimate") : QStringLiteral("Schätzung")),
                         qPrintable(h.uniqueId()));
    }

    // From one form to the other through the topics file: the old configs
    // first hear that their entities move, then the new ones come, then the
    // old ones go; nothing of the other form stays on the broker.
    void formWechsel()
    {
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("themen.txt"));
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        const QString praefix = QStringLiteral("w1");
        // Filled in by each run, because the topic contains the plant's id, which depends on the
        // surroundings the bridge has found.
        QString geraetThema;
        auto lauf = [&](MqttEinstellungen::DiscoveryArt art) {
            MqttEinstellungen e = einstellungen(praefix);
            e.schreiben = true;
            e.discoveryArt = art;
            auto b = std::make_unique<Beobachtet>(e);
            b->bruecke->setzeThemenDatei(datei);
            b->bruecke->starten();
            QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")), QByteArray("online"), kFrist);
            b->bruecke->beenden();
            QTRY_COMPARE_WITH_TIMEOUT(b->beendet, 1, kFrist);
            // The next run uses the same prefix and waits for "online". Without waiting for
            // "offline" here, it could take the "online" of this run for its own.
            QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")), QByteArray("offline"), kFrist);
            geraetThema = MqttThemen::geraeteThema(e.discovery, MqttThemen::anlageId(e, b->bruecke->umfeld()));
        };
        // Collects the topics of the single form over the four components in use. With writing on,
        // these are 33 + 11 + 1 = 45.
        auto einzelne = [&] {
            QStringList l;
            for (const char* k : {"sensor", "binary_sensor", "switch", "button"})
                l += mit.themen(QStringLiteral("homeassistant/%1/%2/").arg(QLatin1String(k), praefix));
            return l;
        };
        lauf(MqttEinstellungen::DiscoveryArt::Einzeln);
        QCOMPARE(einzelne().size(), kEntitaeten + MqttThemen::Spuren + 1);
        const QString aussen = QStringLiteral("homeassistant/sensor/w1/aussen/config");

        lauf(MqttEinstellungen::DiscoveryArt::Geraet);
        QTRY_VERIFY_WITH_TIMEOUT(einzelne().isEmpty(), kFrist);
        QVERIFY(mit.hat(geraetThema));
        QStringList fehler;
        const QList<HaEntitaet> alle = haEntitaeten(mit.letzteUnter(QStringLiteral("homeassistant/device/")), &fehler);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QLatin1Char('\n'))));
        int hier = 0;
        // Counts the ids of this test's prefix alone, since the tree below homeassistant/device/
        // is shared by all tests on the broker.
        for (const HaEntitaet& h : alle)
            hier += h.uniqueId().startsWith(QLatin1String("w1_"));
        QCOMPARE(hier, kEntitaeten + MqttThemen::Spuren + 1);
        // The order on the old topic: the move, then (after the device's config) its removal.
        qsizetype umzug = -1, geraetKonfig = -1, weg = -1;
        // Walks through the messages in the order of their arrival. The device's config counts
        // after the move has been seen, and the removal after that config, so the three positions
        // are set just when the order is right. An empty config tells Home Assistant to drop the
        // entity, which is why the new config must be there before the old topic is cleared.
        for (qsizetype i = 0; i < mit.alle().size(); ++i) {
            const MqttMitschrift::Nachricht& n = mit.alle().at(i);
            if (n.thema == aussen && n.inhalt == MqttThemen::migrieren())
                umzug = i;
            else if (n.thema == geraetThema && umzug >= 0 && geraetKonfig < 0)
                geraetKonfig = i;
            else if (n.thema == aussen && n.inhalt.isEmpty() && geraetKonfig >= 0)
                weg = i;
        }
        QVERIFY(umzug >= 0 && geraetKonfig > umzug && weg > geraetKonfig);

        // The way back must work too: the device's topic is emptied and the 45 single configs are
        // there again.
        lauf(MqttEinstellungen::DiscoveryArt::Einzeln);
        QTRY_VERIFY_WITH_TIMEOUT(mit.letzte(geraetThema).isEmpty(), kFrist);
        QCOMPARE(einzelne().size(), kEntitaeten + MqttThemen::Spuren + 1);
        QVERIFY(mit.themen(QStringLiteral("homeassistant/device/")).filter(QStringLiteral("/w1_")).isEmpty());
    }

    // The buttons: discovery again at once, the clock only with writing;
    // each outcome in words on <prefix>/befehlsergebnis. A retained press
    // from before is none.
    void knoepfe_data()
    {
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<QString>("knopf");
        QTest::addColumn<bool>("retained");
        // True where the bridge must pass the press on through its signal. Then the outcome is
        // published after the test has reported it, so the column ergebnis stays empty in that
        // row.
        QTest::addColumn<bool>("uhr");        // uhrStellen() comes
        QTest::addColumn<QString>("ergebnis"); // empty: none published
        // Sending the discovery again writes nothing to the PLC, so this button works with writing
        // off.
        QTest::newRow("Discovery") << false << QStringLiteral("discovery") << false << false
                                   << QStringLiteral("Discovery neu gesendet");
        QTest::newRow("Uhr mit Schreiben") << true << QStringLiteral("uhr_stellen") << false << true << QString();
        QTest::newRow("Uhr ohne Schreiben") << false << QStringLiteral("uhr_stellen") << false << false
                                            << QStringLiteral("abgelehnt: MQTT/Schreiben ist aus");
        QTest::newRow("Uhr retained") << true << QStringLiteral("uhr_stellen") << true << false << QString();
    }

    void knoepfe()
    {
        QFETCH(bool, schreiben);
        QFETCH(QString, knopf);
        QFETCH(bool, retained);
        QFETCH(bool, uhr);
        QFETCH(QString, ergebnis);
        static int zeile = 0;
        const QString praefix = QStringLiteral("kn%1").arg(++zeile);
        const QString thema = MqttThemen::knopf(praefix, knopf);
        // Stored on the broker before the bridge connects. A press from an unknown time in the
        // past must not set the clock now.
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, "PRESS", true));
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        MqttEinstellungen e = einstellungen(praefix);
        e.schreiben = schreiben;
        Beobachtet b(e);
        QSignalSpy gestellt(b.bruecke.get(), &MqttBruecke::uhrStellen);
        b.bruecke->starten();
        const QString discoveryThema = QStringLiteral("homeassistant/sensor/%1/aussen/config").arg(praefix);
        // The first discovery has to be in before the press is sent, as the messages on that topic
        // are counted further down.
        QTRY_VERIFY_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")) == "online" && mit.hat(discoveryThema),
                                 kFrist);
        if (!retained)
            QVERIFY(mqttSenden(m_broker, thema, "PRESS"));
        const QString ergebnisThema = MqttThemen::befehlsergebnis(praefix);
        // The bridge does not set the clock itself: it emits uhrStellen and waits to be told the
        // outcome. Here the test takes the part of the program and calls befehlsergebnis(), which
        // puts the result on the broker.
        if (uhr) {
            QTRY_COMPARE_WITH_TIMEOUT(gestellt.size(), 1, kFrist);
            b.bruecke->befehlsergebnis(knopf, true, QStringLiteral("SPS-Uhr gestellt"));
            QTRY_VERIFY_WITH_TIMEOUT(mit.hat(ergebnisThema), kFrist);
        } else if (!ergebnis.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(mit.hat(ergebnisThema), kFrist);
            const QJsonObject j = json(mit.letzte(ergebnisThema));
            QCOMPARE(j.value("ergebnis").toString(), ergebnis);
            QCOMPARE(j.value("befehl").toString(), knopf);
            QCOMPARE(j.value("ok").toBool(), !ergebnis.startsWith(QLatin1String("abgelehnt")));
            QVERIFY(mit.letzteRetained(ergebnisThema) || mit.von(ergebnisThema).size() == 1);
            // One config from the connect and one from the press. It is compared without waiting,
            // so it relies on the bridge sending the configs before the outcome.
            if (knopf == QLatin1String("discovery"))
                QCOMPARE(mit.von(discoveryThema).size(), 2);
        } else {
            // The press is dropped with one log line and without an outcome, as nobody is waiting
            // for an answer to it.
            QTRY_COMPARE_WITH_TIMEOUT(b.zaehle(QStringLiteral("retained")), 1, kFrist);
            QVERIFY(!mit.hat(ergebnisThema));
        }
        QCOMPARE(gestellt.size(), uhr ? 1 : 0);
        if (retained)
            QVERIFY(mqttSenden(m_broker, thema, QByteArray(), true));
    }

    // A flood of presses costs the broker no flood: the discovery goes out
    // once more for all of them, a refused clock gives an outcome and a line
    // through the log's brake, not one each.
    void knopfFlut()
    {
        const QString praefix = QStringLiteral("kf1");
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        Beobachtet b(einstellungen(praefix));
        b.bruecke->starten();
        const QString discoveryThema = QStringLiteral("homeassistant/sensor/%1/aussen/config").arg(praefix);
        QTRY_VERIFY_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")) == "online" && mit.hat(discoveryThema),
                                 kFrist);
        constexpr int kDruecke = 50;
        // With -l mosquitto_pub sends each line of its input as a message of its own, so 50
        // presses come over one connection in quick succession. Writing is off here, so each press
        // of the clock button is refused.
        for (const QString& knopf : {MqttThemen::KnopfDiscovery, MqttThemen::KnopfUhr}) {
            QProcess pub;
            pub.start(MosquittoBroker::programm(QStringLiteral("mosquitto_pub")),
                      QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                  QString::number(m_broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                                  QStringLiteral("-t"), MqttThemen::knopf(praefix, knopf), QStringLiteral("-l")}
                          + m_broker.anmeldung());
            QVERIFY(pub.waitForStarted(10000));
            for (int i = 0; i < kDruecke; ++i)
                pub.write("PRESS\n");
            // Closing the input tells mosquitto_pub that no more lines will come; without that it
            // would go on reading and waitForFinished() would run into its limit.
            pub.closeWriteChannel();
            QVERIFY(pub.waitForFinished(20000));
        }
        // The 50 refused are the presses of the clock button. Those of the discovery button are
        // accepted and merged, so they do not count as refused.
        QTRY_COMPARE_WITH_TIMEOUT(b.bruecke->abgelehnteNachrichten(), kDruecke, kFrist);
        QTRY_VERIFY_WITH_TIMEOUT(b.zaehle(QStringLiteral("Discovery neu gesendet")) == 1, kFrist);
        // One config from the connect and a single one for all 50 presses together.
        QTRY_COMPARE_WITH_TIMEOUT(mit.von(discoveryThema).size(), 2, kFrist);
        QVERIFY2(b.zaehle(QStringLiteral("ignoriert")) <= 2, qPrintable(b.alle()));
        QVERIFY(mit.von(MqttThemen::befehlsergebnis(praefix)).size() <= 3);
    }

    // The burner's seconds across days and runs: the total never goes down,
    // a new day (or a count that went back) adds the day before.
    void energiezaehler_data()
    {
        QTest::addColumn<QList<int>>("tage");      // the PLC's day of each count, days from the 1st
        QTest::addColumn<QList<int>>("sekunden");  // today's count
        QTest::addColumn<int>("neustartNach");     // a new counter from the file after this count; -1 none
        QTest::addColumn<QList<int>>("gesamt");    // the total after each count
        QTest::newRow("ein Tag") << QList<int>{0, 0, 0} << QList<int>{60, 600, 3600} << -1
                                 << QList<int>{60, 600, 3600};
        // The count of the first day, 7200, is kept when the day changes. The new day starts at 0,
        // so the total stays at 7200 and then rises to 7500 with 300 s.
        QTest::newRow("Mitternacht") << QList<int>{0, 1, 1} << QList<int>{7200, 0, 300} << -1
                                     << QList<int>{7200, 7200, 7500};
        QTest::newRow("Neustart") << QList<int>{0, 0, 1} << QList<int>{100, 400, 50} << 1
                                  << QList<int>{100, 400, 450};
        // The day is the same but the count falls from 500 to 20. The 500 are kept and the new
        // count is added on top: 520, then 540. The counter is also built anew after the first
        // value, so the comparison must work with a count read from the file.
        QTest::newRow("SPS zählt neu") << QList<int>{0, 0, 0} << QList<int>{500, 20, 40} << 0
                                       << QList<int>{500, 520, 540};
        // A day that lies before the last one is treated like a new day: 300 are kept and 100
        // added, so the total goes on to 400 and does not fall.
        QTest::newRow("Uhr zurück") << QList<int>{1, 0} << QList<int>{300, 100} << -1 << QList<int>{300, 400};
    }

    void energiezaehler()
    {
        QFETCH(QList<int>, tage);
        QFETCH(QList<int>, sekunden);
        QFETCH(int, neustartNach);
        QFETCH(QList<int>, gesamt);
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("energie.json"));
        auto z = std::make_unique<Energiezaehler>(datei);
        // There is no file yet, so there is no figure to publish either.
        QVERIFY(!z->stand());
        const QDate erster(2027, 1, 1);
        for (int i = 0; i < tage.size(); ++i) {
            QString fehler;
            const MqttThemen::Energiestand s = z->nehmen(erster.addDays(tage.at(i)), sekunden.at(i), &fehler);
            QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
            QCOMPARE(s.gesamtS, qint64(gesamt.at(i)));
            QCOMPARE(s.heuteS, qint64(sekunden.at(i)));
            if (i == neustartNach) {
                // The new counter is built before the assignment destroys the old one. What it
                // reads must therefore have been written by nehmen() already and not by the
                // destructor.
                z = std::make_unique<Energiezaehler>(datei);
                QCOMPARE(z->stand()->gesamtS, qint64(gesamt.at(i)));
            }
        }
        // A count without a day changes nothing.
        QCOMPARE(z->nehmen(QDate(), 99999).gesamtS, qint64(gesamt.last()));
        // 18 kW for an hour and a half, 10 kWh per m³.
        MqttThemen::Schaetzung s;
        s.leistungKw = 18.0;
        s.heizwert = 10.0;
        // 5400 s are 1.5 h, at 18 kW 27 kWh; 9000 s are 2.5 h and 45 kWh. Divided by 10 kWh per m³
        // this gives 2.7 and 4.5 m³.
        const QJsonObject j = json(MqttThemen::energieJson({erster, 5400, 9000}, s));
        QCOMPARE(j.value("waerme_heute").toDouble(), 27.0);
        QCOMPARE(j.value("waerme_gesamt").toDouble(), 45.0);
        QCOMPARE(j.value("brennstoff_heute").toDouble(), 2.7);
        QCOMPARE(j.value("brennstoff_gesamt").toDouble(), 4.5);
    }

    // Track p: its topic, its entity's name (the window's caption), its command.
    void spuren_data()
    {
        QTest::addColumn<int>("p");
        QTest::addColumn<QString>("name");
        // One entry for each track, read by index up to MqttThemen::Spuren, so a further track
        // needs a further name here. Tracks 8 to 10 have no caption and are called by their number
        // alone.
        const char* const namen[] = {"Spur 0: Reserve",       "Spur 1: Fußboden", "Spur 2: Heizkörper",
                                     "Spur 3: Warmwasserbereitung", "Spur 4: Kellerlüftung", "Spur 5: Teich-Pumpe",
                                     "Spur 6: Teich-Sprudler", "Spur 7: Treppenhaus", "Spur 8", "Spur 9",
                                     "Spur 10"};
        for (int p = 0; p < MqttThemen::Spuren; ++p)
            QTest::addRow("%d", p) << p << QString::fromUtf8(namen[p]);
    }

    void spuren()
    {
        QFETCH(int, p);
        QFETCH(QString, name);
        QCOMPARE(MqttThemen::spurName(p), name);
        MqttEinstellungen e = einstellungen(QStringLiteral("korvane"));
        e.schreiben = true;
        const QString objekt = QStringLiteral("homeassistant/switch/korvane/schaltuhr_%1/config").arg(p);
        // The checks stand inside a loop that skips other topics. Without this flag a switch that
        // is not announced at all would pass the test.
        bool gefunden = false;
        e.discoveryArt = MqttEinstellungen::DiscoveryArt::Einzeln;
        for (const MqttThemen::Nachricht& n : MqttThemen::discovery(e, MqttThemen::Umfeld{})) {
            if (n.thema != objekt)
                continue;
            gefunden = true;
            const QJsonObject c = json(n.inhalt);
            QCOMPARE(c.value("name").toString(), name);
            QCOMPARE(c.value("state_topic").toString(), QStringLiteral("korvane/schaltuhr/%1").arg(p));
            QCOMPARE(c.value("command_topic").toString(), QStringLiteral("korvane/schaltuhr/%1/set").arg(p));
            QCOMPARE(c.value("default_entity_id").toString(), QStringLiteral("switch.korvane_schaltuhr_%1").arg(p));
            QCOMPARE(c.value("device").toObject().value("name").toString(), QStringLiteral("Korvane Heizung"));
        }
        QVERIFY(gefunden);
        // The way back: the command topic just announced must lead to the same track when a
        // message comes in on it.
        const auto b = MqttThemen::befehl(QStringLiteral("korvane"), QStringLiteral("korvane/schaltuhr/%1/set").arg(p),
                                          "ON", nullptr);
        QVERIFY(b);
        QCOMPARE(b->spur, p);
        // Each track has a data block of its own, in the same order: track 0 is in block 31, track
        // 10 in block 41.
        QCOMPARE(Anlagenadressen::SchaltuhrDB(p), 31 + p);
    }

    // Today's run-time counters and the PLC's clock from their bytes.
    void laufzeitenUndUhr()
    {
        // The date stands in the first three bytes as BCD, where 0x24 means 24. Eight counters of
        // four bytes follow from byte 4, so counter n begins at 4 + 4 * n and the last one at byte
        // 32.
        QByteArray db20(68, '\0');
        db20[0] = '\x24'; // 24.12.24
        db20[1] = '\x12';
        db20[2] = '\x24';
        db20[4] = '\x00'; db20[5] = '\x01'; // burner: high word 1, low word 0: 65535 s
        db20[8] = '\x00'; db20[9] = '\x00'; db20[10] = '\x00'; db20[11] = '\x7d'; // fault: 125 s
        // The high word counts 65535 s and not 65536. High word 1 with low word 1 therefore gives
        // 65535 + 1 = 65536 s.
        db20[32] = '\x00'; db20[33] = '\x01'; db20[34] = '\x00'; db20[35] = '\x01'; // 65536 s
        const auto l = MqttThemen::laufzeitenAus(db20);
        QVERIFY(l);
        QCOMPARE(l->datum, QDate(2024, 12, 24));
        QCOMPARE(l->sekunden[0], qint64(65535));
        QCOMPARE(l->sekunden[1], qint64(125));
        QCOMPARE(l->sekunden[7], qint64(65536));
        const QJsonObject j = json(MqttThemen::laufzeitenJson(*l));
        QCOMPARE(j.value("datum").toString(), QStringLiteral("2024-12-24"));
        // Hours with four decimals: 65535 / 3600 is 18.20417 and becomes 18.2042, 125 / 3600 is
        // 0.03472 and becomes 0.0347.
        QCOMPARE(j.value("brenner").toDouble(), 18.2042);
        QCOMPARE(j.value("brennerstoerung").toDouble(), 0.0347);
        QCOMPARE(j.value("boilerladepumpe").toDouble(), 0.0);
        // One byte too few gives no result at all. A date that cannot be read, as in the next
        // case, makes just the date invalid, and the counters are still returned.
        QVERIFY(!MqttThemen::laufzeitenAus(db20.left(67)));
        db20[1] = '\x1a'; // no BCD month
        QVERIFY(!MqttThemen::laufzeitenAus(db20)->datum.isValid());

        // Twelve bytes: from byte 4 on the date 24 12 24 and the time 18 30 00 in BCD, then the
        // cycle time as a word in steps of 10 ms. 0x0c00 is 3072, so 30720 ms.
        const auto u = MqttThemen::spsUhrAus(QByteArray::fromHex("000000032412241830000c00"));
        QVERIFY(u);
        QCOMPARE(u->zeit, QDateTime(QDate(2024, 12, 24), QTime(18, 30, 0)));
        QCOMPARE(u->zyklusMs, 10 * 0x0c00);
        QVERIFY(!MqttThemen::spsUhrAus(QByteArray(11, '\0')));
        // 99 is proper BCD but no month. The time becomes invalid, while the result as such is
        // still there.
        QVERIFY(!MqttThemen::spsUhrAus(QByteArray::fromHex("000000032499241830000c00"))->zeit.isValid());
    }

    // The limit of log lines: once a minute per key, at most ten a minute in
    // all, and the counts of what was held back.
    void meldebremse()
    {
        // The time is passed in with each call, so the test can go through two minutes without
        // waiting. An empty result means that the line is held back; a number means that it may go
        // out and says how many of its key were held back before it.
        Meldebremse m;
        QCOMPARE(m.durchlassen(QStringLiteral("a"), 0), std::optional<int>(0));
        QCOMPARE(m.durchlassen(QStringLiteral("a"), 1000), std::nullopt);
        QCOMPARE(m.durchlassen(QStringLiteral("a"), 59999), std::nullopt);
        // Exactly one minute after the first line the key is free again, and the two lines held
        // back at 1000 and 59999 are reported with it.
        QCOMPARE(m.durchlassen(QStringLiteral("a"), 60000), std::optional<int>(2));
        // The line at 60000 opened a new minute and was its first. These nine different keys fill
        // it up to ten.
        for (int i = 0; i < 9; ++i)
            QVERIFY(m.durchlassen(QStringLiteral("k%1").arg(i), 60001 + i));
        QCOMPARE(m.durchlassen(QStringLiteral("z"), 60100), std::nullopt); // the eleventh line of the minute
        QCOMPARE(m.durchlassen(QStringLiteral("y"), 60101), std::nullopt);
        // The minute began with the line at 60000, so it ends at 120000. The count of the two held
        // back, z and y, is not given out before that.
        QCOMPARE(m.fensterEndeMs(), qint64(120000));
        QCOMPARE(m.nochZuMelden(119999), 0);
        QCOMPARE(m.nochZuMelden(120000), 2);
        // Asking for the count also resets it, so a summary is not written twice. For the same
        // reason z starts at 0 again in the next line.
        QCOMPARE(m.nochZuMelden(120001), 0);
        QCOMPARE(m.durchlassen(QStringLiteral("z"), 120002), std::optional<int>(0));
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
        // Each row has its own prefix, so the status that the first row leaves on the broker
        // cannot be taken for one of the second.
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
            // The listener is on the port without TLS. Both listeners belong to the same broker,
            // so what the bridge sends over TLS has to arrive here unchanged.
            QTRY_VERIFY2_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")) == "online"
                                          && mit.letzte(praefix + QStringLiteral("/zustand"))
                                                 == MqttThemen::zustandJson(beispiel()),
                                      qPrintable(b.alle()), kFrist);
            QVERIFY(b.zaehle(QStringLiteral("(TLS)"), int(MqttBruecke::Stufe::Info)) >= 1);
        } else {
            // The failed attempt is awaited in the log first. Then the check that no status has
            // reached the broker says something, which it would not right after the start.
            QTRY_VERIFY2_WITH_TIMEOUT(b.zaehle(QStringLiteral("keine Verbindung zu 127.0.0.1:%1").arg(e.port),
                                               int(MqttBruecke::Stufe::Warnung))
                                          >= 1,
                                      qPrintable(b.alle()), kFrist);
            QVERIFY(!b.bruecke->verbunden());
            QVERIFY(!mit.hat(praefix + QStringLiteral("/status")));
        }
    }
};

// The variant without a window system: a QCoreApplication gives the event loop for sockets, timers
// and processes, and the tests also run without a display. The .moc file is included because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
