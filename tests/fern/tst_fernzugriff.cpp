// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-recorder lending its link, end to end: the simulated PLC on a
// pseudo-terminal with a transcript, Debian's mosquitto started here, the
// built recorder with MQTT/Fernzugriff, and remote askers in this process.
// Two askers and the recorder's own poll share the line, each answer is the
// asker's own with the PLC's data; every refusal is answered with its
// reason and never reaches the line; an asker that has gone loses its
// waiting reads, not its write. A flood over many names leaves the poll
// its turns; with the broker's ACL nobody asks, goes or answers under
// another's name; a remote write shows on the plant's topics at once.

#include "fern/FernLink.h"
#include "messformat/Messformat.h"
#include "plc/LinkClient.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "tests/fern/Fernhilfen.h"
#include "tests/support/MqttMitschrift.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/SimProzess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QTest>
#include <optional>

namespace {
constexpr int kFrist = 30000; // generous: a loaded machine

QString konfiguration(const QString& geraet, const QString& ordner, quint16 brokerPort, bool schreiben,
                      const QString& praefix, const QString& mehrMqtt = {})
{
    return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\nSchreiben=%4\n"
                          "Praefix=%5\nDiscovery=\nFernzugriff=true\n")
               .arg(geraet, ordner)
               .arg(brokerPort)
               .arg(schreiben ? QStringLiteral("true") : QStringLiteral("false"), praefix)
           + mehrMqtt;
}

// The ACL of the README's shape for prefix `p`: every client asks, goes and
// reads answers only under its own client id; the recorder's login
// publishes everything else; the desktops' login reads the plant.
QByteArray aclFuer(const QString& p)
{
    return QStringLiteral("pattern write %1/link/anfrage/%c\n"
                          "pattern write %1/link/weg/%c\n"
                          "pattern read %1/link/antwort/%c\n"
                          "\n"
                          "user rekorder\n"
                          "topic readwrite %1/#\n"
                          "\n"
                          "user desktop\n"
                          "topic read %1/+\n"
                          "topic read %1/schaltuhr/+\n")
        .arg(p)
        .toUtf8();
}

// The data of a track record (DB 31 + p, DW 0–51) the test writes first.
QByteArray spurDaten(int spur)
{
    QByteArray d;
    for (int i = 0; i < 104; ++i)
        d += char((spur * 7 + i) & 0xFF);
    return d;
}

bool nahMitternacht()
{
    const QTime t = QTime::currentTime();
    return t < QTime(0, 2) || t > QTime(23, 58);
}
} // namespace

class TestFernzugriff : public QObject {
    Q_OBJECT
    MosquittoBroker m_broker;
    int m_lauf = 0;

    // A simulated PLC with known memory, a recorder lending its link on it.
    struct Aufbau {
        QTemporaryDir dir;
        SimProzess sps;
        std::unique_ptr<RekorderProzess> rekorder;
        QString praefix;
        QString transkript;
        int vorher = 0; // requests on the line before the recorder started
    };

