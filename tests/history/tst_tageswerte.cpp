// SPDX-License-Identifier: GPL-3.0-or-later
// The daily figures of a measurement file against figures worked out by hand
// for small crafted files: gaps, midnight, malformed lines, sensors outside
// their table, a burner on across a gap, and the two days the clocks change.

#include "history/Bereichssumme.h"
#include "history/Tageswerte.h"
#include "history/VerlaufExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <functional>

namespace {

// A line as the main window writes it: channel 0 at `t0`, channel 1 at 12.0,
// channel 4 open (−200.0); `bits` is the low byte (bit 0 burner on).
QByteArray zt(const char* zeit, const QByteArray& t0, int bits = 0)
{
    QByteArray s = QByteArray(zeit) + ';' + t0 + ";12,0;55,5;30,0;-200,0;61,2;28,0;20,0;00000000";
    for (int b = 7; b >= 0; --b)
        s += (bits >> b) & 1 ? '1' : '0';
    return s + "\r\n";
}

QByteArray z(const char* zeit, double t0, int bits = 0)
{
    return zt(zeit, QByteArray::number(t0, 'f', 1).replace('.', ','), bits);
}

// Lines from `von` to `bis` (seconds since midnight, both included) every
// `schritt` seconds; `bits(t)` gives the low byte of the line at t.
QByteArray reihe(int von, int bis, int schritt, const std::function<int(int)>& bits, double t0 = 5.0)
{
    QByteArray s;
    for (int t = von; t <= bis; t += schritt) {
        const QByteArray zeit = QTime(0, 0).addSecs(t).toString(QStringLiteral("hh:mm:ss")).toLatin1();
        s += z(zeit.constData(), t0, bits(t));
    }
    return s;
}

int aus(int) { return 0; }

constexpr int h(int stunden, int minuten = 0, int sekunden = 0) { return stunden * 3600 + minuten * 60 + sekunden; }

constexpr int ein = 1;     // burner on
constexpr int pumpe = 4;   // boiler charging pump (bit 2)

const QTimeZone berlin("Europe/Berlin");

} // namespace

class TstTageswerte : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(berlin.isValid()); }
    void figuren_data();
    void figuren();
    void stundenAmWechsel();
    void laufzeitImHerbst();
    void fehltOderLeer();
    void spannen_data();
    void spannen();
    void ausserhalbDerTabelle();
    void unfertigeLetzteZeile();
    void summeEinesBereichs();
    void vergleich_data();
    void vergleich();
    void gradtageUndEnergie();
    void zweiWinter_data();
    void zweiWinter();
};

