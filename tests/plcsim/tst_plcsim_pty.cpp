// SPDX-License-Identifier: GPL-3.0-or-later
// The link engine over a real pseudo-terminal and the serial transport against the
// simulated PLC: in-process (to look into the PLC's memory and force faults)
// and as the korvane-plcsim executable the tests and ./run start.

#include "plc/PlcLink.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/PtyPlc.h"
#include "tests/support/SimAmPty.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

Q_DECLARE_METATYPE(FaultKind)

namespace {
constexpr int kFrist = 30000; // generous: a pseudo-terminal on a busy machine

QByteArray hx(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray ok(const QByteArray& data, int nummer)
{
    return "0" + data + QByteArray::number(nummer).rightJustified(4, '0');
}

// Words whose bytes hold DLEs and DLE ETX pairs.
QByteArray pattern(int words, int salt)
{
    static const char bytes[] = {0x10, 0x03, 0x10, 0x10, 0x04, 0x02, 0x55, 0x10};
    QByteArray d;
    for (int i = 0; i < 2 * words; ++i)
        d.append(static_cast<char>(bytes[(i + salt) % 8] ^ (i % 5 == 4 ? salt : 0)));
    return d;
}

PtyPlc::Options memoryOnly()
{
    PtyPlc::Options o;
    o.plant = false;
    return o;
}
}

class TstPlcSimPty : public QObject {
    Q_OBJECT
private slots:
    void readsAndWritesEveryBlock_data();
    void readsAndWritesEveryBlock();
    void dleInDataAndLengthsByteByByte();
    void eachFaultGivesItsErrorNumber_data();
    void eachFaultGivesItsErrorNumber();
    void faultsNeverPassWrongData();
    void deviceVanishesDuringARequest();
    void executable();
};

void TstPlcSimPty::readsAndWritesEveryBlock_data()
{
    QTest::addColumn<int>("db");
    QTest::addColumn<int>("dw");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("nummer");
    QTest::addColumn<bool>("pace");
    QTest::addColumn<double>("usbMs"); // > 0: through a USB adapter with this latency timer

    QTest::newRow("DB 5 test read") << 5 << 0 << 90 << 101 << false << 0.0;
    QTest::newRow("DB 5 test write") << 5 << 10 << 20 << 201 << false << 0.0;
    QTest::newRow("DB 9 clock") << 9 << 39 << 6 << 1100 << false << 0.0;
    QTest::newRow("DB 9 clock setting record") << 9 << 33 << 5 << 1110 << false << 0.0;
    QTest::newRow("DB 10 main poll") << 10 << 9 << 15 << 1000 << false << 0.0;
    QTest::newRow("DB 10 temperatures") << 10 << 9 << 10 << 1400 << false << 0.0;
    for (int d = 1; d <= 7; ++d)
        QTest::newRow(qPrintable(QString("DB %1 run times").arg(19 + d))) << 19 + d << 0 << 34 << 1200 + 10 * d << false << 0.0;
    for (int t = 31; t <= 41; ++t) {
        QTest::newRow(qPrintable(QString("DB %1 track").arg(t))) << t << 0 << 52 << 1300 << false << 0.0;
        QTest::newRow(qPrintable(QString("DB %1 times").arg(t))) << t << 4 << 48 << 1310 << false << 0.0;
        QTest::newRow(qPrintable(QString("DB %1 state").arg(t))) << t << 3 << 1 << 1320 << false << 0.0;
    }
    QTest::newRow("DB 10 main poll at 9600 baud") << 10 << 9 << 15 << 1000 << true << 0.0;
    QTest::newRow("DB 33 track at 9600 baud") << 33 << 0 << 52 << 1300 << true << 0.0;
    QTest::newRow("DB 5 test write at 9600 baud") << 5 << 10 << 20 << 201 << true << 0.0;
    QTest::newRow("DB 10 main poll, USB adapter at 16 ms") << 10 << 9 << 15 << 1000 << true << 16.0;
    QTest::newRow("DB 33 track, USB adapter at 1 ms") << 33 << 0 << 52 << 1300 << true << 1.0;
    QTest::newRow("DB 5 test write, USB adapter at 16 ms, not paced") << 5 << 10 << 20 << 201 << false << 16.0;
}

// What the engine reads is the PLC's memory, what it writes lands there and
// nowhere else, and the port is closed after each request.
void TstPlcSimPty::readsAndWritesEveryBlock()
{
    QFETCH(int, db);
    QFETCH(int, dw);
    QFETCH(int, words);
    QFETCH(int, nummer);
    QFETCH(bool, pace);
    QFETCH(double, usbMs);
    PtyPlc::Options o = memoryOnly();
    o.pace = pace;
    o.usbLatencyMs = usbMs;
    SimAmPty rig(o, 2000);
    QVERIFY2(rig.gestartet, qPrintable(rig.fehler()));
    SimPlc& plc = rig.sim->plc();
    const int all = plc.block(db).words;
    plc.setBytes(db, 0, pattern(all, db));

    QCOMPARE(PlcLinkTestzugang::FetchFromDB(rig.link, db, dw, words, nummer).toHex(' '), ok(plc.bytes(db, dw, words), nummer).toHex(' '));
    QVERIFY(!rig.port.isOpen());

    const QByteArray data = pattern(words, db + 3);
    QByteArray expected = plc.bytes(db, 0, all);
    expected.replace(2 * dw, data.size(), data);
    QCOMPARE(PlcLinkTestzugang::WriteToDB(rig.link, db, dw, nummer, data), qint16(nummer));
    QVERIFY(!rig.port.isOpen());
    // The last acknowledgement reaches the PLC before the port closes.
    QTRY_COMPARE_WITH_TIMEOUT(plc.completedExchanges, 4, kFrist);
    QCOMPARE(plc.bytes(db, 0, all).toHex(' '), expected.toHex(' '));
    QCOMPARE(plc.rejectedTelegrams, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sim->portOpen(), kFrist);
    QCOMPARE(rig.sim->connections(), 2);
}

// A block whose number, address and reported length hold DLE bytes, data
// full of DLE and DLE ETX, and every reply sent one byte at a time: the PC's
// buffer passes through states that end in 10 03 long before the reply is
// complete.
void TstPlcSimPty::dleInDataAndLengthsByteByByte()
{
    PtyPlc::Options o = memoryOnly();
    o.faults.split = 1.0;
    o.splitGapMs = 2;
    SimAmPty rig(o, 2000);
    QVERIFY2(rig.gestartet, qPrintable(rig.fehler()));
    SimPlc& plc = rig.sim->plc();
    plc.defineBlock(16, 0x1010, 11); // DB 10 00, length 00 10
    plc.removeBlock(10);
    const QByteArray data = hx("10 03 10 10 10 03 03 10 10 04 00 10 10 03 02 10 10 10 03 10 10 03");
    plc.setBytes(16, 0, data);

    QCOMPARE(PlcLinkTestzugang::FetchFromDB(rig.link, 16, 0, 11, 1000).toHex(' '), ok(data, 1000).toHex(' '));
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(rig.link, 16, 3, 8, 1300).toHex(' '), ok(data.mid(6), 1300).toHex(' '));
    QCOMPARE(PlcLinkTestzugang::WriteToDB(rig.link, 16, 8, 1310, hx("10 10 10")), qint16(1310));
    QTRY_COMPARE_WITH_TIMEOUT(plc.completedExchanges, 6, kFrist);
    QCOMPARE(plc.bytes(16, 8, 3).toHex(' '), hx("10 10 10 10 10 03").toHex(' '));
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(rig.link, 16, 0, 12, 1000), QByteArray("21000"));
    QVERIFY(rig.sim->faults().count(FaultKind::Split) > 20);
    QCOMPARE(plc.rejectedTelegrams, 0);
}

