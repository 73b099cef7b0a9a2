// SPDX-License-Identifier: GPL-3.0-or-later
// The temperatures window: what it shows of a read and how, its poll of
// DB 10 through its client, its lifecycle (closing while a read is under
// way, deleted outright), against the simulated PLC on the in-process fake
// line and over a real pseudo-terminal. Waiting for its turn on the link is
// part of the window contract (tests/fenster).

#include "temperatures/Temper.h"
#include "convert/KTY10.h"
#include "tests/support/Pruefstand.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/SimPlc.h"
#include "toolkit/Shape.h"
#include "toolkit/Twips.h"
#include "tests/support/SimProzess.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// DW 9 to DW 18 (or on to DW 23): channel read last in DL 9, raw values of
// channels 0 to 7 in DW 11 to DW 18.
QByteArray db10(int kanal, const QList<quint16>& roh, int worte = 10)
{
    QByteArray d;
    d += char(kanal);
    d += char(0);
    d += QByteArray(2, '\0');  // DW 10
    for (int i = 0; i < 8; ++i) {
        const quint16 w = i < roh.size() ? roh[i] : 0;
        d += char(w >> 8);
        d += char(w & 0xFF);
    }
    d += QByteArray(2 * (worte - 10), '\x55');  // DW 19–23 of the main window's read
    return d;
}

const QList<quint16> rohwerte = {681, 384, 984, 556, 100, 985, 600, 697};

struct Anlage : Pruefstand {
    QPointer<Temper> form;

    Anlage() { form = new Temper(link); }
    ~Anlage() { delete form.data(); }

    void setzeDB10(int kanal, const QList<quint16>& roh)
    {
        plc.setBytes(10, 9, db10(kanal, roh));
    }
    // One tick, and its read to its end.
    bool tick()
    {
        const int vorher = int(fake.opens);
        form->Timer1_Timer();
        return QTest::qWaitFor([&] { return fake.opens > vorher && !link.belegt() && form->Timer1.isActive(); }, 5000);
    }
    // The window still shows what it was built with.
    static bool unveraendert(const Temper& f)
    {
        // Nothing read: unknown, not a value, hollow markers.
        if (f.LabWertNo->text() != QStringLiteral("–"))
            return false;
        for (int i = 0; i < Temper::Kanaele; ++i)
            if (f.LblDigTemp1[i]->text() != QStringLiteral("–") || f.LabTemp[i]->text() != QStringLiteral("–")
                || !f.Shape1[i]->unbekannt())
                return false;
        return true;
    }
};

} // namespace

class TestTemper : public QObject {
    Q_OBJECT

private slots:
    // ---- what is shown ------------------------------------------------------

    void tempText_data()
    {
        QTest::addColumn<int>("roh");
        QTest::addColumn<QString>("text");
        QTest::newRow("35.0") << 681 << "35,0 °C";
        QTest::newRow("0.0") << 556 << "0,0 °C";
        QTest::newRow("-50.0") << 384 << "-50,0 °C";
        QTest::newRow("125.0") << 984 << "125,0 °C";
        QTest::newRow("below the table") << 383 << "-200,0 °C";
        QTest::newRow("above the table") << 985 << "200,0 °C";
        QTest::newRow("-49.7") << 385 << "-49,7 °C";
        QTest::newRow("12.4") << 600 << "12,4 °C";
        QTest::newRow("-0.3") << 555 << "-0,3 °C";
    }
    void tempText()
    {
        QFETCH(int, roh);
        QFETCH(QString, text);
        QCOMPARE(Temper::TempText(KTY10_Temperatur(qint16(roh))), text);
    }

