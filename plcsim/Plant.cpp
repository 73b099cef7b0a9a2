// SPDX-License-Identifier: GPL-3.0-or-later
#include "plcsim/Plant.h"

#include "convert/Anlagenadressen.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
// The KTY10 sensor: raw value at −50, −45 … 125 °C.
constexpr int kRaw[36] = {384, 401, 418, 434, 451, 469, 486, 504, 521, 539, 556, 574,
                          591, 610, 627, 645, 663, 681, 698, 716, 734, 750, 767, 786,
                          804, 820, 837, 854, 870, 885, 902, 918, 936, 952, 968, 984};

constexpr int DbAnalog = Anlagenadressen::WerteDB;
constexpr int DbClock = Anlagenadressen::UhrDB;
constexpr int DbToday = Anlagenadressen::LaufzeitDB(0);
// Two date words and eight counters of two words each fill DW 0–17; the rest, up to DW 33, is
// cleared and moved along with them.
constexpr int DayWords = 34;
// Four leading words, then twelve switching times of four words each: 4 + 12 × 4 = 52.
constexpr int TrackWords = 52;

double clampd(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Qt's day of week (Monday 1 … Sunday 7) as the PLC counts it (Sunday 1 …
// Saturday 7).
int plcWeekday(const QDate& d) { return d.dayOfWeek() % 7 + 1; }

// One switching time as read from a track. Bit 0 of days is Sunday and bit 6 Saturday; days = 0
// takes the entry out of the search.
struct Entry {
    int h, m, s, days;
};
}

// ---- sensor and number forms -------------------------------------------------

quint16 Plant::rawOf(double celsius)
{
    // Linear between the table points, extended beyond both ends with the
    // slope of the outermost segments.
    const double pos = (celsius + 50.0) / 5.0;
    // Rounding down matters below −50 °C: −52 gives −0.4, so −1, which the clamp turns into
    // segment 0. The last segment starts at 34, since i + 1 must stay inside the table.
    int i = static_cast<int>(std::floor(pos));
    i = std::clamp(i, 0, 34);
    // 22 °C lies at 14.4, so the value is 627 + 18 × 0.4 = 634.2, rounded to 634.
    const double raw = kRaw[i] + (kRaw[i + 1] - kRaw[i]) * (pos - i);
    return static_cast<quint16>(clampd(std::round(raw), 0, 32767));
}

// Finds the segment whose upper end is not below raw, then interpolates back: 634 lies between 627
// and 645 and gives 20 + 5 × 7 / 18 = 21.9 °C. The search stops at the outermost segments, so
// values outside the table are extended just as in rawOf().
double Plant::celsiusOf(int raw)
{
    int i = 0;
    while (i < 34 && raw > kRaw[i + 1])
        ++i;
    return -50.0 + 5.0 * i + 5.0 * (raw - kRaw[i]) / double(kRaw[i + 1] - kRaw[i]);
}

int Plant::fromBcd(quint8 b, bool* ok)
{
    // The number is worked out even when a digit is above 9 (0x1A yields 20), so a caller that
    // must reject such bytes has to look at ok.
    const bool good = (b >> 4) <= 9 && (b & 0x0F) <= 9;
    if (ok)
        *ok = good;
    return (b >> 4) * 10 + (b & 0x0F);
}

// ---- set-up --------------------------------------------------------------------

Plant::Plant(SimPlc& plc, const QDateTime& start, quint32 seed)
    : m_plc(plc)
    , m_now(start.date(), start.time(), Qt::UTC) // the PLC clock knows no time zones
    , m_weekday(plcWeekday(start.date()))
    , m_rng(seed)
{
    // A first guess of the weather for the season and hour.
    const int doy = m_now.date().dayOfYear();
    const double h = m_now.time().msecsSinceStartOfDay() / 3600000.0;
    // The mean of the day runs from 0 °C around 20 January to 18 °C half a year later; physics()
    // steers towards the same curve.
    const double mean = 9.0 - 9.0 * std::cos(2 * M_PI * (doy - 20) / 365.0);
    // The swing over the day is 5 degrees either way, coldest at 3:00 and warmest at 15:00.
    m_state.outside = mean + 5.0 * std::sin(2 * M_PI * (h - 9) / 24.0);
    m_state.cellar = 10.0 + 0.3 * mean;
    m_state.collector = m_state.outside + 10;

    for (int dw = 0; dw < 24; ++dw)
        m_plc.setWord(DbAnalog, dw, 0);
    // The tracks must be in their blocks before control(), which reads them back through
    // trackActive().
    layOutTracks();
    layOutPastDays(seed);
    control();
    // With zero seconds no step is run and nothing is counted; the call fills the analog values,
    // status bits and clock image.
    advance(0);
}

