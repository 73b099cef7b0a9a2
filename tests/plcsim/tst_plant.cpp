// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated plant's rules that a user of the program would notice: the
// status bits follow the pump logic and the time switch, the counters count
// only running devices, the clock takes a setting record, the day blocks
// move at midnight, and the temperatures read back as the plant has them.

#include "convert/KTY10.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "tests/support/FakeTransport.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plcsim/Plant.h"
#include "plcsim/SimPlc.h"

#include <QTest>

namespace {
QByteArray hx(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// One switching time of a track: on or off, hour, minute, weekday byte.
struct Switching {
    bool on;
    int h, m, days;
};

// Writes a track: its switching state, the on-times as entries 0–5 and the
// off-times as entries 6–11, in the order given.
void writeTrack(SimPlc& plc, int track, bool on, const QList<Switching>& entries)
{
    const int db = 31 + track;
    for (int dw = 3; dw < 52; ++dw)
        plc.setWord(db, dw, 0);
    plc.setWord(db, 3, on ? 1 : 0);
    int nextOn = 0, nextOff = 6;
    for (const Switching& e : entries) {
        const int k = e.on ? nextOn++ : nextOff++;
        const char entry[8] = {char(e.h), char(e.m), 0, 0, 0, char(e.days), 0, 0};
        plc.setBytes(db, 4 + 4 * k, QByteArray(entry, 8));
    }
}

constexpr int Sun = 1, Mon = 2, Fri = 6, Sat = 7;
constexpr int BitSun = 0x01, BitFri = 0x20, MoFr = 0x3E, All = 0x7F;
}
Q_DECLARE_METATYPE(QList<Switching>)

class TstPlant : public QObject {
    Q_OBJECT
private slots:
    void sensorValuesReadBackAsTheTemperature();
    void statusBitsFollowThePumpLogic_data();
    void statusBitsFollowThePumpLogic();
    void countersRiseOnlyWhileTheirDeviceRuns();
    void clockSettingRecordRoundTrip();
    void clockSettingRecordRefused_data();
    void clockSettingRecordRefused();
    void midnightMovesTheDayBlocks();
    void timeSwitch_data();
    void timeSwitch();
    void channelMarkerCycles();
};

// The raw values the plant writes give back its temperature through the
// program's own KTY10 conversion.
void TstPlant::sensorValuesReadBackAsTheTemperature()
{
    for (double t = -50.0; t <= 125.0; t += 0.25) {
        const quint16 raw = Plant::rawOf(t);
        QVERIFY2(qAbs(KTY10_Temperatur(static_cast<qint16>(raw)) - t) <= 0.17, qPrintable(QString::number(t)));
        QVERIFY(qAbs(Plant::celsiusOf(raw) - t) <= 0.17);
    }
    QCOMPARE(Plant::rawOf(35.0), quint16(681));
    QVERIFY(Plant::rawOf(-60.0) < 384);  // below the table: the program shows -200.0
    QVERIFY(Plant::rawOf(140.0) > 984);  // above it: 200.0

    SimPlc plc;
    Plant plant(plc, at("2024-01-15T12:00:00"));
    plant.advance(1);
    const Plant::State& s = plant.state();
    const double temps[8] = {s.outside, s.cellar, s.bufferTop, s.bufferBottom, s.collector, s.boiler, s.floor,
                             s.hotWater};
    for (int ch = 0; ch < 8; ++ch)
        QVERIFY2(qAbs(KTY10_Temperatur(static_cast<qint16>(plc.word(10, 11 + ch))) - temps[ch]) < 1.0,
                 qPrintable(QString("channel %1").arg(ch)));
}

void TstPlant::statusBitsFollowThePumpLogic_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::newRow("winter") << at("2024-01-15T00:00:00");
    QTest::newRow("summer") << at("2024-07-01T00:00:00");
}

