// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-recorder publishing over MQTT, end to end: the simulated PLC on a
// pseudo-terminal, Debian's mosquitto started here on a free loopback port,
// the built recorder, and mosquitto_sub reading what arrives. The state's
// temperatures are those the PLC served; a broker that goes away and comes
// back costs no measurement line; a track command writes the PLC only with
// MQTT/Schreiben true, with the right bytes on the line. SIGHUP moves the
// publishing to the host and port the settings name now.

#include "convert/KTY10.h"
#include "messformat/Messformat.h"
#include "messung/Analog.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/HaDiscovery.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MqttMitschrift.h"
#include "tests/support/SimProzess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/types.h>
#include <csignal>

namespace {
constexpr int kFrist = 30000; // generous: a loaded machine
// 8 temperatures, the burner starts, 8 run-time counters, 6 diagnostics.
// 8 temperatures, the burner starts, 8 run-time counters, 6 diagnostics,
// the last command.
constexpr int kSensoren = 8 + 1 + 8 + 6 + 1;

// The entities Home Assistant would see below prefix `praefix` of the
// test's broker, as it reads the discovery; nothing where it would refuse any.
QList<HaEntitaet> entitaeten(const MqttMitschrift& mit, const QString& praefix)
{
    QStringList fehler;
    QList<HaEntitaet> l;
    for (const HaEntitaet& e : haEntitaeten(mit.letzteUnter(QStringLiteral("homeassistant/")), &fehler))
        if (e.uniqueId().startsWith(praefix + QLatin1Char('_')))
            l << e;
    return fehler.isEmpty() ? l : QList<HaEntitaet>{};
}

int anzahl(const MqttMitschrift& mit, const QString& praefix, const QString& komponente)
{
    int n = 0;
    for (const HaEntitaet& e : entitaeten(mit, praefix))
        n += e.komponente == komponente;
    return n;
}

// Raw words of channels 0–7: 40000 above the sensor table, 0 below.
const QList<int> kRoh = {384, 556, 681, 600, 40000, 750, 627, 0};
const char* const kKanal[] = {"aussen", "keller", "puffer_oben", "puffer_unten",
                              "kollektor", "kessel", "fussboden", "kanal7"};

// DB 10 from DW 9: two words, the eight raw words, four more, DW 23 with
// the given status bytes.
QByteArray db10(quint8 hi, quint8 lo)
{
    QByteArray d = QByteArray::fromHex("0300aaaa");
    for (int w : kRoh) {
        d += char((w >> 8) & 0xFF);
        d += char(w & 0xFF);
    }
    d += QByteArray(8, '\x10');
    d += char(hi);
    d += char(lo);
    return d;
}

// The settings of a recorder on `geraet` writing into `ordner` and
// publishing to the test's broker below `praefix` (one a test, so that no
// test sees what another one left retained).
QString konfiguration(const QString& geraet, const QString& ordner, quint16 brokerPort, bool schreiben,
                      const QString& praefix)
{
    return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\nSchreiben=%4\n"
                          "Praefix=%5\n")
        .arg(geraet, ordner)
        .arg(brokerPort)
        .arg(schreiben ? QStringLiteral("true") : QStringLiteral("false"), praefix);
}

QString heute(const QString& ordner)
{
    return QDir(ordner).filePath(Messformat::tagesdatei(QDate::currentDate()));
}

bool nahMitternacht()
{
    const QTime t = QTime::currentTime();
    return t < QTime(0, 2) || t > QTime(23, 58);
}

// The lines of the simulated PLC's transcript that it received (without
// time stamp and "rx ").
QStringList empfangen(const QString& mitschrift)
{
    QFile f(mitschrift);
    QStringList l;
    if (!f.open(QIODevice::ReadOnly))
        return l;
    for (const QByteArray& z : f.readAll().split('\n')) {
        const qsizetype rx = z.indexOf(" rx ");
        if (rx >= 0)
            l << QString::fromLatin1(z.mid(rx + 4));
    }
    return l;
}
} // namespace