    void rohwert_data()
    {
        QTest::addColumn<int>("roh");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("temperatur");
        QTest::newRow("681") << 681 << " 681" << "35,0 °C";
        QTest::newRow("100") << 100 << " 100" << "-200,0 °C";
        QTest::newRow("0") << 0 << " 0" << "-200,0 °C";
        QTest::newRow("32767") << 32767 << " 32767" << "200,0 °C";
        // Words of 32768 and more show unsigned, and above the table.
        QTest::newRow("32768") << 32768 << " 32768" << "200,0 °C";
        QTest::newRow("65535") << 65535 << " 65535" << "200,0 °C";
        QTest::newRow("0x8180") << 0x8180 << " 33152" << "200,0 °C";
    }
    void rohwert()
    {
        QFETCH(int, roh);
        QFETCH(QString, digits);
        QFETCH(QString, temperatur);
        Anlage a;
        // The value in channel 5, the others at 681.
        QList<quint16> roh8(8, 681);
        roh8[5] = quint16(roh);
        QVERIFY(a.form->Anzeigen(db10(1, roh8)));
        QCOMPARE(a.form->LblDigTemp1[5]->text(), digits);
        QCOMPARE(a.form->LabTemp[5]->text(), temperatur);
        QCOMPARE(a.form->LblDigTemp1[4]->text(), QStringLiteral(" 681"));
        QCOMPARE(a.form->LabTemp[6]->text(), QStringLiteral("35,0 °C"));
    }

    void marker_data()
    {
        QTest::addColumn<int>("kanal");   // character 2: channel read last, from 1
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<int>("gruen");   // row lit, -1 none
        QTest::newRow("1 lights row 0") << 1 << " 1" << 0;
        QTest::newRow("3 lights row 2") << 3 << " 3" << 2;
        QTest::newRow("8 lights row 7") << 8 << " 8" << 7;
        QTest::newRow("0 lights none") << 0 << " 0" << -1;
        QTest::newRow("9 lights none") << 9 << " 9" << -1;
        QTest::newRow("255 lights none") << 255 << " 255" << -1;
    }
    void marker()
    {
        QFETCH(int, kanal);
        QFETCH(QString, nummer);
        QFETCH(int, gruen);
        Anlage a;
        QVERIFY(a.form->Anzeigen(db10(kanal, rohwerte)));
        QCOMPARE(a.form->LabWertNo->text(), nummer);
        for (int i = 0; i < Temper::Kanaele; ++i) {
            QVERIFY(a.form->Shape1[i]->filled());
            QCOMPARE(a.form->Shape1[i]->FillColor(), i == gruen ? Temper::gruen() : Temper::grau());
        }
    }

    void zeigtAlleKanaele()
    {
        Anlage a;
        QVERIFY(a.form->Anzeigen(db10(3, rohwerte)));
        QCOMPARE(a.form->LabWertNo->text(), QStringLiteral(" 3"));
        const QStringList digits = {" 681", " 384", " 984", " 556", " 100", " 985", " 600", " 697"};
        const QStringList temps = {"35,0 °C", "-50,0 °C", "125,0 °C", "0,0 °C",
                                   "-200,0 °C", "200,0 °C", "12,4 °C", "39,7 °C"};
        for (int i = 0; i < Temper::Kanaele; ++i) {
            QCOMPARE(a.form->LblDigTemp1[i]->text(), digits[i]);
            QCOMPARE(a.form->LabTemp[i]->text(), temps[i]);
        }
        // Data one byte short of channel 7 change nothing.
        QVERIFY(!a.form->Anzeigen(db10(5, {700}).chopped(1)));
        QCOMPARE(a.form->LabWertNo->text(), QStringLiteral(" 3"));
        QCOMPARE(a.form->LblDigTemp1[0]->text(), QStringLiteral(" 681"));
        QCOMPARE(a.form->Shape1[2]->FillColor(), Temper::gruen());
    }

    // ---- the poll -----------------------------------------------------------

    void pollLiestDB10()
    {
        Anlage a;
        Temper& f = *a.form;
        QVERIFY(f.TempLesen);
        QVERIFY(f.Timer1.isActive());
        QCOMPARE(f.Timer1.interval(), 1200);
        a.setzeDB10(3, rohwerte);
        QSignalSpy anfragen(&a.link, &LinkDienst::auftragBegonnen);

        f.Timer1_Timer();
        QVERIFY(anfragen.isEmpty());     // the read starts from the event loop
        QVERIFY(!f.Timer1.isActive());   // and the timer is off while it waits
        QTRY_VERIFY(!a.link.belegt() && f.Timer1.isActive()); // on again after the read
        QCOMPARE(anfragen.count(), 1);
        QCOMPARE(anfragen.at(0).at(0).toInt(), 1400);
        QCOMPARE(a.link.motor().platz().DB_Akt, qint16(10));
        QCOMPARE(a.link.motor().platz().DW_Akt, qint16(9));
        QCOMPARE(a.link.motor().platz().Länge_Akt, qint16(10));
        QCOMPARE(f.LabWertNo->text(), QStringLiteral(" 3"));
        QCOMPARE(f.LblDigTemp1[0]->text(), QStringLiteral(" 681"));
        QCOMPARE(f.LabTemp[0]->text(), QStringLiteral("35,0 °C"));
        QCOMPARE(f.Shape1[2]->FillColor(), Temper::gruen());

        // The timer drives further reads by itself.
        a.setzeDB10(5, {700, 700, 700, 700, 700, 700, 700, 700});
        QTRY_COMPARE_WITH_TIMEOUT(f.LabWertNo->text(), QStringLiteral(" 5"), 5000);
        QCOMPARE(f.LblDigTemp1[7]->text(), QStringLiteral(" 700"));
        QCOMPARE(f.Shape1[4]->FillColor(), Temper::gruen());
        QCOMPARE(f.Shape1[2]->FillColor(), Temper::grau());
        for (const QList<QVariant>& anfrage : anfragen)
            QCOMPARE(anfrage.at(0).toInt(), 1400);
    }