void TstPlcSimPty::eachFaultGivesItsErrorNumber_data()
{
    QTest::addColumn<FaultKind>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("NAK") << FaultKind::Nak << 4;
    QTest::newRow("silence") << FaultKind::Silence << 4;
    QTest::newRow("garbage") << FaultKind::Garbage << 4;
    QTest::newRow("extra byte") << FaultKind::Extra << 4;
    QTest::newRow("short data reply") << FaultKind::Short << 4;
    QTest::newRow("reply split into single bytes") << FaultKind::Split << 0;
}

// One fault on a read: the request ends with its error number and no data,
// and the next request works again.
void TstPlcSimPty::eachFaultGivesItsErrorNumber()
{
    QFETCH(FaultKind, kind);
    QFETCH(int, error);
    SimAmPty rig(memoryOnly());
    QVERIFY2(rig.gestartet, qPrintable(rig.fehler()));
    SimPlc& plc = rig.sim->plc();
    plc.setBytes(10, 9, pattern(15, 1));
    const QByteArray good = ok(plc.bytes(10, 9, 15), 1000);

    rig.sim->faults().forceNext(kind);
    const QByteArray r = PlcLinkTestzugang::FetchFromDB(rig.link, 10, 9, 15, 1000);
    QCOMPARE(rig.sim->faults().count(kind), 1);
    if (error == 0)
        QCOMPARE(r.toHex(' '), good.toHex(' '));
    else
        QCOMPARE(r, QByteArray::number(error) + "1000");
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(rig.link, 10, 9, 15, 1000).toHex(' '), good.toHex(' '));

    // The same on a write: nothing is written when the request fails.
    rig.sim->faults().forceNext(kind == FaultKind::Short ? FaultKind::Nak : kind);
    const QByteArray before = plc.bytes(5, 10, 20);
    const qint16 w = PlcLinkTestzugang::WriteToDB(rig.link, 5, 10, 201, QByteArray(39, ' '));
    if (error == 0) {
        QCOMPARE(w, qint16(201));
        QTRY_COMPARE_WITH_TIMEOUT(plc.bytes(5, 10, 20).left(39), QByteArray(39, ' '), kFrist);
    } else {
        QCOMPARE(w, qint16(201 + error));
        QCOMPARE(plc.bytes(5, 10, 20), before);
    }
}