void Plant::layOutTracks()
{
    // Track, switching state, then (on-time, off-time, weekdays) pairs.
    struct Period {
        int onH, onM, offH, offM, days;
    };
    // Weekday masks with Sunday as bit 0: 0x3E sets bits 1 to 5, 0x41 sets bits 0 and 6.
    constexpr int All = 0x7F, MoFr = 0x3E, SaSo = 0x41;
    const QList<QPair<bool, QList<Period>>> tracks = {
        {false, {}},                                                  // 0 Reserve
        {true, {{5, 30, 22, 0, MoFr}, {7, 0, 23, 0, SaSo}}},          // 1 floor heating
        {true, {{6, 0, 9, 0, All}, {16, 0, 22, 30, All}}},            // 2 radiators
        {true, {{5, 0, 7, 0, All}, {17, 0, 20, 0, All}}},             // 3 hot water
        {true, {{11, 0, 13, 0, All}}},                                // 4 cellar fan
        {true, {{8, 0, 20, 0, All}}},                                 // 5 pond pump
        {false, {{10, 0, 11, 0, SaSo}}},                              // 6 pond bubbler
        {true, {{18, 0, 23, 0, All}}},                                // 7 staircase
        {false, {}}, {false, {}}, {false, {}},
    };
    for (int t = 0; t < 11; ++t) {
        const int db = Anlagenadressen::SchaltuhrDB(t);
        // Clearing the whole block leaves unused switching times with an empty weekday mask, which
        // trackActiveAt() passes over.
        for (int dw = 0; dw < TrackWords; ++dw)
            m_plc.setWord(db, dw, 0);
        m_plc.setWord(db, 0, static_cast<quint16>(t));
        m_plc.setWord(db, Anlagenadressen::SpurZustandDW, tracks[t].first ? 1 : 0);
        const auto& periods = tracks[t].second;
        // At most six periods fit, because entry 6 is already the first off-time.
        for (int k = 0; k < periods.size() && k < 6; ++k) {
            const Period& p = periods[k];
            // An entry takes 8 bytes from byte 8 on, and the off-time of period k sits six entries
            // behind its on-time: period 0 uses bytes 8 and 56, period 5 bytes 48 and 96. Hours
            // and minutes are plain binary here, not BCD as in the clock record.
            const int on = 8 + 8 * k, off = 8 + 8 * (k + 6);
            m_plc.setByteAt(db, on, static_cast<quint8>(p.onH));
            m_plc.setByteAt(db, on + 1, static_cast<quint8>(p.onM));
            m_plc.setByteAt(db, on + 5, static_cast<quint8>(p.days));
            m_plc.setByteAt(db, off, static_cast<quint8>(p.offH));
            m_plc.setByteAt(db, off + 1, static_cast<quint8>(p.offM));
            m_plc.setByteAt(db, off + 5, static_cast<quint8>(p.days));
        }
    }
}