void TstTageswerte::figuren_data()
{
    QTest::addColumn<QDate>("tag");
    QTest::addColumn<QByteArray>("inhalt");
    QTest::addColumn<int>("laenge");
    QTest::addColumn<int>("zeilen");
    QTest::addColumn<int>("fehlerhaft");
    QTest::addColumn<int>("intervall");
    QTest::addColumn<int>("erfasst");
    QTest::addColumn<int>("brenner");  // seconds burner on
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("pumpe");    // seconds boiler charging pump on
    QTest::addColumn<double>("t0min");
    QTest::addColumn<double>("t0mittel");
    QTest::addColumn<double>("t0max");
    QTest::addColumn<int>("ueber");  // channel 0's lines above the sensor table
    QTest::addColumn<int>("unter");  // and below it

    const QDate tag(2004, 1, 5);
    const double keiner = std::nan("");
    // Ten lines a minute apart; the burner on for three of them, the pump
    // for the last; the last line counts one interval.
    QTest::newRow("gleichmäßig")
        << tag
        << z("10:00:00", 1) + z("10:01:00", 2) + z("10:02:00", 3, ein) + z("10:03:00", 4, ein)
               + z("10:04:00", 5, ein) + z("10:05:00", 6) + z("10:06:00", 7) + z("10:07:00", 8)
               + z("10:08:00", 9) + z("10:09:00", 10, pumpe)
        << 86400 << 10 << 0 << 60 << 600 << 180 << 1 << 60 << 1.0 << 5.5 << 10.0 << 0 << 0;

    // The program stopped for an hour with the burner on, and it was on
    // again after: the gap counts one interval, and it is no new start.
    QTest::newRow("Brenner an über eine Lücke")
        << tag << z("10:00:00", 1, ein) + z("10:01:00", 1, ein) + z("10:02:00", 1, ein) + z("11:00:00", 1, ein)
                      + z("11:01:00", 1, ein)
        << 86400 << 5 << 0 << 60 << 300 << 300 << 0 << 0 << 1.0 << 1.0 << 1.0 << 0 << 0;

    // Off before the gap, on after it: that is a start.
    QTest::newRow("aus vor der Lücke, an danach")
        << tag << z("10:00:00", 1) + z("10:01:00", 1) + z("11:00:00", 1, ein) + z("11:01:00", 1, ein)
        << 86400 << 4 << 0 << 60 << 240 << 120 << 1 << 0 << 1.0 << 1.0 << 1.0 << 0 << 0;

    // Midnight: the first line at 00:00:00 counts from there, the last one
    // only up to 24:00 (20 s), not its interval into the next day.
    QTest::newRow("Mitternacht")
        << tag << z("00:00:00", 2, ein) + z("00:01:00", 4, ein) + z("23:59:00", 6, ein) + z("23:59:40", 8, ein)
        << 86400 << 4 << 0 << 60 << 180 << 180 << 0 << 0 << 2.0 << 760.0 / 180 << 8.0 << 0 << 0;

    // Malformed lines are skipped: the line before one counts up to the
    // next valid line, two minutes being well inside the gap limit.
    QTest::newRow("fehlerhafte Zeilen")
        << tag
        << z("10:00:00", 1, ein) + z("10:01:00", 2, ein) + "10:02:00;kaputt\r\n" + z("10:03:00", 3, ein)
               + z("10:04:00", 4, ein) + "\r\n" + z("10:05:00", 9, ein).replace("00000001\r", "0000000x\r")
               + z("10:06:00", 5, ein) + z("10:07:00", 6, ein)
        << 86400 << 6 << 2 << 60 << 480 << 480 << 0 << 0 << 1.0 << 1620.0 / 480 << 6.0 << 0 << 0;

    // −200.0 and 200.0 are no temperatures: neither extreme nor mean.
    QTest::newRow("-200,0 und 200,0")
        << tag << z("10:00:00", 5) + z("10:01:00", -200) + z("10:02:00", 200) + z("10:03:00", 7)
        << 86400 << 4 << 0 << 60 << 240 << 0 << 0 << 0 << 5.0 << 6.0 << 7.0 << 1 << 1;

    // The PC's clock set back by half an hour (no change of time zone):
    // the step back counts nothing.
    QTest::newRow("Uhr zurückgestellt")
        << tag << z("10:00:00", 1, ein) + z("10:01:00", 1, ein) + z("09:30:00", 1, ein) + z("09:31:00", 1, ein)
        << 86400 << 4 << 0 << 60 << 180 << 180 << 0 << 0 << 1.0 << 1.0 << 1.0 << 0 << 0;

    // 31 March 2024: 02:00 becomes 03:00, the day has 23 hours, and 01:59
    // to 03:00 is one minute.
    QTest::newRow("Sommerzeit: 23 Stunden")
        << QDate(2024, 3, 31) << z("01:58:00", 1, ein) + z("01:59:00", 1, ein) + z("03:00:00", 1, ein) + z("03:01:00", 1, ein)
        << 82800 << 4 << 0 << 60 << 240 << 240 << 0 << 0 << 1.0 << 1.0 << 1.0 << 0 << 0;

    // 27 October 2024: 03:00 becomes 02:00 again, the day has 25 hours, and
    // the hour from 02:00 is written twice, told apart by the order of the
    // lines: 02:59 summer time to 02:00 winter time is one minute. The
    // burner off at 02:59 and on at 02:00 is a start; 02:01 (winter time) to
    // 03:00 is an hour, a gap that counts one interval.
    QTest::newRow("Winterzeit: 25 Stunden")
        << QDate(2024, 10, 27)
        << z("02:58:00", 1, ein) + z("02:59:00", 2) + z("02:00:00", 3, ein) + z("02:01:00", 4, ein)
               + z("03:00:00", 5, ein)
        << 90000 << 5 << 0 << 60 << 300 << 240 << 1 << 0 << 1.0 << 3.0 << 5.0 << 0 << 0;

    // The readings weigh the time their line covers. Spans of 10, 10, 60
    // and 60 s: of an even count the greater middle one is the interval
    // (60 s); the burner on for the 60 s from 10:00:20 is one start.
    QTest::newRow("gerade Zahl von Spannen")
        << tag << z("10:00:00", 1) + z("10:00:10", 2) + z("10:00:20", 3, ein) + z("10:01:20", 4) + z("10:02:20", 5)
        << 86400 << 5 << 0 << 60 << 200 << 60 << 1 << 0 << 1.0 << 750.0 / 200 << 5.0 << 0 << 0;

    // One line: it covers the interval the main window starts with, 60 s.
    QTest::newRow("eine Zeile") << tag << z("12:00:00", 7, ein) << 86400 << 1 << 0 << 60 << 60 << 60 << 0 << 0
                                << 7.0 << 7.0 << 7.0 << 0 << 0;

    // An empty file is a day without data.
    QTest::newRow("leere Datei") << tag << QByteArray() << 86400 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << keiner
                                 << keiner << keiner << 0 << 0;

    // Blank lines (blanks alone too) are no lines and no malformed ones.
    QTest::newRow("Leerzeilen") << tag << z("10:00:00", 1) + "\r\n" + "  \t\r\n" + z("10:01:00", 3) + "\n"
                                << 86400 << 2 << 0 << 60 << 120 << 0 << 0 << 0 << 1.0 << 2.0 << 3.0 << 0 << 0;

    // 199,95 rounds to 200,0 and is above the table, like 250,0; −199,95 is
    // below it. 199,9 is a reading.
    QTest::newRow("199,95 und 250,0")
        << tag
        << zt("10:00:00", "199,9") + zt("10:01:00", "199,95") + zt("10:02:00", "250,0") + zt("10:03:00", "-199,95")
               + zt("10:04:00", "7,0")
        << 86400 << 5 << 0 << 60 << 300 << 0 << 0 << 0 << 7.0 << (double(199.9f) + 7.0) / 2 << double(199.9f) << 2 << 1;

    // Every 5 minutes at 20 °C, with a burst of lines every 10 s at 5 °C
    // from 03:00:10 to 03:04:50: the 30 short spans leave the interval at
    // 300 s, and the burst weighs its 290 s, not its 29 lines of 317.
    QTest::newRow("10-s-Folge nachts")
        << tag << reihe(0, h(3), 300, aus, 20.0) + reihe(h(3, 0, 10), h(3, 4, 50), 10, aus, 5.0)
                      + reihe(h(3, 5), h(23, 55), 300, aus, 20.0)
        << 86400 << 317 << 0 << 300 << 86400 << 0 << 0 << 0 << 5.0 << (20.0 * (86400 - 290) + 5.0 * 290) / 86400
        << 20.0 << 0 << 0;

    // The last line without its line end: in a past day's file a malformed
    // line, whatever it holds ...
    QTest::newRow("unfertig, vergangener Tag")
        << tag << z("10:00:00", 1) + z("10:01:00", 3).chopped(2) << 86400 << 1 << 1 << 60 << 60 << 0 << 0 << 0 << 1.0
        << 1.0 << 1.0 << 0 << 0;
    // ... in today's the line being written, not counted at all.
    const QDate heute = QDate::currentDate();
    QTest::newRow("unfertig, heute") << heute << z("10:00:00", 1) + z("10:01:00", 3).chopped(2)
                                     << Tagesrechner(heute, berlin).laenge() << 1 << 0 << 60 << 60 << 0 << 0 << 0
                                     << 1.0 << 1.0 << 1.0 << 0 << 0;
}

