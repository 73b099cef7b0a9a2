// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol logs played back to the link: what the simulated PLC sent, byte
// for byte and with its pauses, leads the link to the same results again;
// a log with a fault in it to the same failure; a reply that comes later
// than the link waits, or a telegram the log does not have, to a time-out.
//
// The logs in daten/ were recorded from korvane-plcsim at debug level 1:
//   KORVANE_REPLAY_AUFNEHMEN=/tmp/neu ctest --test-dir build -R tst_replay
// records them anew into /tmp/neu (the expected results below then need
// the new data). A user's log becomes a test by putting it there and
// adding a row to `wiedergabe_data` with the requests and the results.

#include "tests/support/ReplayTransport.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "tests/support/SimProzess.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// One request as a window makes it.
struct Gefragt {
    bool schreiben = false;
    qint16 db = 0;
    qint16 dw = 0;
    qint16 worte = 0; // a read's words
    qint16 nummer = 0;
    QByteArray daten; // a write's bytes
};
using Anfragen = QList<Gefragt>;

// The requests of both recordings: the main poll, the debug window's test
// write and its test read.
const QByteArray kTestText = QByteArrayLiteral("Wiedergabe eines Protokolls, Stufe 1...");
// DB 10 DW 9–23 of the simulated plant on 24 December 2024 at 18:30, as the
// recorded main poll read it.
const QByteArray kDB10 = "030000000" "23a025002d6029e025d02ee028c02df" "0000000000000000" "0518";

const Anfragen kAnfragen = {
    {false, 10, 9, 15, 1000, {}},
    {true, 5, 10, 0, 201, kTestText},
    {false, 5, 10, 20, 101, {}},
};

// A request's result as the link gives it: a read's result text, a write's
// return value as "<number>".
QByteArray fuehreAus(PlcLink& link, const Gefragt& a)
{
    if (a.schreiben)
        return QByteArray::number(PlcLinkTestzugang::WriteToDB(link, a.db, a.dw, a.nummer, a.daten));
    return PlcLinkTestzugang::FetchFromDB(link, a.db, a.dw, a.worte, a.nummer);
}

QString daten(const QString& name) { return QDir(QStringLiteral(KORVANE_REPLAY_DATEN)).filePath(name); }

QString liesText(const QString& pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The log with `mehrMs` added to every time from the first receipt of the
// telegram in state `zustand` on: the PLC answers that much later there.
QString spaeter(const QString& protokoll, int zustand, qint64 mehrMs)
{
    static const QRegularExpression empfange(QStringLiteral("^(State :\\s*(-?\\d+) Empfange Zeit)(\\s*)(-?\\d+)( Hex:.*)$"));
    static const QRegularExpression sende(QStringLiteral("^State :\\s*(-?\\d+) Sende"));
    QStringList zeilen = protokoll.split(QStringLiteral("\r\n"));
    bool ab = false;
    for (QString& z : zeilen) {
        if (const QRegularExpressionMatch s = sende.match(z); s.hasMatch() && s.captured(1).toInt() == zustand)
            ab = true;
        const QRegularExpressionMatch m = empfange.match(z);
        if (ab && m.hasMatch())
            z = m.captured(1) + m.captured(3) + QString::number(m.captured(4).toLongLong() + mehrMs) + m.captured(5);
    }
    return zeilen.join(QStringLiteral("\r\n"));
}

QByteArray ok(const QByteArray& hexDaten, const char* nummer)
{
    return "0" + QByteArray::fromHex(hexDaten) + nummer;
}

} // namespace

Q_DECLARE_METATYPE(Anfragen)

class TestReplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- reading a log --------------------------------------------------------------

    void protokollLesen()
    {
        // Receipts show the whole buffer: the PLC's bytes are what it gained.
        const QString log = QStringLiteral(
            "\r\nState : 10 Sende      Zeit:             Hex:2 ; "
            "\r\nState : 20 Empfange Zeit 1000 Hex:10 ; "
            "\r\nState : 20 Empfange Zeit 1004 Hex:10 ; 6 ; "
            "\r\nDB 10 ab DW 9 in Hex: 1 ; 2 ; "
            "\r\nState : 30 Sende      Zeit:             Hex:1A ; "
            "\r\nState : 40 Empfange Zeit 1010 Hex:2 ; "
            "\r\nState : 40 Empfange Zeit 1010 Hex:2 ; "
            "\r\nState : 50 Sende      Zeit:             Hex:10 ; 6 ; "
            "\r\nState : 60 Empfange Zeit 1020 SPS sagt NAK!!!"
            "\r\nState : 60 Empfange Zeit 1020 Hex:10 ; 15 ; "
            "\r\nState  60 Timer         Zeit: 3020");
        QString fehler;
        const auto s = ReplayTransport::lesen(log, &fehler);
        QVERIFY2(s, qPrintable(fehler));
        QCOMPARE(s->size(), 3);
        QCOMPARE(s->at(0).zustand, 10);
        QCOMPARE(s->at(0).telegramm, QByteArray::fromHex("02"));
        QCOMPARE(s->at(0).antwort.size(), 2);
        QCOMPARE(s->at(0).antwort[0].bytes, QByteArray::fromHex("10"));
        QCOMPARE(s->at(0).antwort[0].nachMs, -1); // a request's first reply: no earlier time
        QCOMPARE(s->at(0).antwort[1].bytes, QByteArray::fromHex("06"));
        QCOMPARE(s->at(0).antwort[1].nachMs, 4);
        QCOMPARE(s->at(1).telegramm, QByteArray::fromHex("1a"));
        QCOMPARE(s->at(1).antwort.size(), 1); // the same buffer twice is one chunk
        QCOMPARE(s->at(1).antwort[0].nachMs, 6);
        QCOMPARE(s->at(2).antwort[0].bytes, QByteArray::fromHex("1015"));
        QCOMPARE(s->at(2).antwort[0].nachMs, 10);
        QVERIFY(s->at(2).zeitUeberschritten);
        QVERIFY(!s->at(1).zeitUeberschritten);

        // A log without telegrams (a level above 1) cannot be played.
        QVERIFY(!ReplayTransport::lesen(QStringLiteral("\r\nState : 0 Gelesen in Hex:30 ; "), &fehler));
        QVERIFY(fehler.contains(QStringLiteral("Stufe 1")));
        QVERIFY(!ReplayTransport::lesen(QStringLiteral("\r\nState : 10 Sende      Zeit:             Hex:2 ; x ; ")));
    }

    // ---- played back to the link ----------------------------------------------------

    void wiedergabe_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<Anfragen>("anfragen");
        QTest::addColumn<QList<QByteArray>>("ergebnisse");
        QTest::addColumn<int>("zeitlimitMs");

        const QByteArray testBereich = kTestText.toHex() + "00";
        QTest::newRow("korvane-plcsim, every answer good")
            << "plcsim.log" << kAnfragen
            << QList<QByteArray>{ok(kDB10, "1000"), "201", ok(testBereich, "0101")} << 2000;
        // The simulator cut the last word off its data replies: the write
        // goes through, each read ends by the time-out (here after 300 ms;
        // the recording's link waited 2 s).
        QTest::newRow("korvane-plcsim, data replies a word short")
            << "plcsim-kurz.log" << kAnfragen << QList<QByteArray>{"41000", "201", "40101"} << 300;
    }
    void wiedergabe()
    {
        QFETCH(QString, datei);
        QFETCH(Anfragen, anfragen);
        QFETCH(QList<QByteArray>, ergebnisse);
        QFETCH(int, zeitlimitMs);
        QString fehler;
        const auto schritte = ReplayTransport::ausDatei(daten(datei), &fehler);
        QVERIFY2(schritte, qPrintable(fehler));

        ReplayTransport leitung(*schritte);
        ProtocolLog log;
        PlcLink link(leitung, log);
        link.setzeZeitlimitMs(zeitlimitMs);
        PlcLinkTestzugang::DebugInfo(link) = 1;
        QCOMPARE(anfragen.size(), ergebnisse.size());
        for (int i = 0; i < anfragen.size(); ++i)
            QCOMPARE(fuehreAus(link, anfragen[i]).toHex(' '), ergebnisse[i].toHex(' '));
        QVERIFY2(leitung.abweichungen.isEmpty(), qPrintable(leitung.abweichungen.join(QLatin1Char('\n'))));
        QVERIFY(leitung.amEnde());
        QCOMPARE(leitung.oeffnungen, anfragen.size());
        QVERIFY(!leitung.isOpen());

        // The link's new log has the same telegrams, time-outs and replies
        // (but for bytes that came with the time-out itself: the request had
        // ended by then).
        const auto wieder = ReplayTransport::lesen(log.text(), &fehler);
        QVERIFY2(wieder, qPrintable(fehler));
        QCOMPARE(wieder->size(), schritte->size());
        for (int i = 0; i < schritte->size(); ++i) {
            QCOMPARE(wieder->at(i).telegramm, schritte->at(i).telegramm);
            QCOMPARE(wieder->at(i).zeitUeberschritten, schritte->at(i).zeitUeberschritten);
            if (schritte->at(i).zeitUeberschritten)
                continue;
            QByteArray a, b;
            for (const auto& st : wieder->at(i).antwort)
                a += st.bytes;
            for (const auto& st : schritte->at(i).antwort)
                b += st.bytes;
            QCOMPARE(a.toHex(' '), b.toHex(' '));
        }
    }

    // The pauses count: the same data reply 300 ms later than recorded is a
    // time-out for a link that waits 250 ms, and fine for one that waits 2 s.
    void zeitBleibt_data()
    {
        QTest::addColumn<int>("zeitlimitMs");
        QTest::addColumn<QByteArray>("ergebnis");
        QTest::newRow("waits 250 ms") << 250 << QByteArray("41000");
        QTest::newRow("waits 2000 ms") << 2000 << ok(kDB10, "1000");
    }
    void zeitBleibt()
    {
        QFETCH(int, zeitlimitMs);
        QFETCH(QByteArray, ergebnis);
        const auto schritte = ReplayTransport::lesen(spaeter(liesText(daten(QStringLiteral("plcsim.log"))), 240, 600));
        QVERIFY(schritte);
        ReplayTransport leitung(*schritte);
        ProtocolLog log;
        PlcLink link(leitung, log);
        link.setzeZeitlimitMs(zeitlimitMs);
        QElapsedTimer uhr;
        uhr.start();
        QCOMPARE(fuehreAus(link, kAnfragen[0]).toHex(' '), ergebnis.toHex(' '));
        QVERIFY(uhr.elapsed() >= qMin(zeitlimitMs, 600));
        QVERIFY(leitung.abweichungen.isEmpty());
    }

    // A telegram that is not the log's next is not answered: a time-out.
    void andereAnfrage()
    {
        const auto schritte = ReplayTransport::ausDatei(daten(QStringLiteral("plcsim.log")));
        QVERIFY(schritte);
        ReplayTransport leitung(*schritte);
        ProtocolLog log;
        PlcLink link(leitung, log);
        link.setzeZeitlimitMs(200);
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 11, 9, 15, 1000), QByteArray("41000"));
        QCOMPARE(leitung.abweichungen.size(), 1);
        QVERIFY2(leitung.abweichungen[0].contains(QStringLiteral("10 06 01 0B 10 04")), qPrintable(leitung.abweichungen[0]));
        QVERIFY(!leitung.amEnde());
    }

    // ---- recording the simulator's logs ---------------------------------------------

    void aufnehmen_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QStringList>("optionen");
        QTest::newRow("good") << "plcsim.log"
                              << QStringList{QStringLiteral("--pace"), QStringLiteral("--seed"), QStringLiteral("3"),
                                             QStringLiteral("--start"), QStringLiteral("2024-12-24T18:30:00")};
        QTest::newRow("short") << "plcsim-kurz.log"
                               << QStringList{QStringLiteral("--no-plant"), QStringLiteral("--pace"),
                                              QStringLiteral("--short"), QStringLiteral("1")};
    }
    void aufnehmen()
    {
        const QString ordner = qEnvironmentVariable("KORVANE_REPLAY_AUFNEHMEN");
        if (ordner.isEmpty())
            QSKIP("records only with KORVANE_REPLAY_AUFNEHMEN=<folder>");
        QFETCH(QString, datei);
        QFETCH(QStringList, optionen);
        SimProzess sim;
        SIMPROZESS_STARTEN(sim, (optionen));
        SerialTransport port([&sim](int) { return sim.geraet; });
        ProtocolLog log;
        PlcLink link(port, log);
        PlcLinkTestzugang::DebugInfo(link) = 1;
        for (const Gefragt& a : kAnfragen)
            qInfo("%s", fuehreAus(link, a).toHex(' ').constData());
        QVERIFY(QDir().mkpath(ordner));
        QFile f(QDir(ordner).filePath(datei));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(log.text().toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