void Plant::layOutPastDays(quint32 seed)
{
    // The history has its own random stream, so laying it out takes no draws from m_rng and leaves
    // the later course of the plant unchanged.
    std::mt19937 rng(seed ^ 0x5eed);
    std::uniform_real_distribution<double> spread(0.8, 1.2);
    const QDate today = m_now.date();
    const double winter = (1 + std::cos(2 * M_PI * (today.dayOfYear() - 20) / 365.0)) / 2; // 1 in January
    // Typical hours a day of each device for the season.
    const double typical[CounterCount] = {
        1.5 + 4.5 * winter, 0, 1.6, 15.0 * winter, 9.0 * winter, 8.0 * (1 - winter) + 1.0, 2.0, 24.0,
    };
    for (int d = 0; d < 7; ++d) {
        const int db = DbToday + d;
        for (int dw = 0; dw < DayWords; ++dw)
            m_plc.setWord(db, dw, 0);
        writeDayDate(db, today.addDays(-d));
        // Block 0 is today and has run only as far as the clock: a start at 6:00 gives 0.25 of a
        // day.
        const double part = d == 0 ? m_now.time().msecsSinceStartOfDay() / 86400000.0 : 1.0;
        for (int k = 0; k < CounterCount; ++k) {
            // The seconds of the day get no random spread, as they must agree with the clock; at
            // 6:00 they are 24 × 0.25 h = 21600 s.
            double hours = typical[k] * part * (k == SecondsOfDay ? 1.0 : spread(rng));
            if (k == BurnerFault && d == 3)
                hours = 0.4; // one day with a burner fault in the history
            // No device may have run longer than its day has lasted so far, hence the cap at 24 ×
            // part hours.
            setCounter(db, Counter(k), static_cast<qint64>(std::llround(std::min(24.0 * part, hours) * 3600)));
        }
    }
}

void Plant::writeDayDate(int db, const QDate& date)
{
    m_plc.setByteAt(db, 0, bcd(date.day()));
    m_plc.setByteAt(db, 1, bcd(date.month()));
    m_plc.setByteAt(db, 2, bcd(date.year() % 100));
    // The weekday comes from the date itself, not from m_weekday, which a clock record can set to
    // something else. Thursday 7 March 2024 is stored as 07, 03, 24 in BCD and 5.
    m_plc.setByteAt(db, 3, static_cast<quint8>(plcWeekday(date)));
}

// ---- counters ------------------------------------------------------------------

qint64 Plant::counter(int db, Counter k) const
{
    // The base is 65535, not 65536, so this is not an ordinary 32-bit value: 70000 s is stored as
    // high word 1 and low word 4465.
    return qint64(m_plc.word(db, 2 + 2 * k)) * 65535 + m_plc.word(db, 3 + 2 * k);
}

void Plant::setCounter(int db, Counter k, qint64 seconds)
{
    // The upper limit is the largest value the two words can hold in this form, 65535 in the high
    // and 65534 in the low word; beyond it the high word would wrap.
    seconds = std::clamp<qint64>(seconds, 0, qint64(65535) * 65535 + 65534);
    m_plc.setWord(db, 2 + 2 * k, static_cast<quint16>(seconds / 65535));
    m_plc.setWord(db, 3 + 2 * k, static_cast<quint16>(seconds % 65535));
}

void Plant::count(double dt)
{
    // The order must follow the enum Counter, as the index picks the counter; the last one, the
    // seconds of the day, always runs.
    const bool on[CounterCount] = {m_state.burner, m_state.burnerFault, m_state.chargePump, m_state.floorPump,
                                   m_state.radiatorPump, m_state.solarPump, m_state.cellarFan, true};
    for (int k = 0; k < CounterCount; ++k) {
        if (!on[k])
            continue;
        m_counterFrac[k] += dt;
        // Fractions are kept between steps: three steps of 0.4 s count one second and leave 0.2.
        // The small addend lets ten steps of 0.1 s count as a full second although their sum may
        // fall just short of 1.
        const double whole = std::floor(m_counterFrac[k] + 1e-9);
        if (whole >= 1) {
            m_counterFrac[k] -= whole;
            setCounter(DbToday, Counter(k), counter(DbToday, Counter(k)) + static_cast<qint64>(whole));
        }
    }
}

// The copying runs from the oldest block down to today's, so that a block is moved on before it is
// overwritten; in the other order today's data would end up in all of them. m_now must already
// hold the new date, which is written into the emptied block.
void Plant::newDay()
{
    // Yesterday's blocks move one day back; the oldest falls off.
    for (int db = DbToday + 5; db >= DbToday; --db)
        m_plc.setBytes(db + 1, 0, m_plc.bytes(db, 0, DayWords));
    for (int dw = 0; dw < DayWords; ++dw)
        m_plc.setWord(DbToday, dw, 0);
    writeDayDate(DbToday, m_now.date());
    // Fractions of a second left from the old day are dropped, not carried into the new one.
    std::fill(std::begin(m_counterFrac), std::end(m_counterFrac), 0.0);
}