void TstTageswerte::figuren()
{
    QFETCH(QDate, tag);
    QFETCH(QByteArray, inhalt);
    QTemporaryDir dir;
    const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalt);
    }
    Tageswerte w;
    QVERIFY(Tageswerte_lesen(pfad, tag, berlin, false, w));
    QCOMPARE(w.tag, tag);
    QTEST(int(w.laenge), "laenge");
    QTEST(int(w.zeilen), "zeilen");
    QTEST(int(w.fehlerhaft), "fehlerhaft");
    QTEST(int(w.intervall), "intervall");
    QTEST(int(w.erfasst), "erfasst");
    QTEST(int(w.ein[0]), "brenner");
    QTEST(int(w.starts), "starts");
    QTEST(int(w.ein[2]), "pumpe");
    QCOMPARE(w.ein[1], 0);
    QTEST(double(w.kanal[0].min), "t0min");
    QTEST(w.kanal[0].mittel(), "t0mittel");
    QTEST(double(w.kanal[0].max), "t0max");
    QTEST(int(w.kanal[0].ueber), "ueber");
    QTEST(int(w.kanal[0].unter), "unter");
    QCOMPARE(w.hatDaten(), w.zeilen > 0);
    if (w.hatDaten())
        QCOMPARE(w.kanal[1].mittel(), 12.0);
    QVERIFY(w.kanal[4].leer());  // open sensor all day
    QVERIFY(std::isnan(w.kanal[4].mittel()));
    QVERIFY(!w.abgeschnitten);
}