class TestRekorderMqtt : public QObject {
    Q_OBJECT
    MosquittoBroker m_broker;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("KORVANE_PLCSIM"))
            QSKIP("KORVANE_PLCSIM is not set");
        MOSQUITTO_STARTEN(m_broker);
    }

    void discoveryUndZustandWieGedient()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight for the first line");
        // A PLC whose memory only the PC changes: DB 10 with our words,
        // burner on, burner fault, solar pump; tracks 3 and 6 switched on.
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        QVERIFY(spsSchreiben(sps.geraet, 10, 9, db10(0x00, 0x23)));
        QVERIFY(spsSchreiben(sps.geraet, 33, 3, QByteArray::fromHex("0001")));
        QVERIFY(spsSchreiben(sps.geraet, 36, 3, QByteArray::fromHex("00ff")));
        // Today's counters: 24.12.24, the burner 3605 s (high word 0, low word 0E15h).
        QVERIFY(spsSchreiben(sps.geraet, 20, 0, QByteArray::fromHex("2412240000000e15") + QByteArray(60, '\0')));
        // The clock: Tuesday 24.12.24 18:30:00, cycle time 12 × 10 ms.
        QVERIFY(spsSchreiben(sps.geraet, 9, 39, QByteArray::fromHex("00000003241224183000000c")));

        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, QStringLiteral("korvane")));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY2_WITH_TIMEOUT(mit.hat(QStringLiteral("korvane/zustand"))
                                      && mit.themen(QStringLiteral("korvane/schaltuhr/")).size() == 11
                                      && mit.hat(QStringLiteral("korvane/laufzeiten"))
                                      && anzahl(mit, QStringLiteral("korvane"), QStringLiteral("sensor")) == kSensoren
                                      && anzahl(mit, QStringLiteral("korvane"), QStringLiteral("binary_sensor")) == 8,
                                  qPrintable(r.journal()), kFrist);
        QCOMPARE(mit.letzte(QStringLiteral("korvane/verbindung")), QByteArray("online"));
        QTRY_VERIFY_WITH_TIMEOUT(!messzeilen(heute(ordner)).isEmpty(), kFrist);
        QCOMPARE(mit.letzte(QStringLiteral("korvane/status")), QByteArray("online"));
        QVERIFY(mit.letzteRetained(QStringLiteral("korvane/status")) || mit.von(QStringLiteral("korvane/status")).size() == 1);

        // The temperatures: what the PLC served, to one decimal, null
        // outside the sensor table; and the same numbers as in the file.
        const QJsonObject z = QJsonDocument::fromJson(mit.letzte(QStringLiteral("korvane/zustand"))).object();
        const QJsonObject t = z.value(QStringLiteral("temperaturen")).toObject();
        QCOMPARE(t.size(), 8);
        const QStringList datei = messzeilen(heute(ordner)).last().split(QLatin1Char(';'));
        for (int k = 0; k < 8; ++k) {
            const QJsonValue v = t.value(QLatin1String(kKanal[k]));
            const float celsius = KTY10_Temperatur(KTY10_Rohwert(kRoh[k]));
            if (k == 4 || k == 7) {
                QVERIFY2(v.isNull(), kKanal[k]);
                continue;
            }
            QVERIFY2(v.isDouble(), kKanal[k]);
            QCOMPARE(v.toDouble(), std::round(double(celsius) * 10.0) / 10.0);
            QCOMPARE(v.toDouble(), datei.at(1 + k).toDouble());
        }
        QCOMPARE(z.value(QStringLiteral("brenner")).toBool(), true);
        QCOMPARE(z.value(QStringLiteral("brennerstoerung")).toBool(), true);
        QCOMPARE(z.value(QStringLiteral("solarpumpe")).toBool(), true);
        for (const char* aus : {"boilerladepumpe", "fussbodenpumpe", "heizkoerperpumpe", "kellerlueftung"})
            QCOMPARE(z.value(QLatin1String(aus)).toBool(), false);
        QVERIFY(QDateTime::fromString(z.value(QStringLiteral("zeit")).toString(), Qt::ISODate).isValid());

        // DB 33 and DB 36 are the window's list positions 2 and 5.
        for (int p = 0; p <= 10; ++p)
            QCOMPARE(mit.letzte(QStringLiteral("korvane/schaltuhr/%1").arg(p)),
                     QByteArray(p == 2 || p == 5 ? "ON" : "OFF"));
        // Today's counters as DB 20 holds them: the burner 1 h 0 min 5 s.
        const QJsonObject lz = QJsonDocument::fromJson(mit.letzte(QStringLiteral("korvane/laufzeiten"))).object();
        QCOMPARE(lz.value(QStringLiteral("brenner")).toDouble(), 1.0014);
        QCOMPARE(lz.value(QStringLiteral("datum")).toString(), QStringLiteral("2024-12-24"));
        QTRY_VERIFY_WITH_TIMEOUT(!QJsonDocument::fromJson(mit.letzte(QStringLiteral("korvane/diagnose")))
                                      .object()
                                      .value(QStringLiteral("sps_uhr"))
                                      .isNull(),
                                 kFrist);
        const QJsonObject diag = QJsonDocument::fromJson(mit.letzte(QStringLiteral("korvane/diagnose"))).object();
        QVERIFY(QDateTime::fromString(diag.value(QStringLiteral("letzte_abfrage")).toString(), Qt::ISODate).isValid());
        QCOMPARE(diag.value(QStringLiteral("portfehler")).toString(), QStringLiteral("keiner"));
        QCOMPARE(diag.value(QStringLiteral("zykluszeit")).toInt(), 120);
        QCOMPARE(QDateTime::fromString(diag.value(QStringLiteral("sps_uhr")).toString(), Qt::ISODate).toLocalTime(),
                 QDateTime(QDate(2024, 12, 24), QTime(18, 30)));

        // The end: "offline", and nothing waits.
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("korvane/status")), QByteArray("offline"), kFrist);
        QVERIFY(!r.hat(QStringLiteral("<3>")));
    }

    void brokerNeustartOhneFehlendeZeile()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60")}));
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Messungen"));
        constexpr int kIntervall = 3;
        auto mit = std::make_unique<MqttMitschrift>();
        QVERIFY(mit->starten(m_broker));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, QStringLiteral("k2")));
        r.starten({QStringLiteral("--interval"), QString::number(kIntervall)});
        QTRY_VERIFY_WITH_TIMEOUT(mit->hat(QStringLiteral("k2/zustand")), kFrist);

        m_broker.stoppen();
        const int vorher = int(messzeilen(heute(ordner)).size());
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<4>MQTT: Verbindung zu 127.0.0.1")), kFrist);
        // Lines go on while the broker is away.
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= vorher + 3, kFrist);
        MOSQUITTO_STARTEN(m_broker);
        mit = std::make_unique<MqttMitschrift>();
        QVERIFY(mit->starten(m_broker));
        // Discovery, status, state and tracks again (the broker forgot them).
        QTRY_VERIFY2_WITH_TIMEOUT(mit->letzte(QStringLiteral("k2/status")) == "online"
                                      && mit->hat(QStringLiteral("k2/zustand"))
                                      && mit->themen(QStringLiteral("k2/schaltuhr/")).size() == 11
                                      && anzahl(*mit, QStringLiteral("k2"), QStringLiteral("sensor")) == kSensoren,
                                  qPrintable(r.journal()), kFrist);
        const int danach = int(messzeilen(heute(ordner)).size());
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= danach + 2, kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);

        // No line left out: one an interval, never a gap of two.
        QTime vorige;
        for (const QString& zeile : messzeilen(heute(ordner))) {
            QVERIFY2(messzeilenForm().match(zeile).hasMatch(), qPrintable(zeile));
            const QTime zeit = QTime::fromString(zeile.left(8), QStringLiteral("hh:mm:ss"));
            if (vorige.isValid()) {
                const int abstand = vorige.secsTo(zeit);
                QVERIFY2(abstand >= kIntervall && abstand < 2 * kIntervall, qPrintable(zeile));
            }
            vorige = zeit;
        }
        QCOMPARE(r.mit(QStringLiteral("<6>MQTT: verbunden mit 127.0.0.1")).size(), 2);
        QCOMPARE(r.mit(QStringLiteral("<4>MQTT: Verbindung zu 127.0.0.1")).size(), 1);
    }

    void befehlNurMitSchreiben()
    {
        QTemporaryDir arbeit;
        const QString transcript = arbeit.filePath(QStringLiteral("transcript.txt"));
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant"), QStringLiteral("--transcript"), transcript}));
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        // The PC announces a write with the function byte 03 alone.
        auto schreibvorgaenge = [&transcript] { return int(empfangen(transcript).count(QStringLiteral("03"))); };

        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, QStringLiteral("k3")));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("k3/schaltuhr/4")), QByteArray("OFF"), kFrist);
        // Not subscribed without MQTT/Schreiben: nothing arrives, nothing is
        // logged. Home Assistant's birth message after it shows that it would have.
        QVERIFY(mqttSenden(m_broker, QStringLiteral("k3/schaltuhr/1/set"), "ON"));
        QVERIFY(mqttSenden(m_broker, QStringLiteral("homeassistant/status"), "online"));
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("Home Assistant meldet sich")), kFrist);
        QVERIFY(!r.hat(QStringLiteral("ignoriert")));
        QCOMPARE(schreibvorgaenge(), 0);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));

        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, m_broker.port(), true, QStringLiteral("k3")));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<6>MQTT: verbunden")), kFrist);
        // A payload that is neither ON nor OFF writes nothing.
        QVERIFY(mqttSenden(m_broker, QStringLiteral("k3/schaltuhr/1/set"), "an"));
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("schaltuhr/1/set\" ignoriert")), kFrist);
        QCOMPARE(schreibvorgaenge(), 0);

        // Position p writes DW3 of DB 31 + p. The simulated PLC keeps DB 31 + p
        // at 1400h + 80h·p, so DW3 lies 6 bytes further:
        // "10 06 <address> 00 01 10 04" on the line.
        struct Fall {
            int p;
            const char* adresse;
            const char* vorher; // --no-plant: every track off
        };
        for (const Fall& f : {Fall{0, "14 06", "OFF"}, Fall{1, "14 86", "OFF"}, Fall{10, "19 06", "OFF"}}) {
            const QString thema = QStringLiteral("k3/schaltuhr/%1").arg(f.p);
            QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(thema), QByteArray(f.vorher), kFrist);
            const int vorher = schreibvorgaenge();
            const bool ein = true;
            QVERIFY(mqttSenden(m_broker, thema + QStringLiteral("/set"), ein ? "ON" : "OFF"));
            QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(thema), QByteArray(ein ? "ON" : "OFF"), kFrist);
            QCOMPARE(schreibvorgaenge(), vorher + 1);
            QVERIFY2(empfangen(transcript).contains(
                         QStringLiteral("10 06 %1 00 %2 10 04").arg(QLatin1String(f.adresse), ein ? "01" : "00")),
                     qPrintable(empfangen(transcript).join(QLatin1Char('\n'))));
        }
        // The state shown follows only the reads: off, then on after the write.
        QList<QByteArray> folge;
        for (const QByteArray& z : mit.von(QStringLiteral("k3/schaltuhr/10")))
            if (folge.isEmpty() || folge.last() != z)
                folge << z;
        QCOMPARE(folge, (QList<QByteArray>{"OFF", "ON"}));
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
    }

    // Without a restart: SIGHUP with MQTT/Host set starts publishing; with
    // another broker named, the first hears "offline" and the second gets
    // the plant; the measurement lines go on throughout.
    void sighupWechseltDenBroker()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        MosquittoBroker zweiter;
        MOSQUITTO_STARTEN(zweiter);
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60")}));
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Messungen"));
        MqttMitschrift erst;
        QVERIFY(erst.starten(m_broker));
        MqttMitschrift dann;
        QVERIFY(dann.starten(zweiter));
        RekorderProzess r(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n").arg(sps.geraet, ordner));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY2_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= 2, qPrintable(r.journal()), kFrist);
        QVERIFY(!erst.hat(QStringLiteral("k4/status")));

        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, m_broker.port(), false, QStringLiteral("k4")));
        ::kill(pid_t(r.prozess.processId()), SIGHUP);
        QTRY_VERIFY2_WITH_TIMEOUT(erst.hat(QStringLiteral("k4/zustand")) && erst.letzte(QStringLiteral("k4/status")) == "online",
                                  qPrintable(r.journal()), kFrist);

        // The same broker and client id, another setting: the new connection
        // comes only after the old one's "offline", so the broker does not
        // hand the old session over and its last will cannot follow the
        // new "online".
        const qsizetype statusVorher = erst.von(QStringLiteral("k4/status")).size();
        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, m_broker.port(), true, QStringLiteral("k4")));
        ::kill(pid_t(r.prozess.processId()), SIGHUP);
        QTRY_VERIFY2_WITH_TIMEOUT(erst.von(QStringLiteral("k4/status")).size() >= statusVorher + 2
                                      && erst.letzte(QStringLiteral("k4/status")) == "online",
                                  qPrintable(r.journal()), kFrist);
        QTest::qWait(1500);
        QCOMPARE(erst.letzte(QStringLiteral("k4/status")), QByteArray("online"));

        // The other broker, by its port (the host's name stays).
        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, zweiter.port(), false, QStringLiteral("k4")));
        ::kill(pid_t(r.prozess.processId()), SIGHUP);
        QTRY_VERIFY2_WITH_TIMEOUT(dann.hat(QStringLiteral("k4/zustand")) && dann.letzte(QStringLiteral("k4/status")) == "online",
                                  qPrintable(r.journal()), kFrist);
        QTRY_COMPARE_WITH_TIMEOUT(erst.letzte(QStringLiteral("k4/status")), QByteArray("offline"), kFrist);
        const int zustaendeErst = int(erst.von(QStringLiteral("k4/zustand")).size());
        const int zeilen = int(messzeilen(heute(ordner)).size());
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= zeilen + 2, kFrist);
        QCOMPARE(int(erst.von(QStringLiteral("k4/zustand")).size()), zustaendeErst);
        QCOMPARE(r.prozess.state(), QProcess::Running);

        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dann.letzte(QStringLiteral("k4/status")), QByteArray("offline"), kFrist);
        QVERIFY(!r.hat(QStringLiteral("<3>")));
    }

    // SIGTERM while track commands wait for the line: every command taken is
    // written, replaced by a newer one for its track, or counted as dropped
    // in the journal, and those that come after
    // the end began are counted too; none goes without a word.
    void befehleBeimEnde()
    {
        QTemporaryDir arbeit;
        const QString transcript = arbeit.filePath(QStringLiteral("transcript.txt"));
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant"), QStringLiteral("--latency"), QStringLiteral("30"),
                                  QStringLiteral("--transcript"), transcript}));
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), true, QStringLiteral("k4")));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<6>MQTT: verbunden")), kFrist);

        // Forty commands in one burst (mosquitto_pub sends a message per line).
        constexpr int kBefehle = 40;
        QProcess pub;
        pub.start(MosquittoBroker::programm(QStringLiteral("mosquitto_pub")),
                  {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(m_broker.port()), QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                   QStringLiteral("k4/schaltuhr/1/set"), QStringLiteral("-l")});
        QVERIFY(pub.waitForStarted(10000));
        for (int i = 0; i < kBefehle; ++i)
            pub.write(i % 2 ? "OFF\n" : "ON\n");
        pub.closeWriteChannel();
        QVERIFY(pub.waitForFinished(20000));
        // The end comes once the first of them is on the line.
        QTRY_VERIFY_WITH_TIMEOUT(empfangen(transcript).count(QStringLiteral("03")) >= 1, kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);

        auto zahlVor = [&r](const QString& text) {
            const QStringList l = r.mit(text);
            if (l.isEmpty())
                return 0;
            const QRegularExpression zahl(QStringLiteral("(\\d+) ") + QRegularExpression::escape(text));
            const QRegularExpressionMatch m = zahl.match(l.last());
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const int genommen = int(r.mit(QStringLiteral("MQTT: Befehl Spur 1")).size());
        const int verworfen = zahlVor(QStringLiteral("angenommene Befehle beim Ende"));
        const int danach = zahlVor(QStringLiteral("Befehle kamen nach dem Ende"));
        // Of the commands for one track only the newest waits.
        const int ersetzt = zahlVor(QStringLiteral("Befehle durch einen neueren"));
        const int geschrieben = int(empfangen(transcript).count(QStringLiteral("03")));
        qInfo("%d genommen: %d geschrieben, %d ersetzt, %d verworfen; %d nach dem Ende", genommen, geschrieben, ersetzt,
              verworfen, danach);
        QVERIFY2(verworfen >= 0 && danach >= 0 && ersetzt >= 0, qPrintable(r.journal()));
        // The write on the line when the end came is cut short: it reached
        // the line, and is counted among the dropped ones too.
        const int erledigt = geschrieben + verworfen + ersetzt;
        QVERIFY2(erledigt == genommen || erledigt == genommen + 1,
                 qPrintable(QStringLiteral("%1 geschrieben, %2 ersetzt, %3 verworfen, %4 genommen\n")
                                .arg(geschrieben).arg(ersetzt).arg(verworfen).arg(genommen)
                            + r.journal()));
        QVERIFY(genommen + danach <= kBefehle);
        QVERIFY(!r.hat(QStringLiteral("ignoriert")));
    }

    // The burner's hours at a set output: heat and gas as computed, the
    // total kept across restarts of the recorder and across the PLC's new
    // day, never going down.
    void energieUeberNeustart()
    {
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        QTemporaryDir arbeit;
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        const QString praefix = QStringLiteral("e1");
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        // 20 kW, 10 kWh per m³.
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, praefix)
                          + QStringLiteral("[Anlage]\nBrennerleistung=20\nHeizwert=10\n"));
        const QString thema = praefix + QStringLiteral("/energie");
        struct Lauf {
            const char* datum; // DB 20's day, BCD dd mm yy
            int sekunden;      // the burner today
            double heute;      // kWh
            double gesamt;     // kWh
        };
        const Lauf laeufe[] = {{"241224", 3600, 20.0, 20.0}, {"241224", 5400, 30.0, 30.0}, {"251224", 1800, 10.0, 40.0}};
        for (const Lauf& l : laeufe) {
            QByteArray db20 = QByteArray::fromHex(l.datum) + QByteArray(1, '\0');
            db20 += char(0) + QByteArray(1, char(0)) + char((l.sekunden >> 8) & 0xff) + char(l.sekunden & 0xff);
            db20 += QByteArray(60, '\0');
            QVERIFY(spsSchreiben(sps.geraet, 20, 0, db20));
            r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
            QTRY_VERIFY2_WITH_TIMEOUT(
                QJsonDocument::fromJson(mit.letzte(thema)).object().value(QStringLiteral("waerme_gesamt")).toDouble()
                    == l.gesamt,
                qPrintable(r.journal()), kFrist);
            const QJsonObject e = QJsonDocument::fromJson(mit.letzte(thema)).object();
            QCOMPARE(e.value(QStringLiteral("waerme_heute")).toDouble(), l.heute);
            QCOMPARE(e.value(QStringLiteral("brennstoff_heute")).toDouble(), l.heute / 10.0);
            QCOMPARE(e.value(QStringLiteral("brennstoff_gesamt")).toDouble(), l.gesamt / 10.0);
            QTRY_COMPARE_WITH_TIMEOUT(anzahl(mit, praefix, QStringLiteral("sensor")), kSensoren + 4, kFrist);
            r.prozess.terminate();
            QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
            QCOMPARE(r.prozess.exitCode(), 0);
        }
        double vorher = 0;
        for (const QByteArray& n : mit.von(thema)) {
            const double g = QJsonDocument::fromJson(n).object().value(QStringLiteral("waerme_gesamt")).toDouble();
            QVERIFY2(g >= vorher, n.constData());
            vorher = g;
        }
        // Without the output: no estimate, neither its entities nor its topic.
        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, m_broker.port(), false, praefix));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY2_WITH_TIMEOUT(mit.letzte(thema).isEmpty() && anzahl(mit, praefix, QStringLiteral("sensor")) == kSensoren,
                                  qPrintable(r.journal()), kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
    }

    // "SPS-Uhr stellen": refused without MQTT/Schreiben (nothing written),
    // with it the PLC's clock set to the recorder's; each outcome on
    // <prefix>/befehlsergebnis. The PLC's clock as the simulator runs it
    // shows in the diagnostics.
    void uhrKnopf()
    {
        QTemporaryDir arbeit;
        const QString transcript = arbeit.filePath(QStringLiteral("transcript.txt"));
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--start"), QStringLiteral("2020-06-01T08:00:00"),
                                  QStringLiteral("--transcript"), transcript}));
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        const QString praefix = QStringLiteral("u1");
        const QString knopf = praefix + QStringLiteral("/befehl/uhr_stellen");
        const QString ergebnis = praefix + QStringLiteral("/befehlsergebnis");
        auto spsUhr = [&](const MqttMitschrift& m) {
            return QDateTime::fromString(QJsonDocument::fromJson(m.letzte(praefix + QStringLiteral("/diagnose")))
                                             .object()
                                             .value(QStringLiteral("sps_uhr"))
                                             .toString(),
                                         Qt::ISODate);
        };
        auto schreibvorgaenge = [&transcript] { return int(empfangen(transcript).count(QStringLiteral("03"))); };
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, praefix));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY2_WITH_TIMEOUT(spsUhr(mit).isValid(), qPrintable(r.journal()), kFrist);
        QCOMPARE(spsUhr(mit).date().year(), 2020);
        QVERIFY(mqttSenden(m_broker, knopf, "PRESS"));
        QTRY_VERIFY2_WITH_TIMEOUT(mit.hat(ergebnis), qPrintable(r.journal()), kFrist);
        QJsonObject e = QJsonDocument::fromJson(mit.letzte(ergebnis)).object();
        QCOMPARE(e.value(QStringLiteral("ok")).toBool(), false);
        QVERIFY2(e.value(QStringLiteral("ergebnis")).toString().contains(QStringLiteral("MQTT/Schreiben")),
                 qPrintable(e.value(QStringLiteral("ergebnis")).toString()));
        QCOMPARE(schreibvorgaenge(), 0);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));

        r.setzeEinstellungen(konfiguration(sps.geraet, ordner, m_broker.port(), true, praefix));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY2_WITH_TIMEOUT(r.hat(QStringLiteral("<6>MQTT: verbunden")), qPrintable(r.journal()), kFrist);
        const qsizetype vorher = mit.von(ergebnis).size();
        QVERIFY(mqttSenden(m_broker, knopf, "PRESS"));
        QTRY_VERIFY2_WITH_TIMEOUT(mit.von(ergebnis).size() > vorher, qPrintable(r.journal()), kFrist);
        e = QJsonDocument::fromJson(mit.letzte(ergebnis)).object();
        QVERIFY2(e.value(QStringLiteral("ok")).toBool(), qPrintable(e.value(QStringLiteral("ergebnis")).toString()));
        QCOMPARE(schreibvorgaenge(), 1);
        // The simulator's clock, read back: the recorder's, give or take a loaded machine.
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(spsUhr(mit).secsTo(QDateTime::currentDateTime())) < 120,
                                  qPrintable(spsUhr(mit).toString(Qt::ISODate)), kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
    }

    // Two recorders with the default prefix on one broker: two devices
    // each, no identifier shared, each plant reached through its own
    // recorder. English names where asked, the unique_ids the same.
    void zweiRekorder()
    {
        MosquittoBroker broker;
        MOSQUITTO_STARTEN(broker);
        SimProzess sps1;
        SIMPROZESS_STARTEN(sps1, ({QStringLiteral("--no-plant")}));
        SimProzess sps2;
        SIMPROZESS_STARTEN(sps2, ({QStringLiteral("--no-plant")}));
        QTemporaryDir arbeit;
        MqttMitschrift mit;
        QVERIFY(mit.starten(broker));
        auto konf = [&](const SimProzess& s, const QString& name, const QString& mehr) {
            return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\n%4")
                .arg(s.geraet, arbeit.filePath(name))
                .arg(broker.port())
                .arg(mehr);
        };
        // Each its own client id: the default one names the host and the prefix.
        RekorderProzess r1(konf(sps1, QStringLiteral("a"), QStringLiteral("ClientId=eins\n")));
        RekorderProzess r2(konf(sps2, QStringLiteral("b"), QStringLiteral("ClientId=zwei\nSprache=en\n")));
        r1.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        r2.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY2_WITH_TIMEOUT(mit.themen(QStringLiteral("homeassistant/device/")).size() == 4,
                                  qPrintable(r1.journal() + QLatin1Char('\n') + r2.journal()), kFrist);
        QStringList fehler;
        const QList<HaEntitaet> alle = haEntitaeten(mit.letzteUnter(QStringLiteral("homeassistant/")), &fehler);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QLatin1Char('\n'))));
        QMap<QString, QJsonObject> geraete; // by identifier
        for (const HaEntitaet& h : alle) {
            const QJsonObject g = h.geraet();
            const QJsonArray kennungen = g.value(QStringLiteral("identifiers")).toArray();
            QCOMPARE(kennungen.size(), 1);
            geraete.insert(kennungen.at(0).toString(), g);
        }
        QCOMPARE(geraete.size(), 4);
        QSet<QString> ueber;
        for (const QJsonObject& g : std::as_const(geraete)) {
            if (!g.contains(QStringLiteral("via_device")))
                continue;
            const QString via = g.value(QStringLiteral("via_device")).toString();
            QVERIFY2(geraete.contains(via), qPrintable(via));
            QVERIFY(!geraete.value(via).contains(QStringLiteral("via_device")));
            QVERIFY(geraete.value(via).value(QStringLiteral("name")).toString().startsWith(QLatin1String("korvane-recorder (")));
            QCOMPARE(g.value(QStringLiteral("model")).toString(), QStringLiteral("SIMATIC S5-100U"));
            ueber << via;
        }
        QCOMPARE(ueber.size(), 2); // two plants, each through a recorder of its own
        // Each recorder's entities (its plant's and its own): the same
        // unique_ids in both languages, every name in the language asked for.
        QMap<QString, QMap<QString, QString>> namen; // plant's name → unique_id → name
        for (const HaEntitaet& h : alle) {
            QJsonObject g = h.geraet();
            if (!g.contains(QStringLiteral("via_device"))) // the recorder's: find its plant
                for (const QJsonObject& a : std::as_const(geraete))
                    if (a.value(QStringLiteral("via_device")) == g.value(QStringLiteral("identifiers")).toArray().at(0))
                        g = a;
            namen[g.value(QStringLiteral("name")).toString()].insert(h.uniqueId(), h.konfig.value(QStringLiteral("name")).toString());
        }
        QCOMPARE(namen.keys(), (QStringList{QStringLiteral("Korvane Heizung"), QStringLiteral("Korvane heating")}));
        const QMap<QString, QString> de = namen.value(QStringLiteral("Korvane Heizung"));
        const QMap<QString, QString> en = namen.value(QStringLiteral("Korvane heating"));
        QCOMPARE(de.keys(), en.keys());
        for (auto it = en.cbegin(); it != en.cend(); ++it)
            QVERIFY2(it.value() != de.value(it.key()) || it.value() == QLatin1String("Version"), qPrintable(it.value()));
        r1.prozess.terminate();
        r2.prozess.terminate();
        QVERIFY2(r1.prozess.waitForFinished(15000), qPrintable(r1.journal()));
        QVERIFY2(r2.prozess.waitForFinished(15000), qPrintable(r2.journal()));
    }

    // SIGHUP from one TLS connection to another (another setting, the same
    // broker): the new one comes up without a word from Qt about the
    // socket the old one left.
    void sighupTlsZuTls()
    {
        MosquittoBroker broker;
        broker.mitTls = true;
        MOSQUITTO_STARTEN(broker);
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        QTemporaryDir arbeit;
        auto konf = [&](bool schreiben) {
            return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\nTLS=true\n"
                                  "CA=%4\nPraefix=s1\nSchreiben=%5\n")
                .arg(sps.geraet, arbeit.filePath(QStringLiteral("Messungen")))
                .arg(broker.tlsPort())
                .arg(broker.caDatei(), schreiben ? QStringLiteral("true") : QStringLiteral("false"));
        };
        RekorderProzess r(konf(false));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_VERIFY2_WITH_TIMEOUT(r.mit(QStringLiteral("<6>MQTT: verbunden")).size() == 1, qPrintable(r.journal()), kFrist);
        for (int i = 0; i < 3; ++i) {
            r.setzeEinstellungen(konf(i % 2 == 0));
            ::kill(pid_t(r.prozess.processId()), SIGHUP);
            QTRY_VERIFY2_WITH_TIMEOUT(r.mit(QStringLiteral("<6>MQTT: verbunden")).size() == i + 2, qPrintable(r.journal()),
                                      kFrist);
        }
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
        QVERIFY2(!r.hat(QStringLiteral("QSocketNotifier")) && !r.hat(QStringLiteral("socket notifier"))
                     && !r.hat(QStringLiteral("QEventDispatcher")),
                 qPrintable(r.journal()));
    }

    // The PLC falls silent (the simulator stopped): <prefix>/verbindung goes
    // "offline" three poll periods after the last good answer, and "online"
    // at the next one. A recorder started while the PLC is silent publishes
    // "offline" and no state until its first good poll.
    void spsVerstummt()
    {
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        const auto pid = pid_t(sps.prozess.processId());
        // A failed check leaves no stopped simulator behind.
        struct Fortsetzen {
            pid_t pid;
            ~Fortsetzen() { ::kill(pid, SIGCONT); }
        } fortsetzen{pid};
        QTemporaryDir arbeit;
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        const QString praefix = QStringLiteral("k5");
        // What an earlier run left: "online" and a state.
        QVERIFY(mqttSenden(m_broker, praefix + QStringLiteral("/verbindung"), "online", true));
        QVERIFY(mqttSenden(m_broker, praefix + QStringLiteral("/zustand"), "{\"alt\":true}", true));

        QCOMPARE(::kill(pid, SIGSTOP), 0);
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        RekorderProzess r(konfiguration(sps.geraet, ordner, m_broker.port(), false, praefix));
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/status")), QByteArray("online"), kFrist);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/verbindung")), QByteArray("offline"), kFrist);
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("Zeitüberschreitung")), kFrist);
        QCOMPARE(mit.von(praefix + QStringLiteral("/zustand")), (QList<QByteArray>{"{\"alt\":true}"}));

        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/verbindung")) == "online"
                                     && mit.von(praefix + QStringLiteral("/zustand")).size() == 2,
                                 kFrist);

        // Silent again: "offline" within three periods of 1.5 s after the
        // last good answer (which came at most one period before the stop).
        // The rule itself is the publisher's test; here, that the recorder
        // follows it and not, say, the state's 30 s: twelve periods allowed,
        // for a busy machine's late timers and broker.
        QTest::qWait(2000);
        QElapsedTimer seit;
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        seit.start();
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/verbindung")), QByteArray("offline"), kFrist);
        QVERIFY2(seit.elapsed() < 12 * 1500, qPrintable(QStringLiteral("%1 ms").arg(seit.elapsed())));
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(praefix + QStringLiteral("/verbindung")), QByteArray("online"), kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        QVERIFY(mqttSenden(m_broker, praefix + QStringLiteral("/zustand"), QByteArray(), true));
    }

    // The broker password from a file of its own: the credential the
    // service manager hands over ($CREDENTIALS_DIRECTORY, before all
    // else) or MQTT/PasswortDatei; a password in the settings still works.
    // The broker lets in only the right one, and no line of the journal,
    // even at the most verbose level, holds it.
    void passwortFuerSich_data()
    {
        QTest::addColumn<QString>("credential");   // mqtt-passwort there; null: no $CREDENTIALS_DIRECTORY
        QTest::addColumn<QString>("datei");        // MQTT/PasswortDatei's contents; null: not set
        QTest::addColumn<QString>("eingetragen");  // MQTT/Passwort; null: not set
        const QString kein;
        const QString richtig = QStringLiteral("Kessel;42,geheim");
        QTest::newRow("credential") << richtig + QLatin1Char('\n') << kein << kein;
        QTest::newRow("credential before the others") << richtig << "falsch-1\n" << "falsch-2";
        QTest::newRow("MQTT/PasswortDatei") << kein << richtig + QStringLiteral("\r\n") << kein;
        // The unit's default when root's file is missing: one empty line.
        QTest::newRow("empty credential, then the file") << QString("\n") << richtig << kein;
        QTest::newRow("in the settings") << kein << kein << "\"" + richtig + "\"";
    }
    void passwortFuerSich()
    {
        QFETCH(QString, credential);
        QFETCH(QString, datei);
        QFETCH(QString, eingetragen);
        MosquittoBroker broker;
        broker.benutzer = QStringLiteral("heizung");
        broker.passwort = QStringLiteral("Kessel;42,geheim");
        MOSQUITTO_STARTEN(broker);
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        QTemporaryDir arbeit;
        auto schreibe = [](const QString& pfad, const QString& text) {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        };
        QString mqtt = QStringLiteral("Benutzer=heizung\n");
        if (!datei.isNull()) {
            schreibe(arbeit.filePath(QStringLiteral("passwort")), datei);
            mqtt += QStringLiteral("PasswortDatei=%1\n").arg(arbeit.filePath(QStringLiteral("passwort")));
        }
        if (!eingetragen.isNull())
            mqtt += QStringLiteral("Passwort=%1\n").arg(eingetragen);
        RekorderProzess r(konfiguration(sps.geraet, arbeit.filePath(QStringLiteral("Messungen")), broker.port(), false,
                                        QStringLiteral("pw"))
                          + mqtt);
        QProcessEnvironment env = r.prozess.processEnvironment();
        if (!credential.isNull()) {
            const QString ordner = arbeit.filePath(QStringLiteral("credentials"));
            QVERIFY(QDir().mkpath(ordner));
            schreibe(ordner + QStringLiteral("/mqtt-passwort"), credential);
            env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), ordner);
        }
        r.prozess.setProcessEnvironment(env);
        r.starten({QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--verbose"), QStringLiteral("1")});
        QTRY_VERIFY2_WITH_TIMEOUT(r.hat(QStringLiteral("<6>MQTT: verbunden")), qPrintable(r.journal()), kFrist);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        const QString journal = r.journal();
        for (const char* teil : {"geheim", "falsch-"})
            QVERIFY2(!journal.contains(QLatin1String(teil)), qPrintable(journal));
    }
};

QTEST_GUILESS_MAIN(TestRekorderMqtt)
#include "tst_recorder_mqtt.moc"