// ---- clock -----------------------------------------------------------------------

bool Plant::takeOverClockRecord()
{
    const QByteArray r = m_plc.bytes(DbClock, Anlagenadressen::UhrStellen.dwVon, Anlagenadressen::UhrStellen.worte());
    // Without the three leading bytes there is no record, and the data words are left untouched.
    if (r.left(3) != QByteArray("EE\x02", 3))
        return false;
    // fromBcd() overwrites ok at every call, so good gathers the result over all fields.
    bool ok = true, good = true;
    auto field = [&](int i) {
        const int v = fromBcd(static_cast<quint8>(r.at(i)), &ok);
        good = good && ok;
        return v;
    };
    const int wd = field(3), day = field(4), month = field(5), year = 2000 + field(6);
    const int h = field(7), m = field(8), s = field(9);
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    // The record is cleared before it is judged, so a bad one is not looked at again in the next
    // scan.
    for (int dw = 33; dw <= 37; ++dw)
        m_plc.setWord(DbClock, dw, 0);
    if (!good || wd > 7 || !date.isValid() || !time.isValid())
        return false; // not a setting the clock can take; dropped
    const QDate before = m_now.date();
    m_now = QDateTime(date, time, Qt::UTC);
    // The weekday is taken as sent, without comparing it to the date; 0 is accepted and means
    // none.
    m_weekday = wd;
    m_subSecond = 0;
    // Any change of date moves the day blocks once, however far the clock jumps. A new time on the
    // same date keeps today's counters running.
    if (date != before)
        newDay();
    return true;
}

// ---- the time switch -----------------------------------------------------------

bool Plant::trackActive(int track) const
{
    // A clock without a weekday falls back on the calendar, so the time switch still works.
    const int wd = m_weekday != 0 ? m_weekday : plcWeekday(m_now.date());
    return trackActiveAt(track, wd, m_now.time().msecsSinceStartOfDay() / 1000);
}

bool Plant::trackActiveAt(int track, int weekday, int secondsOfDay) const
{
    const int db = Anlagenadressen::SchaltuhrDB(track);
    // The range tests stand first, so that no block is read for a track outside 0–10. Byte 7 is
    // the right half of DW 3, the switching state.
    if (track < 0 || track > 10 || weekday < 1 || weekday > 7 || m_plc.byteAt(db, 7) == 0)
        return false;
    Entry e[12];
    for (int k = 0; k < 12; ++k) {
        const int b = 8 + 8 * k;
        // The mask keeps the seven weekday bits and ignores the top bit of the byte.
        e[k] = {m_plc.byteAt(db, b), m_plc.byteAt(db, b + 1), m_plc.byteAt(db, b + 3), m_plc.byteAt(db, b + 5) & 0x7F};
        if (e[k].h > 23 || e[k].m > 59 || e[k].s > 59)
            e[k].days = 0; // not a time the switch can reach
    }
    // The latest switching event at or before now, looking back over the week;
    // an off-time at the same moment as an on-time wins.
    for (int back = 0; back < 8; ++back) {
        // For a Monday (2), back = 0 gives bit 1, back = 2 gives bit 6, the Saturday before, and
        // back = 7 is Monday again, one week earlier.
        const int day = (weekday - 1 - back % 7 + 7) % 7; // bit number, 0 Sunday
        // Today counts up to the present second, earlier days up to 23:59:59.
        const int limit = back == 0 ? secondsOfDay : 86399;
        int best = -1;
        bool bestOn = false;
        for (int k = 0; k < 12; ++k) {
            if (!(e[k].days & (1 << day)))
                continue;
            const int t = e[k].h * 3600 + e[k].m * 60 + e[k].s;
            const bool on = k < 6;
            // A full week back, only times later than now are of interest; the earlier ones were
            // seen with back = 0.
            if (t > limit || (back == 7 && t <= secondsOfDay))
                continue;
            if (t > best || (t == best && !on)) {
                best = t;
                bestOn = on;
            }
        }
        // The first day with an event decides. With the radiator track at 10:00 the off-time 9:00
        // beats the on-time 6:00, so the result is off.
        if (best >= 0)
            return bestOn;
    }
    // No entry has a weekday set, so the device stays off.
    return false;
}

