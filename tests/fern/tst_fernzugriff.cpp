// korvane-recorder lending its link, end to end: the simulated PLC on a
// pseudo-terminal with a transcript, Debian's mosquitto started here, the
// built recorder with MQTT/Fernzugriff, and remote askers in this process.
// Two askers and the recorder's own poll share the line, each answer is the
// asker's own with the PLC's data; every refusal is answered with its
// reason and never reaches the line; an asker that has gone loses its
// waiting reads, not its write.

#include "messformat/Messformat.h"
#include "tests/fern/Fernhilfen.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/SimProzess.h"

#include <QTest>

namespace {
constexpr int kFrist = 30000; // generous: a loaded machine

QString konfiguration(const QString& geraet, const QString& ordner, quint16 brokerPort, bool schreiben,
                      const QString& praefix)
{
    return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\nSchreiben=%4\n"
                          "Praefix=%5\nDiscovery=\nFernzugriff=true\n")
        .arg(geraet, ordner)
        .arg(brokerPort)
        .arg(schreiben ? QStringLiteral("true") : QStringLiteral("false"), praefix);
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

    void aufbauen(Aufbau& a, bool schreiben, const QStringList& simOptionen = {})
    {
        a.transkript = a.dir.filePath(QStringLiteral("transcript"));
        a.praefix = QStringLiteral("fz%1").arg(++m_lauf);
        const QStringList optionen = QStringList{QStringLiteral("--no-plant"), QStringLiteral("--transcript"), a.transkript}
                                     + simOptionen;
        SIMPROZESS_STARTEN(a.sps, (optionen));
        QVERIFY(spsSchreiben(a.sps.geraet, 31, 0, spurDaten(0)));
        QVERIFY(spsSchreiben(a.sps.geraet, 32, 0, spurDaten(1)));
        a.rekorder = std::make_unique<RekorderProzess>(
            konfiguration(a.sps.geraet, a.dir.filePath(QStringLiteral("Messungen")), m_broker.port(), schreiben, a.praefix));
        a.rekorder->starten({QStringLiteral("--interval"), QStringLiteral("1")});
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
        aufbauen(a, false, {QStringLiteral("--latency"), QStringLiteral("20")});
        TestFrager eins(m_broker, a.praefix, QStringLiteral("oben"));
        TestFrager zwei(m_broker, a.praefix, QStringLiteral("buero"));
        QTRY_VERIFY_WITH_TIMEOUT(eins.verbunden() && zwei.verbunden(), kFrist);
        // The first asks eight times, the second four.
        constexpr int kEins = 8;
        constexpr int kZwei = 4;
        for (int i = 0; i < kEins; ++i)
            eins.lesen(QStringLiteral("e%1").arg(i), 31, 0, 52, 1300);
        // The second asks once the first's first request is on the line:
        // seven of the first's wait then, each a third of a second long on a
        // quiet machine and longer on a busy one, as the second's requests'
        // way through the broker is.
        QTRY_VERIFY_WITH_TIMEOUT(anfragenSeit(a, 31, false, 52) >= 1, kFrist);
        for (int i = 0; i < kZwei; ++i)
            zwei.lesen(QStringLiteral("z%1").arg(i), 32, 4, 48, 1300);
        QTRY_VERIFY2_WITH_TIMEOUT(eins.antworten.size() == kEins && zwei.antworten.size() == kZwei,
                                  qPrintable(a.rekorder->journal()), kFrist);
        for (int i = 0; i < kEins; ++i)
            QCOMPARE(eins.ergebnis(QStringLiteral("e%1").arg(i)), "0" + spurDaten(0) + "1300");
        for (int i = 0; i < kZwei; ++i)
            QCOMPARE(zwei.ergebnis(QStringLiteral("z%1").arg(i)), "0" + spurDaten(1).mid(8) + "1300");
        // In turns: the second asker's first answer came before the first
        // asker's last, not after all of them.
        QCOMPARE(anfragenSeit(a, 31, false, 52), kEins);
        QCOMPARE(anfragenSeit(a, 32, false, 48), kZwei);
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

        QTest::newRow("fremder DB") << true << QByteArray(R"({"id":"x","art":"lesen","db":11,"dw":0,"worte":4,"nummer":1400})")
                                    << 2 << "Lesen von DB 11 DW 0–3 wird nicht bedient";
        QTest::newRow("ausserhalb des Bereichs")
            << true << QByteArray(R"({"id":"x","art":"lesen","db":10,"dw":20,"worte":10,"nummer":1400})") << 2
            << "Lesen von DB 10 DW 20–29 wird nicht bedient";
        QTest::newRow("Schreiben aus") << false
                                       << QByteArray(R"({"id":"x","art":"schreiben","db":31,"dw":3,"daten":"0001","nummer":1320})")
                                       << 2 << "MQTT/Schreiben ist aus";
        QTest::newRow("Schreiben ausserhalb")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":10,"dw":9,"daten":"0001","nummer":1320})") << 2
            << "Schreiben in DB 10 DW 9–9 wird nicht bedient";
        QTest::newRow("Schreiben in die Uhr zu weit")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":9,"dw":37,"daten":"00010203","nummer":1110})") << 2
            << "Schreiben in DB 9 DW 37–38 wird nicht bedient";
        QTest::newRow("kein JSON") << true << QByteArray("{\"id\":\"x\",") << 5 << "Anfrage unverständlich: kein JSON";
        QTest::newRow("ohne Art") << true << QByteArray(R"({"id":"x","db":10,"dw":9,"worte":4,"nummer":1400})") << 5
                                  << "\"art\" ist weder";
        QTest::newRow("Daten kein Hex")
            << true << QByteArray(R"({"id":"x","art":"schreiben","db":31,"dw":3,"daten":"0g","nummer":1320})") << 5
            << "\"daten\" sind keine Hex-Bytes";
        QTest::newRow("Nummer zu groß") << true
                                        << QByteArray(R"({"id":"x","art":"lesen","db":10,"dw":9,"worte":4,"nummer":40000})")
                                        << 5 << "\"nummer\" ist keine ganze Zahl";
    }

    void abgelehnt()
    {
        QFETCH(bool, schreiben);
        QFETCH(QByteArray, anfrage);
        QFETCH(int, fehler);
        QFETCH(QString, grund);
        Aufbau a;
        aufbauen(a, schreiben);
        TestFrager f(m_broker, a.praefix, QStringLiteral("frager"));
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
        QCOMPARE(f.ergebnis(QStringLiteral("gut")).left(1), QByteArray("0"));
        // Nothing of the refused request on the line: no write, no DB 11,
        // and of DB 10 only the poll's reads (15 words) and the good one.
        for (const LeitungsAnfrage& l : leitungsAnfragen(a.transkript).mid(a.vorher)) {
            QVERIFY(!l.schreibt);
            QVERIFY(l.db != 11);
            if (l.db == 10)
                QVERIFY2(l.worte == 15 || l.worte == 10, qPrintable(QString::number(l.worte)));
        }
        QCOMPARE(anfragenSeit(a, 10, false, 10), 1); // the good one
        QTRY_VERIFY_WITH_TIMEOUT(a.rekorder->hat(QStringLiteral("Anfrage von frager abgelehnt")), kFrist);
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
                QCOMPARE(f.ergebnis(QString::number(i)), "0" + spurDaten(0) + "1300");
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
};

QTEST_GUILESS_MAIN(TestFernzugriff)
#include "tst_fernzugriff.moc"
