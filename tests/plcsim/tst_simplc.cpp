// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated PLC's exchange core: the bytes it answers, what it refuses,
// and the link engine carrying reads and writes through it in-process.

#include "tests/support/FakeTransport.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plcsim/SimPlc.h"

#include <QTest>

using namespace SimBytes;

namespace {
// Turns spaced hex text into bytes, so telegrams can be written as they go over the wire: "10 06"
// gives the two bytes 0x10 and 0x06.
QByteArray hx(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Request result of a successful read.
QByteArray ok(const QByteArray& data, int nummer)
{
    // The result is one status character, the data and the request number padded to four digits.
    // Number 101 gives "0", the data, then "0101"; a refused request has no data, as in "21000"
    // for error 2 of request 1000.
    return "0" + data + QByteArray::number(nummer).rightJustified(4, '0');
}
}

// Tests the PLC core at three levels: fixed telegrams fed straight into SimPlc::receive, the link
// engine talking to it through a FakeTransport responder, and the two DLE doubling functions
// alone. Every test that needs a PLC builds its own, and for each data row anew, so counters and
// memory start fresh and the exact totals compared at the end hold.
class TstSimPlc : public QObject {
    Q_OBJECT
private slots:
    void readExchangeBytes();
    void writeExchangeBytes();
    void piecesAndRunsOfTelegrams();
    void rejectsWhatThePcMustNotSend_data();
    void rejectsWhatThePcMustNotSend();
    void engineReadsAndWritesEveryBlock_data();
    void engineReadsAndWritesEveryBlock();
    void dleInAddressLengthAndData();
    void blockLengthLimit();
    void doubling_data();
    void doubling();
};

// The whole read of DB 10, DW 9–23 as the PC sends it, telegram by telegram.
void TstSimPlc::readExchangeBytes()
{
    SimPlc plc;
    // Each word holds its own number in the low byte, so a read shifted by one word shows at once.
    // DW 16 becomes 01 10, which puts a DLE into the range read below.
    for (int dw = 0; dw < 24; ++dw)
        plc.setWord(10, dw, static_cast<quint16>(0x0100 + dw));
    const SimPlc::Block b = plc.block(10);
    // 24 data words plus 5.
    QCOMPARE(b.reportedLength(), quint16(29));
    const QByteArray data = plc.bytes(10, 9, 15);
    // DW 9 starts 18 bytes into the block, and the last address is inclusive: 15 words are 30
    // bytes, hence first + 29. With DW 0 at 1010 the range is 1022 to 103F.
    const int first = b.start + 18, last = first + 29;
    const QByteArray range = hx("10 06") + QByteArray(1, char(first >> 8)) + QByteArray(1, char(first & 0xFF))
        + QByteArray(1, char(last >> 8)) + QByteArray(1, char(last & 0xFF)) + hx("10 04");

    const QList<QPair<QByteArray, QByteArray>> exchange = {
        {hx("02"), hx("10 06")},
        {hx("1A"), hx("02")},
        {hx("10 06"), hx("16 10 03")},
        {hx("10 06 01 0A 10 04"), hx("10 06 02")},
        // DW 0 at 1010, 29 words; the DLEs of the address doubled.
        {hx("10 06"), hx("00 10 10 10 10 70 70 01 0A 00 00 00 00 00 1D 10 03")},
        {hx("10 06"), hx("02")},
        {hx("10 06"), hx("12 10 03")},
        {hx("10 06"), QByteArray()},
        {hx("02"), hx("10 06")},
        {hx("04"), hx("02")},
        {hx("10 06"), hx("16 10 03")},
        {range, hx("10 06 02")},
        {hx("10 06"), SimPlc::dataReply(data)},
        {hx("10 06"), hx("02")},
        {hx("10 06"), hx("12 10 03")},
        {hx("10 06"), QByteArray()},
    };
    // The rows are one conversation, each reply depending on the phase the earlier telegrams led
    // to, so their order matters. QCOMPARE leaves the function at the first wrong reply, before
    // later rows can fail merely as a consequence.
    for (const auto& [telegram, reply] : exchange)
        QCOMPARE(hex(plc.receive(telegram)), hex(reply));
    QCOMPARE(plc.phase(), SimPlc::Phase::Idle);
    // Two, because the block address query (1A) and the read (04) each have a connection request
    // and an end of their own.
    QCOMPARE(plc.completedExchanges, 2);
    QCOMPARE(plc.rejectedTelegrams, 0);
    QCOMPARE(data.size(), 30);
}

void TstSimPlc::writeExchangeBytes()
{
    SimPlc plc;
    int written = -1;
    // Packs the three callback arguments into one number for a single comparison. The offset
    // counts bytes from the start of the block and the count is taken after undoubling, so this
    // write gives 9, 66 and 10, that is 96610.
    plc.onWrite = [&](int db, int offset, int count) { written = db * 10000 + offset * 100 + count; };
    const int at = plc.block(9).start + 66; // DW 33
    // The data contains 10 03, sent as 10 10 03. The PLC has to take the pair as one data byte and
    // go on until the 10 04, so 11 bytes on the wire become 10 in memory.
    const QList<QPair<QByteArray, QByteArray>> exchange = {
        {hx("02"), hx("10 06")},
        {hx("03"), hx("02")},
        {hx("10 06"), hx("16 10 03")},
        {hx("10 06") + QByteArray(1, char(at >> 8)) + QByteArray(1, char(at & 0xFF))
             + hx("45 45 02 03 10 10 03 24 18 30 00 10 04"),
         hx("10 06 02")},
        {hx("10 06"), QByteArray()},
    };
    for (const auto& [telegram, reply] : exchange)
        QCOMPARE(hex(plc.receive(telegram)), hex(reply));
    QCOMPARE(hex(plc.bytes(9, 33, 5)), hex(hx("45 45 02 03 10 03 24 18 30 00")));
    QCOMPARE(written, 9 * 10000 + 66 * 100 + 10);
    QCOMPARE(plc.completedExchanges, 1);
}

// Bytes may come one at a time, or two telegrams in one piece (the PC sends
// its last acknowledgement of the block address phase and the next
// connection request back to back).
void TstSimPlc::piecesAndRunsOfTelegrams()
{
    // One whole block address exchange for DB 10, with the connection request of the next one
    // attached to its last 10 06.
    const QByteArray pc = hx("02 1A 10 06 10 06 01 0A 10 04 10 06 10 06 10 06 10 06 02");
    SimPlc whole, bytewise;
    const QByteArray expected = whole.receive(pc);
    QByteArray got;
    for (char c : pc)
        got += bytewise.receive(QByteArray(1, c));
    QCOMPARE(hex(got), hex(expected));
    // The final acknowledgement gets no answer, so the 10 06 that replies to the new 02 follows
    // directly on 12 10 03. Both PLCs then wait for a function code.
    QVERIFY(expected.endsWith(hx("12 10 03 10 06")));
    QCOMPARE(whole.phase(), SimPlc::Phase::Function);
    QCOMPARE(bytewise.phase(), SimPlc::Phase::Function);

    // Write data whose last byte is a doubled DLE, split right inside it.
    SimPlc plc;
    // DW 10 of DB 5, since two bytes make a word.
    const int at = plc.block(5).start + 20;
    plc.receive(hx("02 03 10 06"));
    // The cuts fall at the awkward places: between the two address bytes, between the halves of
    // the doubled DLE, and between the 10 and the 04 of the end mark. Until the end mark is
    // complete the PLC must stay silent, and a DLE at the end of a piece must not be judged before
    // its partner arrives.
    QVERIFY(plc.receive(hx("10 06") + QByteArray(1, char(at >> 8))).isEmpty());
    QVERIFY(plc.receive(QByteArray(1, char(at & 0xFF)) + hx("41 10")).isEmpty());
    QVERIFY(plc.receive(hx("10 10")).isEmpty());
    QCOMPARE(hex(plc.receive(hx("04"))), hex(hx("10 06 02")));
    QCOMPARE(hex(plc.bytes(5, 10, 1)), hex(hx("41 10")));
}

void TstSimPlc::rejectsWhatThePcMustNotSend_data()
{
    // "before" takes a fresh PLC to the phase under test and must itself be accepted; "telegram"
    // is the one that has to be refused there.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("telegram");

    QTest::newRow("acknowledgement instead of a connection request") << QByteArray() << hx("10 06");
    QTest::newRow("unknown function") << hx("02") << hx("05");
    QTest::newRow("connection request again instead of a function") << hx("02") << hx("02");
    QTest::newRow("NAK instead of an acknowledgement") << hx("02 1A") << hx("10 15");
    QTest::newRow("query without the byte 01") << hx("02 1A 10 06") << hx("10 06 0A 10 04");
    QTest::newRow("query of a DB that does not exist") << hx("02 1A 10 06") << hx("10 06 01 0B 10 04");
    QTest::newRow("wrong acknowledgement before the block address") << hx("02 1A 10 06 10 06 01 0A 10 04")
                                                                    << hx("10 07");
    // DB 10 occupies 1010 to 103F, 48 bytes for 24 words, so a last address of 1040 is one byte
    // too far. The addresses in the PC's telegram are not doubled, although their high byte is 10.
    QTest::newRow("read range over the end of DB 10") << hx("02 04 10 06") << hx("10 06 10 10 10 40 10 04");
    QTest::newRow("read range reaching into the block header") << hx("02 04 10 06")
                                                               << hx("10 06 10 0F 10 11 10 04");
    QTest::newRow("read range backwards") << hx("02 04 10 06") << hx("10 06 10 12 10 11 10 04");
    QTest::newRow("read range outside every block") << hx("02 04 10 06") << hx("10 06 00 00 00 01 10 04");
    // Three bytes from 103E on would end at 1040, one past the block.
    QTest::newRow("write over the end of DB 10") << hx("02 03 10 06") << hx("10 06 10 3E 01 02 03 10 04");
    // Within the data a 10 may be followed only by another 10 or by the closing 04; here a 02
    // follows.
    QTest::newRow("write data with a lone DLE") << hx("02 03 10 06") << hx("10 06 10 12 01 10 02 10 04");
    QTest::newRow("read function's ack replaced by data") << hx("02 04") << hx("10 04");
}

// A wrong telegram gets no reply, and the PLC then waits for a connection
// request: the next exchange works again.
void TstSimPlc::rejectsWhatThePcMustNotSend()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, telegram);
    SimPlc plc;
    QStringList log;
    plc.onLog = [&](const QString& t) { log << t; };
    const quint16 dw0 = plc.word(10, 0);
    plc.receive(before);
    // Shows that the lead-in passed without complaint, so the single rejection counted below
    // belongs to the telegram under test.
    QCOMPARE(plc.rejectedTelegrams, 0);
    QCOMPARE(hex(plc.receive(telegram)), QString());
    QCOMPARE(plc.rejectedTelegrams, 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().startsWith("rejected ["), qPrintable(log.first()));
    QCOMPARE(plc.phase(), SimPlc::Phase::Idle);
    QCOMPARE(plc.word(10, 0), dw0);
    QCOMPARE(hex(plc.receive(hx("02"))), hex(hx("10 06")));
}