// ---- the plant -----------------------------------------------------------------

void Plant::setBurnerFault(bool on)
{
    m_state.burnerFault = on;
    // A forced fault gets a duration so large that physics() does not count it down; it lasts
    // until it is switched off here.
    m_faultLeft = on ? 1e12 : 0;
    if (on)
        m_state.burner = false;
}

double Plant::sun() const
{
    const int doy = m_now.date().dayOfYear();
    const double h = m_now.time().msecsSinceStartOfDay() / 3600000.0;
    // Midwinter gives 8 hours of sun from 8:30 to 16:30, late June 16 hours from 4:30 to 20:30.
    const double summer = (1 - std::cos(2 * M_PI * (doy + 10) / 365.0)) / 2; // 1 in late June
    const double length = 8.0 + 8.0 * summer;
    const double rise = 12.5 - length / 2;
    if (h <= rise || h >= rise + length)
        return 0;
    return std::sin(M_PI * (h - rise) / length) * (0.55 + 0.45 * summer) * m_clouds;
}

void Plant::control()
{
    State& s = m_state;
    // The demand starts below 15 °C and holds until 17 °C, so an outside temperature near the
    // limit does not make the pumps chatter.
    m_heatDemand = s.outside < 15.0 || (m_heatDemand && s.outside < 17.0);

    s.floorPump = trackActive(1) && m_heatDemand;
    s.radiatorPump = trackActive(2) && m_heatDemand;
    // Charging starts below 48 °C and goes on to 55 °C while the pump runs. This reads the pump
    // state of the last decision, so it must come before the next assignment.
    const bool hotWaterWant = trackActive(3) && (s.hotWater < 48.0 || (s.chargePump && s.hotWater < 55.0));
    s.chargePump = hotWaterWant && s.boiler > s.hotWater + 5.0;
    // The same pattern with the burner as memory: it starts below 40 °C in the buffer top and
    // carries on to 50 °C.
    const bool heatWant = (s.floorPump || s.radiatorPump) && (s.bufferTop < 40.0 || (s.burner && s.bufferTop < 50.0));
    const bool burnerWant = heatWant || hotWaterWant;

    if (!s.burnerFault && burnerWant && m_faultRate > 0) {
        std::uniform_real_distribution<double> u(0, 1);
        // The hourly rate divided by 3600 is the chance per call, fitting steps of one second; it
        // is drawn only while the burner is wanted.
        if (u(m_rng) < m_faultRate / 3600.0) {
            s.burnerFault = true;
            m_faultLeft = std::uniform_real_distribution<double>(600, 2400)(m_rng);
        }
    }
    // Decided after the draw above, so a new fault stops the burner at once. The boiler starts it
    // below 70 °C and a running burner may heat on to 80 °C.
    s.burner = !s.burnerFault && burnerWant && (s.boiler < 70.0 || (s.burner && s.boiler < 80.0));
    // The pump needs 5 degrees of gain to start and 2 to keep going, and stops when the buffer top
    // reaches 90 °C.
    s.solarPump = s.bufferTop < 90.0
        && (s.collector > s.bufferBottom + 5.0 || (s.solarPump && s.collector > s.bufferBottom + 2.0));
    s.cellarFan = trackActive(4);
    s.pondPump = trackActive(5);
    s.bubbler = trackActive(6);
    s.staircase = trackActive(7);
}