    // `broker`: another than the test's own, `mehrMqtt` lines of the
    // recorder's [MQTT] section (a login).
    void aufbauen(Aufbau& a, bool schreiben, const QStringList& simOptionen = {}, int intervall = 1,
                  const MosquittoBroker* broker = nullptr, const QString& mehrMqtt = {})
    {
        if (!broker)
            broker = &m_broker;
        a.transkript = a.dir.filePath(QStringLiteral("transcript"));
        if (a.praefix.isEmpty())
            a.praefix = QStringLiteral("fz%1").arg(++m_lauf);
        const QStringList optionen = QStringList{QStringLiteral("--no-plant"), QStringLiteral("--transcript"), a.transkript}
                                     + simOptionen;
        SIMPROZESS_STARTEN(a.sps, (optionen));
        QVERIFY(spsSchreiben(a.sps.geraet, 31, 0, spurDaten(0)));
        QVERIFY(spsSchreiben(a.sps.geraet, 32, 0, spurDaten(1)));
        a.rekorder = std::make_unique<RekorderProzess>(konfiguration(
            a.sps.geraet, a.dir.filePath(QStringLiteral("Messungen")), broker->port(), schreiben, a.praefix, mehrMqtt));
        a.rekorder->starten({QStringLiteral("--interval"), QString::number(intervall)});
        QTRY_VERIFY2_WITH_TIMEOUT(a.rekorder->hat(QStringLiteral("Fernzugriff: Anfragen auf")),
                                  qPrintable(a.rekorder->journal()), kFrist);
        // The publisher reads the tracks' switch words at start (DB 31 to
        // 41, in order): from its last on, the line has the poll alone.
        QTRY_VERIFY_WITH_TIMEOUT(anfragenAn(a.transkript, 41, false) >= 1, kFrist);
        a.vorher = int(leitungsAnfragen(a.transkript).size());
    }
    // Requests since the recorder settled: of DB `db`, writes, or reads of
    // `worte` words (the publisher reads tracks, run times and the clock
    // besides, a word or a few at a time).
    static int anfragenSeit(const Aufbau& a, int db, bool schreibt, int worte = 0)
    {
        int n = 0;
        for (const LeitungsAnfrage& l : leitungsAnfragen(a.transkript).mid(a.vorher))
            n += l.db == db && l.schreibt == schreibt && (schreibt || worte == 0 || l.worte == worte) ? 1 : 0;
        return n;
    }

    static QString tagesdatei(const Aufbau& a)
    {
        return QDir(a.dir.filePath(QStringLiteral("Messungen"))).filePath(Messformat::tagesdatei(QDate::currentDate()));
    }

    static void beenden(Aufbau& a)
    {
        a.rekorder->prozess.terminate();
        QVERIFY2(a.rekorder->prozess.waitForFinished(30000), qPrintable(a.rekorder->journal()));
        QCOMPARE(a.rekorder->prozess.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("KORVANE_PLCSIM"))
            QSKIP("KORVANE_PLCSIM is not set");
        MOSQUITTO_STARTEN(m_broker);
    }