void TstSimPlc::engineReadsAndWritesEveryBlock_data()
{
    QTest::addColumn<int>("db");
    QTest::addColumn<int>("dw");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("nummer");

    QTest::newRow("DB 5 test read") << 5 << 0 << 90 << 101;
    QTest::newRow("DB 5 test write") << 5 << 10 << 20 << 201;
    QTest::newRow("DB 9 clock") << 9 << 39 << 6 << 1100;
    QTest::newRow("DB 9 clock setting record") << 9 << 33 << 5 << 1110;
    QTest::newRow("DB 10 main poll") << 10 << 9 << 15 << 1000;
    QTest::newRow("DB 10 temperatures") << 10 << 9 << 10 << 1400;
    // DB 20 to DB 26, with request numbers 1210 to 1270.
    for (int d = 1; d <= 7; ++d)
        QTest::newRow(qPrintable(QString("DB %1 run times").arg(19 + d))) << 19 + d << 0 << 34 << 1200 + 10 * d;
    for (int t = 31; t <= 41; ++t) {
        QTest::newRow(qPrintable(QString("DB %1 track").arg(t))) << t << 0 << 52 << 1300;
        QTest::newRow(qPrintable(QString("DB %1 times").arg(t))) << t << 4 << 48 << 1310;
        QTest::newRow(qPrintable(QString("DB %1 state").arg(t))) << t << 3 << 1 << 1320;
    }
}

