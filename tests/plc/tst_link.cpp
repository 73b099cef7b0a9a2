// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedPlc.h"
#include "tests/support/PlcLinkTestzugang.h"

#include "tests/support/FakeTransport.h"
#include "plc/PlcLink.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using script::h;

namespace {
// DB 10 at 0x2000 with 24 data words (reported length 29).
constexpr quint8 kDb = 10;
constexpr quint16 kStart = 0x2000;

QByteArray someData(int words)
{
    QByteArray d;
    for (int i = 0; i < 2 * words; ++i)
        d.append(char(i * 7 + 1));
    return d;
}

struct Rig {
    FakeTransport fake;
    ProtocolLog log;
    PlcLink link{fake, log};
    ScriptedPlc plc;
    Rig()
    {
        fake.responder = [this](const QByteArray& t) { return plc.answer(t); };
    }
};

// A serial line that wakes the link as a terminal with VMIN does: readyRead
// only once as many bytes wait as the read threshold asks. It records, in
// order, each telegram written ("W"), each change of the threshold ("T n"),
// each arrival of bytes ("R") and each close ("C", after the drain), and can put bytes into the device
// without waking anyone (a byte that comes while the link is busy).
class VminLine : public Transport {
public:
    bool open(int) override
    {
        m_open = true;
        m_threshold = 1;
        return true;
    }
    QString openError() const override { return {}; }
    void close() override
    {
        m_open = false;
        m_input.clear();
        ++closes;
        events << QStringLiteral("C");
    }
    bool isOpen() const override { return m_open; }
    void discardInput() override { m_input.clear(); }
    void write(const QByteArray& bytes) override
    {
        events << QStringLiteral("W");
        written << bytes;
        const QByteArray reply = responder ? responder(bytes) : QByteArray();
        if (!reply.isEmpty())
            QMetaObject::invokeMethod(this, [this, reply] { arrive(reply); }, Qt::QueuedConnection);
    }
    qint64 bytesAvailable() const override { return m_input.size(); }
    QByteArray readAll() override
    {
        QByteArray all;
        all.swap(m_input);
        return all;
    }
    void setReadThreshold(int bytes) override
    {
        if (!m_open || bytes == m_threshold)
            return;
        m_threshold = bytes;
        events << QStringLiteral("T %1").arg(bytes);
        if (m_input.size() >= m_threshold)
            Q_EMIT readyRead();
    }
    void arrive(const QByteArray& bytes)
    {
        if (!m_open)
            return;
        events << QStringLiteral("R");
        arrivedMs << clock.elapsed();
        m_input += bytes;
        if (m_input.size() >= m_threshold)
            Q_EMIT readyRead();
    }
    void intoDevice(const QByteArray& bytes) { m_input += bytes; }

    std::function<QByteArray(const QByteArray&)> responder;
    QStringList events;
    QList<QByteArray> written;
    QList<qint64> arrivedMs;
    QElapsedTimer clock;
    int closes = 0;

private:
    bool m_open = false;
    int m_threshold = 1;
    QByteArray m_input;
};
} // namespace

class TestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readPathTelegramsAndStates()
    {
        Rig r;
        PlcLinkTestzugang::DebugInfo(r.link) = 1;
        QByteArray data = someData(15);
        data[3] = 0x10;                    // a DLE in the data travels doubled
        data[10] = 0x10, data[11] = 0x10;  // and two in a row
        r.plc.setScript(script::readScript(kDb, kStart, 15 + 9 + 5, 9, data));
        QList<int> states;
        connect(&r.link, &PlcLink::schritt, this, [&](int s, int) {
            if (states.isEmpty() || states.back() != s)
                states.append(s);
        });

        const QByteArray result = PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000);

        QCOMPARE(result, QByteArray("0") + data + "1000");
        QVERIFY2(r.plc.offScript.isEmpty(), r.plc.offScript.value(0).toHex().constData());
        QVERIFY(r.plc.done());
        const QList<int> expected = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160,
                                     170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300, -1, 0};
        QCOMPARE(states, expected);
        QCOMPARE(r.fake.opens, 1);
        QCOMPARE(r.fake.closes, 1);
        QVERIFY(!r.fake.isOpen());
        // One sending line per sending state at level 1.
        QCOMPARE(r.log.text().count(QStringLiteral("Sende      Zeit:             Hex:")), 16);
        QVERIFY(r.log.text().contains(QStringLiteral("State :-1 DB 10 ab DW 9 in Hex: 1 ; 8 ; F ; 10 ; ")));
        QVERIFY(r.log.text().contains(QStringLiteral("State : 100  Empfange Adresse  Hex:0 ; 20 ; 0 ; ")));
        QVERIFY(r.log.text().contains(QStringLiteral("AnfangsAdresse  Hex:20 ; 12 ; ")));
        QVERIFY(r.log.text().contains(QStringLiteral("EndAdresse  Hex:20 ; 2F ; ")));
        QCOMPARE(PlcLinkTestzugang::State(r.link), 0);
        QVERIFY(r.link.platz().Fertig);
    }

    void writePath_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("words");
        QTest::newRow("even with DLE") << h("0110aa10") << 2;
        QTest::newRow("39 blanks ask for 20 words") << QByteArray(39, ' ') << 20;
        QTest::newRow("3 bytes ask for 2 words") << h("010203") << 2;
    }
    void writePath()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, words);
        Rig r;
        r.plc.setScript(script::writeScript(5, 0x1000, 10 + words + 5, 10, bytes));
        const qint16 result = PlcLinkTestzugang::WriteToDB(r.link, 5, 10, 201, bytes);
        QCOMPARE(result, qint16(201));
        QCOMPARE(r.link.platz().Länge_Akt, qint16(words));
        QVERIFY2(r.plc.offScript.isEmpty(), r.plc.offScript.value(0).toHex().constData());
        QVERIFY(r.plc.done());
        QCOMPARE(r.fake.closes, 1);
    }

    void writeIsCutToItsWords()
    {
        // 41 bytes make 20 words: the 41st byte is not sent.
        Rig r;
        const QByteArray bytes(41, 'x');
        r.plc.setScript(script::writeScript(5, 0x1000, 40, 10, bytes.left(40)));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(r.link, 5, 10, 201, bytes), qint16(201));
        QVERIFY(r.plc.done());
    }

    void blockLength_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<QByteArray>("digit");
        // DW 9 + 15 words need a data length of 24: reported length 29.
        QTest::newRow("exactly long enough") << 29 << QByteArray("0");
        QTest::newRow("one word short") << 28 << QByteArray("2");
        QTest::newRow("length above 32767 stays positive") << 0x8005 << QByteArray("0");
    }
    void blockLength()
    {
        QFETCH(int, reported);
        QFETCH(QByteArray, digit);
        Rig r;
        const QByteArray data = someData(15);
        r.plc.setScript(script::readScript(kDb, kStart, quint16(reported), 9, data));
        const QByteArray result = PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000);
        if (digit == "0") {
            QCOMPARE(result, "0" + data + "1000");
        } else {
            QCOMPARE(result, digit + "1000");
            // Nothing is sent after the block address reply.
            QCOMPARE(r.fake.written.size(), 5);
            QCOMPARE(r.fake.closes, 1);
        }
    }


    void thresholdChangesOnlyWhileTheLineIsQuiet()
    {
        // The device's settings change only before a telegram, never while
        // one is on its way out and its reply not yet in: no threshold
        // change between a write and the next bytes received. State 150's
        // 10 06 is followed by 160's 02 without a reply between, so the
        // threshold for the reply to 02 is set before 10 06 goes out.
        VminLine line;
        ProtocolLog log;
        PlcLink link(line, log);
        ScriptedPlc plc;
        line.responder = [&](const QByteArray& t) { return plc.answer(t); };
        plc.setScript(script::readScript(kDb, kStart, 29, 9, someData(15)));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + someData(15) + "1000");
        plc.setScript(script::writeScript(5, 0x1000, 40, 10, someData(5)));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 5, 10, 201, someData(5)), qint16(201));
        QVERIFY(plc.done());

        bool wartetAufAntwort = false;
        int aenderungen = 0;
        for (const QString& e : std::as_const(line.events)) {
            if (e == QLatin1String("W"))
                wartetAufAntwort = true;
            else if (e == QLatin1String("R") || e == QLatin1String("C"))
                wartetAufAntwort = false;
            else {
                ++aenderungen;
                QVERIFY2(!wartetAufAntwort, qPrintable(line.events.join(QLatin1Char(' '))));
            }
        }
        QVERIFY(aenderungen > 0);
    }

    void nakSeenWhenItComes_data()
    {
        // The script's step whose reply becomes 10 15, and the state that
        // awaited the reply.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("state");
        QTest::newRow("function acknowledgement 16 10 03") << 2 << 60;
        QTest::newRow("acknowledgement with STX 10 06 02") << 3 << 80;
        QTest::newRow("block address reply") << 4 << 100;
        QTest::newRow("end of function 12 10 03") << 6 << 140;
        QTest::newRow("data reply") << 12 << 250;
    }
    void nakSeenWhenItComes()
    {
        QFETCH(int, step);
        QFETCH(int, state);
        VminLine line;
        ProtocolLog log;
        PlcLink link(line, log);
        link.setzeZeitlimitMs(300);
        ScriptedPlc plc;
        line.responder = [&](const QByteArray& t) { return plc.answer(t); };
        auto s = script::readScript(kDb, kStart, 29, 9, someData(15));
        s[step].second = h("1015");
        plc.setScript(s);
        qint64 geloggtMs = -1;
        connect(&log, &ProtocolLog::appended, this, [&](const QString& t) {
            if (geloggtMs < 0 && t.contains(QStringLiteral("SPS sagt NAK!!!")))
                geloggtMs = line.clock.elapsed();
        });
        line.clock.start();
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
        // Logged as it came, with the state that awaited the reply; the
        // outcome is still the time-out's.
        QVERIFY(geloggtMs >= 0);
        const qint64 spaet = geloggtMs - line.arrivedMs.last();
        QVERIFY2(spaet <= 50, qPrintable(QString::number(spaet)));
        QVERIFY(log.text().contains(QStringLiteral("State :%1 Empfange Zeit").arg(mitVorzeichenstelle(state))));
        QCOMPARE(line.closes, 1);
    }

    void closingReplyWithOneByteMore_data()
    {
        // Where the byte beyond the closing reply (12 10 03 of a read,
        // 10 06 02 of a write) shows: in the device before the last
        // acknowledgement goes out, or while it is on the line.
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<int>("zustand"); // it is put into the device when the link reaches this state
        QTest::addColumn<QByteArray>("mehr");
        QTest::addColumn<int>("fehler");
        QTest::newRow("read, none") << false << 0 << QByteArray() << 0;
        QTest::newRow("read, before the last 10 06") << false << 300 << h("00") << 4;
        QTest::newRow("read, while the last 10 06 leaves") << false << -1 << h("10") << 4;
        QTest::newRow("write, none") << true << 0 << QByteArray() << 0;
        QTest::newRow("write, before the last 10 06") << true << 580 << h("03") << 4;
        QTest::newRow("write, while the last 10 06 leaves") << true << -1 << h("ff") << 4;
    }
    void closingReplyWithOneByteMore()
    {
        QFETCH(bool, schreiben);
        QFETCH(int, zustand);
        QFETCH(QByteArray, mehr);
        QFETCH(int, fehler);
        VminLine line;
        ProtocolLog log;
        PlcLink link(line, log);
        ScriptedPlc plc;
        line.responder = [&](const QByteArray& t) { return plc.answer(t); };
        const QByteArray data = someData(15);
        plc.setScript(schreiben ? script::writeScript(10, 0x2000, 29, 9, data) : script::readScript(10, 0x2000, 29, 9, data));
        bool gelegt = false;
        connect(&link, &PlcLink::schritt, this, [&](int s, int) {
            if (!mehr.isEmpty() && !gelegt && s == zustand && (zustand != -1 || line.written.last() == h("1006"))) {
                line.intoDevice(mehr);
                gelegt = true;
            }
        });
        if (schreiben)
            QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 10, 9, 1310, data), qint16(1310 + fehler));
        else
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), fehler ? QByteArray("41000") : "0" + data + "1000");
        QCOMPARE(gelegt, !mehr.isEmpty());
        QCOMPARE(line.closes, 1);
        QCOMPARE(PlcLinkTestzugang::State(link), 0);
        // The next request is tried as usual.
        plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + data + "1000");
    }

    void nakEndsByTimeOut()
    {
        Rig r;
        PlcLinkTestzugang::DebugInfo(r.link) = 10;
        auto s = script::readScript(kDb, kStart, 29, 9, someData(15));
        s[0].second = h("1015");
        r.plc.setScript(s);
        QElapsedTimer clock;
        qint64 lastSend = -1;
        connect(&r.link, &PlcLink::schritt, this, [&](int, int) {
            if (r.fake.written.size() == 1 && lastSend < 0)
                lastSend = clock.elapsed();
        });
        clock.start();
        const QByteArray result = PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 101);
        const qint64 waited = clock.elapsed() - lastSend;
        QCOMPARE(result, QByteArray("40101"));
        QCOMPARE(r.fake.written.size(), 1);
        QVERIFY2(waited >= 1995, qPrintable(QString::number(waited)));
        QCOMPARE(r.fake.closes, 1);
        // At level 10 the NAK is logged, the time-out is not.
        QVERIFY(r.log.text().contains(QRegularExpression(QStringLiteral("State : 20 Empfange Zeit -?\\d+SPS sagt NAK!!!"))));
        QVERIFY(!r.log.text().contains(QStringLiteral("Timer")));
    }

    void faultsEndByTimeOut_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("extra byte after DLE ACK") << 0 << h("100602");
        QTest::newRow("block address reply of 14 bytes") << 4 << h("0020000000000000000000001d1003").mid(1);
        QTest::newRow("data reply one word short") << 12 << script::dataReply(someData(14));
        QTest::newRow("data reply one byte long") << 12 << script::dataReply(someData(15) + "x");
        QTest::newRow("silence") << 9 << QByteArray();
    }
    void faultsEndByTimeOut()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, reply);
        Rig r;
        PlcLinkTestzugang::DebugInfo(r.link) = 3;
        r.link.setzeZeitlimitMs(100);
        auto s = script::readScript(kDb, kStart, 29, 9, someData(15));
        s[step].second = reply;
        r.plc.setScript(s);
        const QByteArray result = PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000);
        QCOMPARE(result, QByteArray("41000"));
        QCOMPARE(r.fake.written.size(), step + 1);
        QVERIFY(!r.fake.isOpen());
        QVERIFY2(r.log.text().contains(QRegularExpression(
                     QStringLiteral("\r\nState  \\d+ Timer         Zeit:[ -]\\d+$"))),
                 qPrintable(r.log.text()));
    }

    void replyInPieces()
    {
        // The data contain 10 03: doubled, it travels as 10 10 03, and a
        // buffer that stops just there must not pass for a whole reply.
        Rig r;
        QByteArray data = someData(15);
        data[4] = 0x10;
        data[5] = 0x03;
        const QList<script::Step> s = script::readScript(kDb, kStart, 29, 9, data);
        r.plc.setScript(s);
        r.fake.responder = [&](const QByteArray& t) {
            const QByteArray reply = r.plc.answer(t);
            if (reply.startsWith(h("0000000000"))) {
                const qsizetype cut = reply.indexOf(h("101003")) + 3;
                r.fake.deliver(reply.left(cut), true);
                QTimer::singleShot(30, &r.fake, [&r, rest = reply.mid(cut)] { r.fake.deliver(rest); });
                return QByteArray();
            }
            // Everything else byte by byte.
            for (char b : reply)
                r.fake.deliver(QByteArray(1, b), true);
            return QByteArray();
        };
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), "0" + data + "1000");
    }

    void portCannotBeOpened()
    {
        Rig r;
        r.fake.openFails = true;
        PlcLinkTestzugang::ComNummer(r.link) = 3;
        // At once, not at the time-out: with a time-out of a minute, the
        // two requests end long before it whatever the machine's load.
        r.link.setzeZeitlimitMs(60000);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 5, 0, 90, 101), QByteArray("10101"));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(r.link, 5, 10, 201, QByteArray(39, ' ')), qint16(202));
        QVERIFY(clock.elapsed() < 30000);
        QCOMPARE(r.fake.lastPortNumber, 3);
        QVERIFY(r.fake.written.isEmpty());
        // The next request tries again.
        r.fake.openFails = false;
        r.plc.setScript(script::readScript(5, 0x1000, 95, 0, someData(90)));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 5, 0, 90, 101), "0" + someData(90) + "0101");
    }

    void portTroubleLoggedOncePerChange()
    {
        // At the quietest level: a port that will not open is logged once
        // per reason, a lost device once per loss, and the port that opens
        // again once; the reason is there to read, and a signal tells each
        // change.
        Rig r;
        PlcLinkTestzugang::DebugInfo(r.link) = 10;
        QSignalSpy changed(&r.link, &PlcLink::portFehlerGeaendert);
        const auto lines = [&] {
            QStringList l = r.log.lines().filter(QStringLiteral("Schnittstelle"));
            for (QString& s : l)
                s = s.mid(s.indexOf(QStringLiteral("Schnittstelle")));
            return l;
        };
        const auto readOk = [&] {
            r.plc.setScript(script::readScript(kDb, kStart, 29, 9, someData(15)));
            return PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000) == "0" + someData(15) + "1000";
        };
        QVERIFY(readOk());
        QCOMPARE(lines(), QStringList());
        QCOMPARE(changed.count(), 0);

        r.fake.openFails = true;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), QByteArray("11000"));
        QCOMPARE(r.link.portFehler(), QStringLiteral("/dev/fake: Permission denied"));
        r.fake.openFailure = QStringLiteral("/dev/fake: No such file or directory");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), QByteArray("11000"));
        r.fake.openFails = false;
        QVERIFY(readOk());
        QVERIFY(readOk());
        QCOMPARE(r.link.portFehler(), QString());
        QCOMPARE(lines(), (QStringList{"Schnittstelle nicht geöffnet: /dev/fake: Permission denied",
                                       "Schnittstelle nicht geöffnet: /dev/fake: No such file or directory",
                                       "Schnittstelle wieder geöffnet"}));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(2).at(0).toString(), QString());

        // Pulled during a request, the device is lost once, however often it
        // is reported, until the port opens again.
        r.log.clear();
        auto s = script::readScript(kDb, kStart, 29, 9, someData(15));
        s[6].second.clear();
        r.plc.setScript(s);
        QTimer::singleShot(20, &r.fake, [&] {
            r.fake.loseDevice();
            Q_EMIT r.fake.deviceLost();
        });
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), QByteArray("41000"));
        QVERIFY(readOk());
        QCOMPARE(lines(), (QStringList{"Schnittstelle verloren", "Schnittstelle wieder geöffnet"}));
        QCOMPARE(changed.count(), 3); // a loss alone leaves no reason
    }

    void beginnenWhileBusyStartsNothing()
    {
        // A request offered while another holds the slot (even before its
        // first step) neither starts nor changes the running one.
        Rig r;
        r.plc.setScript(script::readScript(kDb, kStart, 29, 9, someData(15)));
        QSignalSpy ende(&r.link, &PlcLink::beendet);
        QVERIFY(r.link.beginnen(Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("a"))));
        QVERIFY(!r.link.beginnen(Anfrage::lesen(9, 39, 6, 1100, QStringLiteral("b"))));
        QVERIFY(ende.wait(5000));
        QCOMPARE(ende.size(), 1);
        QCOMPARE(ende.at(0).at(0).value<Ergebnis>().alsText(), "0" + someData(15) + "1000");
        QCOMPARE(r.fake.opens, 1);
    }

    void deviceLostEndsRequest()
    {
        Rig r;
        auto s = script::readScript(kDb, kStart, 29, 9, someData(15));
        s[6].second.clear(); // the PLC stays silent: the adapter is pulled meanwhile
        r.plc.setScript(s);
        // The loss ends the request, not the time-out (a minute here).
        r.link.setzeZeitlimitMs(60000);
        QTimer::singleShot(50, &r.fake, [&] { r.fake.loseDevice(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), QByteArray("41000"));
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(r.log.text().contains(QStringLiteral("Schnittstelle verloren")));
        r.fake.openFails = true;
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(r.link, 10, 9, 15, 1000), QByteArray("11000"));
    }

    void logFormats()
    {
        Rig r;
        r.link.Schreib_MyHex(h("02101a00"));
        QCOMPARE(r.log.text(), QStringLiteral("2 ; 10 ; 1A ; 0 ; "));
        r.link.Schreib_MyHex(QByteArray());
        PlcLinkTestzugang::State(r.link) = -1;
        r.link.Schreib_MyString(QStringLiteral("x"));
        QCOMPARE(r.log.lastLine(), QStringLiteral("State :-1 x"));
        QCOMPARE(mitVorzeichenstelle(10), QStringLiteral(" 10"));
        QCOMPARE(mitVorzeichenstelle(0), QStringLiteral(" 0"));
    }

    void lineEvents_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("break") << 1001 << "State 20comEventBreak";
        QTest::newRow("frame") << 1004 << "State 20comEventFrame";
        QTest::newRow("overrun") << 1006 << "comEventOverrun";
        QTest::newRow("rx over") << 1008 << "comEventRxOver";
        QTest::newRow("parity") << 1009 << "comEventRxParity";
        QTest::newRow("tx full") << 1010 << "comEventTxFull";
        QTest::newRow("dcb") << 1011 << "comEventDCB";
        QTest::newRow("cts change") << 3 << "";
    }
    void lineEvents()
    {
        QFETCH(int, code);
        QFETCH(QString, line);
        Rig r;
        PlcLinkTestzugang::State(r.link) = 20;
        r.fake.raiseLineEvent(code);
        QCOMPARE(r.log.lastLine(), line);
    }

    void receiveThresholdAndLogging()
    {
        Rig r;
        PlcLinkTestzugang::DebugInfo(r.link) = 1;
        QVERIFY(r.fake.open(1));
        PlcLinkTestzugang::setzeRThreshold(r.link, 2);
        r.fake.deliver(h("10"));
        QVERIFY(r.link.platz().Empfangspuffer.isEmpty()); // one byte raises no event
        r.fake.deliver(h("06"));
        QCOMPARE(r.link.platz().Empfangspuffer, h("1006"));
        PlcLinkTestzugang::setzeRThreshold(r.link, 1);
        r.fake.deliver(h("02"));
        // Every arrival logs the whole buffer again.
        QVERIFY(r.log.lastLine().endsWith(QStringLiteral(" Hex:10 ; 6 ; 2 ; ")));
        QCOMPARE(r.log.text().count(QStringLiteral("Empfange Zeit")), 2);
    }

    void boundedLog()
    {
        ProtocolLog log(100);
        for (int i = 0; i < 1000; ++i)
            log.append(QStringLiteral("\r\nline %1").arg(i));
        QCOMPARE(log.lineCount(), 100);
        QCOMPARE(log.lastLine(), QStringLiteral("line 999"));
        log.append(QStringLiteral(" more"));
        QCOMPARE(log.lastLine(), QStringLiteral("line 999 more"));

        // Characters bound it too: of lines of 300 characters, a log of
        // 1000 keeps the newest three; the newest line stays whole however
        // long it grows, and the older ones make room for it.
        ProtocolLog chars(100, 1000);
        for (int i = 0; i < 10; ++i)
            chars.append(QStringLiteral("\r\n") + QString(300, QChar(u'a' + i)));
        QCOMPARE(chars.lineCount(), 3);
        QCOMPARE(chars.charCount(), qsizetype(900));
        QCOMPARE(chars.lines().first(), QString(300, u'h'));
        chars.append(QString(200, u'j'));
        QCOMPARE(chars.lineCount(), 2);
        QCOMPARE(chars.lastLine(), QString(300, u'j') + QString(200, u'j'));
        chars.append(QStringLiteral("\r\n") + QString(5000, u'z'));
        QCOMPARE(chars.lineCount(), 1);
        QCOMPARE(chars.lastLine().size(), qsizetype(5000));
        QCOMPARE(chars.charCount(), qsizetype(5000));
        // The link's default: about 2 MB of text.
        QCOMPARE(ProtocolLog().maxChars(), qsizetype(1) << 20);
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