    void zweiFragerUndDerPoll()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight for the lines of one day");
        // A PLC that thinks a while before each reply: the requests of both
        // askers are all there before the first has ended.
        Aufbau a;
        // The whole line for the askers (their share has its own test), so
        // that no request waits long enough to be refused on a busy machine.
        aufbauen(a, false, {QStringLiteral("--latency"), QStringLiteral("20")}, 1, nullptr,
                 QStringLiteral("FernAnteil=100\n"));
        TestFrager eins(m_broker, a.praefix, QStringLiteral("oben"));
        TestFrager zwei(m_broker, a.praefix, QStringLiteral("buero"));
        QTRY_VERIFY_WITH_TIMEOUT(eins.verbunden() && zwei.verbunden(), kFrist);
        constexpr int kJe = 4;
        // The first's first request on the line, then both ask the rest at
        // once: the first three more, the second four. Their requests cross
        // the broker alike, so both wait while that first one runs, however
        // busy the machine is.
        eins.lesen(QStringLiteral("e0"), 31, 0, 52, 1300);
        QTRY_VERIFY_WITH_TIMEOUT(anfragenSeit(a, 31, false, 52) >= 1, kFrist);
        for (int i = 1; i < kJe; ++i)
            eins.lesen(QStringLiteral("e%1").arg(i), 31, 0, 52, 1300);
        for (int i = 0; i < kJe; ++i)
            zwei.lesen(QStringLiteral("z%1").arg(i), 32, 4, 48, 1300);
        QTRY_VERIFY2_WITH_TIMEOUT(eins.antworten.size() == kJe && zwei.antworten.size() == kJe,
                                  qPrintable(a.rekorder->journal()), kFrist);
        for (int i = 0; i < kJe; ++i) {
            QCOMPARE(eins.felder(QStringLiteral("e%1").arg(i)), TestFrager::felder(0, spurDaten(0), "1300"));
            QCOMPARE(zwei.felder(QStringLiteral("z%1").arg(i)), TestFrager::felder(0, spurDaten(1).mid(8), "1300"));
        }
        // In turns: the second asker's first answer came before the first
        // asker's last, not after all of them.
        QCOMPARE(anfragenSeit(a, 31, false, 52), kJe);
        QCOMPARE(anfragenSeit(a, 32, false, 48), kJe);
        const QList<LeitungsAnfrage> leitung = leitungsAnfragen(a.transkript).mid(a.vorher);
        int letzteEins = -1, ersteZwei = -1;
        for (int i = 0; i < leitung.size(); ++i) {
            if (leitung.at(i).db == 31 && leitung.at(i).worte == 52)
                letzteEins = i;
            if (leitung.at(i).db == 32 && leitung.at(i).worte == 48 && ersteZwei < 0)
                ersteZwei = i;
        }
        QVERIFY2(ersteZwei < letzteEins, "the askers did not take turns");
        // The recorder's own poll went on between them, and its lines.
        QTRY_VERIFY_WITH_TIMEOUT(anfragenSeit(a, 10, false, 15) >= 2, kFrist);
        QTRY_VERIFY_WITH_TIMEOUT(
            messzeilen(QDir(a.dir.filePath(QStringLiteral("Messungen"))).filePath(Messformat::tagesdatei(QDate::currentDate())))
                    .size()
                >= 2,
            kFrist);
        beenden(a);
    }

    void abgelehnt_data()
    {
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<QByteArray>("anfrage");
        QTest::addColumn<int>("fehler");
        QTest::addColumn<QString>("grund");
        QTest::addColumn<QString>("name"); // the asker's; empty: "frager"

        QTest::newRow("keine Client-ID") << true
                                         << QByteArray(R"({"id":"x","art":"lesen","db":10,"dw":9,"worte":4,"nummer":1400})")
                                         << 2 << "\"mein pc\" ist keine gültige Client-ID" << "mein pc";
        QTest::newRow("fremder DB") << true << QByteArray(R"({"id":"x","art":"lesen","db":11,"dw":0,"worte":4,"nummer":1400})")
                                    << 2 << "Lesen von DB 11 DW 0–3 wird nicht bedient" << QString();
        QTest::newRow("ausserhalb des Bereichs")
            << true << QByteArray(R"({"id":"x","art":"lesen","db":10,"dw":20,"worte":10,"nummer":1400})") << 2
            << "Lesen von DB 10 DW 20–29 wird nicht bedient" << QString();
        QTest::newRow("Schreiben aus") << false
                                       << QByteArray(R"({"id":"x","art":"schreiben","db":31,"dw":3,"daten":"0001","nummer":1320})")
                                       << 2 << "MQTT/Schreiben ist aus" << QString();
        QTest::newRow("Schreiben ausserhalb")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":10,"dw":9,"daten":"0001","nummer":1320})") << 2
            << "Schreiben in DB 10 DW 9–9 wird nicht bedient" << QString();
        QTest::newRow("Schreiben in die Uhr zu weit")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":9,"dw":37,"daten":"00010203","nummer":1110})") << 2
            << "Schreiben in DB 9 DW 37–38 wird nicht bedient" << QString();
        QTest::newRow("kein JSON") << true << QByteArray("{\"id\":\"x\",") << 5 << "Anfrage unverständlich: kein JSON" << QString();
        QTest::newRow("ohne Art") << true << QByteArray(R"({"id":"x","db":10,"dw":9,"worte":4,"nummer":1400})") << 5
                                  << "\"art\" ist weder" << QString();
        QTest::newRow("Daten kein Hex")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":31,"dw":3,"daten":"0g","nummer":1320})") << 5
            << "\"daten\" sind keine Hex-Bytes" << QString();
        QTest::newRow("Nummer zu groß") << true
                                        << QByteArray(R"({"id":"x","art":"lesen","db":10,"dw":9,"worte":4,"nummer":40000})")
                                        << 5 << "\"nummer\" ist keine ganze Zahl" << QString();
    }

    void abgelehnt()
    {
        QFETCH(bool, schreiben);
        QFETCH(QByteArray, anfrage);
        QFETCH(int, fehler);
        QFETCH(QString, grund);
        QFETCH(QString, name);
        if (name.isEmpty())
            name = QStringLiteral("frager");
        Aufbau a;
        aufbauen(a, schreiben);
        // A name that is no client id comes from a connection with another id.
        TestFrager f(m_broker, a.praefix, name, Fernprotokoll::fragerGueltig(name) ? QString() : QStringLiteral("frager"));
        QTRY_VERIFY_WITH_TIMEOUT(f.verbunden(), kFrist);
        f.roh(anfrage);
        // A good request after it shows that the refusal was answered first.
        f.lesen(QStringLiteral("gut"), 10, 9, 10, 1400);
        QTRY_VERIFY2_WITH_TIMEOUT(f.antworten.contains(QStringLiteral("gut")), qPrintable(a.rekorder->journal()), kFrist);
        QCOMPARE(f.reihenfolge.size(), 2);
        // (Without an id that could be read, the answer's id is null.)
        const QJsonObject nein = f.antworten.value(f.reihenfolge.first());
        QCOMPARE(nein.value(QStringLiteral("fehler")).toInt(), fehler);
        QVERIFY2(nein.value(QStringLiteral("grund")).toString().contains(grund),
                 qPrintable(nein.value(QStringLiteral("grund")).toString()));
        QVERIFY(nein.value(QStringLiteral("daten")).toString().isEmpty());
        // Under a name that is no client id nothing is served at all.
        const bool gueltig = Fernprotokoll::fragerGueltig(name);
        QCOMPARE(f.antworten.value(QStringLiteral("gut")).value(QStringLiteral("fehler")).toInt(-1), gueltig ? 0 : 2);
        // Nothing of the refused request on the line: no write, no DB 11,
        // and of DB 10 only the poll's reads (15 words) and the good one.
        for (const LeitungsAnfrage& l : leitungsAnfragen(a.transkript).mid(a.vorher)) {
            QVERIFY(!l.schreibt);
            QVERIFY(l.db != 11);
            if (l.db == 10)
                QVERIFY2(l.worte == 15 || l.worte == 10, qPrintable(QString::number(l.worte)));
        }
        QCOMPARE(anfragenSeit(a, 10, false, 10), gueltig ? 1 : 0); // the good one
        QTRY_VERIFY_WITH_TIMEOUT(a.rekorder->hat(QStringLiteral("Anfrage von %1 abgelehnt").arg(name)), kFrist);
        beenden(a);
    }

    void zuVieleWartend()
    {
        // A slow PLC: ten requests wait, the rest are refused at once, and
        // the refusals leave one line in the journal.
        Aufbau a;
        aufbauen(a, false, {QStringLiteral("--latency"), QStringLiteral("20")});
        TestFrager f(m_broker, a.praefix, QStringLiteral("eilig"));
        QTRY_VERIFY_WITH_TIMEOUT(f.verbunden(), kFrist);
        constexpr int kAnfragen = 16;
        for (int i = 0; i < kAnfragen; ++i)
            f.lesen(QString::number(i), 31, 0, 52, 1300);
        QTRY_VERIFY2_WITH_TIMEOUT(f.antworten.size() == kAnfragen, qPrintable(a.rekorder->journal()), 60000);
        int abgelehnt = 0;
        for (int i = 0; i < kAnfragen; ++i) {
            const QJsonObject o = f.antworten.value(QString::number(i));
            if (o.value(QStringLiteral("fehler")).toInt() == 0) {
                QCOMPARE(f.felder(QString::number(i)), TestFrager::felder(0, spurDaten(0), "1300"));
                continue;
            }
            ++abgelehnt;
            QCOMPARE(o.value(QStringLiteral("fehler")).toInt(), 2);
            QVERIFY(o.value(QStringLiteral("grund")).toString().contains(QStringLiteral("10 Anfragen warten")));
        }
        QCOMPARE(abgelehnt, kAnfragen - 10);
        QCOMPARE(anfragenSeit(a, 31, false, 52), 10);
        // The journal comes through a pipe of its own, maybe after the
        // answers through the broker.
        QTRY_VERIFY2_WITH_TIMEOUT(a.rekorder->hat(QStringLiteral("abgelehnt")), qPrintable(a.rekorder->journal()), kFrist);
        QCOMPARE(a.rekorder->mit(QStringLiteral("abgelehnt")).size(), 1);
        beenden(a);
    }

    void fragerWegLesenFallenSchreibenBleibt()
    {
        Aufbau a;
        aufbauen(a, true, {QStringLiteral("--latency"), QStringLiteral("20")});
        TestFrager f(m_broker, a.praefix, QStringLiteral("kurz"));
        QTRY_VERIFY_WITH_TIMEOUT(f.verbunden(), kFrist);
        for (int i = 0; i < 6; ++i)
            f.lesen(QStringLiteral("l%1").arg(i), 31, 0, 52, 1300);
        f.schreiben(QStringLiteral("s"), 32, 3, QByteArray::fromHex("0001"), 1320);
        f.sterben();
        QTRY_VERIFY2_WITH_TIMEOUT(a.rekorder->hat(QStringLiteral("kurz ist weg")), qPrintable(a.rekorder->journal()),
                                  kFrist);
        // The write reaches the line; of the reads at most those that had
        // started before the asker went.
        QTRY_COMPARE_WITH_TIMEOUT(anfragenSeit(a, 32, true), 1, kFrist);
        QVERIFY(anfragenSeit(a, 31, false, 52) < 6);
        beenden(a);
    }

    // A flood over many names beside the recorder's poll: a line in the day
    // file every interval, the PLC "online" throughout, every request
    // answered with the data or a reason, and a handful of journal lines.
    void flutNebenDemPoll()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight for the lines of one day");
        constexpr int kIntervall = 3;
        Aufbau a;
        aufbauen(a, false, {}, kIntervall);
        TestFrager flut(m_broker, a.praefix, QStringLiteral("flut"));
        flut.abonnieren(Fernprotokoll::antwortThema(a.praefix, QStringLiteral("+")));
        flut.abonnieren(a.praefix + QStringLiteral("/verbindung"));
        QTRY_VERIFY_WITH_TIMEOUT(flut.verbunden(), kFrist);
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(tagesdatei(a)).size() >= 2, kFrist);

        // Ten seconds of 200 reads a second: every other one from one of 8
        // busy askers, the rest each from one of 400 names.
        constexpr int kStoesse = 50;
        constexpr int kJeStoss = 40;
        for (int s = 0; s < kStoesse; ++s) {
            for (int i = 0; i < kJeStoss; ++i) {
                const int n = s * kJeStoss + i;
                const QString name = n % 2 ? QStringLiteral("flut%1").arg(n % 400) : QStringLiteral("eilig%1").arg(n / 2 % 8);
                flut.senden(Fernprotokoll::anfrageThema(a.praefix, name),
                            QStringLiteral(R"({"id":"%1","art":"lesen","db":31,"dw":0,"worte":52,"nummer":1300})")
                                .arg(n)
                                .toUtf8());
            }
            QTest::qWait(200); // the flood's pace, not a wait for anything
        }
        auto antworten = [&] {
            QList<QJsonObject> l;
            for (const auto& [thema, inhalt] : std::as_const(flut.gelesen))
                if (thema.contains(QLatin1String("/link/antwort/")))
                    l << QJsonDocument::fromJson(inhalt).object();
            return l;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(antworten().size() >= kStoesse * kJeStoss,
                                  qPrintable(QStringLiteral("%1 answers\n").arg(antworten().size()) + a.rekorder->journal()),
                                  90000);
        int gut = 0;
        int zuViele = 0;
        for (const QJsonObject& o : antworten()) {
            const QString grund = o.value(QStringLiteral("grund")).toString();
            if (o.value(QStringLiteral("fehler")).toInt() == 0 && grund.isEmpty()) {
                QCOMPARE(QByteArray::fromHex(o.value(QStringLiteral("daten")).toString().toLatin1()), spurDaten(0));
                ++gut;
                continue;
            }
            QCOMPARE(o.value(QStringLiteral("fehler")).toInt(), 2);
            QVERIFY2(!grund.isEmpty(), qPrintable(QJsonDocument(o).toJson()));
            zuViele += grund.contains(QLatin1String("Frager bekannt")) ? 1 : 0;
        }
        qInfo("%d served, %d refused for the askers' bound, %d refused otherwise", gut, zuViele,
              kStoesse * kJeStoss - gut - zuViele);
        QVERIFY(gut > 0 && zuViele > 0);
        // Two more lines after the flood, then the gaps of all of them.
        const int zeilen = int(messzeilen(tagesdatei(a)).size());
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(tagesdatei(a)).size() >= zeilen + 2, kFrist);
        QTime vorige;
        int weiteste = 0;
        for (const QString& zeile : messzeilen(tagesdatei(a))) {
            const QTime zeit = QTime::fromString(zeile.left(8), QStringLiteral("hh:mm:ss"));
            if (vorige.isValid()) {
                QVERIFY2(vorige.secsTo(zeit) <= 2 * kIntervall + 1, qPrintable(zeile));
                weiteste = std::max(weiteste, vorige.secsTo(zeit));
            }
            vorige = zeit;
        }
        qInfo("the widest gap between the day file's lines: %d s at an interval of %d s", weiteste, kIntervall);
        // The PLC stayed "online" for Home Assistant.
        bool online = false;
        for (const auto& [thema, inhalt] : std::as_const(flut.gelesen))
            if (thema.endsWith(QLatin1String("/verbindung"))) {
                QVERIFY2(!online || inhalt == "online", inhalt.constData());
                online = online || inhalt == "online";
            }
        QVERIFY(online);
        // The journal: a line a kind, not one an asker or a refusal.
        QVERIFY2(a.rekorder->mit(QStringLiteral(" fragt")).size() <= 2, qPrintable(a.rekorder->journal()));
        QVERIFY2(a.rekorder->mit(QStringLiteral("abgelehnt")).size() <= 2, qPrintable(a.rekorder->journal()));
        beenden(a);
    }

    // A desktop program that asks before the recorder takes requests (the
    // recorder starts later, or has not subscribed again after the broker
    // came back) holds its request back: it is served once the recorder
    // says that it takes requests, not sent to nobody and timed out. The
    // recorder's end says that it takes none.
    void vorDemRecorderGefragt()
    {
        Aufbau a;
        a.praefix = QStringLiteral("fz%1").arg(++m_lauf);
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        ProtocolLog log;
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_broker.port();
        e.praefix = a.praefix;
        FernLink link(log, e, QStringLiteral("frueh"));
        link.setzeAntwortFristMs(10 * kFrist); // the recorder's start on a busy machine is not what counts
        QString fehler;
        QVERIFY2(link.starten(&fehler), qPrintable(fehler));
        QTRY_VERIFY_WITH_TIMEOUT(link.erreichbar(), kFrist);
        QObject fenster;
        auto* client = new LinkClient(link, &fenster);
        std::optional<Ergebnis> antwort;
        client->lesen(31, 0, 52, 1300, {}, [&antwort](const Ergebnis& x) { antwort = x; });
        aufbauen(a, false);
        QTRY_VERIFY2_WITH_TIMEOUT(antwort.has_value(), qPrintable(log.text() + a.rekorder->journal()), kFrist);
        QVERIFY2(antwort->ok(), qPrintable(antwort->grund));
        QCOMPARE(antwort->daten, spurDaten(0));
        const QString bereit = Fernprotokoll::bereitThema(a.praefix);
        QCOMPARE(mit.letzte(bereit), QByteArray("online"));
        // A program that comes later learns it from the broker.
        MqttMitschrift spaeter;
        QVERIFY(spaeter.starten(m_broker));
        QTRY_COMPARE_WITH_TIMEOUT(spaeter.letzte(bereit), QByteArray("online"), kFrist);
        QVERIFY(spaeter.letzteRetained(bereit));
        beenden(a);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(bereit), QByteArray("offline"), kFrist);
        link.beenden();
    }

    // Without the broker's ACL anyone may publish on an asker's answer
    // topic: the desktop program takes only the answer that fits its
    // request all through (id, kind, DB, DW, words, number); the rest
    // leaves one line in its log.
    void fremdeAntwortenVerworfen()
    {
        Aufbau a;
        // A slow PLC: the true answer comes long after the false ones.
        aufbauen(a, false, {QStringLiteral("--latency"), QStringLiteral("100")});
        ProtocolLog log;
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_broker.port();
        e.praefix = a.praefix;
        FernLink link(log, e, QStringLiteral("opfer"));
        QString fehler;
        QVERIFY2(link.starten(&fehler), qPrintable(fehler));
        // Someone who reads the requests too, and answers first.
        TestFrager dieb(m_broker, a.praefix, QStringLiteral("dieb"));
        dieb.abonnieren(Fernprotokoll::anfrageThema(a.praefix, QStringLiteral("opfer")));
        QTRY_VERIFY_WITH_TIMEOUT(link.erreichbar() && dieb.verbunden(), kFrist);

        // The thief answers as soon as it sees the request (from the event
        // loop that waits for the answer).
        QString id;
        const QString opfer = Fernprotokoll::antwortThema(a.praefix, QStringLiteral("opfer"));
        auto falsch = [&](const QString& i, int db, int worte) {
            dieb.senden(opfer, QStringLiteral(R"({"id":"%1","art":"lesen","db":%2,"dw":0,"worte":%3,"fehler":0,)"
                                              R"("daten":"%4","nummer":"1300"})")
                                   .arg(i)
                                   .arg(db)
                                   .arg(worte)
                                   .arg(QString(4 * worte, QLatin1Char('0')))
                                   .toUtf8());
        };
        dieb.beiGelesen = [&](const QString&, const QByteArray& inhalt) {
            id = QJsonDocument::fromJson(inhalt).object().value(QStringLiteral("id")).toString();
            falsch(QStringLiteral("1"), 31, 52); // a counter's guess
            falsch(id, 35, 52);                   // its id, another block
            falsch(id, 31, 1);                    // its id, other words
            dieb.senden(opfer, "kein JSON");
        };
        QObject fenster;
        auto* client = new LinkClient(link, &fenster);
        std::optional<Ergebnis> antwort;
        client->lesen(31, 0, 52, 1300, {}, [&antwort](const Ergebnis& x) { antwort = x; });
        QTRY_VERIFY_WITH_TIMEOUT(antwort.has_value(), kFrist);
        QCOMPARE(antwort->fehler, Linkfehler::Keiner);
        QCOMPARE(antwort->daten, spurDaten(0));
        // 96 random bits, then the counter.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{24}-1$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(log.lines().filter(QStringLiteral("Fernantwort verworfen")).size(), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("4 fremde Antworten verworfen")).size(), 1);
        link.beenden();
        beenden(a);
    }

    // With the README's ACL the broker keeps every client to its own
    // name, even two on one login: a request, a goodbye and an answer
    // under another's client id never arrive. The asker waits on, takes
    // its true answer, and its write goes out.
    void aclHaeltJedenBeiSeinemNamen()
    {
        MosquittoBroker broker;
        broker.benutzer = QStringLiteral("rekorder");
        broker.passwort = QStringLiteral("r-geheim");
        broker.weitereLogins = {{QStringLiteral("desktop"), QStringLiteral("d-geheim")}};
        Aufbau a;
        a.praefix = QStringLiteral("acl%1").arg(++m_lauf);
        broker.acl = aclFuer(a.praefix);
        MOSQUITTO_STARTEN(broker);
        // (The whole line for the askers: this slow PLC's requests are long.)
        aufbauen(a, true, {QStringLiteral("--latency"), QStringLiteral("100")}, 1, &broker,
                 QStringLiteral("Benutzer=rekorder\nPasswort=r-geheim\nFernAnteil=100\n"));

        ProtocolLog log;
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = broker.port();
        e.praefix = a.praefix;
        e.benutzer = QStringLiteral("desktop");
        e.passwort = QStringLiteral("d-geheim");
        FernLink link(log, e, QStringLiteral("opfer"));
        QString fehler;
        QVERIFY2(link.starten(&fehler), qPrintable(fehler));
        TestFrager vorne(broker, a.praefix, QStringLiteral("vorne"), {}, e.benutzer, e.passwort);
        TestFrager dieb(broker, a.praefix, QStringLiteral("dieb"), {}, e.benutzer, e.passwort);
        dieb.abonnieren(Fernprotokoll::anfrageThema(a.praefix, QStringLiteral("opfer")));
        dieb.abonnieren(Fernprotokoll::antwortThema(a.praefix, QStringLiteral("opfer")));
        QTRY_VERIFY_WITH_TIMEOUT(link.erreichbar() && vorne.verbunden() && dieb.verbunden(), kFrist);

        // Another asker holds the line; the victim's write waits behind it.
        vorne.lesen(QStringLiteral("v"), 31, 0, 52, 1300);
        QTRY_VERIFY_WITH_TIMEOUT(anfragenSeit(a, 31, false, 52) >= 1, kFrist);
        QObject fenster;
        auto* client = new LinkClient(link, &fenster);
        std::optional<Ergebnis> geschrieben;
        std::optional<Ergebnis> gelesen;
        client->schreiben(32, 3, 1320, QByteArray::fromHex("0000"), {},
                          [&geschrieben](const Ergebnis& x) { geschrieben = x; });
        client->lesen(31, 0, 52, 1300, {}, [&gelesen](const Ergebnis& x) { gelesen = x; });
        // The thief, under the victim's name while its write waits: it
        // goes, it answers, it asks.
        QTimer::singleShot(300, &fenster, [&] {
            dieb.senden(Fernprotokoll::wegThema(a.praefix, QStringLiteral("opfer")), "weg");
            dieb.senden(Fernprotokoll::antwortThema(a.praefix, QStringLiteral("opfer")),
                        R"({"id":"1","art":"schreiben","db":32,"dw":3,"worte":1,"fehler":4,"daten":"","nummer":"1320"})");
            dieb.lesen(QStringLiteral("eigen"), 34, 0, 52, 1300); // under its own name: served
            dieb.senden(Fernprotokoll::anfrageThema(a.praefix, QStringLiteral("opfer")),
                        R"({"id":"d","art":"lesen","db":33,"dw":0,"worte":52,"nummer":1300})");
        });
        QTRY_VERIFY2_WITH_TIMEOUT(geschrieben && gelesen && dieb.antworten.contains(QStringLiteral("eigen")),
                                  qPrintable(a.rekorder->journal() + QLatin1Char('\n') + broker.ausgabe()), kFrist);
        QCOMPARE(geschrieben->fehler, Linkfehler::Keiner);
        QVERIFY2(gelesen->ok(), qPrintable(log.text()));
        QCOMPARE(gelesen->daten, spurDaten(0));
        QCOMPARE(dieb.antworten.value(QStringLiteral("eigen")).value(QStringLiteral("fehler")).toInt(-1), 0);
        // The write reached the PLC; nothing was asked of DB 33; the thief
        // read neither the victim's request nor its answers.
        QCOMPARE(anfragenSeit(a, 32, true), 1);
        QCOMPARE(anfragenSeit(a, 33, false), 0);
        QVERIFY(dieb.gelesen.isEmpty());
        QVERIFY(log.lines().filter(QStringLiteral("verworfen")).isEmpty());
        QVERIFY(!a.rekorder->hat(QStringLiteral("opfer ist weg")));
        link.beenden();
        beenden(a);
    }

    // A track switched from a remote desktop is news at once: its state
    // topic follows without waiting for the next round of reads (5 min).
    void fernGeschaltetGleichGemeldet()
    {
        Aufbau a;
        aufbauen(a, true);
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        const QString thema = a.praefix + QStringLiteral("/schaltuhr/1");
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(thema), QByteArray("ON"), kFrist);
        TestFrager f(m_broker, a.praefix, QStringLiteral("oben"));
        QTRY_VERIFY_WITH_TIMEOUT(f.verbunden(), kFrist);
        QElapsedTimer seit;
        seit.start();
        f.schreiben(QStringLiteral("aus"), 32, 3, QByteArray::fromHex("0000"), 1320);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(thema), QByteArray("OFF"), kFrist);
        qInfo("the state topic followed the remote write after %lld ms", seit.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(f.antworten.contains(QStringLiteral("aus")), kFrist);
        QCOMPARE(f.felder(QStringLiteral("aus")), TestFrager::felder(0, {}, "1320"));
        beenden(a);
    }
};

QTEST_GUILESS_MAIN(TestFernzugriff)
#include "tst_fernzugriff.moc"