// Many requests with every fault kind mixed in: each result is either the
// exact data or an error without data.
void TstPlcSimPty::faultsNeverPassWrongData()
{
    PtyPlc::Options o = memoryOnly();
    o.seed = 11;
    o.faults = {0.02, 0.02, 0.02, 0.1, 0.02, 0.1};
    SimAmPty rig(o, 300);
    QVERIFY2(rig.gestartet, qPrintable(rig.fehler()));
    SimPlc& plc = rig.sim->plc();
    plc.setBytes(10, 0, pattern(24, 5));
    int good = 0, failed = 0;
    for (int i = 0; i < 40; ++i) {
        const QByteArray r = PlcLinkTestzugang::FetchFromDB(rig.link, 10, 9, 15, 1000);
        if (r.startsWith('0')) {
            QCOMPARE(r.toHex(' '), ok(plc.bytes(10, 9, 15), 1000).toHex(' '));
            ++good;
        } else {
            QCOMPARE(r, QByteArray("41000"));
            ++failed;
        }
    }
    QVERIFY(good > 0);
    QVERIFY(failed > 0);
    QVERIFY(rig.sim->faults().count(FaultKind::Split) > 0);
}

// The device goes away while the port is open and a reply is due: the
// request fails, requests while it is away cannot open the port, and once it
// is back at the same path the link works again.
void TstPlcSimPty::deviceVanishesDuringARequest()
{
    QTemporaryDir dir;
    PtyPlc::Options o = memoryOnly();
    o.link = dir.filePath("plc");
    o.latencyMs = 150;
    SimAmPty rig(o, 2000);
    QVERIFY2(rig.gestartet, qPrintable(rig.fehler()));
    PtyPlc& sim = *rig.sim;
    SerialTransport& serial = rig.port;
    PlcLink& link = rig.link;

    bool vanished = false;
    connect(&sim, &PtyPlc::portOpened, &sim, [&] {
        if (!vanished) {
            vanished = true;
            QTimer::singleShot(50, &sim, [&] { sim.vanish(400); });
        }
    });
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
    QVERIFY(!serial.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(o.link), kFrist);
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000).size(), 35);

    // Away while the port is closed: it cannot be opened.
    sim.vanish(3000);
    QVERIFY(!QFileInfo::exists(o.link));
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("11000"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(o.link), 10000);
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000).size(), 35);
}

