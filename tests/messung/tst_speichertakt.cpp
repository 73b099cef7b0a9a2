// SPDX-License-Identifier: GPL-3.0-or-later
// The save interval under a wall clock that steps: back, forward and back,
// a boot with a future date corrected, the autumn hour. Both clocks are the
// test's: a poll a second, no sleeping.

#include "messung/Speichertakt.h"

#include <QTest>
#include <QTimeZone>

namespace {
struct Sprung {
    int beiPoll;   // before the poll at this second of the run
    qint64 sekunden; // the wall clock moves by this much
};
using Spruenge = QList<Sprung>;
} // namespace
Q_DECLARE_METATYPE(Spruenge)

class TestSpeichertakt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uhrSpringt_data()
    {
        QTest::addColumn<QDateTime>("start");        // wall clock at the first poll
        QTest::addColumn<qint64>("intervall");
        QTest::addColumn<Spruenge>("spruenge");
        QTest::addColumn<int>("ersteZeile");         // second of the run of the first line
        QTest::addColumn<QStringList>("protokoll");
        QTest::addColumn<QStringList>("tage");       // day of each line by the wall clock

        const QDateTime morgen(QDate(2024, 3, 10), QTime(8, 0, 0));
        const QStringList zehnter(6, QStringLiteral("2024-03-10"));

        QTest::newRow("600 s back") << morgen << qint64(60) << Spruenge{{90, -600}} << 0
                                    << QStringList{"Uhr sprang um -600 s"} << zehnter;
        QStringList einTagVor = zehnter;
        einTagVor[2] = QStringLiteral("2024-03-11");
        QTest::newRow("a day ahead for 10 s") << morgen << qint64(60) << Spruenge{{115, 86400}, {125, -86400}} << 0
                                              << QStringList{"Uhr sprang um +86400 s", "Uhr sprang um -86400 s"}
                                              << einTagVor;
        // Booted with a date years ahead, set right after 200 s.
        const QDateTime zukunft(QDate(2031, 6, 1), QTime(12, 0, 0));
        const qint64 zurueck = zukunft.secsTo(morgen);
        QStringList gebootet = zehnter;
        for (int i = 0; i < 4; ++i)
            gebootet[i] = QStringLiteral("2031-06-01");
        QTest::newRow("boot with a future date") << zukunft << qint64(60) << Spruenge{{200, zurueck}} << 0
                                                 << QStringList{QStringLiteral("Uhr sprang um %1 s").arg(zurueck)}
                                                 << gebootet;
        QTest::newRow("step within the interval") << morgen << qint64(60) << Spruenge{{50, -30}, {130, 45}} << 0
                                                  << QStringList() << zehnter;
        // The first line waits until the day is one interval old; a step
        // back before it only moves that moment.
        const QDateTime mitternacht(QDate(2024, 3, 10), QTime(0, 0, 20));
        QTest::newRow("20 s after midnight") << mitternacht << qint64(60) << Spruenge() << 40 << QStringList()
                                             << QStringList(5, QStringLiteral("2024-03-10"));

        // The autumn change: the local hour repeats, which is no step.
        const QTimeZone berlin("Europe/Berlin");
        if (berlin.isValid()) {
            const QDateTime herbst(QDate(2024, 10, 27), QTime(2, 58, 0), berlin);
            QTest::newRow("autumn hour") << herbst << qint64(60) << Spruenge() << 0 << QStringList()
                                         << QStringList(6, QStringLiteral("2024-10-27"));
        }
    }
    void uhrSpringt()
    {
        QFETCH(QDateTime, start);
        QFETCH(qint64, intervall);
        QFETCH(Spruenge, spruenge);
        QFETCH(int, ersteZeile);
        QFETCH(QStringList, protokoll);
        QFETCH(QStringList, tage);

        qint64 ms = 5'000'000; // a monotonic clock starts anywhere
        QDateTime wand = start;
        QStringList eintraege;
        Speichertakt takt([&](const QString& e) { eintraege << e; }, [&] { return ms; }, [&] { return wand; });

        const int dauer = 300;
        QList<int> zeilen; // seconds of the run with a line
        QStringList zeilenTage;
        QList<QDateTime> zeilenZeiten;
        for (int t = 0; t <= dauer; ++t) {
            for (const Sprung& s : spruenge)
                if (s.beiPoll == t)
                    wand = wand.addSecs(s.sekunden);
            const Speichertakt::Schritt schritt = takt.schritt(intervall);
            QCOMPARE(schritt.zeit, wand);
            // The label: seconds since the last line, never below zero.
            // Before the first line: the seconds since midnight.
            const qint64 erwartet = zeilen.isEmpty() ? wand.time().msecsSinceStartOfDay() / 1000 : t - zeilen.last();
            QCOMPARE(schritt.sekunden, erwartet);
            QCOMPARE(schritt.text(), QStringLiteral(" %1 s").arg(schritt.sekunden));
            if (schritt.faellig) {
                zeilen << t;
                zeilenTage << schritt.zeit.date().toString(Qt::ISODate);
                zeilenZeiten << schritt.zeit;
            }
            ms += 1000;
            wand = wand.addSecs(1);
        }
        // One line at each interval on the monotonic clock, whatever the
        // wall clock did; each into the day file the wall clock names.
        QList<int> erwartet;
        for (int t = ersteZeile; t <= dauer; t += int(intervall))
            erwartet << t;
        QCOMPARE(zeilen, erwartet);
        QCOMPARE(zeilenTage, tage);
        QCOMPARE(eintraege, protokoll);
        QVERIFY(takt.hatZeile());
    }

    void keinIntervallKeineZeile_data()
    {
        QTest::addColumn<qint64>("intervall");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("-5") << qint64(-5);
    }
    void keinIntervallKeineZeile()
    {
        // No line, the label goes on counting; a step is still said (the
        // threshold is then one second).
        QFETCH(qint64, intervall);
        qint64 ms = 0;
        QDateTime wand(QDate(2024, 3, 10), QTime(8, 0, 0));
        QStringList eintraege;
        Speichertakt takt([&](const QString& e) { eintraege << e; }, [&] { return ms; }, [&] { return wand; });
        for (int t = 0; t < 5; ++t) {
            const Speichertakt::Schritt s = takt.schritt(intervall);
            QVERIFY(!s.faellig);
            QCOMPARE(s.sekunden, qint64(28800 + t));
            ms += 1000;
            wand = wand.addSecs(1);
        }
        wand = wand.addSecs(-3);
        QCOMPARE(takt.schritt(intervall).sprung, qint64(-3));
        QCOMPARE(eintraege, QStringList{"Uhr sprang um -3 s"});
        QVERIFY(!takt.hatZeile());
    }

    void pollPauseIstKeinSprung()
    {
        // Polls paused for an hour: both clocks went on alike, no entry;
        // the next poll writes at once.
        qint64 ms = 0;
        QDateTime wand(QDate(2024, 3, 10), QTime(8, 0, 0));
        QStringList eintraege;
        Speichertakt takt([&](const QString& e) { eintraege << e; }, [&] { return ms; }, [&] { return wand; });
        QVERIFY(takt.schritt(60).faellig);
        ms += 3'600'000;
        wand = wand.addSecs(3600);
        const Speichertakt::Schritt s = takt.schritt(60);
        QVERIFY(s.faellig);
        QCOMPARE(s.text(), QStringLiteral(" 3600 s"));
        QVERIFY(eintraege.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSpeichertakt)
#include "tst_speichertakt.moc"