void Plant::physics(double dt)
{
    State& s = m_state;
    const int doy = m_now.date().dayOfYear();
    const double h = m_now.time().msecsSinceStartOfDay() / 3600000.0;
    const double mean = 9.0 - 9.0 * std::cos(2 * M_PI * (doy - 20) / 365.0);

    // Weather: clouds drift, the outside air follows the day curve.
    std::normal_distribution<double> drift(0, 0.01 * std::sqrt(dt));
    // The spread of the drift grows with the square root of dt, so many short steps wander as far
    // as a few long ones.
    m_clouds = clampd(m_clouds + drift(m_rng), 0.2, 1.0);
    const double outsideTarget = mean + 5.0 * std::sin(2 * M_PI * (h - 9) / 24.0);
    s.outside += (outsideTarget - s.outside) * dt / 1800.0;

    // Collector: warms in the sun, cools to the air, gives heat to the buffer.
    const double solarFlow = s.solarPump ? (s.collector - s.bufferBottom) / 120.0 : 0;
    // With full sun and the pump off, the collector settles 0.12 × 900 = 108 degrees above the
    // outside air.
    s.collector += dt * (0.12 * sun() - (s.collector - s.outside) / 900.0 - solarFlow);
    // The buffer holds far more heat than the collector: one degree taken from the collector warms
    // its bottom by 0.04.
    s.bufferBottom += dt * solarFlow * 0.04;

    // Boiler: the burner heats it, it loses to the cellar and loads the buffer.
    const double toBuffer = s.boiler > s.bufferTop ? (s.boiler - s.bufferTop) / 1200.0 : 0;
    // The burner adds 0.05 degrees a second, 3 a minute, before losses.
    s.boiler += dt * ((s.burner ? 0.05 : 0) - (s.boiler - s.cellar) / 14400.0 - toBuffer);
    s.bufferTop += dt * toBuffer * 0.3;

    // Hot water: charged from the boiler, drawn in the morning and evening.
    if (s.chargePump) {
        // A boiler at 65 °C and a tank at 50 °C give q = 0.025, which warms the tank by 0.015
        // degrees a second.
        const double q = (s.boiler - s.hotWater) / 600.0;
        s.boiler -= dt * q * 0.5;
        s.hotWater += dt * q * 0.6;
    }
    const bool tapping = (h >= 6 && h < 8) || (h >= 18 && h < 21);
    // Tapping pulls the tank towards 12 °C, the cold water flowing in; standing losses go to the
    // cellar at all hours.
    s.hotWater -= dt * ((tapping ? (s.hotWater - 12.0) / 20000.0 : 0) + (s.hotWater - s.cellar) / 40000.0);

    // Heating circuits take heat from the buffer top; their return cools the bottom.
    const double need = clampd((20.0 - s.outside) / 25.0, 0.05, 1.0);
    // The draw fades to nothing as the buffer top nears 20 °C and is full at 60 °C. The need above
    // is 1 from −5 °C outside downwards and 0.05 from 18.75 °C upwards.
    const double warm = std::max(0.0, s.bufferTop - 20.0) / 40.0;
    if (s.floorPump) {
        // The floor aims at 26 to 36 °C depending on the need, but never above what the buffer can
        // deliver.
        const double target = std::min(s.bufferTop, 26.0 + 10.0 * need);
        s.floor += dt * (target - s.floor) / 900.0;
        s.bufferTop -= dt * need * 0.0012 * warm;
    } else {
        s.floor += dt * (21.0 - s.floor) / 3600.0;
    }
    if (s.radiatorPump)
        s.bufferTop -= dt * need * 0.002 * warm;
    if (s.floorPump || s.radiatorPump)
        s.bufferBottom += dt * (s.floor - 2.0 - s.bufferBottom) / 3600.0;

    // Buffer: warm water rises, layers mix slowly, heat leaks to the cellar.
    if (s.bufferBottom > s.bufferTop) {
        const double avg = (s.bufferTop + s.bufferBottom) / 2;
        // Limiting the share to 1 keeps a layer from shooting past the average; both move by the
        // same amount, so their sum is kept.
        const double k = std::min(1.0, dt / 60.0);
        s.bufferTop += (avg - s.bufferTop) * k;
        s.bufferBottom += (avg - s.bufferBottom) * k;
    } else {
        const double mix = (s.bufferTop - s.bufferBottom) / 20000.0;
        s.bufferTop -= dt * mix;
        s.bufferBottom += dt * mix;
    }
    s.bufferTop -= dt * (s.bufferTop - s.cellar) / 80000.0;
    s.bufferBottom -= dt * (s.bufferBottom - s.cellar) / 80000.0;

    // Cellar: follows the season slowly, the fan brings in outside air.
    const double cellarTarget = 10.0 + 0.3 * mean + (s.burner ? 1.0 : 0);
    s.cellar += dt * ((cellarTarget - s.cellar) / 20000.0 + (s.cellarFan ? (s.outside - s.cellar) / 14400.0 : 0));

    // The limit of 1e11 separates drawn faults, which run out here, from forced ones.
    if (s.burnerFault && m_faultLeft < 1e11) {
        m_faultLeft -= dt;
        if (m_faultLeft <= 0)
            s.burnerFault = false;
    }
}