    void pollOhneAntwort()
    {
        // A silent PLC: the window keeps what it showed, the poll goes on.
        Anlage a;
        Temper& f = *a.form;
        a.setzeDB10(3, rohwerte);
        QVERIFY(a.tick());
        a.stumm = true;
        QVERIFY(a.tick());
        QCOMPARE(a.link.motor().platz().FehlerNr, qint16(4));
        QCOMPARE(f.LabWertNo->text(), QStringLiteral(" 3"));
        QCOMPARE(f.LabTemp[0]->text(), QStringLiteral("35,0 °C"));
        QVERIFY(f.Timer1.isActive());
    }

    void pollStehtOhneTempLesen()
    {
        Anlage a;
        a.form->TempLesen = false;
        a.form->Timer1_Timer();
        QTest::qWait(20);
        QVERIFY(a.fake.written.isEmpty());
        QVERIFY(Anlage::unveraendert(*a.form));
    }

    void pollLogImDebug3()
    {
        Anlage a;
        a.setzeDB10(3, rohwerte);
        a.link.setzeProtokollStufe(3);
        QVERIFY(a.tick());
        const QString text = a.log.text();
        QVERIFY2(text.contains(QStringLiteral("Gelesene Temperaturen Hex:")), qPrintable(text));
        // The whole answer: "0" (30), channel 3, ..., the number "1400".
        QVERIFY2(text.contains(QStringLiteral("30 ; 3 ; 0 ; 0 ; 0 ; 2 ; A9 ; ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("31 ; 34 ; 30 ; 30 ; ")), qPrintable(text));
        a.log.clear();
        a.link.setzeProtokollStufe(10);
        QVERIFY(a.tick());
        QVERIFY(!a.log.text().contains(QStringLiteral("Gelesene Temperaturen")));
    }

    // ---- window -------------------------------------------------------------

    void startzustand()
    {
        Anlage a;
        Temper& f = *a.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Temperaturen/Analogwerte"));
        QCOMPARE(f.Label1->text(), QStringLiteral("gelesen"));
        QVERIFY(Anlage::unveraendert(f));
        QCOMPARE(f.size(), twSize(Temper::Breite, Temper::Hoehe));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(a.fake.written.isEmpty());  // no read before the first tick
    }

    void lage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Label1") << "Label1" << QRect(480, 240, 615, 255);
        QTest::newRow("LabWertNo") << "LabWertNo" << QRect(1800, 240, 255, 255);
        const int marker[] = {630, 970, 1310, 1640, 2000, 2340, 2680, 3020};
        const int roh[] = {600, 942, 1284, 1626, 1968, 2310, 2652, 3000};
        const int temp[] = {600, 945, 1290, 1620, 1965, 2310, 2655, 3000};
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("Shape1(%d)", i) << QStringLiteral("Shape1(%1)").arg(i) << QRect(840, marker[i], 255, 135);
            QTest::addRow("LblDigTemp1(%d)", i) << QStringLiteral("LblDigTemp1(%1)").arg(i)
                                                << QRect(1200, roh[i], 735, 255);
            QTest::addRow("LabTemp(%d)", i) << QStringLiteral("LabTemp(%1)").arg(i) << QRect(2160, temp[i], 1455, 255);
        }
    }
    void lage()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        Anlage a;
        auto* w = a.form->findChild<QWidget*>(name);
        QVERIFY(w);
        const QRect soll = twRect(twips.x(), twips.y(), twips.width(), twips.height());
        if (name == QLatin1String("Label1")) { // the caption grows to the right where the font needs it
            QCOMPARE(w->pos(), soll.topLeft());
            QCOMPARE(w->height(), soll.height());
            QVERIFY(w->width() >= soll.width());
            QVERIFY(w->geometry().right() < twPoint(1800, 0).x()); // short of LabWertNo
        } else {
            QCOMPARE(w->geometry(), soll);
        }
        QVERIFY(QRect(QPoint(), a.form->size()).contains(w->geometry()));
    }

