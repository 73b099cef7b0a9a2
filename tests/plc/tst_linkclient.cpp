// SPDX-License-Identifier: GPL-3.0-or-later
// The client between an asker and the link, without any window: which
// request a result answers, the result as the log shows it, the slot's
// "free" signal, requests that start from the event loop and wait for the
// free slot, their order within a client and the turns between clients, an
// asker that goes or closes while its requests wait, the periodic tick, and
// the level-3 log block.
// Against the simulated PLC on the fake line.

#include "tests/support/Pruefstand.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/LinkClient.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plcsim/SimPlc.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
QByteArray daten(int n, char c) { return QByteArray(n, c); }

struct Anlage : Pruefstand {
    int halteZurueck = 0; // the PLC takes 50 ms over the first reply of the next n requests
    std::function<void()> beiHalt;

    Anlage()
    {
        halteAntwort(
            [this](const QByteArray& t) {
                if (halteZurueck <= 0 || t != QByteArray::fromHex("02"))
                    return false;
                --halteZurueck;
                return true;
            },
            [this] {
                if (beiHalt)
                    beiHalt();
            });
        for (int db : {10, 20, 21})
            for (int dw = 0; dw < 34; ++dw)
                plc.setWord(db, dw, quint16(db * 256 + dw));
    }
    bool ruhig()
    {
        QTest::qWait(5);
        return QTest::qWaitFor([this] { return !link.belegt(); }, 5000) && (QTest::qWait(20), !link.belegt());
    }
};
} // namespace

class TestLinkClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- whose result it is ---------------------------------------------------------

    // A result answers the request it was made for: the same kind, block,
    // words and number, a good read with exactly its bytes; anything else
    // (another request's, a malformed one) is not taken for it.
    void beantwortet_data()
    {
        QTest::addColumn<Ergebnis>("ergebnis");
        QTest::addColumn<Anfrage>("gefragt");
        QTest::addColumn<bool>("seins");
        const QByteArray t = daten(20, '\x02');
        const Anfrage temp = Anfrage::lesen(10, 11, 10, 1400, QStringLiteral("Temper"));
        const Anfrage tag = Anfrage::lesen(20, 0, 34, 1210, QStringLiteral("frmLaufzeit"));
        const Anfrage spur = Anfrage::schreiben(31, 3, QByteArray(2, '\0'), 1320, QStringLiteral("frmSchaltuhr"));
        const auto mitDaten = [](Ergebnis e, const QByteArray& d) {
            e.daten = d;
            return e;
        };
        QTest::newRow("good, 20 bytes") << Ergebnis::gut(temp, t) << temp << true;
        QTest::newRow("one byte short") << Ergebnis::gut(temp, t.chopped(1)) << temp << false;
        QTest::newRow("one byte more") << Ergebnis::gut(temp, t + 'x') << temp << false;
        QTest::newRow("good, no data") << Ergebnis::gut(temp, {}) << temp << false;
        QTest::newRow("error with data")
            << mitDaten(Ergebnis::fehlgeschlagen(temp, Linkfehler::ZeitUeberschritten), t) << temp << false;
        QTest::newRow("time-out") << Ergebnis::fehlgeschlagen(temp, Linkfehler::ZeitUeberschritten) << temp << true;
        QTest::newRow("port not opened") << Ergebnis::fehlgeschlagen(temp, Linkfehler::PortNichtOffen) << temp << true;
        QTest::newRow("block too short") << Ergebnis::fehlgeschlagen(tag, Linkfehler::DBZuKurz) << tag << true;
        QTest::newRow("refused") << Ergebnis::fehlgeschlagen(tag, Linkfehler::Abgelehnt, QStringLiteral("nicht bedient"))
                                 << tag << true;
        QTest::newRow("nothing") << Ergebnis() << temp << false;
        QTest::newRow("the main poll's answer")
            << Ergebnis::gut(Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Messkern")), daten(30, '\x02')) << temp
            << false;
        QTest::newRow("another number, same length")
            << Ergebnis::gut(Anfrage::lesen(10, 11, 10, 1000, QStringLiteral("Temper")), t) << temp << false;
        QTest::newRow("another number, a failure")
            << Ergebnis::fehlgeschlagen(Anfrage::lesen(10, 11, 10, 1000, QStringLiteral("x")), Linkfehler::ZeitUeberschritten)
            << temp << false;
        QTest::newRow("a day's block of 1220 for 1210")
            << Ergebnis::gut(Anfrage::lesen(21, 0, 34, 1220, QStringLiteral("frmLaufzeit")), daten(68, '\x24')) << tag
            << false;
        QTest::newRow("another day, same number")
            << Ergebnis::gut(Anfrage::lesen(21, 0, 34, 1210, QStringLiteral("frmLaufzeit")), daten(68, '\x24')) << tag
            << false;
        QTest::newRow("another first word") << Ergebnis::gut(Anfrage::lesen(10, 9, 10, 1400, QStringLiteral("x")), t)
                                            << temp << false;
        QTest::newRow("a track for a state read")
            << Ergebnis::gut(Anfrage::lesen(31, 0, 52, 1300, QStringLiteral("x")), daten(104, '\x01'))
            << Anfrage::lesen(31, 3, 1, 1300, QStringLiteral("x")) << false;
        QTest::newRow("another asker, same request")
            << Ergebnis::gut(Anfrage::lesen(10, 11, 10, 1400, QStringLiteral("fern"), Vorrang::Fern), t) << temp
            << true;
        QTest::newRow("write done") << Ergebnis::gut(spur, {}) << spur << true;
        QTest::newRow("write timed out") << Ergebnis::fehlgeschlagen(spur, Linkfehler::ZeitUeberschritten) << spur
                                         << true;
        QTest::newRow("write, another's number")
            << Ergebnis::gut(Anfrage::schreiben(31, 3, QByteArray(2, '\0'), 1310, QStringLiteral("x")), {}) << spur
            << false;
        QTest::newRow("a read's result for a write")
            << Ergebnis::gut(Anfrage::lesen(31, 3, 1, 1320, QStringLiteral("x")), daten(2, '\0')) << spur << false;
    }
    void beantwortet()
    {
        QFETCH(Ergebnis, ergebnis);
        QFETCH(Anfrage, gefragt);
        QFETCH(bool, seins);
        QCOMPARE(ergebnis.beantwortet(gefragt), seins);
    }

    // The text the debug window and the protocol log show: the error digit,
    // a good read's bytes, the number in at least four digits.
    void alsText_data()
    {
        QTest::addColumn<Ergebnis>("ergebnis");
        QTest::addColumn<QByteArray>("text");
        const QByteArray t = daten(20, '\x02');
        const Anfrage temp = Anfrage::lesen(10, 11, 10, 1400, QStringLiteral("Temper"));
        QTest::newRow("good read") << Ergebnis::gut(temp, t) << "0" + t + "1400";
        QTest::newRow("time-out") << Ergebnis::fehlgeschlagen(temp, Linkfehler::ZeitUeberschritten)
                                  << QByteArray("41400");
        QTest::newRow("refusal, as error 2")
            << Ergebnis::fehlgeschlagen(temp, Linkfehler::Abgelehnt, QStringLiteral("nicht bedient")) << QByteArray("21400");
        QTest::newRow("three-digit number in four")
            << Ergebnis::gut(Anfrage::lesen(5, 0, 90, 101, QStringLiteral("x")), daten(180, ' '))
            << "0" + daten(180, ' ') + "0101";
        QTest::newRow("write done")
            << Ergebnis::gut(Anfrage::schreiben(31, 3, QByteArray(2, '\0'), 1320, QStringLiteral("x")), {})
            << QByteArray("01320");
    }
    void alsText()
    {
        QFETCH(Ergebnis, ergebnis);
        QFETCH(QByteArray, text);
        QCOMPARE(ergebnis.alsText(), text);
    }

    // ---- the link says when its slot is free -----------------------------------------

    void freiNachJederAnfrage()
    {
        Anlage a;
        QSignalSpy frei(&a.link, &Link::frei);
        bool belegtBeimSignal = true;
        connect(&a.link, &Link::frei, this, [&] { belegtBeimSignal = a.link.belegt(); });
        PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 15, 1000);
        QTRY_COMPARE(frei.count(), 1);
        QVERIFY(!belegtBeimSignal);
        a.fake.openFails = true;   // ends at once with error 1
        PlcLinkTestzugang::WriteToDB(a.link.motor(), 5, 10, 201, "  ");
        QTRY_COMPARE(frei.count(), 2);
        a.fake.openFails = false;
        a.plc.removeBlock(20);     // no reply: time-out
        PlcLinkTestzugang::FetchFromDB(a.link.motor(), 20, 0, 34, 1210);
        QTRY_COMPARE(frei.count(), 3);
    }

    // ---- waiting for the slot, order and turns ----------------------------------------

    void startetNieImAufrufer()
    {
        // The slot is free, yet the request starts only from the event loop,
        // after the asking handler has returned.
        Anlage a;
        QObject frager;
        LinkClient k(a.link, &frager);
        int antworten = 0;
        k.lesen(10, 9, 15, 1000, {}, [&](const Ergebnis& x) {
            QVERIFY(x.ok());
            ++antworten;
        });
        QVERIFY(a.nummern.isEmpty());
        QVERIFY(!a.link.belegt());
        QCOMPARE(k.offen(), 1);
        QTRY_COMPARE(antworten, 1);
        QCOMPARE(a.nummern, QList<int>{1000});
        QVERIFY(k.ruhig());
    }

    void wartetBisDerPlatzFreiIst()
    {
        // Asked while another caller's request holds the slot: that request
        // returns its own outcome; this one fills the slot only after it.
        Anlage a;
        QObject frager;
        LinkClient k(a.link, &frager);
        Ergebnis antwort;
        a.halteZurueck = 1;
        a.beiHalt = [&] {
            k.lesen(20, 0, 34, 1210, {}, [&](const Ergebnis& x) { antwort = x; });
        };
        const QByteArray fremd = PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 15, 1000);
        QCOMPARE(fremd, "0" + a.plc.bytes(10, 9, 15) + "1000");
        QCOMPARE(a.nummern, QList<int>{1000});
        QTRY_COMPARE(antwort.nummer, qint16(1210));
        QVERIFY(antwort.ok());
        QCOMPARE(antwort.daten, a.plc.bytes(20, 0, 34));
        QCOMPARE(antwort.worte, alsWorte(antwort.daten));
        QCOMPARE(antwort.worte.value(33), quint16(20 * 256 + 33));
        QVERIFY(antwort.zeit.isValid());
        QVERIFY(antwort.anfrage.istLesen());
        QCOMPARE(a.nummern, (QList<int>{1000, 1210}));
    }

    void reihenfolgeImClient()
    {
        // Reads and writes of one client run in the order asked, the
        // answers handed over in that order; one that is asked from an
        // answer queues behind.
        Anlage a;
        QObject frager;
        LinkClient k(a.link, &frager);
        QList<int> antworten;
        auto merke = [&](const Ergebnis& x) { antworten << x.nummer; };
        k.lesen(20, 0, 34, 1210, {}, merke);
        k.schreiben(21, 0, 1320, "\x00\x01", {}, [&](const Ergebnis& x) {
            merke(x);
            k.lesen(21, 0, 1, 1300, {}, merke);
        });
        k.lesen(10, 9, 10, 1400, {}, merke);
        QTRY_COMPARE(antworten.size(), 4);
        QCOMPARE(antworten, (QList<int>{1210, 1320, 1400, 1300}));
        QCOMPARE(a.nummern, antworten);
    }

    void clientsWechselnSichAb()
    {
        // Two askers with three requests each: they take turns.
        Anlage a;
        QObject f1, f2;
        LinkClient k1(a.link, &f1), k2(a.link, &f2);
        for (int i = 0; i < 3; ++i) {
            k1.lesen(20, 0, 34, qint16(1210 + i), {}, {});
            k2.lesen(21, 0, 34, qint16(1220 + i), {}, {});
        }
        QTRY_COMPARE(a.nummern.size(), 6);
        QCOMPARE(a.nummern, (QList<int>{1210, 1220, 1211, 1221, 1212, 1222}));
        QVERIFY(a.ruhig());
    }

    // ---- an asker that goes --------------------------------------------------------------

    void fragerWeg_data()
    {
        QTest::addColumn<bool>("geloescht");   // deleted, else only its window closed
        QTest::newRow("asker deleted") << true;
        QTest::newRow("window closed") << false;
    }
    void fragerWeg()
    {
        // While its requests wait: the reads are dropped (never sent), the
        // write goes out; no answer is handed over. A client whose asker
        // was deleted goes too.
        QFETCH(bool, geloescht);
        Anlage a;
        auto* frager = new QObject;
        QPointer<LinkClient> k = new LinkClient(a.link, frager);
        int antworten = 0;
        auto zaehle = [&](const Ergebnis&) { ++antworten; };
        a.halteZurueck = 1;
        a.beiHalt = [&] {
            k->lesen(20, 0, 34, 1210, {}, zaehle);
            k->schreiben(21, 3, 1320, QByteArray("\x00\x01", 2), {}, zaehle);
            k->lesen(21, 0, 34, 1220, {}, zaehle);
            if (geloescht)
                delete frager;
            else
                k->fensterZu();
        };
        PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 15, 1000);
        QVERIFY(a.ruhig());
        QCOMPARE(a.nummern, (QList<int>{1000, 1320}));
        QCOMPARE(a.plc.word(21, 3), quint16(1));
        QCOMPARE(antworten, 0);
        if (geloescht) {
            QTRY_VERIFY(k.isNull());
        } else {
            k->lesen(20, 0, 34, 1210, {}, zaehle);   // a closed window asks nothing more
            QVERIFY(a.ruhig());
            QCOMPARE(a.nummern.size(), 2);
            QVERIFY(k);
            delete frager;
            QTRY_VERIFY(k.isNull());
        }
    }

    void fragerWegWaehrendDerAnfrage()
    {
        // Deleted while its own read is under way: the answer is not handed
        // over, the client goes once the request has ended.
        Anlage a;
        auto* frager = new QObject;
        QPointer<LinkClient> k = new LinkClient(a.link, frager);
        bool uebergeben = false;
        a.halteZurueck = 1;
        a.beiHalt = [&] { delete frager; };
        k->lesen(20, 0, 34, 1210, {}, [&](const Ergebnis&) { uebergeben = true; });
        QTRY_VERIFY(k.isNull());
        QVERIFY(!uebergeben);
        QCOMPARE(a.nummern, QList<int>{1210});
        QCOMPARE(a.link.zustand(), 0);
    }

    // ---- the periodic tick ---------------------------------------------------------------

    void taktZaehltVomEnde()
    {
        // The timer is off while the tick's request waits or runs and on
        // again once its answer has been handed over.
        Anlage a;
        QObject frager;
        LinkClient k(a.link, &frager);
        QTimer t;
        t.setInterval(30);
        int ticks = 0;
        bool aktivBeiAntwort = true;
        k.takt(t, [&] {
            ++ticks;
            k.lesen(10, 9, 15, 1000, {}, [&](const Ergebnis&) { aktivBeiAntwort = t.isActive(); });
        });
        QVERIFY(!t.isActive());
        bool aktivWaehrendAnfrage = true;
        a.halteZurueck = 1;                 // the PLC takes its time with the first
        a.beiHalt = [&] { aktivWaehrendAnfrage = t.isActive(); };
        k.taktStarten();
        QVERIFY(t.isActive());
        QTRY_COMPARE(a.nummern.size(), 1);
        QCOMPARE(ticks, 1);
        QTRY_VERIFY(!a.link.belegt());
        QVERIFY(!aktivWaehrendAnfrage);     // off while the request ran
        QTRY_VERIFY(t.isActive());          // ended: the next period runs
        QVERIFY(!aktivBeiAntwort);
        QTRY_VERIFY(ticks >= 3);

        // A click's request stops the timer too, and it restarts after.
        k.lesen(20, 0, 34, 1210, {}, {});
        QVERIFY(!t.isActive());
        QTRY_VERIFY(a.nummern.contains(1210) && t.isActive());

        k.taktAnhalten();
        QVERIFY(a.ruhig());
        const int n = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, n);
        QVERIFY(!t.isActive());
    }

    void taktOhneAnfrage()
    {
        // A tick that asks nothing: the next one a period later.
        Anlage a;
        QObject frager;
        LinkClient k(a.link, &frager);
        QTimer t;
        t.setInterval(10);
        int ticks = 0;
        k.takt(t, [&] { ++ticks; });
        k.taktStarten();
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(a.nummern.isEmpty());
    }

    // ---- the level-3 log block ----------------------------------------------------------

    void protokoll_data()
    {
        QTest::addColumn<int>("stufe");
        QTest::addColumn<bool>("stumm");   // the PLC does not answer: the read fails
        QTest::newRow("level 3") << 3 << false;
        QTest::newRow("level 3, failed read") << 3 << true;
        QTest::newRow("level 2") << 2 << false;
        QTest::newRow("level 10") << 10 << false;
    }
    void protokoll()
    {
        QFETCH(int, stufe);
        QFETCH(bool, stumm);
        Anlage a;
        a.link.setzeProtokollStufe(qint16(stufe));
        a.plc.setBytes(21, 0, QByteArray::fromHex("0a0b0c0d"));
        if (stumm)
            a.plc.removeBlock(21);
        QObject frager;
        LinkClient k(a.link, &frager);
        k.lesen(21, 0, 2, 1220, {QStringLiteral("Ganz Hex:")}, {});
        k.lesen(21, 0, 2, 1230, {QStringLiteral("Teil Hex:"), 3, true}, {});
        k.schreiben(20, 0, 1310, QByteArray::fromHex("0102"), {QStringLiteral("Schreib Hex:")}, {});
        QVERIFY(a.ruhig());
        QTRY_COMPARE(a.nummern.size(), 3);
        const QString text = a.log.text();
        const bool drei = stufe == 3;
        QCOMPARE(int(text.count(QStringLiteral("Ganz Hex:"))), drei ? 1 : 0);
        QCOMPARE(int(text.count(QStringLiteral("Schreib Hex:"))), drei ? 1 : 0);
        QCOMPARE(int(text.count(QStringLiteral("Teil Hex:"))), drei && !stumm ? 1 : 0);
        if (drei && !stumm) {
            QVERIFY2(text.contains(QStringLiteral("Ganz Hex:30 ; A ; B ; C ; D ; 31 ; 32 ; 32 ; 30 ; ")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Teil Hex:C ; D ; 31 ; 32 ; 33 ; 30 ; ")), qPrintable(text));
        }
        if (drei && stumm)
            QVERIFY2(text.contains(QStringLiteral("Ganz Hex:34 ; 31 ; 32 ; 32 ; 30 ; ")), qPrintable(text));
        if (drei)
            QVERIFY2(text.contains(QStringLiteral("Schreib Hex:1 ; 2 ; ")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestLinkClient)
#include "tst_linkclient.moc"
