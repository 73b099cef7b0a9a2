// The run-times and temperatures windows opened from the main window: its
// buttons and menu entries show them (once; a second click brings the open
// one to the front), pause the main poll, and closing a window resumes it.

#include "main/frmHaupt.h"
#include "plc/Form1.h"
#include "plc/PlcLink.h"
#include "runtimes/frmLaufzeit.h"
#include "temperatures/Temper.h"
#include "tests/plcwin/SimLeitung.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

template <class W>
QList<W*> offene()
{
    QList<W*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<W*>(w); f && f->isVisible())
            list << f;
    return list;
}

struct Haupt {
    SimLeitung leitung;
    Form1 form1{leitung.transport()};
    frmHaupt haupt{form1};
    QList<int> nummern;   // request numbers, in order

    Haupt()
    {
        form1.link().setTimeoutMs(300);
        form1.Form_Load();
        haupt.Timer1.stop();  // the test drives the main window's ticks
        haupt.programmEnde = [] {};
        haupt.txtSpSek->setText(QStringLiteral("0"));
        haupt.show();
        QObject::connect(&form1.link(), &PlcLink::requestStarted, [this](int n) { nummern << n; });
    }
    ~Haupt()
    {
        haupt.programmEnde = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Temper*>(w) || qobject_cast<frmLaufzeit*>(w))
                delete w;
    }
    // One main poll tick; true when it read the PLC.
    bool hauptTick()
    {
        const int vorher = nummern.size();
        haupt.Timer1_Timer();
        return nummern.size() > vorher && nummern.last() == 1000;
    }
};

} // namespace

class TestFensterHaupt : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
        QSettings().setValue(QStringLiteral("Speicher/Ordner"), m_config.path());
    }

    void temperaturen_data()
    {
        QTest::addColumn<bool>("knopf");
        QTest::newRow("button Temperaturen") << true;
        QTest::newRow("menu Temperaturen") << false;
    }
    void temperaturen()
    {
        QFETCH(bool, knopf);
        Haupt h;
        QVERIFY(h.hauptTick());
        knopf ? h.haupt.Cmd_Temp->click() : h.haupt.Temperat->trigger();
        QCOMPARE(offene<Temper>().size(), 1);
        QPointer<Temper> t = offene<Temper>().first();
        QVERIFY(!h.haupt.Aktualisieren);
        QVERIFY(!h.hauptTick());

        // The window's own poll: DB 10 from DW 9, request 1400.
        h.leitung.plc.setWord(10, 9, 0x0400);
        h.leitung.plc.setWord(10, 14, 681);
        QTRY_COMPARE_WITH_TIMEOUT(t->LabWertNo->text(), QStringLiteral(" 4"), 5000);
        QCOMPARE(t->LabTemp[3]->text(), QStringLiteral("35.0  C"));
        QCOMPARE(h.nummern.mid(1), QList<int>(h.nummern.size() - 1, 1400));

        // Once only: a second click brings it to the front and pauses again.
        h.haupt.Aktualisieren = true;
        h.haupt.Cmd_Temp->click();
        QCOMPARE(offene<Temper>().size(), 1);
        QCOMPARE(offene<Temper>().first(), t.data());
        QVERIFY(!h.haupt.Aktualisieren);

        t->close();
        QTRY_VERIFY(t.isNull());
        QVERIFY(h.haupt.Aktualisieren);
        QVERIFY(h.haupt.Timer1.isActive());
        QVERIFY(h.hauptTick());
    }

    void laufzeiten_data()
    {
        QTest::addColumn<bool>("knopf");
        QTest::newRow("button Laufzeiten") << true;
        QTest::newRow("menu Laufzeiten") << false;
    }
    void laufzeiten()
    {
        QFETCH(bool, knopf);
        Haupt h;
        h.leitung.plc.setBytes(20, 0, QByteArray::fromHex("241224"));
        knopf ? h.haupt.Cmd_Laufzeit->click() : h.haupt.Laufzeiten->trigger();
        QCOMPARE(offene<frmLaufzeit>().size(), 1);
        QPointer<frmLaufzeit> l = offene<frmLaufzeit>().first();
        QVERIFY(!h.haupt.Aktualisieren);
        QTRY_COMPARE_WITH_TIMEOUT(l->Zelle(1, 1), QStringLiteral("24.12.24"), 5000);
        QCOMPARE(h.nummern, QList<int>{1210});
        QVERIFY(!h.hauptTick());

        h.haupt.Cmd_Laufzeit->click();
        QCOMPARE(offene<frmLaufzeit>().size(), 1);
        QCOMPARE(h.nummern, QList<int>{1210});  // no second load

        l->Command2->click();
        QTRY_VERIFY(l.isNull());
        QVERIFY(h.haupt.Aktualisieren);
        QVERIFY(h.haupt.Timer1.isActive());
        QVERIFY(h.hauptTick());
    }

    void einesVonZweienGeschlossen()
    {
        // Two windows open, one closed: the main poll resumes although the
        // other is still open.
        Haupt h;
        h.haupt.Cmd_Temp->click();
        h.haupt.Cmd_Laufzeit->click();
        QPointer<frmLaufzeit> l = offene<frmLaufzeit>().first();
        QTRY_VERIFY_WITH_TIMEOUT(!h.nummern.isEmpty() && !h.form1.link().busy(), 5000);
        QVERIFY(!h.haupt.Aktualisieren);
        l->close();
        QTRY_VERIFY(l.isNull());
        QVERIFY(h.haupt.Aktualisieren);
        QCOMPARE(offene<Temper>().size(), 1);
    }
};

QTEST_MAIN(TestFensterHaupt)
#include "tst_fenster_haupt.moc"