void TstTageswerte::stundenAmWechsel()
{
    // Hour bins follow the real day: 25 in autumn, the repeated 02:00 hour
    // in the bin after the first one.
    Tagesrechner herbst(QDate(2024, 10, 27), berlin);
    Messzeile m;
    m.sekunde = 2 * 3600 + 60;
    m.temp[0] = 10.0f;
    herbst.zeile(m);  // 02:01 summer time: hour 2
    m.sekunde = 2 * 3600 + 3540;
    m.temp[0] = 11.0f;
    herbst.zeile(m);  // 02:59 summer time: hour 2
    m.sekunde = 2 * 3600 + 60;
    m.temp[0] = 20.0f;
    herbst.zeile(m);  // 02:01 winter time: hour 3 of the day
    const Tageswerte w = herbst.ergebnis(true);
    QCOMPARE(w.stunden.size(), 25);
    // Weighed by time: 02:01 to 02:59 and 02:59 to 02:01 winter time.
    QCOMPARE(w.stunden[2].mittel[0], float((10.0 * 3480 + 11.0 * 120) / 3600));
    QCOMPARE(w.stunden[3].min[0], 20.0f);
    QVERIFY(std::isnan(w.stunden[4].mittel[0]));

    QCOMPARE(Tagesrechner(QDate(2024, 3, 31), berlin).ergebnis(true).stunden.size(), 23);
    QCOMPARE(Tagesrechner(QDate(2024, 3, 30), berlin).ergebnis(true).stunden.size(), 24);
    QVERIFY(Tagesrechner(QDate(2024, 3, 30), berlin).ergebnis(false).stunden.isEmpty());
}

void TstTageswerte::laufzeitImHerbst()
{
    // Real seconds since midnight through the repeated hour.
    Tagesrechner r(QDate(2024, 10, 27), berlin);
    QCOMPARE(r.laenge(), 90000);
    QCOMPARE(r.laufzeit(1 * 3600), 3600);
    QCOMPARE(r.laufzeit(2 * 3600 + 1800), 2 * 3600 + 1800);  // 02:30 summer time
    QCOMPARE(r.laufzeit(2 * 3600 + 3599), 2 * 3600 + 3599);
    QCOMPARE(r.laufzeit(2 * 3600), 3 * 3600);                // 02:00 winter time
    QCOMPARE(r.laufzeit(2 * 3600 + 1800), 3 * 3600 + 1800);  // 02:30 winter time
    QCOMPARE(r.laufzeit(23 * 3600 + 3599), 89999);

    // A day without a change: as written.
    Tagesrechner normal(QDate(2024, 10, 26), berlin);
    QCOMPARE(normal.laenge(), 86400);
    QCOMPARE(normal.laufzeit(3 * 3600), 3 * 3600);
    QCOMPARE(normal.laufzeit(2 * 3600), 2 * 3600);
}

void TstTageswerte::fehltOderLeer()
{
    QTemporaryDir dir;
    Tageswerte w;
    QVERIFY(!Tageswerte_lesen(dir.filePath(QStringLiteral("2004_01_5.txt")), QDate(2004, 1, 5), berlin, false, w));
    QCOMPARE(w.zeilen, 0);

    const QString leer = dir.filePath(QStringLiteral("2004_01_6.txt"));
    QFile f(leer);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF\r\nnur Text\r\n");
    f.close();
    QVERIFY(Tageswerte_lesen(leer, QDate(2004, 1, 6), berlin, false, w));
    QCOMPARE(w.zeilen, 0);
    QCOMPARE(w.fehlerhaft, 1);
    QCOMPARE(w.intervall, 0);
    QCOMPARE(w.erfasst, 0);
    QCOMPARE(w.ein[0], 0);
}

