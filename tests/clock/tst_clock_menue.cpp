// The clock window opened from the main window: "Uhrzeit" and Cmd_Uhr pause
// the main poll before the window shows, open one window only, and closing
// it lets the main window poll again. On the line, the main poll's reads of
// DB 10 stop while the clock window reads DB 9, and come back after.

#include "clock/Form2.h"
#include "main/frmHaupt.h"
#include "tests/support/FakeTransport.h"
#include "plc/Form1.h"
#include "plcsim/SimPlc.h"
#include "settings/Settings.h"
#include "tests/support/Fenster.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TstClockMenue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_konfig.isValid());
        qputenv("XDG_CONFIG_HOME", m_konfig.path().toLocal8Bit());
        Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_konfig.path());
    }

    void oeffnen_data()
    {
        QTest::addColumn<bool>("knopf");
        QTest::newRow("Cmd_Uhr") << true;
        QTest::newRow("Ansicht > Uhrzeit") << false;
    }
    void oeffnen()
    {
        QFETCH(bool, knopf);
        Form1 form1(std::make_unique<FakeTransport>());
        frmHaupt haupt(form1);
        haupt.show();
        QCOMPARE(haupt.Uhrzeit->text(), QStringLiteral("Uhrzeit"));
        QCOMPARE(haupt.Cmd_Uhr->text(), QStringLiteral("Uhrzeit"));
        BeimZeigen<Form2> beobachter(haupt, true);
        qApp->installEventFilter(&beobachter);
        auto oeffne = [&] {
            if (knopf)
                haupt.Cmd_Uhr->click();
            else
                haupt.Uhrzeit->trigger();
        };

        oeffne();
        QCOMPARE(offeneFenster<Form2>().size(), 1);
        QPointer<Form2> f = offeneFenster<Form2>().first();
        QVERIFY(f->isVisible());
        QCOMPARE(beobachter.gezeigt, 1);
        QVERIFY(!beobachter.aktualisierenBeimZeigen);  // paused before shown
        QVERIFY(!haupt.Aktualisieren);
        QVERIFY(f->UhrLesen);

        // Open already: the same window comes to the front, the poll pauses again.
        f->Command3->click();  // closes; reopen, then open once more
        QTRY_VERIFY(f.isNull());
        QVERIFY(haupt.Aktualisieren);
        QVERIFY(haupt.Timer1.isActive());
        oeffne();
        f = offeneFenster<Form2>().value(0);
        QVERIFY(f);
        haupt.Aktualisieren = true;
        oeffne();
        QCOMPARE(offeneFenster<Form2>().size(), 1);
        QCOMPARE(offeneFenster<Form2>().first(), f.data());
        QVERIFY(!haupt.Aktualisieren);

        f->close();
        QTRY_VERIFY(f.isNull());
        QVERIFY(haupt.Aktualisieren);
        qApp->removeEventFilter(&beobachter);
    }

    void hauptpollRuhtAufDerLeitung()
    {
        SimPlc plc;
        auto transport = std::make_unique<FakeTransport>();
        FakeTransport* fake = transport.get();
        fake->responder = [&plc](const QByteArray& t) { return plc.receive(t); };
        Form1 form1(std::move(transport));
        frmHaupt haupt(form1);
        haupt.show();
        auto anfragen = [fake](int db) {
            const QByteArray frage = QByteArray::fromHex("100601") + char(db) + QByteArray::fromHex("1004");
            return int(std::count(fake->written.cbegin(), fake->written.cend(), frage));
        };
        QTRY_VERIFY_WITH_TIMEOUT(anfragen(10) >= 1, 5000);

        haupt.Cmd_Uhr->click();
        QPointer<Form2> f = offeneFenster<Form2>().value(0);
        QVERIFY(f);
        const int db10 = anfragen(10);
        QTRY_VERIFY_WITH_TIMEOUT(anfragen(9) >= 2, 5000);
        QCOMPARE(anfragen(10), db10);  // the main poll rests
        QCOMPARE(f->LabFehler->text(), QStringLiteral("1100"));

        f->Command3->click();
        QTRY_VERIFY(f.isNull());
        const int db9 = anfragen(9);
        QTRY_VERIFY_WITH_TIMEOUT(anfragen(10) > db10, 5000);
        QCOMPARE(anfragen(9), db9);
    }

private:
    QTemporaryDir m_konfig;
};

QTEST_MAIN(TstClockMenue)
#include "tst_clock_menue.moc"