    void zeilenGehoerenKanaelen()
    {
        // Row i, top to bottom, is channel i.
        Anlage a;
        for (int i = 1; i < Temper::Kanaele; ++i) {
            QVERIFY(a.form->Shape1[i]->y() > a.form->Shape1[i - 1]->y());
            QVERIFY(a.form->LblDigTemp1[i]->y() > a.form->LblDigTemp1[i - 1]->y());
            QVERIFY(a.form->LabTemp[i]->y() > a.form->LabTemp[i - 1]->y());
        }
    }

    void veraltetNachDreiIntervallen_data()
    {
        QTest::addColumn<int>("alterMs"); // the age of the last good read at a failed one
        QTest::addColumn<bool>("veraltet");
        QTest::newRow("two intervals") << 2400 << false;
        QTest::newRow("three intervals") << 3600 << false;
        QTest::newRow("just over three") << 3601 << true;
        QTest::newRow("a minute") << 60000 << true;
    }
    void veraltetNachDreiIntervallen()
    {
        // At each read's end: values whose good read is older than three
        // intervals turn grey and the markers' outlines dashed, the values
        // and their read time staying; the next good read makes them live.
        QFETCH(int, alterMs);
        QFETCH(bool, veraltet);
        Anlage a;
        Temper& f = *a.form;
        const QDateTime start(QDate(2024, 12, 24), QTime(14, 3, 21));
        QDateTime um = start;
        f.jetzt = [&um] { return um; };
        a.setzeDB10(3, rohwerte);
        QVERIFY(a.tick());
        const QColor live = f.LabTemp[0]->palette().color(QPalette::WindowText);
        QVERIFY(!f.veraltet());
        QCOMPARE(f.LabTemp[0]->toolTip(), QStringLiteral("gelesen 14:03:21"));

        a.stumm = true;
        um = start.addMSecs(alterMs);
        QVERIFY(a.tick());
        QCOMPARE(f.veraltet(), veraltet);
        for (int i = 0; i < Temper::Kanaele; ++i) {
            QCOMPARE(f.LabTemp[i]->palette().color(QPalette::WindowText) != live, veraltet);
            QCOMPARE(f.LblDigTemp1[i]->palette().color(QPalette::WindowText) != live, veraltet);
            QCOMPARE(f.Shape1[i]->dashed(), veraltet);
            QVERIFY(f.Shape1[i]->filled());
        }
        QCOMPARE(f.LabTemp[0]->text(), QStringLiteral("35,0 °C"));
        QCOMPARE(f.LblDigTemp1[0]->toolTip(), QStringLiteral("gelesen 14:03:21"));

        a.stumm = false;
        um = um.addMSecs(Temper::Intervall);
        QVERIFY(a.tick());
        QVERIFY(!f.veraltet());
        for (int i = 0; i < Temper::Kanaele; ++i) {
            QCOMPARE(f.LabTemp[i]->palette().color(QPalette::WindowText), live);
            QVERIFY(!f.Shape1[i]->dashed());
        }
        QCOMPARE(f.LabTemp[0]->toolTip(), QStringLiteral("gelesen ") + um.time().toString(QStringLiteral("HH:mm:ss")));
    }

    void schliessenBeendetPoll()
    {
        Anlage a;
        QPointer<Temper> f = a.form;
        f->show();
        f->close();
        QVERIFY(!f->TempLesen);
        QVERIFY(!f->Timer1.isActive());
        f->Timer1_Timer();  // a tick after the close reads nothing
        QTRY_VERIFY(f.isNull());  // the window deletes itself
        QTest::qWait(20);
        QVERIFY(a.fake.written.isEmpty());
    }

