// SPDX-License-Identifier: GPL-3.0-or-later
// The link service with its engine on a thread of its own: a read's and a
// write's telegrams, the time-out, a device that goes away, the owner's
// thread held busy while a request runs, the plant's poll beside a queue of
// other askers, a write that every observer sees; and the queue's one
// decision which request goes next.

#include "PtyPeer.h"
#include "ScriptedPlc.h"
#include "plc/LinkClient.h"
#include "plc/LinkDienst.h"
#include "plc/SerialTransport.h"
#include "plc/Warteschlange.h"
#include "plcsim/SimPlc.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/PlcLinkTestzugang.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {
QByteArray daten(int worte)
{
    QByteArray d;
    for (int i = 0; i < 2 * worte; ++i)
        d.append(char(i * 7 + 1));
    return d;
}

qint64 jetztNs()
{
    static QElapsedTimer uhr = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return uhr.nsecsElapsed();
}

// On the link's thread.
template <class F>
void amFaden(QObject* dort, F tun)
{
    QMetaObject::invokeMethod(dort, std::move(tun), Qt::BlockingQueuedConnection);
}

// The simulated PLC behind a fake line that the service takes to its thread;
// each reply comes `verzugMs` after its telegram. Every telegram is noted
// with the time it was written.
struct Anlage {
    SimPlc plc;
    FakeTransport* fake = nullptr;
    std::unique_ptr<LinkDienst> dienst;
    QMutex sperre;
    QList<qint64> telegrammNs;
    QList<int> begonnen; // the request numbers as the engine took them, on its thread

    explicit Anlage(int verzugMs = 0)
    {
        auto f = std::make_unique<FakeTransport>();
        fake = f.get();
        f->responder = [this, verzugMs](const QByteArray& t) {
            {
                QMutexLocker s(&sperre);
                telegrammNs << jetztNs();
            }
            const QByteArray r = plc.receive(t, fake->opens);
            if (verzugMs == 0 || r.isEmpty())
                return r;
            QTimer::singleShot(verzugMs, fake, [this, r] { fake->deliver(r); });
            return QByteArray();
        };
        dienst = std::make_unique<LinkDienst>(std::move(f));
        QObject::connect(&dienst->motor(), &PlcLink::auftragBegonnen, &dienst->motor(), [this](int n) {
            QMutexLocker s(&sperre);
            begonnen << n;
        }, Qt::DirectConnection);
    }
    int begonnenBisher()
    {
        QMutexLocker s(&sperre);
        return int(begonnen.size());
    }
};
} // namespace