// The link engine over FakeTransport against the core: what it reads is the
// memory, what it writes lands in the memory, and nothing else changes.
void TstSimPlc::engineReadsAndWritesEveryBlock()
{
    QFETCH(int, db);
    QFETCH(int, dw);
    QFETCH(int, words);
    QFETCH(int, nummer);

    SimPlc plc;
    const SimPlc::Block b = plc.block(db);
    // The pattern differs from block to block and from word to word, so data from a wrong place is
    // noticed. The cast drops what exceeds 16 bits: DW 16 of DB 10 is 0A00 ^ 11110, stored as 1B10
    // with a DLE in its low byte.
    for (int i = 0; i < b.words; ++i)
        plc.setWord(db, i, static_cast<quint16>((db << 8) ^ (i * 0x1111))); // DLE bytes among them
    FakeTransport fake;
    fake.responder = [&](const QByteArray& t) { return plc.receive(t); };
    ProtocolLog log;
    PlcLink link(fake, log);

    // Taken before the read as well, so the comparison of the whole block at the end would also
    // show a read that altered memory.
    const QByteArray before = plc.bytes(db, 0, b.words);
    QCOMPARE(hex(PlcLinkTestzugang::FetchFromDB(link, db, dw, words, nummer)), hex(ok(plc.bytes(db, dw, words), nummer)));

    QByteArray data;
    // Every third byte is a DLE: 10 41 42 10 44 45 and so on. The engine has to double these and
    // the PLC has to reduce them again.
    for (int i = 0; i < 2 * words; ++i)
        data.append(static_cast<char>(i % 3 == 0 ? DLE : 0x40 + i));
    QCOMPARE(PlcLinkTestzugang::WriteToDB(link, db, dw, nummer, data), qint16(nummer));
    QByteArray expected = before;
    // Only the bytes from DW dw on are exchanged in the copy; a write that runs too far or starts
    // at the wrong word makes the rest of the block differ.
    expected.replace(2 * dw, data.size(), data);
    QCOMPARE(hex(plc.bytes(db, 0, b.words)), hex(expected));
    QCOMPARE(plc.rejectedTelegrams, 0);
    // One read and one write, each made up of a block address exchange and the transfer itself;
    // the port is closed once per request.
    QCOMPARE(plc.completedExchanges, 4);
    QCOMPARE(fake.closes, 2);
}