    void schliessenWaehrendLesen_data()
    {
        QTest::addColumn<bool>("stumm");
        QTest::newRow("PLC answers") << false;
        QTest::newRow("PLC silent") << true;
    }
    void schliessenWaehrendLesen()
    {
        // Closed while its read is under way: the late answer is dropped and
        // nothing touches the deleted window.
        QFETCH(bool, stumm);
        Anlage a;
        a.stumm = stumm;
        a.setzeDB10(3, rohwerte);
        QPointer<Temper> f = a.form;
        f->show();
        bool geschlossen = false;
        a.beimTelegramm = [&](const QByteArray&) {
            if (!geschlossen && f) {
                geschlossen = true;
                QMetaObject::invokeMethod(f.data(), &QWidget::close, Qt::QueuedConnection);
            }
        };
        f->Timer1_Timer();
        QTRY_VERIFY(geschlossen);
        // Closed, the window is not handed the answer; deleted, nothing
        // touches it.
        QTRY_VERIFY(f.isNull() || !a.link.belegt());
        if (f)
            QVERIFY(Anlage::unveraendert(*f));
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY(!a.link.belegt());
        QCOMPARE(a.link.zustand(), 0);
    }

    void geloeschtWaehrendLesen()
    {
        // Deleted outright (the program ends) while its read waits.
        Anlage a;
        a.setzeDB10(3, rohwerte);
        QPointer<Temper> f = a.form;
        bool geloescht = false;
        a.beimTelegramm = [&](const QByteArray&) {
            if (!geloescht && f) {
                geloescht = true;
                QMetaObject::invokeMethod(f.data(), &QObject::deleteLater, Qt::QueuedConnection);
            }
        };
        f->Timer1_Timer();
        QTRY_VERIFY(geloescht);
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY(!a.link.belegt());
        QCOMPARE(a.link.zustand(), 0);
    }

    // ---- end to end ---------------------------------------------------------

    void ueberPseudoterminal()
    {
        // The real serial port against the simulated plant's PLC: the rows
        // show the plant's channels as the PLC measures them.
        SimProzess sim;
        SIMPROZESS_STARTEN(sim, ({"--pace", "--start", "2024-12-24T18:30:00", "--burner-faults", "0"}));
        const QString geraet = sim.geraet;

        SerialTransport leitung([geraet](int) { return geraet; });
        ProtocolLog log;
        LinkDienst link(leitung, log);
        QPointer<Temper> f = new Temper(link);
        f->show();
        QSignalSpy anfragen(&link, &LinkDienst::auftragBegonnen);

        // Two reads: the channel read last moves on between them.
        QTRY_VERIFY_WITH_TIMEOUT(f->LblDigTemp1[0]->text() != QStringLiteral("–"), 5000);
        const QString ersterKanal = f->LabWertNo->text();
        QTRY_VERIFY_WITH_TIMEOUT(anfragen.count() >= 2 && !link.belegt(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(f->LabWertNo->text() != ersterKanal, 5000);

        int gruen = 0;
        const int n = f->LabWertNo->text().trimmed().toInt();
        for (int i = 0; i < Temper::Kanaele; ++i) {
            const QString digits = f->LblDigTemp1[i]->text();
            QVERIFY2(digits.startsWith(QLatin1Char(' ')), qPrintable(digits));
            const int roh = digits.trimmed().toInt();
            QCOMPARE(f->LabTemp[i]->text(), Temper::TempText(KTY10_Temperatur(qint16(roh))));
            // The plant's temperatures lie inside the table.
            QVERIFY2(roh >= 384 && roh <= 984, qPrintable(digits));
            gruen += f->Shape1[i]->FillColor() == Temper::gruen();
            QCOMPARE(f->Shape1[i]->FillColor() == Temper::gruen(), i == n - 1);
        }
        QCOMPARE(gruen, 1);
        for (const QList<QVariant>& anfrage : anfragen)
            QCOMPARE(anfrage.at(0).toInt(), 1400);
        QCOMPARE(link.motor().platz().DB_Akt, qint16(10));
        QCOMPARE(link.motor().platz().DW_Akt, qint16(9));
        QCOMPARE(link.motor().platz().Länge_Akt, qint16(10));

        f->close();
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY(!link.belegt());
        QCOMPARE(link.zustand(), 0);
    }
};

QTEST_MAIN(TestTemper)
#include "tst_temper.moc"