void TstTageswerte::spannen_data()
{
    // Days whose interval changes, with a long gap, or at 15 minutes all
    // day: a span counts in full up to the gap limit max(600 s, 3 × the
    // median span), a longer one counts the median; the last line counts
    // the median up to midnight at most.
    QTest::addColumn<QByteArray>("inhalt");
    QTest::addColumn<int>("intervall");
    QTest::addColumn<int>("erfasst");
    QTest::addColumn<int>("brenner");
    QTest::addColumn<int>("starts");
    QTest::addColumn<bool>("teilweise");

    auto an = [](int von, int bis) { return [von, bis](int t) { return t >= von && t < bis ? ein : 0; }; };

    // 60 s all day, the burner on 06:00–08:00: 120 lines of 60 s.
    QTest::newRow("ein Intervall") << reihe(0, h(23, 59), 60, an(h(6), h(8))) << 60 << 86400 << 7200 << 1 << false;

    // 10 s from 08:00 to 12:00, then 60 s to 23:59; the burner on 09:00–11:00
    // and 13:00–15:00, 2 h each. The median is 10 s; every 60 s span is
    // inside the limit of 600 s and counts in full (capped at the median it
    // gave 2.33 h instead of 4 h). Covered: 08:00 to 23:59 and the last
    // line's 10 s.
    {
        const auto bits = [](int t) { return (t >= h(9) && t < h(11)) || (t >= h(13) && t < h(15)) ? ein : 0; };
        QTest::newRow("10 s, dann 60 s") << reihe(h(8), h(12), 10, bits) + reihe(h(12, 1), h(23, 59), 60, bits) << 10
                                         << h(15, 59) + 10 << 4 * 3600 << 2 << true;
    }

    // 300 s until 16:00, then 60 s: median 60 s, limit 600 s, so the 300 s
    // spans count in full. The burner on 10:00–12:00 (300 s lines) and
    // 20:00–21:00 (60 s lines): 3 h, not 1.4 h.
    {
        const auto bits = [](int t) { return (t >= h(10) && t < h(12)) || (t >= h(20) && t < h(21)) ? ein : 0; };
        QTest::newRow("300 s, dann 60 s") << reihe(0, h(16), 300, bits) + reihe(h(16, 1), h(23, 59), 60, bits) << 60
                                          << 86400 << 3 * 3600 << 2 << false;
    }

    // 60 s with the program stopped from 08:00 to 14:30: the 6.5 h span
    // counts one interval, the rest is a gap. The burner on 07:00–15:00 on
    // both sides of the gap: one start, 61 min before it and 30 min after.
    QTest::newRow("6,5 h Lücke") << reihe(0, h(8), 60, an(h(7), h(15))) + reihe(h(14, 30), h(23, 59), 60, an(h(7), h(15)))
                                 << 60 << h(8) + 60 + h(9, 29) + 60 << 61 * 60 + 30 * 60 << 1 << true;

    // 15 minutes all day: the median is 900 s, the limit 2700 s, and the
    // whole day is covered.
    QTest::newRow("15 Minuten") << reihe(0, h(23, 45), 900, an(h(6), h(7))) << 900 << 86400 << 3600 << 1 << false;

    // A file from 07:01 to 18:30: 11.5 h of 24, a partial day.
    QTest::newRow("Teiltag") << reihe(h(7, 1), h(18, 30), 60, an(h(8), h(9))) << 60 << h(11, 30) << 3600 << 1 << true;
}

void TstTageswerte::spannen()
{
    QFETCH(QByteArray, inhalt);
    const QDate tag(2026, 1, 14);
    QTemporaryDir dir;
    const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalt);
    }
    Tageswerte w;
    QVERIFY(Tageswerte_lesen(pfad, tag, berlin, false, w));
    QTEST(int(w.intervall), "intervall");
    QTEST(int(w.erfasst), "erfasst");
    QTEST(int(w.ein[0]), "brenner");
    QTEST(int(w.starts), "starts");
    QTEST(w.teilweise(), "teilweise");
    QCOMPARE(w.fehlerhaft, 0);
}