// Two days in scans of 5 s: at every scan the bits in DB 10 are the devices,
// and the devices obey their rules.
void TstPlant::statusBitsFollowThePumpLogic()
{
    QFETCH(QDateTime, start);
    SimPlc plc;
    Plant plant(plc, start, 7);
    plant.setBurnerFaultsPerHour(0.5);
    int ran[7] = {};
    for (int i = 0; i < 2 * 86400 / 5; ++i) {
        plant.advance(5);
        const Plant::State& s = plant.state();
        const quint16 w = plc.word(10, 23);
        const bool bits[7] = {s.burner, s.burnerFault, s.chargePump, s.floorPump, s.radiatorPump, s.solarPump,
                              s.cellarFan};
        for (int b = 0; b < 7; ++b) {
            QCOMPARE(bool(w & (1 << b)), bits[b]);
            ran[b] += bits[b];
        }
        QCOMPARE(w & 0x80, 0);
        QCOMPARE(bool(w & 0x0100), plant.trackActive(5));
        QCOMPARE(bool(w & 0x0200), plant.trackActive(6));
        QCOMPARE(bool(w & 0x0400), plant.trackActive(7));

        QVERIFY(!(s.burner && s.burnerFault));
        if (s.solarPump)
            QVERIFY(s.collector > s.bufferBottom);
        if (s.collector >= s.bufferBottom + 5.0 && s.bufferTop < 90.0)
            QVERIFY(s.solarPump);
        if (s.floorPump)
            QVERIFY(plant.trackActive(1));
        if (s.radiatorPump)
            QVERIFY(plant.trackActive(2));
        if (s.chargePump)
            QVERIFY(plant.trackActive(3) && s.boiler > s.hotWater);
        QCOMPARE(s.cellarFan, plant.trackActive(4));

        for (double t : {s.outside, s.cellar, s.bufferTop, s.bufferBottom, s.collector, s.boiler, s.floor, s.hotWater})
            QVERIFY2(t > -30 && t < 140, qPrintable(QString::number(t)));
        QVERIFY(s.boiler < 85);
    }
    // Not a quiet plant: the burner, the charging pump, the solar pump and
    // the fan all ran on these two days.
    QVERIFY(ran[0] > 0);
    QVERIFY(ran[2] > 0);
    QVERIFY(ran[5] > 0);
    QVERIFY(ran[6] > 0);
    if (start.date().month() == 1)
        QVERIFY(ran[3] > 0 && ran[4] > 0);
}

// One-second scans: each counter rises by one exactly when the scan before
// showed its device running; "Sekunden am Tag" rises every second.
void TstPlant::countersRiseOnlyWhileTheirDeviceRuns()
{
    SimPlc plc;
    Plant plant(plc, at("2024-04-15T05:00:00"), 3);
    plant.setBurnerFaultsPerHour(2.0);
    int rose[Plant::CounterCount] = {}, still[Plant::CounterCount] = {};
    for (int i = 0; i < 10 * 3600; ++i) {
        const quint16 bits = plc.word(10, 23);
        qint64 before[Plant::CounterCount];
        for (int k = 0; k < Plant::CounterCount; ++k)
            before[k] = plant.counter(20, Plant::Counter(k));
        plant.advance(1);
        for (int k = 0; k < Plant::CounterCount; ++k) {
            const qint64 delta = plant.counter(20, Plant::Counter(k)) - before[k];
            const bool running = k == Plant::SecondsOfDay || (bits & (1 << k));
            QCOMPARE(delta, running ? 1 : 0);
            (running ? rose : still)[k]++;
        }
    }
    // Each device both ran and stood still in these hours.
    for (int k = 0; k < Plant::SecondsOfDay; ++k)
        QVERIFY2(rose[k] > 0 && still[k] > 0, qPrintable(QString("counter %1").arg(k)));

    // The two-word form: high word × 65535 + low word.
    plant.setCounter(21, Plant::BurnerOn, 65535);
    QCOMPARE(plc.word(21, 2), quint16(1));
    QCOMPARE(plc.word(21, 3), quint16(0));
    plant.setCounter(21, Plant::BurnerOn, 65534);
    QCOMPARE(plc.word(21, 2), quint16(0));
    QCOMPARE(plc.word(21, 3), quint16(65534));
}