// A block whose address and reported length hold DLE bytes, and data of DLEs.
void TstSimPlc::dleInAddressLengthAndData()
{
    SimPlc plc;
    plc.defineBlock(16, 0x2010, 11); // DB 16 = 10, reported length 16 = 00 10
    const QByteArray reply = SimPlc::blockAddressReply(plc.block(16));
    // Three values are doubled here: the low byte of the address 2010, the DB number 16 and the
    // low byte of the length 0010. The 10 03 after them is the end mark and stays single.
    QCOMPARE(hex(reply), hex(hx("00 20 10 10 70 70 01 10 10 00 00 00 00 00 10 10 10 03")));
    plc.setBytes(16, 0, hx("10 10 10 03 00 10"));

    FakeTransport fake;
    fake.responder = [&](const QByteArray& t) { return plc.receive(t); };
    ProtocolLog log;
    PlcLink link(fake, log);
    QCOMPARE(hex(PlcLinkTestzugang::FetchFromDB(link, 16, 0, 3, 1000)), hex(ok(hx("10 10 10 03 00 10"), 1000)));
    // An odd number of bytes: DW 8 and the high byte of DW 9 are written, and the low byte of DW 9
    // keeps its 00.
    QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 16, 8, 1310, hx("10 10 10")), qint16(1310));
    QCOMPARE(hex(plc.bytes(16, 8, 3)), hex(hx("10 10 10 00 00 00")));
    QCOMPARE(hex(PlcLinkTestzugang::FetchFromDB(link, 16, 0, 11, 1000)), hex(ok(plc.bytes(16, 0, 11), 1000)));
    // The reported 16 less 5 leaves 11 words, so 12 are refused. The rejection count stays 0,
    // which shows that the engine decides this from the length and never sends the PLC a range
    // past the end.
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 16, 0, 12, 1000), QByteArray("21000"));
    QCOMPARE(plc.rejectedTelegrams, 0);
}

// The reported length is the data words plus five: the last word of each
// block can be read, one word more is refused by the engine with error 2.
void TstSimPlc::blockLengthLimit()
{
    SimPlc plc;
    FakeTransport fake;
    // Requests go on after refused ones here, so the responder also hands over how often the port
    // was opened, which the other tests leave out.
    fake.responder = [&](const QByteArray& t) { return plc.receive(t, fake.opens); };
    ProtocolLog log;
    PlcLink link(fake, log);
    for (int db : plc.blockNumbers()) {
        // For DB 10 with its 24 words, DW 23 alone can be read, while two words from DW 23 on give
        // error 2.
        const int words = plc.block(db).words;
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, db, words - 1, 1, 1000).left(1), QByteArray("0"));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, db, words - 1, 2, 1000), QByteArray("21000"));
    }
    QCOMPARE(plc.rejectedTelegrams, 0);
}

void TstSimPlc::doubling_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("doubled");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no DLE") << hx("01 02 03") << hx("01 02 03");
    QTest::newRow("one DLE") << hx("10") << hx("10 10");
    QTest::newRow("three DLEs") << hx("10 10 10") << hx("10 10 10 10 10 10");
    // Only the DLE is doubled, the ETX stays as it is. Once doubled, the pair can no longer be
    // taken for the end of a telegram.
    QTest::newRow("DLE ETX inside data") << hx("10 03") << hx("10 10 03");
}

void TstSimPlc::doubling()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, doubled);
    // Checks both directions against the fixed bytes, not merely that one undoes the other, since
    // two matching mistakes would cancel out.
    QCOMPARE(hex(doubleDle(plain)), hex(doubled));
    QCOMPARE(hex(undoubleDle(doubled)), hex(plain));
}

// No widgets are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TstSimPlc)
#include "tst_simplc.moc"