void TstTageswerte::ausserhalbDerTabelle()
{
    // Lines above and below the sensor table are counted per channel.
    QTemporaryDir dir;
    const QDate tag(2004, 1, 5);
    const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(z("10:00:00", 200) + z("10:01:00", 200) + z("10:02:00", -200) + z("10:03:00", 7));
    }
    Tageswerte w;
    QVERIFY(Tageswerte_lesen(pfad, tag, berlin, false, w));
    QCOMPARE(w.kanal[0].ueber, 2);
    QCOMPARE(w.kanal[0].unter, 1);
    QCOMPARE(w.kanal[0].anzahl, 1);
    QCOMPARE(w.kanal[4].unter, 4);  // open all day
    QCOMPARE(w.kanal[4].ueber, 0);
    QCOMPARE(w.kanal[1].ueber + w.kanal[1].unter, 0);
}

void TstTageswerte::unfertigeLetzteZeile()
{
    // A last line without its end: in today's file it is the line being
    // written and no malformed line; in a past day's file it is one.
    QTemporaryDir dir;
    for (const QDate& tag : {QDate::currentDate(), QDate(2004, 1, 5)}) {
        const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
        {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(z("10:00:00", 1) + z("10:01:00", 2).left(20));
        }
        Tageswerte w;
        QVERIFY(Tageswerte_lesen(pfad, tag, berlin, false, w));
        QCOMPARE(w.zeilen, 1);
        QCOMPARE(w.fehlerhaft, tag == QDate::currentDate() ? 0 : 1);
    }
}

void TstTageswerte::summeEinesBereichs()
{
    // Three days read from files: the totals are the sums of the days'
    // figures, the extremes their extremes, the mean that of all readings.
    QTemporaryDir dir;
    QVector<Tageswerte> tage;
    const QByteArray inhalte[] = {
        reihe(0, h(23, 59), 60, [](int t) { return t < h(2) ? ein : 0; }),
        reihe(h(7, 1), h(18, 30), 60, [](int t) { return t < h(8) ? ein | pumpe : 0; }),  // partial
        z("10:00:00", -3) + z("10:01:00", 200, ein) + z("10:02:00", 9, ein),
    };
    for (int i = 0; i < 3; ++i) {
        const QDate tag = QDate(2026, 1, 10).addDays(i);
        const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalte[i]);
        f.close();
        Tageswerte w;
        QVERIFY(Tageswerte_lesen(pfad, tag, berlin, false, w));
        tage.append(w);
    }
    const Bereichssumme s = Bereich_summe(tage);
    QCOMPARE(s.tage, 3);
    QCOMPARE(s.teilweise, 2);
    QCOMPARE(s.erfasst, qint64(tage[0].erfasst) + tage[1].erfasst + tage[2].erfasst);
    for (int b = 0; b < Tageswerte::kBits; ++b)
        QCOMPARE(s.ein[b], qint64(tage[0].ein[b]) + tage[1].ein[b] + tage[2].ein[b]);
    QCOMPARE(s.ein[0], qint64(h(2) + h(0, 59) + 120));
    QCOMPARE(s.starts, qint64(tage[0].starts + tage[1].starts + tage[2].starts));
    QCOMPARE(s.starts, qint64(1));  // the first line of a day is no start
    QCOMPARE(s.kanal[0].min, -3.0f);
    QCOMPARE(s.kanal[0].max, 9.0f);
    QCOMPARE(s.kanal[0].anzahl, tage[0].kanal[0].anzahl + tage[1].kanal[0].anzahl + 2);
    // Over the time the readings cover: 24 h, 11.5 h and two minutes.
    QCOMPARE(s.kanal[0].mittel(), (5.0 * (86400 + 41400) - 3.0 * 60 + 9.0 * 60) / (86400 + 41400 + 120));
    QCOMPARE(s.kanal[0].ueber, 1);
    QCOMPARE(s.kanal[4].unter, 1440 + 690 + 3);

    const QStringList text = Bereich_summenText(s, 5);
    QCOMPARE(text[0], QStringLiteral("erfasst: 3 von 5 Tagen, 2 teilweise"));
    QVERIFY2(text.contains(QStringLiteral("Aussen: −3,0 / 5,0 / 9,0 °C, > 125 °C: 1 Zeile")), qPrintable(text.join('|')));

    // A day without data adds nothing but its malformed lines.
    Tageswerte leer;
    leer.fehlerhaft = 4;
    tage.append(leer);
    const Bereichssumme mitLeer = Bereich_summe(tage);
    QCOMPARE(mitLeer.tage, 3);
    QCOMPARE(mitLeer.laenge, s.laenge);
    QCOMPARE(mitLeer.fehlerhaft, s.fehlerhaft + 4);
    QCOMPARE(Bereich_summenText(Bereichssumme(), 5), QStringList({QStringLiteral("erfasst: 0 von 5 Tagen"), QStringLiteral("keine Daten")}));
}