// The clock window's record goes in through the link, the next scan takes it
// over and clears it, and the clock image reads back what was set.
void TstPlant::clockSettingRecordRoundTrip()
{
    SimPlc plc;
    Plant plant(plc, at("2023-05-05T08:00:00"));
    FakeTransport fake;
    fake.responder = [&](const QByteArray& t) { return plc.receive(t, fake.opens); };
    ProtocolLog log;
    PlcLink link(fake, log);

    QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 9, 33, 1110, hx("45 45 02 03 24 12 24 18 30 00")), qint16(1110));
    plant.advance(0);
    QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 9, 33, 5, 1100), "0" + QByteArray(10, '\0') + "1100");
    const QByteArray r = PlcLinkTestzugang::FetchFromDB(link, 9, 39, 6, 1100);
    QCOMPARE(r.size(), 17);
    QCOMPARE(r.mid(1, 10).toHex(' '), QByteArray("00 00 00 03 24 12 24 18 30 00"));
    QVERIFY(plc.word(9, 44) > 0); // cycle time
    QCOMPARE(plant.weekday(), 3);

    // The clock runs on in BCD; the weekday follows the one set at midnight.
    plant.advance(5 * 3600 + 30 * 60 + 9);
    QCOMPARE(plc.bytes(9, 40, 4).toHex(' '), QByteArray("00 04 25 12 24 00 00 09"));
    QCOMPARE(plc.word(20, 0), quint16(0x2512));
}

void TstPlant::clockSettingRecordRefused_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("no such date") << hx("45 45 02 03 31 02 24 18 30 00") << true;
    QTest::newRow("not BCD") << hx("45 45 02 03 24 12 24 1A 30 00") << true;
    QTest::newRow("weekday 8") << hx("45 45 02 08 24 12 24 18 30 00") << true;
    QTest::newRow("not a setting record") << hx("45 46 02 03 24 12 24 18 30 00") << false;
}

// A record the clock cannot take leaves the clock alone.
void TstPlant::clockSettingRecordRefused()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, cleared);
    SimPlc plc;
    const QDateTime start = at("2023-05-05T08:00:00");
    Plant plant(plc, start);
    plc.setBytes(9, 33, record);
    plant.advance(0);
    QCOMPARE(plant.now(), QDateTime(start.date(), start.time(), Qt::UTC));
    QCOMPARE(plc.bytes(9, 33, 5), cleared ? QByteArray(10, '\0') : record);
}

// At midnight today's block becomes yesterday's, every older day moves one
// block on, the oldest is dropped, and today starts at zero with its date.
void TstPlant::midnightMovesTheDayBlocks()
{
    SimPlc plc;
    Plant plant(plc, at("2024-03-09T23:59:58")); // a Saturday
    QCOMPARE(plc.word(20, 0), quint16(0x0903));
    QCOMPARE(plc.word(26, 0), quint16(0x0303));
    QList<QByteArray> before;
    for (int db = 20; db <= 26; ++db)
        before << plc.bytes(db, 0, 34);
    const quint16 bits = plc.word(10, 23);

    plant.advance(2); // exactly to midnight
    QCOMPARE(plant.now().time(), QTime(0, 0));
    QCOMPARE(plant.weekday(), Sun);
    for (int db = 22; db <= 26; ++db)
        QCOMPARE(plc.bytes(db, 0, 34).toHex(' '), before[db - 21].toHex(' '));
    // Yesterday got its last two seconds before it moved: a whole day.
    QCOMPARE(plant.counter(21, Plant::SecondsOfDay), qint64(86400));
    QCOMPARE(plc.bytes(21, 0, 2), before[0].left(4));
    for (int k = 0; k < Plant::SecondsOfDay; ++k) {
        const qint64 was = qint64(quint8(before[0][4 + 4 * k]) << 8 | quint8(before[0][5 + 4 * k])) * 65535
            + (quint8(before[0][6 + 4 * k]) << 8 | quint8(before[0][7 + 4 * k]));
        const qint64 now = plant.counter(21, Plant::Counter(k));
        QVERIFY(now >= was && now <= was + 2);
        QCOMPARE(now > was, bool(bits & (1 << k)));
    }
    QCOMPARE(plc.bytes(20, 0, 2).toHex(' '), QByteArray("10 03 24 01"));
    for (int k = 0; k < Plant::CounterCount; ++k)
        QCOMPARE(plant.counter(20, Plant::Counter(k)), qint64(0));

    plant.advance(3);
    QCOMPARE(plant.counter(20, Plant::SecondsOfDay), qint64(3));
    QCOMPARE(plc.bytes(21, 0, 2).toHex(' ').left(8), QByteArray("09 03 24"));
}