class TestLinkDienst : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void telegrammeAmFaden_data()
    {
        QTest::addColumn<bool>("schreiben");
        QTest::newRow("read DB 10 DW 9, 15 words") << false;
        QTest::newRow("write DB 5 DW 10, 39 bytes") << true;
    }
    void telegrammeAmFaden()
    {
        // Exactly the telegrams of today's engine (a telegram off the script
        // gets no reply), written on the link's thread, never on this one.
        QFETCH(bool, schreiben);
        const QByteArray leer(39, ' ');
        const QList<script::Step> ablauf = schreiben ? script::writeScript(5, 0x1000, 40, 10, leer)
                                                     : script::readScript(10, 0x2000, 29, 9, daten(15));
        ScriptedPlc plc(ablauf);
        QThread* geschriebenAuf = nullptr;
        auto f = std::make_unique<FakeTransport>();
        FakeTransport* fake = f.get();
        f->responder = [&](const QByteArray& t) {
            geschriebenAuf = QThread::currentThread();
            return plc.answer(t);
        };
        LinkDienst dienst(std::move(f));
        QVERIFY(dienst.linkFaden() != QThread::currentThread());
        const Anfrage a = schreiben ? Anfrage::schreiben(5, 10, leer, 201, QStringLiteral("Test"))
                                    : Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test"));
        const Ergebnis e = frageUndWarte(dienst, a);
        QCOMPARE(e.alsText(), schreiben ? QByteArray("00201") : "0" + daten(15) + "1000");
        QCOMPARE(e.worte.size(), schreiben ? 0 : 15);
        QVERIFY(e.zeit.isValid());
        QCOMPARE(geschriebenAuf, dienst.linkFaden());
        QList<QByteArray> erwartet;
        for (const script::Step& s : ablauf)
            erwartet << s.first;
        QCOMPARE(fake->written, erwartet);
        QVERIFY(plc.offScript.isEmpty());
        QCOMPARE(fake->closes, 1);
    }

    void amPseudoterminal_data() { telegrammeAmFaden_data(); }
    void amPseudoterminal()
    {
        // The real serial transport, made on the link's thread, on a
        // pseudo-terminal: every byte the PLC's end receives is the script's.
        QFETCH(bool, schreiben);
        QTemporaryDir sperren;
        PtyPeer peer;
        const QByteArray leer(39, ' ');
        const QList<script::Step> ablauf = schreiben ? script::writeScript(5, 0x1000, 40, 10, leer)
                                                     : script::readScript(10, 0x2000, 29, 9, daten(15));
        peer.plc.setScript(ablauf);
        const QString geraet = peer.slavePath();
        const QString ordner = sperren.path();
        LinkDienst dienst([geraet, ordner] {
            auto t = std::make_unique<SerialTransport>([geraet](int) { return geraet; });
            t->setSperrordner(ordner);
            return t;
        });
        const Anfrage a = schreiben ? Anfrage::schreiben(5, 10, leer, 201, QStringLiteral("Test"))
                                    : Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test"));
        QCOMPARE(frageUndWarte(dienst, a).alsText(), schreiben ? QByteArray("00201") : "0" + daten(15) + "1000");
        QByteArray erwartet;
        for (const script::Step& st : ablauf)
            erwartet += st.first;
        QTRY_COMPARE(peer.received.toHex(' '), erwartet.toHex(' '));
        QVERIFY(peer.plc.done());
    }

    void zeitlimit()
    {
        // A PLC that never answers: after the first telegram's 2000 ms the
        // request ends with error 4 and says why.
        auto f = std::make_unique<FakeTransport>();
        FakeTransport* fake = f.get();
        LinkDienst dienst(std::move(f));
        dienst.setzeProtokollStufe(2);
        QElapsedTimer t;
        t.start();
        const Ergebnis e = frageUndWarte(dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test")));
        const qint64 ms = t.elapsed();
        QCOMPARE(e.fehler, Linkfehler::ZeitUeberschritten);
        QCOMPARE(e.alsText(), QByteArray("41000"));
        QCOMPARE(e.grund, QStringLiteral("keine Antwort der SPS"));
        QVERIFY2(ms >= PlcLink::StandardZeitlimitMs - 5, qPrintable(QString::number(ms)));
        QVERIFY(dienst.protokoll().text().contains(QStringLiteral("State  20 Timer")));
        amFaden(fake, [fake] { QVERIFY(!fake->isOpen()); });
    }

    void geraetWeg_data()
    {
        QTest::addColumn<bool>("waehrendAnfrage");
        QTest::newRow("in the rest between two requests") << false;
        QTest::newRow("while a request waits for its reply") << true;
    }
    void geraetWeg()
    {
        // The adapter goes away; the requests fail with their reasons, and
        // work again once it is back.
        QFETCH(bool, waehrendAnfrage);
        Anlage a;
        QSignalSpy grund(a.dienst.get(), &LinkDienst::portFehlerGeaendert);
        QVERIFY(frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test"))).ok());
        FakeTransport* fake = a.fake;
        const auto plcAntwort = fake->responder;
        const QString weg = QStringLiteral("/dev/fake: Datei oder Verzeichnis nicht gefunden");
        amFaden(fake, [fake, weg, waehrendAnfrage] {
            fake->openFailure = weg;
            if (!waehrendAnfrage) {
                fake->openFails = true;
                return;
            }
            // At the block address request of the next read.
            const auto antwort = fake->responder;
            fake->responder = [fake, antwort](const QByteArray& t) {
                if (t.startsWith(QByteArray::fromHex("1006")) && t.size() > 4) {
                    fake->openFails = true;
                    QMetaObject::invokeMethod(fake, [fake] { fake->loseDevice(); }, Qt::QueuedConnection);
                    return QByteArray();
                }
                return antwort(t);
            };
        });
        if (waehrendAnfrage) {
            const Ergebnis mitten = frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test")));
            QCOMPARE(mitten.fehler, Linkfehler::ZeitUeberschritten);
        }
        const Ergebnis danach = frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test")));
        QCOMPARE(danach.fehler, Linkfehler::PortNichtOffen);
        QCOMPARE(danach.grund, QStringLiteral("Schnittstelle nicht offen: ") + weg);
        QTRY_COMPARE(a.dienst->portFehler(), weg);
        amFaden(fake, [fake, plcAntwort] {
            fake->openFails = false;
            fake->responder = plcAntwort;
        });
        QVERIFY(frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test"))).ok());
        QTRY_VERIFY(a.dienst->portFehler().isEmpty());
        const QString log = a.dienst->protokoll().text();
        QCOMPARE(log.count(QStringLiteral("Schnittstelle nicht geöffnet: ") + weg), 1);
        QVERIFY(log.contains(QStringLiteral("Schnittstelle wieder geöffnet")));
        QCOMPARE(log.contains(QStringLiteral("Schnittstelle verloren")), waehrendAnfrage);
    }

    void fensterFadenBeschaeftigt()
    {
        // The owner's thread is held for 500 ms while a request runs: the
        // request's telegrams go on meanwhile, its result comes after.
        Anlage a(40);
        qint64 beschaeftigtAb = 0, beschaeftigtBis = 0, ergebnisNs = 0;
        connect(a.dienst.get(), &LinkDienst::auftragBegonnen, this, [&] {
            beschaeftigtAb = jetztNs();
            while (jetztNs() - beschaeftigtAb < 500 * 1000000LL) {
            }
            beschaeftigtBis = jetztNs();
        }, Qt::SingleShotConnection);
        connect(a.dienst.get(), &Link::ergebnis, this, [&] { ergebnisNs = jetztNs(); });
        const Ergebnis e = frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test")));
        QVERIFY(e.ok());
        QVERIFY(beschaeftigtBis > 0);
        QVERIFY(ergebnisNs >= beschaeftigtBis);
        QMutexLocker s(&a.sperre);
        const qsizetype waehrend = std::count_if(a.telegrammNs.begin(), a.telegrammNs.end(), [&](qint64 t) {
            return t > beschaeftigtAb && t < beschaeftigtBis;
        });
        QVERIFY2(waehrend >= 1, qPrintable(QStringLiteral("%1 of %2").arg(waehrend).arg(a.telegrammNs.size())));
    }

    void schritteNurWennGezeigt_data()
    {
        QTest::addColumn<bool>("gezeigt");
        QTest::newRow("nobody shows the steps") << false;
        QTest::newRow("the debug window shows them") << true;
    }
    void schritteNurWennGezeigt()
    {
        // The owner's thread hears of the engine's steps only while somebody
        // shows them, and then not more often than every SchrittAbstandMs;
        // the last step of a request (the rest, even when it looks like the
        // one before) always comes, before the result.
        QFETCH(bool, gezeigt);
        Anlage a(10);
        a.dienst->schritteZeigen(gezeigt);
        QElapsedTimer dauer;
        dauer.start();
        for (int runde = 0; runde < 2; ++runde) {
            QList<int> zustaende;
            bool ergebnisDa = false;
            int vorDemErgebnis = -1;
            const auto s = connect(a.dienst.get(), &LinkDienst::schritt, this, [&](int zustand, int) {
                zustaende << zustand;
            });
            const auto e = connect(a.dienst.get(), &Link::ergebnis, this, [&] {
                ergebnisDa = true;
                vorDemErgebnis = zustaende.isEmpty() ? -1 : zustaende.last();
            });
            dauer.restart();
            QVERIFY(frageUndWarte(*a.dienst, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("Test"))).ok());
            const qint64 ms = dauer.elapsed();
            disconnect(s);
            disconnect(e);
            QVERIFY(ergebnisDa);
            QCOMPARE(vorDemErgebnis, int(PlcLink::Ruhe));
            if (!gezeigt) {
                QCOMPARE(zustaende, QList<int>{PlcLink::Ruhe});
            } else {
                // The first step at once, the newest after each pause, the
                // last before the result.
                QVERIFY2(zustaende.size() >= 2, qPrintable(QString::number(zustaende.size())));
                QVERIFY2(zustaende.size() <= ms / LinkDienst::SchrittAbstandMs + 2,
                         qPrintable(QStringLiteral("%1 in %2 ms").arg(zustaende.size()).arg(ms)));
            }
        }
    }

    void anlageZuerst()
    {
        // Windows and remote askers have requests waiting; the plant's poll,
        // asked now, goes right after the one running.
        Anlage a(5);
        QObject fenster, fern, kern;
        LinkClient vomFenster(*a.dienst, &fenster);
        LinkClient vonFern(*a.dienst, &fern, Vorrang::Fern, QStringLiteral("fern-1"));
        LinkClient vomKern(*a.dienst, &kern, Vorrang::Anlage, QStringLiteral("Messkern"));
        for (int i = 0; i < 3; ++i) {
            vonFern.lesen(5, 0, 10, qint16(1300 + i), {}, {});
            vomFenster.lesen(9, 33, 5, qint16(1100 + i), {}, {});
        }
        QTRY_VERIFY(a.begonnenBisher() >= 1);
        const int vorher = a.begonnenBisher();
        vomKern.lesen(10, 9, 15, 1000, {}, {});
        QTRY_VERIFY_WITH_TIMEOUT(vomFenster.ruhig() && vonFern.ruhig() && vomKern.ruhig(), 30000);
        QMutexLocker s(&a.sperre);
        const QList<int> folge = a.begonnen;
        QVERIFY2(folge.indexOf(1000) <= vorher, qPrintable(QString::number(folge.indexOf(1000))));
        // After the first: the windows before the remote askers, each in the
        // order asked.
        QList<int> ohnePoll = folge;
        ohnePoll.removeAll(1000);
        QList<int> erwartet = {1100, 1101, 1102, 1300, 1301, 1302};
        erwartet.removeAll(ohnePoll.value(0));
        QCOMPARE(ohnePoll.mid(1), erwartet);
    }

    void schreibenIstNeuigkeit()
    {
        // A track switched through one asker: an observer of the link sees
        // the write, and what it reads then is the new state.
        Anlage a;
        QObject fenster, beobachter;
        LinkClient schalter(*a.dienst, &fenster);
        QList<Ergebnis> gesehen;
        connect(a.dienst.get(), &Link::ergebnis, &beobachter, [&](const Ergebnis& e) { gesehen << e; });
        const QByteArray ein = QByteArray::fromHex("0001");
        schalter.schreiben(33, 3, 1330, ein, {});
        QTRY_COMPARE(gesehen.size(), 1);
        const Ergebnis& w = gesehen.first();
        QVERIFY(w.ok());
        QCOMPARE(w.anfrage.art, Anfrage::Art::Schreiben);
        QCOMPARE(w.anfrage.db, qint16(33));
        QCOMPARE(w.anfrage.dw, qint16(3));
        QCOMPARE(w.anfrage.daten, ein);
        QCOMPARE(w.anfrage.wer, schalter.wer());
        const Ergebnis r = frageUndWarte(*a.dienst, Anfrage::lesen(33, 3, 1, 1331, QStringLiteral("Beobachter")));
        QCOMPARE(r.daten, ein);
        QCOMPARE(r.worte, (QVector<quint16>{1}));
    }

    // ---- the queue's decision ------------------------------------------------

    void reihenfolge_data()
    {
        // Requests as "<class> <asker>", in the order asked; the order in
        // which they go, by their places in that list.
        QTest::addColumn<QStringList>("gefragt");
        QTest::addColumn<QList<int>>("folge");
        QTest::newRow("plant before windows before remote askers")
            << QStringList{"Fern r", "Fenster w", "Anlage k"} << QList<int>{2, 1, 0};
        QTest::newRow("askers of a class take turns")
            << QStringList{"Fenster a", "Fenster a", "Fenster a", "Fenster b"} << QList<int>{0, 3, 1, 2};
        QTest::newRow("in the order they first asked")
            << QStringList{"Fenster c", "Fenster b", "Fenster a", "Fenster c"} << QList<int>{0, 1, 2, 3};
        QTest::newRow("remote askers share alike")
            << QStringList{"Fern x", "Fern x", "Fern y", "Fern y"} << QList<int>{0, 2, 1, 3};
        QTest::newRow("the plant's poll overtakes everything waiting")
            << QStringList{"Fern x", "Fenster a", "Fenster a", "Anlage k"} << QList<int>{3, 1, 2, 0};
    }
    void reihenfolge()
    {
        QFETCH(QStringList, gefragt);
        QFETCH(QList<int>, folge);
        Warteschlange q([] { return qint64(0); });
        for (int i = 0; i < gefragt.size(); ++i) {
            const QStringList t = gefragt[i].split(QLatin1Char(' '));
            const Vorrang v = t[0] == QLatin1String("Anlage") ? Vorrang::Anlage
                            : t[0] == QLatin1String("Fenster") ? Vorrang::Fenster
                                                               : Vorrang::Fern;
            q.einreihen({quint64(i), Anfrage::lesen(10, 9, 15, qint16(i), t[1], v), {}});
        }
        QList<int> gegangen;
        while (auto e = q.naechste())
            gegangen << int(e->kennung);
        QCOMPARE(gegangen, folge);
        QVERIFY(q.leer());
    }

    void fernAnteil()
    {
        // Remote askers that have had their share of the last 10 s wait;
        // the others go meanwhile, and the remote ones once the window has
        // slid on.
        qint64 uhr = 0;
        Warteschlange q([&uhr] { return uhr; });
        QCOMPARE(q.fernAnteil(), 0.5);
        q.einreihen({1, Anfrage::lesen(5, 0, 10, 1300, QStringLiteral("x"), Vorrang::Fern), {}});
        QCOMPARE(q.fernWarteMs(), 0);
        QCOMPARE(q.naechste()->kennung, quint64(1));
        uhr = 6000;
        q.erledigt(Vorrang::Fern, 1000, 6000); // 5 s of the last 10
        q.einreihen({2, Anfrage::lesen(5, 0, 10, 1301, QStringLiteral("x"), Vorrang::Fern), {}});
        q.einreihen({3, Anfrage::lesen(9, 33, 5, 1100, QStringLiteral("w"), Vorrang::Fenster), {}});
        QCOMPARE(q.naechste()->kennung, quint64(3));
        QVERIFY(!q.naechste());
        QVERIFY(q.fernWarteMs() > 0);
        QCOMPARE(q.fernGenutzt(), 0.5);
        uhr += q.fernWarteMs();
        QCOMPARE(q.naechste()->kennung, quint64(2));
        // A larger share lets them go at once.
        q.erledigt(Vorrang::Fern, uhr, uhr + 5000);
        uhr += 5000;
        q.einreihen({4, Anfrage::lesen(5, 0, 10, 1302, QStringLiteral("x"), Vorrang::Fern), {}});
        QVERIFY(!q.naechste());
        q.setzeFernAnteil(0.8);
        QCOMPARE(q.naechste()->kennung, quint64(4));
    }

    void leseVerwerfen()
    {
        // A closed window's waiting reads go, its writes stay; nobody else's
        // requests are touched.
        Warteschlange q([] { return qint64(0); });
        q.einreihen({1, Anfrage::lesen(9, 33, 5, 1100, QStringLiteral("w"), Vorrang::Fenster), {}});
        q.einreihen({2, Anfrage::schreiben(9, 33, QByteArray(10, '\0'), 1110, QStringLiteral("w"), Vorrang::Fenster), {}});
        q.einreihen({3, Anfrage::lesen(9, 33, 5, 1100, QStringLiteral("v"), Vorrang::Fenster), {}});
        q.einreihen({4, Anfrage::lesen(9, 33, 5, 1101, QStringLiteral("w"), Vorrang::Fenster), {}});
        QCOMPARE(q.leseVerwerfen(QStringLiteral("w")), (QVector<quint64>{1, 4}));
        QList<quint64> rest;
        while (auto e = q.naechste())
            rest << e->kennung;
        QCOMPARE(rest, (QList<quint64>{2, 3}));
    }
};

QTEST_GUILESS_MAIN(TestLinkDienst)
#include "tst_linkdienst.moc"