void TstTageswerte::vergleich_data()
{
    QTest::addColumn<double>("jetzt");
    QTest::addColumn<double>("vorher");
    QTest::addColumn<bool>("vorherDa");
    QTest::addColumn<QString>("text");
    QTest::newRow("weniger") << 412.0 << 466.0 << true << QStringLiteral("Brenner 412 h gegenüber 466 h, −12 %");
    QTest::newRow("mehr") << 466.0 << 412.0 << true << QStringLiteral("Brenner 466 h gegenüber 412 h, +13 %");
    QTest::newRow("gleich") << 12.0 << 12.0 << true << QStringLiteral("Brenner 12 h gegenüber 12 h, 0 %");
    QTest::newRow("wenig") << 2.5 << 5.0 << true << QStringLiteral("Brenner 2,5 h gegenüber 5,0 h, −50 %");
    QTest::newRow("vierstellig") << 2525.0 << 2505.0 << true << QStringLiteral("Brenner 2525 h gegenüber 2505 h, +1 %");
    QTest::newRow("vorher nichts") << 3.0 << 0.0 << true << QStringLiteral("Brenner 3,0 h gegenüber 0 h");
    QTest::newRow("vorher keine Daten") << 451.0 << 0.0 << false << QStringLiteral("Brenner 451 h gegenüber keine Daten");
}

void TstTageswerte::vergleich()
{
    QFETCH(double, jetzt);
    QFETCH(double, vorher);
    QFETCH(bool, vorherDa);
    QTEST(Vergleich_text(QStringLiteral("Brenner"), jetzt, vorher, QStringLiteral("h"), true, vorherDa), "text");
}

namespace {
// A day of lines every minute with the outside at `aussen` (−200.0 for the
// first `ohneAussen` hours), the burner on for its first `brenner` hours.
Tageswerte minutenTag(const QDate& tag, float aussen, int brenner, int ohneAussen = 0)
{
    Tagesrechner r(tag, berlin);
    for (int t = 0; t < 86400; t += 60) {
        Messzeile m;
        m.sekunde = t;
        std::fill(std::begin(m.temp), std::end(m.temp), 40.0f);
        m.temp[0] = t < ohneAussen * 3600 ? -200.0f : aussen;
        m.bits = t < brenner * 3600 ? 1 : 0;
        r.zeile(m);
    }
    return r.ergebnis(false);
}
} // namespace

