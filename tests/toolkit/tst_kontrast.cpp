// SPDX-License-Identifier: GPL-3.0-or-later
// Text against its ground: the contrast measure, the colour made readable
// from a hue, and the texts the program shows on a coloured ground (the
// tooltip, the history chart's figure box, a marked field) at 4.5:1 or more.

#include "history/VerlaufDiagramm.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Kontrast.h"

#include <QApplication>
#include <QTest>
#include <QToolTip>

class TestKontrast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verhaeltnis_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("soll");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same") << QColor(120, 40, 200) << QColor(120, 40, 200) << 1.0;
        QTest::newRow("white on blue") << QColor(Qt::white) << QColor(0, 0, 255) << 8.59;
        QTest::newRow("mid grey on white") << QColor(118, 118, 118) << QColor(Qt::white) << 4.54;
    }
    void verhaeltnis()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, soll);
        QVERIFY2(qAbs(Kontrast::verhaeltnis(a, b) - soll) < 0.01, qPrintable(QString::number(Kontrast::verhaeltnis(a, b))));
        QCOMPARE(Kontrast::verhaeltnis(b, a), Kontrast::verhaeltnis(a, b));
    }

    void kanalFarbenImKasten()
    {
        // The history chart's figure box: each channel's line in its hue on
        // the pale box. The buffer's amber alone reads at about 2:1.
        const QColor grund(255, 255, 230);
        QVERIFY(Kontrast::verhaeltnis(VerlaufDiagramm::kanalFarbe(3).darker(125), grund) < Kontrast::Mindestens);
        for (int k = 0; k < 8; ++k) {
            const QColor roh = VerlaufDiagramm::kanalFarbe(k).darker(125);
            const QColor lesbar = Kontrast::lesbar(roh, grund);
            QVERIFY2(Kontrast::verhaeltnis(lesbar, grund) >= Kontrast::Mindestens, qPrintable(lesbar.name()));
            if (roh.hsvSaturation() > 40)
                QVERIFY2(qAbs(lesbar.hsvHue() - roh.hsvHue()) <= 4, qPrintable(lesbar.name() + roh.name()));
            // A colour that reads already stays as it is.
            QCOMPARE(Kontrast::lesbar(lesbar, grund), lesbar);
        }
        // On a dark ground it lightens.
        QVERIFY(Kontrast::verhaeltnis(Kontrast::lesbar(QColor(60, 0, 0), QColor(20, 20, 20)), QColor(20, 20, 20))
                >= Kontrast::Mindestens);
    }

    void tooltipUndMarke()
    {
        // The tooltip's own colours, and a marked field's white on blue.
        const QPalette tip = QToolTip::palette();
        QVERIFY(Kontrast::verhaeltnis(tip.color(QPalette::ToolTipText), tip.color(QPalette::ToolTipBase))
                >= Kontrast::Mindestens);
        QVERIFY(Kontrast::verhaeltnis(QColor(Qt::white), Feldmarke::blau()) >= Kontrast::Mindestens);
    }
};

QTEST_MAIN(TestKontrast)
#include "tst_kontrast.moc"