void TstPlant::timeSwitch_data()
{
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QList<Switching>>("entries");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("active");

    const QList<Switching> workday = {{true, 6, 30, MoFr}, {false, 22, 0, MoFr}};
    const QList<Switching> night = {{true, 22, 0, All}, {false, 6, 0, All}};
    const QList<Switching> weekend = {{true, 20, 0, BitFri}, {false, 8, 0, BitSun}};
    QTest::newRow("inside a period") << true << workday << Mon << QTime(12, 0) << true;
    QTest::newRow("at the on-time") << true << workday << Mon << QTime(6, 30) << true;
    QTest::newRow("before the on-time") << true << workday << Mon << QTime(6, 29, 59) << false;
    QTest::newRow("at the off-time") << true << workday << Mon << QTime(22, 0) << false;
    QTest::newRow("a day without the period") << true << workday << Sun << QTime(12, 0) << false;
    QTest::newRow("track switched off") << false << workday << Mon << QTime(12, 0) << false;
    QTest::newRow("no entries") << true << QList<Switching>{} << Mon << QTime(12, 0) << false;
    QTest::newRow("on over midnight") << true << night << Mon << QTime(3, 0) << true;
    QTest::newRow("off in the morning") << true << night << Mon << QTime(7, 0) << false;
    QTest::newRow("Friday evening carries over Saturday") << true << weekend << Sat << QTime(12, 0) << true;
    QTest::newRow("into Sunday morning") << true << weekend << Sun << QTime(7, 59) << true;
    QTest::newRow("until Sunday's off-time") << true << weekend << Sun << QTime(8, 0) << false;
    QTest::newRow("not before Friday evening") << true << weekend << Fri << QTime(19, 0) << false;
    QTest::newRow("same on and off time: off")
        << true << QList<Switching>{{true, 12, 0, All}, {false, 12, 0, All}} << Mon << QTime(13, 0) << false;
    QTest::newRow("weekday bit 7 alone counts for no day")
        << true << QList<Switching>{{true, 0, 0, 0x80}, {false, 23, 59, 0x80}} << Mon << QTime(12, 0) << false;
    QTest::newRow("an hour of 24 is never reached")
        << true << QList<Switching>{{true, 24, 0, All}, {false, 23, 0, All}} << Mon << QTime(23, 30) << false;
}

void TstPlant::timeSwitch()
{
    QFETCH(bool, switchedOn);
    QFETCH(QList<Switching>, entries);
    QFETCH(int, weekday);
    QFETCH(QTime, time);
    QFETCH(bool, active);
    SimPlc plc;
    Plant plant(plc, at("2024-01-15T12:00:00"));
    writeTrack(plc, 8, switchedOn, entries);
    QCOMPARE(plant.trackActiveAt(8, weekday, time.msecsSinceStartOfDay() / 1000), active);
}

void TstPlant::channelMarkerCycles()
{
    SimPlc plc;
    Plant plant(plc, at("2024-01-15T12:00:00"));
    QList<int> seen;
    for (int i = 0; i < 16; ++i) {
        plant.advance(0.1);
        seen << (plc.word(10, 9) >> 8);
    }
    for (int i = 0; i < 16; ++i) {
        QVERIFY(seen[i] >= 1 && seen[i] <= 8);
        QCOMPARE(seen[(i + 1) % 16], seen[i] % 8 + 1);
    }
}

QTEST_GUILESS_MAIN(TstPlant)
#include "tst_plant.moc"