void TstTageswerte::gradtageUndEnergie()
{
    // Degree days G20/15 from the mean as shown: 0,0 °C gives 20, 5,0 gives
    // 15, 14,96 shows as 15,0 and gives none, 14,94 shows as 14,9 and gives
    // 5,1. Outside readings for 21 of 24 hours are too few (87.5 %): no
    // degree days, named. An empty day is no day at all.
    const QDate erster(2025, 1, 6);
    QVector<Tageswerte> tage{minutenTag(erster, 0.0f, 6), minutenTag(erster.addDays(1), 5.0f, 4),
                             minutenTag(erster.addDays(2), 14.96f, 1), minutenTag(erster.addDays(3), 14.94f, 2),
                             minutenTag(erster.addDays(4), -3.0f, 3, 3)};
    Tageswerte leer;
    leer.tag = erster.addDays(5);
    tage.append(leer);
    const double erwartet[] = {20.0, 15.0, 0.0, 5.1};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tage[i].gradtage(), erwartet[i]);
    QVERIFY(std::isnan(tage[4].gradtage()) && std::isnan(tage[5].gradtage()));

    const Bereichssumme s = Bereich_summe(tage);
    QCOMPARE(s.tage, 5);
    QCOMPARE(s.gradtage, 40.1);
    QCOMPARE(s.gradtageTage, 4);
    QCOMPARE(s.ohneGradtage, QVector<QDate>{erster.addDays(4)});
    QCOMPARE(s.stundenJeGradtag(), 13.0 / 40.1);  // the burner's hours on the days with degree days

    Anlageneinstellungen anlage;
    const QStringList ohne = Bereich_summenText(s, 6, anlage);
    QVERIFY(ohne.contains(QStringLiteral("Gradtage G20/15: 40,1, Brenner 0,32 h je Gradtag")));
    QVERIFY(ohne.contains(QStringLiteral("ohne Gradtage (Außenwerte unter 90 %): 10.01.2025")));
    QVERIFY(ohne.filter(QStringLiteral("Schätzung")).isEmpty());

    // 16 burner hours at 18 kW: 288 kWh, at 10 kWh/m³ 28,8 m³, at 0,12 €/kWh 34,56 €.
    anlage.brennerleistung = 18.0;
    anlage.heizwert = 10.0;
    anlage.preis = 0.12;
    QVERIFY(Bereich_summenText(s, 6, anlage).contains(QStringLiteral("Schätzung: 288 kWh, 29 m³, 34,56 €")));

    // The CSV: the day's degree days, and the estimates only with the output set.
    const Tageswerte_Quelle quelle = [&tage](const QDate& d) -> const Tageswerte* {
        for (const Tageswerte& w : tage)
            if (w.tag == d)
                return &w;
        return nullptr;
    };
    const QVector<QDate> tag{erster, erster.addDays(4)};
    const QByteArray ohneCsv = Verlauf_csv(tag, quelle);
    QVERIFY(ohneCsv.contains(";20,0\r\n2025-01-10;") && ohneCsv.endsWith(";\r\n"));
    QVERIFY(!ohneCsv.contains("Schätzung"));
    Csvform form;
    form.anlage = anlage;
    const QByteArray mitCsv = Verlauf_csv(tag, quelle, form);
    QVERIFY(mitCsv.contains(";Gradtage G20/15;Energie kWh (Schätzung);Brennstoff m³ (Schätzung);Kosten € (Schätzung)\r\n"));
    QVERIFY(mitCsv.contains(";20,0;108,0;10,80;12,96\r\n"));
    QVERIFY(mitCsv.endsWith(";;54,0;5,40;6,48\r\n"));
}

void TstTageswerte::zweiWinter_data()
{
    // Burner hours and degree days of two winters: the raw change and the
    // change per degree day.
    QTest::addColumn<double>("stunden");
    QTest::addColumn<double>("gradtage");
    QTest::addColumn<double>("vorherStunden");
    QTest::addColumn<double>("vorherGradtage");
    QTest::addColumn<QString>("brenner");
    QTest::addColumn<QString>("gradtageText");
    QTest::newRow("kälter, sparsamer") << 2525.0 << 3110.0 << 2505.0 << 2900.0
                                       << QStringLiteral("Brenner 2525 h gegenüber 2505 h, +1 %; je Gradtag −6 %")
                                       << QStringLiteral("Gradtage 3110 gegenüber 2900, +7 %");
    QTest::newRow("milder, gleich") << 2000.0 << 2500.0 << 2400.0 << 3000.0
                                    << QStringLiteral("Brenner 2000 h gegenüber 2400 h, −17 %; je Gradtag 0 %")
                                    << QStringLiteral("Gradtage 2500 gegenüber 3000, −17 %");
    QTest::newRow("Vorwinter ohne Daten") << 2000.0 << 2500.0 << 0.0 << 0.0
                                          << QStringLiteral("Brenner 2000 h gegenüber keine Daten")
                                          << QStringLiteral("Gradtage 2500 gegenüber keine Daten");
}

void TstTageswerte::zweiWinter()
{
    QFETCH(double, stunden);
    QFETCH(double, gradtage);
    QFETCH(double, vorherStunden);
    QFETCH(double, vorherGradtage);
    const auto winter = [](double h, double g) {
        Bereichssumme s;
        s.tage = h > 0.0 ? 151 : 0;
        s.ein[0] = s.brennerGradtage = qint64(h * 3600);
        s.gradtage = g;
        s.gradtageTage = s.tage;
        return s;
    };
    const QStringList text = Bereich_vergleichText(winter(stunden, gradtage), winter(vorherStunden, vorherGradtage));
    QTEST(text.value(0), "brenner");
    QTEST(text.value(1), "gradtageText");
}

QTEST_GUILESS_MAIN(TstTageswerte)
#include "tst_tageswerte.moc"