// The executable as ./run and the end-to-end tests start it: first line,
// link, a running plant, the transcript, and the device going away and
// coming back on SIGUSR1.
void TstPlcSimPty::executable()
{
    const QString exe = qEnvironmentVariable("KORVANE_PLCSIM");
    if (exe.isEmpty())
        QSKIP("KORVANE_PLCSIM is not set");
    QTemporaryDir dir;
    const QString link = dir.filePath("plc"), transcript = dir.filePath("transcript");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, {"--link", link, "--transcript", transcript, "--vanish-ms", "300", "--seed", "4", "--pace"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), kFrist);
    const QString slave = QString::fromLocal8Bit(p.readLine()).trimmed();
    QVERIFY2(slave.startsWith("/dev/"), qPrintable(slave));
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

    SimAmPty rig(link, 2000);
    PlcLink& link1 = rig.link;

    // The plant's values: raw sensor words within the KTY10 range, the
    // channel marker 1..8 and moving on between two reads.
    const QByteArray a = PlcLinkTestzugang::FetchFromDB(link1, 10, 9, 15, 1000);
    QCOMPARE(a.size(), 35);
    QCOMPARE(a.left(1), QByteArray("0"));
    for (int ch = 0; ch < 8; ++ch) {
        const int raw = quint8(a[5 + 2 * ch]) << 8 | quint8(a[6 + 2 * ch]);
        QVERIFY2(raw >= 300 && raw <= 1100, qPrintable(QString::number(raw)));
    }
    QByteArray b;
    for (int i = 0; i < 50 && (b.isEmpty() || b[1] == a[1]); ++i) {
        QTest::qWait(50);
        b = PlcLinkTestzugang::FetchFromDB(link1, 10, 9, 10, 1400);
        QCOMPARE(b.size(), 25);
        QVERIFY(quint8(b[1]) >= 1 && quint8(b[1]) <= 8);
    }
    QVERIFY(a[1] != b[1]);

    QCOMPARE(PlcLinkTestzugang::WriteToDB(link1, 5, 10, 201, QByteArray(39, ' ')), qint16(201));
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link1, 5, 10, 20, 101).mid(1, 39), QByteArray(39, ' '));

    // Gone: the port cannot be opened. Back at the same link: works again.
    ::kill(static_cast<pid_t>(p.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(link), kFrist);
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link1, 10, 9, 15, 1000), QByteArray("11000"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), kFrist);
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), kFrist); // the new slave's path
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(p.readLine()).trimmed());
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link1, 10, 9, 15, 1000).size(), 35);

    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo(link).isSymLink());

    QFile t(transcript);
    QVERIFY(t.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(t.readAll()).split('\n', Qt::SkipEmptyParts);
    double last = 0;
    QStringList kinds;
    for (const QString& line : lines) {
        if (line.startsWith('#'))
            continue;
        bool good = false;
        const double stamp = line.section(' ', 0, 0).toDouble(&good);
        QVERIFY2(good && stamp >= last, qPrintable(line));
        last = stamp;
        kinds << line.section(' ', 1);
    }
    for (const char* expected : {"device ", "open", "rx 02", "tx 10 06", "rx 1A", "tx 16 10 03", "close", "vanish ",
                                 "appear "})
        QVERIFY2(std::any_of(kinds.begin(), kinds.end(), [&](const QString& k) { return k.startsWith(expected); }),
                 expected);
    QCOMPARE(kinds.count("open"), kinds.count("close"));
    // A close followed at once by the next request's open can reach the
    // simulator as one hang-up on a busy machine: every open is paired, but
    // not every request need show as its own pair.
    QVERIFY(kinds.count("open") >= 1);
}

QTEST_GUILESS_MAIN(TstPlcSimPty)
#include "tst_plcsim_pty.moc"
