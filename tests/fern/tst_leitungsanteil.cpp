// SPDX-License-Identifier: GPL-3.0-or-later
// The share of the line that requests from outside may take: within it
// they go at once; once used up the next waits exactly until enough of the
// window has passed.

#include "mqtt/Leitungsanteil.h"

#include <QTest>

class TestLeitungsanteil : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void warten_data()
    {
        QTest::addColumn<int>("prozent");
        QTest::addColumn<QList<int>>("belegt"); // pairs: end (ms), duration (ms)
        QTest::addColumn<int>("jetzt");
        QTest::addColumn<int>("warten");

        QTest::newRow("nichts belegt") << 50 << QList<int>{} << 0 << 0;
        QTest::newRow("unter dem Anteil") << 50 << QList<int>{1000, 4999} << 1000 << 0;
        QTest::newRow("Anteil erreicht") << 50 << QList<int>{1000, 5000} << 1000 << 10000;
        // Two requests: the first leaving the window is enough.
        QTest::newRow("der älteste geht") << 50 << QList<int>{1000, 3000, 4000, 3000} << 4000 << 7000;
        QTest::newRow("alles aus dem Fenster") << 50 << QList<int>{1000, 5000} << 11000 << 0;
        QTest::newRow("länger als das Fenster") << 100 << QList<int>{1000, 20000} << 1000 << 0;
        QTest::newRow("10 %") << 10 << QList<int>{500, 600, 900, 500} << 900 << 9600;
    }

    void warten()
    {
        QFETCH(int, prozent);
        QFETCH(QList<int>, belegt);
        QFETCH(int, jetzt);
        QFETCH(int, warten);
        Leitungsanteil a(prozent);
        for (int i = 0; i + 1 < belegt.size(); i += 2)
            a.belegt(belegt.at(i), belegt.at(i + 1));
        QCOMPARE(a.wartenMs(jetzt), qint64(warten));
    }
};

QTEST_GUILESS_MAIN(TestLeitungsanteil)
#include "tst_leitungsanteil.moc"
