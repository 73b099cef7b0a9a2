// SPDX-License-Identifier: GPL-3.0-or-later
// "Verlauf" in the main window's menu "Ansicht": the last entry, it opens one
// history window, a second time brings it to the front.

#include "history/frmVerlauf.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "tests/support/FakeTransport.h"
#include "plc/Form1.h"
#include "settings/Settings.h"
#include "tests/support/Einstellungen.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// Drives the menu action on a real main window over a fake transport and finds the history window
// by searching the application's top-level widgets. The temporary folder serves both the settings
// and, as the stored data folder, the check of the path the window uses.
class TstVerlaufMenue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_konfig.isValid());
        eigeneEinstellungen(m_konfig);
        Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_konfig.path());
    }

    void oeffnet()
    {
        // Each object is handed to the next; destruction runs in reverse, so the main window goes
        // first.
        LinkDienst dienst(std::make_unique<FakeTransport>(), LinkDienst::Faden::Hier);
        Form1 form1(dienst);
        Messkern kern(form1.link());
        frmHaupt haupt(form1, kern);
        haupt.show();

        QAction* verlauf = haupt.Ansicht->actions().last();
        QCOMPARE(verlauf->text(), QStringLiteral("&Verlauf"));
        QCOMPARE(verlauf->objectName(), QStringLiteral("Verlauf"));

        verlauf->trigger();
        // QPointer becomes null when the window is destroyed, which the last check relies on.
        QPointer<frmVerlauf> w = findeFenster();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->ordner(), m_konfig.path());

        verlauf->trigger();  // open already: brought to the front, not a second one
        QCOMPARE(zaehleFenster(), 1);
        QCOMPARE(findeFenster(), w.data());

        w->close();
        // Closing must delete the window, not just hide it; the macro keeps events running while
        // it waits.
        QTRY_VERIFY(w.isNull());
    }

private:
    static QList<frmVerlauf*> alle()
    {
        QList<frmVerlauf*> l;
        // Hidden windows are listed too, so an invisible duplicate would also count.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<frmVerlauf*>(t))
                l << v;
        return l;
    }
    static int zaehleFenster() { return int(alle().size()); }
    // An empty list gives a null pointer.
    static frmVerlauf* findeFenster() { return alle().value(0); }

    QTemporaryDir m_konfig;
};

QTEST_MAIN(TstVerlaufMenue)
#include "tst_verlauf_menue.moc"