// ---- one scan ------------------------------------------------------------------

void Plant::advance(double seconds)
{
    // A new time or weekday can change what the tracks say, so the devices are decided again
    // before any time passes.
    if (takeOverClockRecord())
        control();
    // The devices as control() last set them run for each step, are counted
    // for it, and move heat; then control() decides anew.
    double left = std::max(0.0, seconds);
    while (left > 1e-9) {
        // The step ends exactly at midnight: at 23:59:59.500 there are 499 + 1 ms left. What it
        // counts therefore still goes to the old day, before newDay() moves the blocks.
        const qint64 toMidnight = m_now.time().msecsTo(QTime(23, 59, 59, 999)) + 1;
        const double dt = std::min({1.0, left, static_cast<double>(toMidnight) / 1000.0});
        count(dt);
        physics(dt);
        left -= dt;
        m_subSecond += dt * 1000.0;
        // The clock moves in whole milliseconds and the rest waits in m_subSecond, so short steps
        // lose no time: 1.5 ms moves it by 1 and keeps 0.5.
        const qint64 ms = static_cast<qint64>(std::floor(m_subSecond + 1e-6));
        m_subSecond -= static_cast<double>(ms);
        const QDate before = m_now.date();
        m_now = m_now.addMSecs(ms);
        if (m_now.date() != before) {
            // Saturday (7) is followed by Sunday (1); a clock without a weekday stays without one.
            if (m_weekday != 0)
                m_weekday = m_weekday % 7 + 1;
            newDay();
        }
        control();
    }
    m_channel = (m_channel + 1) % 8;
    writeOutputs();
}

void Plant::writeOutputs()
{
    const State& s = m_state;
    // The order is that of the channels 0–7 and must not change, since the index picks the data
    // word.
    const double temps[8] = {s.outside, s.cellar, s.bufferTop, s.bufferBottom, s.collector, s.boiler, s.floor, s.hotWater};
    std::normal_distribution<double> noise(0, 0.12);
    // The noise goes into the written values alone; the temperatures that control() works with
    // stay exact.
    for (int ch = 0; ch < 8; ++ch)
        m_plc.setWord(DbAnalog, Anlagenadressen::ErsterAnalogDW + ch, rawOf(temps[ch] + noise(m_rng)));
    // The channel is stored counting from 1 in the high byte: m_channel 3 gives 0x0400.
    m_plc.setWord(DbAnalog, Anlagenadressen::KanalDW, static_cast<quint16>((m_channel + 1) << 8));
    const int lo = (s.burner ? 0x01 : 0) | (s.burnerFault ? 0x02 : 0) | (s.chargePump ? 0x04 : 0)
        | (s.floorPump ? 0x08 : 0) | (s.radiatorPump ? 0x10 : 0) | (s.solarPump ? 0x20 : 0) | (s.cellarFan ? 0x40 : 0);
    const int hi = (s.pondPump ? 0x01 : 0) | (s.bubbler ? 0x02 : 0) | (s.staircase ? 0x04 : 0);
    m_plc.setWord(DbAnalog, Anlagenadressen::ZustandsbitsDW, static_cast<quint16>(hi << 8 | lo));

    // Clock image.
    const QDate d = m_now.date();
    const QTime t = m_now.time();
    m_plc.setWord(DbClock, 39, 0);
    m_plc.setWord(DbClock, 40, static_cast<quint16>(m_weekday));
    // 24 December becomes 0x2412.
    m_plc.setWord(DbClock, 41, static_cast<quint16>(bcd(d.day()) << 8 | bcd(d.month())));
    m_plc.setWord(DbClock, 42, static_cast<quint16>(bcd(d.year() % 100) << 8 | bcd(t.hour())));
    m_plc.setWord(DbClock, 43, static_cast<quint16>(bcd(t.minute()) << 8 | bcd(t.second())));
    m_plc.setWord(DbClock, 44, static_cast<quint16>(std::uniform_int_distribution<int>(11, 14)(m_rng)));
}
