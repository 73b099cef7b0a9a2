// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The heating plant and the PLC program that runs it, working in the data
// blocks of a SimPlc the way the real PLC program does: it measures, switches,
// counts, keeps the clock and follows the time switch, and the PC sees all of
// it only through the data blocks.
//
//   DB 10   DW 9 high byte: channel read last (1–8, one further each scan)
//           DW 11–18: raw KTY10 values of channels 0–7
//             0 outside, 1 cellar, 2 buffer top, 3 buffer bottom,
//             4 collector, 5 boiler (Kessel), 6 floor heating,
//             7 hot-water tank
//           DW 23 low byte: 0 burner on, 1 burner fault, 2 hot-water
//             charging pump, 3 floor heating pump, 4 radiator pump,
//             5 solar pump, 6 cellar fan
//           DW 23 high byte: 0 pond pump, 1 pond bubbler, 2 staircase light
//   DB 9    DW 33–37 clock setting record ("EE", 02, weekday, date, time in
//             BCD), taken over at the next scan and cleared
//           DW 39–44 clock image: weekday, date and time in BCD, cycle time
//             in 10 ms
//   DB 20–26 run-time counters of today and the six days before: date in
//             BCD, then eight counters of seconds as high word × 65535 + low
//             word; at midnight DB 20–25 move to DB 21–26
//   DB 31–41 time-switch tracks: DR 3 switching state, DW 4–51 twelve
//             switching times (six on, six off) with their weekday bytes
//
// Track use: 1 floor heating pump, 2 radiator pump, 3 hot-water charging,
// 4 cellar fan, 5 pond pump, 6 pond bubbler, 7 staircase light; a device runs
// only while its track is switched on and inside one of its on-periods.

#include "plcsim/SimPlc.h"

#include <QDateTime>
#include <random>

class Plant {
public:
    // Temperatures in °C and the devices as the last scan left them.
    struct State {
        double outside = 5, cellar = 13, bufferTop = 48, bufferBottom = 32, collector = 20, boiler = 55,
               floor = 27, hotWater = 50;
        bool burner = false, burnerFault = false, chargePump = false, floorPump = false,
             radiatorPump = false, solarPump = false, cellarFan = false;
        bool pondPump = false, bubbler = false, staircase = false;
    };

    // Counter indices in a day block (data words 2 + 2k and 3 + 2k).
    enum Counter { BurnerOn, BurnerFault, ChargePump, FloorPump, RadiatorPump, SolarPump, CellarFan, SecondsOfDay,
                   CounterCount };

    // Lays out the PLC program's data (tracks, past days, clock) for the
    // plant clock `start`, then runs one scan.
    Plant(SimPlc& plc, const QDateTime& start, quint32 seed = 1);

    // One scan of the PLC program covering `seconds` of plant time: takes
    // over a clock setting record, lets the plant run (in steps of at most a
    // second), counts, and writes DB 10, DB 9 and today's block. The status
    // bits it leaves are the devices that run from now on: a scan of one
    // second or less counts exactly the devices the previous scan showed.
    void advance(double seconds);

    QDateTime now() const { return m_now; }
    // PLC weekday 1 Sunday … 7 Saturday, 0 none.
    int weekday() const { return m_weekday; }
    State& state() { return m_state; }
    const State& state() const { return m_state; }

    // Burner faults come at this rate per plant hour and last 10–40 minutes.
    void setBurnerFaultsPerHour(double rate) { m_faultRate = rate; }
    // Forces the burner fault on or off (tests).
    void setBurnerFault(bool on);
    // The sun's strength 0..1 now (day curve, season and clouds).
    double sun() const;

    // Whether track `track` (0–10, DB 31 + track) switches its device on now.
    bool trackActive(int track) const;
    // The same for a given weekday (1 Sunday … 7 Saturday) and time of day.
    bool trackActiveAt(int track, int weekday, int secondsOfDay) const;

    // Counter k of day block `db` (20–26), high word × 65535 + low word.
    qint64 counter(int db, Counter k) const;
    void setCounter(int db, Counter k, qint64 seconds);

    // Raw KTY10 value of a temperature (inverse of the sensor table), and back.
    static quint16 rawOf(double celsius);
    static double celsiusOf(int raw);

    static quint8 bcd(int value) { return static_cast<quint8>((value / 10) << 4 | value % 10); }
    static int fromBcd(quint8 b, bool* ok = nullptr);

private:
    void layOutTracks();
    void layOutPastDays(quint32 seed);
    bool takeOverClockRecord();
    void control();
    void physics(double dt);
    void count(double dt);
    void newDay();
    void writeDayDate(int db, const QDate& date);
    void writeOutputs();

    SimPlc& m_plc;
    QDateTime m_now;
    int m_weekday = 0;
    State m_state;
    std::mt19937 m_rng;
    double m_clouds = 0.8;
    bool m_heatDemand = false;
    double m_faultRate = 0.05;
    double m_faultLeft = 0;       // seconds the current burner fault lasts
    double m_counterFrac[CounterCount] = {};
    double m_subSecond = 0;
    int m_channel = 0;            // channel read last, 0..7
};
