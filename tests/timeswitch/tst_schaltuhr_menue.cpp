// The time-switch window opened from the main window: "SchaltuhrSoll" and
// Cmd_Schaltuhr show it and then pause the main poll, open one window only,
// and closing it lets the main window poll again. On the line, the main
// poll's reads of DB 10 stop while the window is open.

#include "main/frmHaupt.h"
#include "tests/support/FakeTransport.h"
#include "plc/Form1.h"
#include "plcsim/SimPlc.h"
#include "timeswitch/frmSchaltuhr.h"
#include "settings/Settings.h"
#include "tests/support/Fenster.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// The line to the simulated PLC, counting the block-address queries per DB.
struct Leitung {
    SimPlc plc;
    FakeTransport* fake = nullptr;
    std::function<void(const QByteArray&)> beiTelegramm;

    std::unique_ptr<FakeTransport> transport()
    {
        auto t = std::make_unique<FakeTransport>();
        fake = t.get();
        fake->responder = [this](const QByteArray& telegramm) {
            if (beiTelegramm)
                beiTelegramm(telegramm);
            return plc.receive(telegramm);
        };
        return t;
    }
    int anfragen(int db) const
    {
        const QByteArray frage = QByteArray::fromHex("100601") + char(db) + QByteArray::fromHex("1004");
        return int(std::count(fake->written.cbegin(), fake->written.cend(), frage));
    }
};
} // namespace

class tst_SchaltuhrMenue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_konfig.isValid());
        qputenv("XDG_CONFIG_HOME", m_konfig.path().toLocal8Bit());
        Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_konfig.path());
    }

    void oeffnen_data()
    {
        QTest::addColumn<bool>("knopf");
        QTest::newRow("Cmd_Schaltuhr") << true;
        QTest::newRow("Ansicht > SchaltuhrSoll") << false;
    }
    void oeffnen()
    {
        QFETCH(bool, knopf);
        Leitung leitung;
        leitung.plc.setBytes(32, 4, QByteArray::fromHex("061E0000003E0000"));
        Form1 form1(leitung.transport());
        frmHaupt haupt(form1);
        haupt.show();
        QCOMPARE(haupt.Cmd_Schaltuhr->text(), QStringLiteral("Schaltuhr"));
        BeimZeigen<frmSchaltuhr> beobachter(haupt, false);
        qApp->installEventFilter(&beobachter);
        auto oeffne = [&] {
            if (knopf)
                haupt.Cmd_Schaltuhr->click();
            else
                haupt.SchaltuhrSoll->trigger();
        };

        oeffne();
        QCOMPARE(offeneFenster<frmSchaltuhr>().size(), 1);
        QPointer<frmSchaltuhr> f = offeneFenster<frmSchaltuhr>().first();
        QVERIFY(f->isVisible());
        QCOMPARE(beobachter.gezeigt, 1);
        QVERIFY(beobachter.aktualisierenBeimZeigen);   // shown first, then paused
        QVERIFY(!haupt.Aktualisieren);
        QVERIFY(!haupt.Timer1.isActive());
        QTRY_VERIFY(f->Label9->isHidden());
        QCOMPARE(f->TextEin1[0]->text(), QStringLiteral("06:30:00"));

        // Open already: the same window comes to the front, the poll pauses again.
        haupt.Aktualisieren = true;
        oeffne();
        QCOMPARE(offeneFenster<frmSchaltuhr>().size(), 1);
        QCOMPARE(offeneFenster<frmSchaltuhr>().first(), f.data());
        QVERIFY(!haupt.Aktualisieren);

        f->Command5->click();
        QTRY_VERIFY(f.isNull());
        QVERIFY(haupt.Aktualisieren);
        QVERIFY(haupt.Timer1.isActive());
        qApp->removeEventFilter(&beobachter);
    }

    // The button pressed while a tick of the main poll waits for its answer:
    // the window's opening read waits for that request instead of taking its
    // outcome, and the main poll stays paused after the tick.
    void oeffnenWaehrendHauptpoll()
    {
        Leitung leitung;
        leitung.plc.setBytes(32, 4, QByteArray::fromHex("0700000000410000"));
        Form1 form1(leitung.transport());
        frmHaupt haupt(form1);
        bool geklickt = false;
        leitung.beiTelegramm = [&](const QByteArray& t) {
            if (!geklickt && t == QByteArray::fromHex("1006010A1004")) {   // the poll asks for DB 10
                geklickt = true;
                QTimer::singleShot(0, haupt.Cmd_Schaltuhr, &QPushButton::click);
            }
        };
        haupt.show();
        QTRY_VERIFY_WITH_TIMEOUT(geklickt, 5000);
        QTRY_COMPARE(offeneFenster<frmSchaltuhr>().size(), 1);
        QPointer<frmSchaltuhr> f = offeneFenster<frmSchaltuhr>().first();
        QTRY_VERIFY_WITH_TIMEOUT(f->Label9->isHidden() && leitung.anfragen(32) == 1, 5000);
        QCOMPARE(f->TextEin1[0]->text(), QStringLiteral("07:00:00"));
        QVERIFY(f->CheckSo[0]->isChecked() && f->CheckSa[0]->isChecked());
        const int db10 = leitung.anfragen(10);
        QTest::qWait(2000);
        QCOMPARE(leitung.anfragen(10), db10);   // the main poll rests
        QVERIFY(!haupt.Aktualisieren);

        f->close();
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(leitung.anfragen(10) > db10, 5000);
        QCOMPARE(leitung.anfragen(32), 1);
    }

private:
    QTemporaryDir m_konfig;
};

QTEST_MAIN(tst_SchaltuhrMenue)
#include "tst_schaltuhr_menue.moc"
