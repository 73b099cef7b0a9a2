// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: start-up, layout and picture, opening windows, the end
// of the program, and what it shows of the measurement core's poll of
// DB 10 — a table of answers against labels and symbols, and whole polls
// through the link against a simulated PLC.

#include "about/frmAbout.h"
#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "plc/LinkClient.h"
#include "plc/frmComNummer.h"
#include "messung/Verbindungszustand.h"
#include "tests/support/Hauptabfrage.h"
#include "tests/support/SimLeitung.h"
#include "tests/support/Einstellungen.h"
#include "settings/Settings.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Shape.h"
#include "toolkit/Twips.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTranslator>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QToolTip>

namespace {
// Compared for equality, not by resemblance: both with FillColor(), and green also with a pixel of
// the grabbed window in veraltet().
const QColor kGruen(0, 255, 0);
const QColor kRot(255, 0, 0);

// A poll's bytes: DW 9 and 10, the eight raw words, DW 19–22, the status
// bytes of DW 23.
QByteArray pollDaten(const QList<int>& roh, quint8 hi, quint8 lo)
{
    // With eight raw words the parts add up to 4 + 16 + 8 + 2 = 30 bytes, the 15 words from DW 9
    // to DW 23. The window takes no other length, as the rows with 29 and 31 bytes show. A caller
    // that passes fewer or more than eight raw words shifts the status bytes.
    QByteArray r = QByteArray::fromHex("0300aaaa");
    for (int w : roh) {
        // High byte first: 384 is 0x0180 and goes in as 01 80. The masks let values such as 0x8000
        // or 0xFFFF through as plain bit patterns.
        r += char((w >> 8) & 0xFF);
        r += char(w & 0xFF);
    }
    // Filler for words that no check here looks at. It keeps the two status bytes at the end, at
    // offsets 28 and 29.
    r += QByteArray(8, '\x55');
    r += char(hi);
    r += char(lo);
    return r;
}
// A good poll result of those bytes.
Ergebnis antwort(const QList<int>& roh, quint8 hi, quint8 lo)
{
    return hauptGelesen(pollDaten(roh, hi, lo));
}
// In channel order. The first three read as -50,0, 0,0 and 35,0 °C, so a picture made from these
// values differs clearly from one made from zeros.
const QList<int> kRoh = {384, 556, 681, 600, 984, 750, 627, 700};

// The main window and its measurement core on a Form1 whose line ends in the
// simulated PLC. The core's poll is not started: the test drives the polls.
struct Haupt {
    // The order of the members matters. Each one is built with a reference to an earlier one: the
    // service on the line's transport, Form1 on the service, the core on Form1's link, the window
    // on Form1 and the core. Destruction runs the other way, so the window goes before everything
    // it refers to.
    SimLeitung leitung;
    LinkDienst dienst{leitung.transport(), LinkDienst::Faden::Hier};
    Form1 form1{dienst};
    Messkern kern{form1.link()};
    frmHaupt haupt{form1, kern};
    // Counts the calls of the window's end hook. The tests of the end expect exactly one.
    int enden = 0;
    Haupt()
    {
        // Far below the 5000 ms that poll() waits, so a silent PLC ends a poll with a time-out
        // error and not with the helper's own -99.
        form1.link().setzeZeitlimitMs(300);
        form1.Form_Load();
        // Counts instead of ending the program, so the test process lives on when a test closes
        // the window.
        haupt.programmEnde = [this] { ++enden; };
        haupt.txtSpSek->setText(QStringLiteral("0")); // no lines unless a test wants them
        haupt.show();
    }
    // The hook writes to `enden`, which is declared after the window and therefore destroyed
    // before it. Taking the hook out first keeps a window that closes during its destruction from
    // touching a counter that is gone.
    ~Haupt() { haupt.programmEnde = nullptr; }

    // A poll result taken by the core as its poll's answer: true when it
    // was a good one (the window was handed the plant state).
    bool auswerten(const Ergebnis& e)
    {
        // The spy lives for this one call, so it counts just what the core emits while it
        // evaluates `e`. A rejected result gives 0; a state handed over twice would give 2 and so
        // also false.
        QSignalSpy zustand(&kern, &Messkern::zustand);
        kern.auswerten(e);
        return zustand.count() == 1;
    }
    // One poll through the link, to its end; its error number.
    int poll()
    {
        // Set up before the poll is asked, so that its end cannot slip by unseen.
        QSignalSpy abgefragt(&kern, &Messkern::abgefragt);
        kern.abfragen();
        // wait() runs the event loop and reports signals that come after it has begun, so this
        // relies on the poll ending from the loop and not inside abfragen(). If nothing ends in 5
        // s, -99 comes back, which matches none of the error numbers the tests expect.
        if (!abgefragt.wait(5000))
            return -99;
        return abgefragt.at(0).at(0).toInt();
    }
};

// A snapshot of the values shown, to be compared before and after an answer. It leaves out label
// colours, dashed outlines and tooltips on purpose of use: veraltet() needs two snapshots to be
// equal although the values have turned grey in between.
struct Bild {
    QStringList texte;
    QList<bool> gefuellt;
    QList<QColor> farben;
    bool operator==(const Bild& o) const { return texte == o.texte && gefuellt == o.gefuellt && farben == o.farben; }
};
// The burner comes first, then the others in the order of their status bits 0x04, 0x08, 0x10, 0x20
// and 0x40. statusbits() and hinweiseDerSymbole() match their expected lists to this order by
// index, so a change here has to be made there too.
QList<Shape*> symbole(frmHaupt& h)
{
    return {h.ShpBrenner, h.ShpBoilLade, h.ShpFussboden, h.ShpHeizkörper, h.ShpSolar, h.ShpKellerLüftung};
}
Bild bild(frmHaupt& h)
{
    Bild b;
    for (QLabel* l : h.kanalLabels())
        b.texte << l->text();
    for (Shape* s : symbole(h)) {
        b.gefuellt << s->filled();
        b.farben << s->FillColor();
    }
    return b;
}

// The colour the window shows at the middle of a symbol.
QColor sichtbar(frmHaupt& h, Shape* s)
{
    // The grabbed image is in device pixels while widget coordinates are not, hence the factor
    // below: at a ratio of 2, the point (100, 50) is pixel (200, 100). Grabbing the whole window
    // and not the symbol alone also shows what lies over or under it.
    const QImage bild = h.grab().toImage();
    const QPoint mitte = s->mapTo(&h, s->rect().center());
    const qreal dpr = bild.devicePixelRatio();
    return bild.pixelColor(qRound(mitte.x() * dpr), qRound(mitte.y() * dpr));
}

// A window that counts how often it is shown.
class Probe : public QWidget {
public:
    int gezeigt = 0;

protected:
    void showEvent(QShowEvent*) override { ++gezeigt; }
};

// Finds windows by their class name through the meta-object, so subclasses count too. Hidden
// windows are left out, so a dialog that was closed but not yet deleted no longer counts as open.
QList<QWidget*> offeneFenster(const char* className)
{
    QList<QWidget*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(className) && w->isVisible())
            list << w;
    return list;
}
} // namespace

// Qt Test runs the slots in the order they stand here, each X_data() ahead of X(). Most tests
// build their own Haupt, but the settings written with setze() are shared by the whole process, so
// a test that changes the port, the folder or the level puts it back.
class TestHaupt : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    // The usual folder for the day files. Some tests also name a device path in it where nothing
    // exists, to get a port whose device is absent.
    QTemporaryDir m_speicher;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here stops the whole run, since Qt Test skips every test when initTestCase()
        // fails. That way no test writes its settings or day files to a folder that could not be
        // made.
        QVERIFY(m_config.isValid() && m_speicher.isValid());
        eigeneEinstellungen(m_config);
        setze(QStringLiteral("Speicher/Ordner"), m_speicher.path());
    }

    // ---- start-up ------------------------------------------------------------

    void start_data()
    {
        // The level is stored as text. An invalid QVariant means that nothing is stored, and it
        // gives the same as "10": the debug window stays hidden, while 1 and 3 show it.
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<bool>("debugSichtbar");
        QTest::newRow("nothing stored") << QVariant() << false;
        QTest::newRow("10") << QVariant("10") << false;
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("3") << QVariant("3") << true;
    }
    void start()
    {
        QFETCH(QVariant, level);
        QFETCH(bool, debugSichtbar);
        // Stored before Main() runs, because the start itself decides from it whether Form1 is
        // shown.
        setze(QStringLiteral("Debug/Level"), level);
        SimLeitung leitung;
        std::unique_ptr<Programm> p = Main(leitung.transport());
        // Takes out the hook for the program's end, so that the window's going at the end of this
        // test ends nothing else.
        p->haupt->programmEnde = nullptr;
        QCOMPARE(p->form1->isVisible(), debugSichtbar);
        QVERIFY(p->haupt->isVisible());
        QCOMPARE(p->haupt->windowTitle(), QStringLiteral("Korvane"));
        QCOMPARE(p->haupt->txtSpSek->text(), QStringLiteral("60"));
        QCOMPARE(p->kern->intervallText(), QStringLiteral("60"));
        QVERIFY(p->kern->laeuft());
        // The first poll is asked by the start itself, not by the first tick.
        QCOMPARE(p->kern->sps().offen(), 1);
        // The tick timer rests while a poll is open and runs again after its end, so polls cannot
        // pile up when the PLC is slow. tickLiestDB10() checks the second half of this.
        QVERIFY(!p->kern->takt().isActive());
        QCOMPARE(p->kern->takt().interval(), 1500);
        QCOMPARE(int(p->form1->link().comNummer()), 1);
        // Back to nothing stored, so that the level of the last row does not reach the tests that
        // follow.
        setze(QStringLiteral("Debug/Level"), QVariant());
    }

    // ---- layout ----------------------------------------------------------------

    void steuerelemente_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("twips");
        // The name is both the row's name and the object name to look up. The numbers are left,
        // top, width and height in twips, and they are packed into a QRect merely to carry them;
        // twRect() turns them into pixels.
        auto row = [](const char* name, const char* text, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(text) << QRect(l, t, w, h);
        };
        row("labTempKollektor", "–", 1080, 360, 735, 255);
        row("LabTempAussen", "–", 2280, 360, 735, 255);
        row("labTempBuffOben", "–", 2520, 2400, 735, 255);
        row("labTempBuffUnten", "–", 2520, 3720, 735, 255);
        row("labTempKessel", "–", 5400, 3600, 735, 255);
        row("LabTempFussboden", "–", 6720, 2160, 735, 255);
        row("LabTempKeller", "–", 8400, 360, 735, 255);
        row("ShpSolar", "", 600, 2365, 255, 375);
        row("ShpBoilLade", "", 4680, 2355, 255, 375);
        row("ShpHeizkörper", "", 5640, 2365, 255, 375);
        row("ShpFussboden", "", 6360, 2365, 255, 375);
        row("ShpKellerLüftung", "", 8040, 320, 255, 375);
        row("ShpBrenner", "", 4200, 4080, 615, 615);
        row("frameSpeichern", "Speichern alle ? s", 8160, 1080, 1455, 1215);
        // "0" and not the default 60, because Haupt sets the box to 0 before it shows the window.
        row("txtSpSek", "0", 120, 360, 615, 285);
        row("lblSpRestzeit", "Rest", 120, 840, 735, 255);
        row("Cmd_Temp", "Temperaturen", 0, 5160, 1335, 855);
        row("Cmd_Laufzeit", "Laufzeiten", 1560, 5160, 1335, 855);
        row("Cmd_Schaltuhr", "Schaltuhr", 3240, 5160, 1335, 855);
        row("Cmd_Uhr", "Uhrzeit", 4800, 5160, 1335, 855);
        // A width of 0 leaves the caption's width open: as a label it is checked for at least this
        // width, so position, height and staying inside the drawing are what these rows pin down.
        row("Label3", "Solaranlage", 840, 120, 0, 255);
        row("Label4", "Außentemperatur", 2160, 120, 0, 255);
        row("Label1", "Heizkörper", 4680, 120, 0, 255);
        row("Label2", "Fußboden", 6360, 120, 0, 255);
        row("Label5", "Keller-Lüftung", 8160, 120, 0, 255);
    }
    void steuerelemente()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, twips);
        Haupt h;
        // findChild() searches all levels below the drawing, so a control nested in a frame is
        // found as well. Its geometry() is then counted from its own parent, and the table has to
        // give it that way.
        auto* w = h.haupt.zeichnung->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        const QRect soll = twRect(twips.x(), twips.y(), twips.width(), twips.height());
        // Captions, temperature labels and the frame may grow to fit their
        // text in the window's font.
        const bool waechst = qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w);
        if (waechst) {
            QCOMPARE(w->geometry().topLeft(), soll.topLeft());
            QCOMPARE(w->height(), soll.height());
            QVERIFY(w->width() >= soll.width());
            // A text that grows in a wider font must still not run past the edge of the drawing.
            QVERIFY(h.haupt.zeichnung->rect().contains(w->geometry()));
        } else {
            QCOMPARE(w->geometry(), soll);
        }
        // Stays null for a Shape, which is none of the four types asked below. A null QString
        // equals the empty text that its row expects.
        QString ist;
        if (auto* l = qobject_cast<QLabel*>(w))
            ist = l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            ist = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            ist = g->title();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            ist = e->text();
        QCOMPARE(ist, text);
        // Before the first answer a symbol's state is unknown, not "off".
        if (auto* shape = qobject_cast<Shape*>(w)) {
            QVERIFY(shape->unbekannt());
            // Status 0 means that everything is off, so this also shows that a symbol told "off"
            // differs from one that has not been told anything.
            QVERIFY(h.auswerten(antwort(kRoh, 0, 0)));
            QVERIFY(!shape->unbekannt());
        }
    }

    void fensterUndFarben()
    {
        Haupt h;
        QCOMPARE(h.haupt.zeichnung->size(), frmHaupt::zeichnungsGroesse());
        QCOMPARE(h.haupt.zeichnung->palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(h.haupt.labTempKessel->palette().color(QPalette::Window), QColor(255, 255, 0));
        QVERIFY(h.haupt.labTempKessel->autoFillBackground());
        QVERIFY(!(h.haupt.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(h.haupt.windowFlags() & Qt::WindowMinimizeButtonHint);
        // Equal minimum and maximum sizes make the window's size fixed, which fits the maximize
        // button taken out above.
        QCOMPARE(h.haupt.minimumSize(), h.haupt.maximumSize());
        QCOMPARE(h.haupt.ShpBrenner->form(), Shape::Form::Square);
        QCOMPARE(h.haupt.ShpBrenner->FillColor(), kGruen);
        for (Shape* s : symbole(h.haupt))
            QVERIFY(!s->filled());
        // The status line below the drawing: the window grows by its height.
        const QRect status = h.haupt.lblStatus->geometry();
        // QRect::bottom() is top + height - 1, so the row below the drawing is one further: a
        // drawing 400 pixels high ends at 399 and the status line starts at 400.
        QCOMPARE(status.top(), h.haupt.zeichnung->geometry().bottom() + 1);
        QCOMPARE(status.left(), 0);
        QCOMPARE(status.width(), h.haupt.zeichnung->width());
        QCOMPARE(h.haupt.height(), status.bottom() + 1);
        // Before the first answer it names the port it tries.
        QCOMPARE(h.haupt.lblStatus->text(),
                 QStringLiteral("Noch keine Antwort von Com1 (%1); Speichern aus").arg(Einstellungen::portDevice(1)));
    }

    void menues()
    {
        // Each entry is noted as object name, '=' and text, so one comparison covers the names,
        // the letters, the order and the number of entries. A separator would turn up as a bare
        // "=" and fail it.
        Haupt h;
        QStringList titel;
        QList<QStringList> eintraege;
        for (QAction* a : h.haupt.menuBar->actions()) {
            titel << a->text();
            QStringList e;
            for (QAction* x : a->menu()->actions())
                e << x->objectName() + QLatin1Char('=') + x->text();
            eintraege << e;
        }
        // Each with its letter, unique within its menu.
        QCOMPARE(titel, QStringList({"&Datei", "&Ansicht", "&Einstellen", "&Hilfe"}));
        QCOMPARE(eintraege[0], QStringList({"Ende=&Ende"}));
        QCOMPARE(eintraege[1], QStringList({"Temperat=&Temperaturen", "Laufzeiten=&Laufzeiten",
                                             "SchaltuhrSoll=&SchaltuhrSoll", "Uhrzeit=&Uhrzeit", "Verlauf=&Verlauf"}));
        QCOMPARE(eintraege[2], QStringList({"ComNummer=&ComNummer", "DebugFenster=&DebugFenster"}));
        QCOMPARE(eintraege[3], QStringList({"Info=&Info"}));
    }

    void qtTexteDeutsch()
    {
        // Qt's own texts in German; the system's own texts as they are,
        // English ones too.
        QTranslator* uebersetzung = ladeQtUebersetzung(*qApp);
        QVERIFY2(uebersetzung, "Qt's German translations (qt6-translations-l10n) are missing");
        QDialogButtonBox knoepfe(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        // The '&' for the shortcut letter is removed first, because where it stands is up to Qt's
        // translation and not what is tested.
        QCOMPARE(knoepfe.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), QStringLiteral("Speichern"));
        QCOMPARE(knoepfe.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
        QCOMPARE(knoepfe.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')), QStringLiteral("Öffnen"));
        QFileDialog datei;
        // Just Qt's own dialog has the child label looked up next; the platform's native dialog
        // has no such widgets.
        datei.setOption(QFileDialog::DontUseNativeDialog);
        auto* suchen = datei.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(suchen);
        QCOMPARE(suchen->text(), QStringLiteral("Suchen in:"));
        QLineEdit feld;
        // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
        std::unique_ptr<QMenu> menue(feld.createStandardContextMenu());
        QStringList eintraege;
        // An entry may carry a letter mark and, after a tab, its shortcut. Both are cut off:
        // "&Alles auswählen\tStrg+A" becomes "Alles auswählen".
        for (QAction* a : menue->actions())
            eintraege << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(eintraege.contains(QStringLiteral("Alles auswählen")), qPrintable(eintraege.join(QLatin1Char('|'))));

        frmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Über Korvane"));
        QCOMPARE(about.cmdSysInfo->text(), QStringLiteral("&Systeminformationen…"));
        Haupt h;
        QCOMPARE(h.form1.Command1->text(), QStringLiteral("Löschen"));
        QCOMPARE(h.haupt.Ende->text(), QStringLiteral("&Ende"));
        // Removed before it is deleted, so the later tests run with the texts they had without it.
        QCoreApplication::removeTranslator(uebersetzung);
        delete uebersetzung;
    }

    void escapeSchliesst_data()
    {
        QTest::addColumn<QString>("fenster");
        QTest::newRow("Info") << "frmAbout";
        QTest::newRow("ComNummer") << "frmComNummer";
    }
    void escapeSchliesst()
    {
        QFETCH(QString, fenster);
        Haupt h;
        if (fenster == QLatin1String("frmAbout"))
            h.haupt.Info->trigger();
        else
            h.haupt.ComNummer->trigger();
        // A QPointer, because a dialog may delete itself once it is closed; the pointer then turns
        // null and does not dangle.
        QPointer<QWidget> w;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == fenster && t->isVisible())
                w = t;
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Escape);
        // Either outcome counts, deleted or just hidden. The macro keeps running the event loop,
        // which a deferred deletion needs.
        QTRY_VERIFY(!w || !w->isVisible());
    }

    void altUndBuchstabeTipptNichts()
    {
        // The focus is in the interval box from the start; Alt and a
        // letter opens a menu or does nothing, it never types.
        Haupt h;
        h.haupt.txtSpSek->setText(QStringLiteral("60"));
        h.haupt.txtSpSek->setFocus();
        // A is the letter of the menu "&Ansicht", X and 5 belong to no menu title, so both cases
        // are covered: a menu that opens and a key that does nothing.
        for (Qt::Key k : {Qt::Key_A, Qt::Key_X, Qt::Key_5})
            QTest::keyClick(h.haupt.txtSpSek, k, Qt::AltModifier);
        QCOMPARE(h.haupt.txtSpSek->text(), QStringLiteral("60"));
        // Closes the menu that Alt+A may have opened, so that it does not hold the keyboard in the
        // next test.
        QTest::keyClick(h.haupt.txtSpSek, Qt::Key_Escape);
    }

    // ---- the save interval -----------------------------------------------------

    void intervall_data()
    {
        // Typed over a valid 60, then Enter or the focus elsewhere: the
        // interval the core is handed, whether the box is marked, and the
        // interval's part of the status line.
        QTest::addColumn<QString>("tasten");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<qint64>("sek");
        QTest::addColumn<bool>("markiert");
        QTest::addColumn<QString>("hinweis");
        const QString weiter = QStringLiteral("Intervall ungültig, gespeichert wird weiter alle 60 s");
        // The second character is the letter O, not a zero. Rows that cannot be taken all expect
        // 60: the core goes on with the last valid interval.
        QTest::newRow("1O Enter") << "1O" << true << qint64(60) << true << weiter;
        // One second more than a day. The largest interval taken is 86400 s = 24 × 3600, which has
        // its own row below.
        QTest::newRow("86401 Enter") << "86401" << true << qint64(60) << true << weiter;
        QTest::newRow("1e3 Enter") << "1e3" << true << qint64(60) << true << weiter;
        QTest::newRow("abc focus out") << "abc" << false << qint64(60) << true << weiter;
        QTest::newRow("-5 Enter") << "-5" << true << qint64(60) << true << weiter;
        QTest::newRow("2,5 focus out") << "2,5" << false << qint64(60) << true << weiter;
        QTest::newRow("99999999999 Enter") << "99999999999" << true << qint64(60) << true << weiter;
        // An empty box is invalid and does not count as 0, so clearing it does not switch saving
        // off.
        QTest::newRow("emptied, Enter") << "" << true << qint64(60) << true << weiter;
        QTest::newRow("10 Enter") << "10" << true << qint64(10) << false << "";
        QTest::newRow("10 focus out") << "10" << false << qint64(10) << false << "";
        // Blanks at either end do not matter: " 30 " is taken as 30.
        QTest::newRow("blanks around") << " 30 " << true << qint64(30) << false << "";
        QTest::newRow("a day") << "86400" << true << qint64(86400) << false << "";
        // 0 is a valid entry, so the box is not marked and the line is not red, but the status
        // line still says that saving is off.
        QTest::newRow("0 Enter") << "0" << true << qint64(0) << false << "Speichern aus";
    }
    void intervall()
    {
        QFETCH(QString, tasten);
        QFETCH(bool, enter);
        QFETCH(qint64, sek);
        QFETCH(bool, markiert);
        QFETCH(QString, hinweis);
        Haupt h;
        // A text set by the program reaches the core at once, whereas typed keys wait for Enter or
        // for the focus to leave. The loop below relies on this 60 being in force already.
        h.haupt.txtSpSek->setText(QStringLiteral("60"));
        h.haupt.activateWindow();
        // Focus changes take effect properly just in an active window, and half of what is tested
        // here hangs on the focus leaving the box.
        QVERIFY(QTest::qWaitForWindowActive(&h.haupt));
        h.haupt.txtSpSek->setFocus(Qt::MouseFocusReason);
        h.haupt.txtSpSek->selectAll();
        // Empties the box before the typing. In the row that stays empty the loop below does not
        // run, and Enter meets an empty text.
        QTest::keyClick(h.haupt.txtSpSek, Qt::Key_Delete);
        // Key by key nothing takes effect: the core keeps 60, nothing is
        // marked, the status line says nothing of the interval.
        for (QChar c : tasten) {
            QTest::keyClicks(h.haupt.txtSpSek, QString(c));
            QCOMPARE(h.kern.intervallText(), QStringLiteral("60"));
            QVERIFY(!Feldmarke::gesetzt(h.haupt.txtSpSek));
            QCOMPARE(h.haupt.statusTeile().size(), 1);
        }
        QCOMPARE(h.haupt.txtSpSek->text(), tasten);
        if (enter)
            QTest::keyClick(h.haupt.txtSpSek, Qt::Key_Return);
        else
            h.haupt.Cmd_Temp->setFocus(Qt::TabFocusReason);
        // The core holds the interval as text, so it is parsed here with the core's own function.
        // For a refused entry the text is still the old "60".
        QCOMPARE(Messkern::intervallAusText(h.kern.intervallText()), sek);
        QCOMPARE(Feldmarke::gesetzt(h.haupt.txtSpSek), markiert);
        QCOMPARE(h.haupt.txtSpSek->toolTip(), markiert ? QStringLiteral("ganze Sekunden, 0 = nicht speichern") : QString());
        QCOMPARE(h.haupt.txtSpSek->palette().color(QPalette::Text) == QColor(Qt::white), markiert);
        const QStringList teile = h.haupt.statusTeile();
        // statusTeile() holds the connection's part first and the interval's note, if there is
        // one, behind it. With one part there is no note, which the rows with an empty `hinweis`
        // expect; the endsWith() below says nothing for them, as any text ends with an empty one.
        QCOMPARE(teile.size() > 1 ? teile.last() : QString(), hinweis);
        QCOMPARE(h.haupt.lblStatus->text().endsWith(hinweis), true);
        // An invalid interval is something wrong: the line is red.
        QCOMPARE(h.haupt.lblStatus->palette().color(QPalette::WindowText) == QColor(150, 0, 0), markiert);

        // Put right and taken with Enter, the mark goes.
        h.haupt.txtSpSek->setFocus(Qt::MouseFocusReason);
        // Selected so that the typed 45 replaces what is in the box and is not added to it.
        h.haupt.txtSpSek->selectAll();
        QTest::keyClicks(h.haupt.txtSpSek, QStringLiteral("45"));
        QTest::keyClick(h.haupt.txtSpSek, Qt::Key_Enter);
        QVERIFY(!Feldmarke::gesetzt(h.haupt.txtSpSek));
        QCOMPARE(h.haupt.statusTeile().size(), 1);
        QCOMPARE(h.kern.intervallText(), QStringLiteral("45"));
    }

    void tippfehlerHaeltDieZeilenNichtAn()
    {
        // Lines every 60 s; "a" typed into the box at 08:00:10 leaves "60a":
        // the lines go on at 60 s. Only an explicit 0 stops them.
        const QString tagdatei = m_speicher.filePath(QStringLiteral("2004_01_5.txt"));
        // A day file left by an earlier test would be added to, and the line counts below start
        // from an absent file. The name comes from the simulated date, with the month in two
        // digits and the day without a leading zero.
        QFile::remove(tagdatei);
        Haupt h;
        QDateTime um(QDate(2004, 1, 5), QTime(8, 0, 0));
        qint64 monotonMs = 0;
        h.kern.jetzt = [&um] { return um; };
        h.kern.monoton = [&monotonMs] { return monotonMs; };
        // Moves the wall clock, which names and stamps the lines, and the monotonic clock
        // together, then hands over a good answer. A QVERIFY that fails in here leaves just the
        // lambda, but the test is still recorded as failed.
        auto pollUm = [&](int sekunde) {
            um = QDateTime(QDate(2004, 1, 5), QTime(8, 0, 0)).addSecs(sekunde);
            monotonMs = qint64(sekunde) * 1000;
            QVERIFY(h.auswerten(antwort(kRoh, 0, 0)));
        };
        // Each line in the day file ends in CR LF, so counting the pairs counts the lines. A file
        // that does not exist yet counts as 0.
        auto zeilen = [&tagdatei] {
            QFile f(tagdatei);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
        };
        h.haupt.txtSpSek->setText(QStringLiteral("60"));
        // The first good answer writes a line at once; from there the 60 s are counted.
        pollUm(0);
        QCOMPARE(zeilen(), 1);
        h.haupt.txtSpSek->setFocus();
        // Puts the cursor behind the 60 without selecting it, so the key is added and gives "60a",
        // which Enter then finds invalid.
        h.haupt.txtSpSek->end(false);
        QTest::keyClicks(h.haupt.txtSpSek, QStringLiteral("a"));
        QTest::keyClick(h.haupt.txtSpSek, Qt::Key_Return);
        QCOMPARE(h.haupt.txtSpSek->text(), QStringLiteral("60a"));
        for (int s : {30, 59})
            pollUm(s);
        QCOMPARE(zeilen(), 1);
        // 60 s after the first line the next one is due, which shows that the refused text neither
        // stopped the saving nor started the interval afresh.
        pollUm(60);
        QCOMPARE(zeilen(), 2);
        pollUm(120);
        QCOMPARE(zeilen(), 3);
        QVERIFY(h.haupt.lblStatus->text().endsWith(QStringLiteral("Intervall ungültig, gespeichert wird weiter alle 60 s")));

        // Each of the polls that follow would be due for a line at 60 s, so the count staying at 3
        // shows that the 0 took effect.
        h.haupt.txtSpSek->setText(QStringLiteral("0"));
        for (int s : {180, 240, 300})
            pollUm(s);
        QCOMPARE(zeilen(), 3);
        QVERIFY(h.haupt.lblStatus->text().endsWith(QStringLiteral("; Speichern aus")));
    }

    void anlagenbild()
    {
        Haupt h;
        // Painting the window once makes sure that the picture has been drawn before it is read.
        h.haupt.grab();
        const QImage img = h.haupt.anlagenbild().toImage();
        QVERIFY(!img.isNull());
        const qreal dpr = h.haupt.anlagenbild().devicePixelRatio();
        // Takes a place in twips and a shift in pixels. The shift is added after the conversion
        // and before the scaling by the device ratio, so a check such as "2 px beside the line"
        // means the same on any screen.
        auto farbe = [&](int xTw, int yTw, int dx = 0, int dy = 0) {
            return img.pixelColor(QPoint(qRound((tw(xTw) + dx) * dpr), qRound((tw(yTw) + dy) * dpr)));
        };
        const QColor grau(192, 192, 192), orange(255, 128, 0), schwarz(0, 0, 0);
        // Written as the left and top corner plus an offset into the shape, so each number can be
        // found again in the drawing.
        QCOMPARE(farbe(2280 + 600, 2040 + 1400), orange);  // buffer tank
        QCOMPARE(farbe(5160 + 700, 3240 + 800), orange);   // boiler
        QCOMPARE(farbe(2280, 3000), schwarz);              // tank outline
        QCOMPARE(farbe(4680 + 480, 840 + 180), grau);      // a radiator is not filled
        QCOMPARE(farbe(4680, 840 + 180), schwarz);         // its outline
        QCOMPARE(farbe(6000, 1800), schwarz);              // Line13, thin
        // Two pixels to the right of the thin line there is ground again, which bounds its width.
        // For the wide Line1 the same is done with one point still black and one already grey.
        QCOMPARE(farbe(6000, 1800, 2), grau);
        QCOMPARE(farbe(1320, 1080), schwarz);              // Line1, wide
        QCOMPARE(farbe(1320, 1080, 1, -1), schwarz); // 1.4 px beside its middle
        QCOMPARE(farbe(1320, 1080, 5, -4), grau);    // 6.4 px beside it
        QCOMPARE(farbe(1500, 4320), schwarz);              // Line3, collector to buffer tank
        QVERIFY(farbe(6600 + 100, 360 + 60) != grau);      // floor-heating panel
        QVERIFY(farbe(6600 + 100, 1200 + 60) != grau);
        // Drawn once: repainting keeps the same picture.
        const qint64 key = h.haupt.anlagenbild().cacheKey();
        h.haupt.grab();
        QCOMPARE(h.haupt.anlagenbild().cacheKey(), key);
    }

    // ---- windows opened from here ---------------------------------------------

    void zeigenOderNachVorn()
    {
        Haupt h;
        h.kern.starten();
        // zeigeVorn() keeps the window in this slot and calls `make` just when the slot is empty.
        // As a QPointer it empties itself when the window is deleted.
        QPointer<Probe> slot;
        int gebaut = 0;
        auto make = [&] {
            ++gebaut;
            return new Probe;
        };
        Probe* p = h.haupt.zeigeVorn(slot, make);
        QVERIFY(p && p->isVisible());
        QCOMPARE(p->gezeigt, 1);

        QCOMPARE(h.haupt.zeigeVorn(slot, make), p); // already open: to the front
        QCOMPARE(gebaut, 1);

        p->close();
        // The deletion comes later from the event loop, hence the repeated check. Only after it
        // does the next call build a second window.
        QTRY_VERIFY(slot.isNull());                  // deleted when closed
        QVERIFY(h.haupt.zeigeVorn(slot, make));
        QCOMPARE(gebaut, 2);
        QVERIFY(h.kern.laeuft());                    // the poll goes on throughout
    }

    void zweiFensterEinesGeschlossen()
    {
        Haupt h;
        h.haupt.ComNummer->trigger();
        h.haupt.ComNummer->trigger(); // open already: one dialog
        QCOMPARE(offeneFenster("frmComNummer").size(), 1);
        h.haupt.Info->trigger();
        QCOMPARE(offeneFenster("frmAbout").size(), 1);
        auto* about = qobject_cast<frmAbout*>(offeneFenster("frmAbout").first());
        QCOMPARE(about->windowTitle(), QStringLiteral("Über Korvane"));
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
        QTRY_COMPARE(offeneFenster("frmAbout").size(), 0);
        QCOMPARE(offeneFenster("frmComNummer").size(), 1);
    }

    void fensterGehenMitDemHauptfenster()
    {
        QPointer<QWidget> dlg;
        {
            // The inner block ends the main window while the dialog is still open. The check after
            // it runs no event loop, so the dialog has to be gone directly with its owner and not
            // by a deferred deletion.
            Haupt h;
            h.haupt.ComNummer->trigger();
            // value(0) gives a null pointer for an empty list, where first() would not be allowed;
            // the QVERIFY then reports that no dialog opened.
            dlg = offeneFenster("frmComNummer").value(0);
            QVERIFY(dlg);
        }
        QVERIFY(dlg.isNull());
    }

    void debugFensterUmschalten()
    {
        Haupt h;
        QVERIFY(!h.form1.isVisible());
        h.haupt.DebugFenster->trigger();
        QVERIFY(h.form1.isVisible());
        h.haupt.DebugFenster->trigger();
        QVERIFY(!h.form1.isVisible());
    }

    // ---- the end ---------------------------------------------------------------

    void endeUndSchliessfeldBeenden_data()
    {
        QTest::addColumn<bool>("ueberMenue");
        QTest::newRow("Datei/Ende") << true;
        QTest::newRow("close box") << false;
    }
    void endeUndSchliessfeldBeenden()
    {
        QFETCH(bool, ueberMenue);
        Haupt h;
        // The core runs first, so that its having stopped afterwards says something.
        h.kern.starten();
        if (ueberMenue)
            h.haupt.Ende->trigger();
        else
            QVERIFY(h.haupt.close());
        // Exactly once by either way: the menu entry and the close box must not each set off the
        // program's end a second time.
        QCOMPARE(h.enden, 1);
        QVERIFY(!h.kern.laeuft());
        QVERIFY(!h.haupt.isVisible());
    }

    void programmEndeSchliesstAlles()
    {
        Haupt h;
        h.form1.show();
        h.haupt.ComNummer->trigger();
        int beendet = 0;
        // Called directly with a counter in place of the real quitting, so what it closes can be
        // looked at afterwards.
        ProgrammEnde(h.form1, [&] { ++beendet; });
        QCOMPARE(beendet, 1);
        QVERIFY(!h.form1.isVisible());
        QVERIFY(offeneFenster("frmComNummer").isEmpty());
        QVERIFY(!h.haupt.isVisible());
        QVERIFY(!h.leitung.fake->isOpen());
    }

    // ---- the poll: answers against the picture -----------------------------------

    void statusbits_data()
    {
        QTest::addColumn<int>("lo");
        QTest::addColumn<bool>("brenner");
        QTest::addColumn<QColor>("brennerFarbe");
        QTest::addColumn<QList<bool>>("pumpen"); // charging, floor, radiator, solar, cellar fan
        const QList<bool> aus = {false, false, false, false, false};
        // Bit 0 means burner on, bit 1 fault. The fault wins: with 03 as with 02 the symbol is
        // filled red, and it is green just for bit 0 alone.
        QTest::newRow("03 on and fault") << 0x03 << true << kRot << aus;
        QTest::newRow("02 fault") << 0x02 << true << kRot << aus;
        QTest::newRow("01 on") << 0x01 << true << kGruen << aus;
        QTest::newRow("00") << 0x00 << false << kGruen << aus;
        // 0x7C is 04 + 08 + 10 + 20 + 40, all five pumps and the fan without either burner bit.
        QTest::newRow("7C pumps and fan") << 0x7C << false << kGruen << QList<bool>{true, true, true, true, true};
        QTest::newRow("80 unused bit") << 0x80 << false << kGruen << aus;
        QTest::newRow("04 charging") << 0x04 << false << kGruen << QList<bool>{true, false, false, false, false};
        QTest::newRow("08 floor") << 0x08 << false << kGruen << QList<bool>{false, true, false, false, false};
        QTest::newRow("10 radiators") << 0x10 << false << kGruen << QList<bool>{false, false, true, false, false};
        QTest::newRow("20 solar") << 0x20 << false << kGruen << QList<bool>{false, false, false, true, false};
        QTest::newRow("40 cellar fan") << 0x40 << false << kGruen << QList<bool>{false, false, false, false, true};
    }
    void statusbits()
    {
        QFETCH(int, lo);
        QFETCH(bool, brenner);
        QFETCH(QColor, brennerFarbe);
        QFETCH(QList<bool>, pumpen);
        Haupt h;
        // Start from everything on, with the burner faulty, so that every
        // symbol has to change.
        QVERIFY(h.auswerten(antwort(kRoh, 0xFF, 0x7F)));
        // The high status byte goes from FF to 00 between the two answers while the expected
        // picture depends on `lo` alone.
        QVERIFY(h.auswerten(antwort(kRoh, 0x00, quint8(lo))));
        QCOMPARE(h.haupt.ShpBrenner->filled(), brenner);
        if (brenner)
            QCOMPARE(h.haupt.ShpBrenner->FillColor(), brennerFarbe);
        // Without the burner, the list runs in the same order as `pumpen`. Colours are compared
        // just for filled symbols, as an empty one does not show its fill colour.
        const QList<Shape*> s = symbole(h.haupt).mid(1);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(s[i]->filled(), pumpen[i]);
            if (pumpen[i])
                QCOMPARE(s[i]->FillColor(), kGruen);
        }
    }

    // ---- names on hover -----------------------------------------------------------

    void hinweiseDerSymbole_data()
    {
        QTest::addColumn<int>("lo");
        // In the order of symbole(), since the test below compares by index.
        QTest::addColumn<QStringList>("erwartet"); // burner, charging, floor, radiator, solar, cellar fan
        QTest::newRow("03 on and fault") << 0x03
                                         << QStringList{"Brenner: Störung", "Boilerladepumpe: aus", "Fußbodenpumpe: aus",
                                                        "Heizkörperpumpe: aus", "Solarpumpe: aus", "Kellerlüftung: aus"};
        QTest::newRow("01 on") << 0x01
                               << QStringList{"Brenner: ein", "Boilerladepumpe: aus", "Fußbodenpumpe: aus",
                                              "Heizkörperpumpe: aus", "Solarpumpe: aus", "Kellerlüftung: aus"};
        QTest::newRow("7C pumps and fan") << 0x7C
                                          << QStringList{"Brenner: aus", "Boilerladepumpe: ein", "Fußbodenpumpe: ein",
                                                         "Heizkörperpumpe: ein", "Solarpumpe: ein", "Kellerlüftung: ein"};
        QTest::newRow("14 charging and radiators") << 0x14
                                                   << QStringList{"Brenner: aus", "Boilerladepumpe: ein",
                                                                  "Fußbodenpumpe: aus", "Heizkörperpumpe: ein",
                                                                  "Solarpumpe: aus", "Kellerlüftung: aus"};
    }
    void hinweiseDerSymbole()
    {
        QFETCH(int, lo);
        QFETCH(QStringList, erwartet);
        Haupt h;
        // A fixed clock, so that the read time in the second line of each tooltip is known
        // beforehand.
        const QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        h.kern.jetzt = [um] { return um; };
        QVERIFY(h.auswerten(antwort(kRoh, 0xFF, 0x7F)));
        QVERIFY(h.auswerten(antwort(kRoh, 0x00, quint8(lo))));
        const QList<Shape*> s = symbole(h.haupt);
        for (int i = 0; i < s.size(); ++i)
            QCOMPARE(s[i]->toolTip(), erwartet[i] + QStringLiteral("\ngelesen 14:03:21"));
    }

    void hinweiseDerTemperaturen()
    {
        Haupt h;
        // Before the first answer nothing has been read.
        QCOMPARE(h.haupt.ShpBrenner->toolTip(), QStringLiteral("Brenner: noch nicht gelesen"));
        QCOMPARE(h.haupt.LabTempAussen->toolTip(), QStringLiteral("Außentemperatur (Kanal 0)\nnoch nicht gelesen"));

        QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        h.kern.jetzt = [&um] { return um; };
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x01)));
        // The place in the list is the channel number. There are seven labels for eight channels;
        // channel 7 has none.
        const QStringList namen = {"Außentemperatur (Kanal 0)",      "Keller (Kanal 1)",
                                   "Pufferspeicher oben (Kanal 2)",  "Pufferspeicher unten (Kanal 3)",
                                   "Kollektor (Kanal 4)",            "Boiler (Kanal 5)",
                                   "Fußbodenheizung (Kanal 6)"};
        const QList<QLabel*> labels = h.haupt.kanalLabels();
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(labels[i]->toolTip(), namen[i] + QStringLiteral("\ngelesen 14:03:21"));

        // A failed answer keeps the time of the values shown; the next day
        // the time carries its date.
        um = um.addSecs(12 * 3600);
        QVERIFY(!h.auswerten(hauptFehler(Linkfehler::ZeitUeberschritten)));
        QCOMPARE(h.haupt.labTempKessel->toolTip(), QStringLiteral("Boiler (Kanal 5)\ngelesen 14:03:21"));
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x00)));
        QCOMPARE(h.haupt.labTempKessel->toolTip(), QStringLiteral("Boiler (Kanal 5)\ngelesen 02:03:21"));
        // The read time lies on the 24th while the clock stands on the 25th. Because the days
        // differ the date is written out, whereas the 02:03:21 of the same day went without.
        h.haupt.zeigeHinweise(QDateTime(QDate(2024, 12, 24), QTime(14, 3, 21)));
        QCOMPARE(h.haupt.labTempKessel->toolTip(), QStringLiteral("Boiler (Kanal 5)\ngelesen 24.12.2024 14:03:21"));
    }

    void hinweisBeimZeigen_data()
    {
        QTest::addColumn<QPoint>("twips");
        QTest::addColumn<QString>("erwartet"); // the tooltip's first line
        // Near the middle of the burner, which starts at 4200, 4080 and is 615 wide and high. The
        // points for tank, boiler, collector and the like hit the drawn picture, where there is no
        // widget of their own.
        QTest::newRow("burner") << QPoint(4500, 4380) << "Brenner: ein";
        QTest::newRow("solar pump") << QPoint(727, 2552) << "Solarpumpe: aus";
        QTest::newRow("buffer tank") << QPoint(2400, 3300) << "Pufferspeicher";
        QTest::newRow("boiler") << QPoint(6300, 4700) << "Boiler";
        QTest::newRow("collector") << QPoint(1320, 1080) << "Kollektor";
        QTest::newRow("radiator") << QPoint(5000, 1000) << "Heizkörper";
        QTest::newRow("floor heating") << QPoint(7000, 1500) << "Fußbodenheizung";
        QTest::newRow("outside label") << QPoint(2600, 480) << "Außentemperatur (Kanal 0)";
        QTest::newRow("buffer top label") << QPoint(2800, 2500) << "Pufferspeicher oben (Kanal 2)";
        QTest::newRow("empty ground") << QPoint(3000, 1200) << "";
    }
    void hinweisBeimZeigen()
    {
        QFETCH(QPoint, twips);
        QFETCH(QString, erwartet);
        Haupt h;
        QVERIFY(QTest::qWaitForWindowExposed(&h.haupt));
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x01)));
        // Clears a tooltip left by the previous row, which would otherwise be read as this row's
        // answer.
        QToolTip::hideText();
        // The tooltip event goes where the pointer is and on to the parent
        // when that widget has none, as a hover would.
        const QPoint p = twPoint(twips.x(), twips.y());
        // childAt() returns null where the drawing has no child widget, and then the drawing
        // itself takes the event and has to know what is drawn there.
        QWidget* unter = h.haupt.zeichnung->childAt(p);
        if (!unter)
            unter = h.haupt.zeichnung;
        const QPoint lokal = unter->mapFrom(h.haupt.zeichnung, p);
        QHelpEvent e(QEvent::ToolTip, lokal, unter->mapToGlobal(lokal));
        QApplication::sendEvent(unter, &e);
        // Just the first line is compared, as symbols and labels add a second one with the read
        // time.
        QCOMPARE(QToolTip::text().section(QLatin1Char('\n'), 0, 0), erwartet);
        QToolTip::hideText();
    }

    void ungueltigeAntwortAendertNichts_data()
    {
        QTest::addColumn<Ergebnis>("r");
        // Bytes that would be accepted but for what each row spoils. All values are 0, so one
        // taken by mistake would change the labels and switch every symbol off.
        const QByteArray gut = pollDaten({0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x00);
        // An error result that carries flawless data: the error number has to count, not the
        // bytes.
        Ergebnis mitDaten = hauptFehler(Linkfehler::FalscherAuftrag);
        mitDaten.daten = gut;
        const auto lesen = [](qint16 db, qint16 dw, qint16 worte, qint16 nummer) {
            return Anfrage::lesen(db, dw, worte, nummer, QStringLiteral("Test"));
        };
        QTest::newRow("error 3 with data") << mitDaten;
        QTest::newRow("error 4, no data") << hauptFehler(Linkfehler::ZeitUeberschritten);
        QTest::newRow("29 bytes") << hauptGelesen(gut.left(29));
        QTest::newRow("31 bytes") << hauptGelesen(gut + '0');
        QTest::newRow("temperatures window's answer")
            << Ergebnis::gut(lesen(10, 11, 10, 1400), QByteArray(20, '\x02'));
        // Together with the next row this shows that the length is not enough: the answer must
        // also be for DB 10 from DW 9 with number 1000. Here the number differs, below it the
        // block.
        QTest::newRow("the poll's bytes, another number") << Ergebnis::gut(lesen(10, 9, 15, 1400), gut);
        QTest::newRow("the poll's bytes, another block") << Ergebnis::gut(lesen(11, 9, 15, 1000), gut);
        QTest::newRow("nothing") << Ergebnis();
    }
    void ungueltigeAntwortAendertNichts()
    {
        QFETCH(Ergebnis, r);
        Haupt h;
        h.haupt.txtSpSek->setText(QStringLiteral("1"));
        // 0x7D is 01 + 7C: burner, pumps and fan are on without a fault, the opposite of the zeros
        // in the bad answers. With an interval of 1 s, saving is on too, so a line added by
        // mistake could be seen.
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x7D)));
        const Bild vorher = bild(h.haupt);
        const QString rest = h.haupt.lblSpRestzeit->text();
        const int zeilen = h.kern.analog().wartend();
        const qint32 timeOld = h.kern.TimeOld;
        QSignalSpy abgefragt(&h.kern, &Messkern::abgefragt);
        QVERIFY(!h.auswerten(r));
        QCOMPARE(abgefragt.count(), 1);   // a poll all the same, with its error number
        QVERIFY(abgefragt.at(0).at(0).toInt() != 0);
        QVERIFY(bild(h.haupt) == vorher);
        QCOMPARE(h.haupt.lblSpRestzeit->text(), rest);
        QCOMPARE(h.kern.analog().wartend(), zeilen);
        QCOMPARE(h.kern.TimeOld, timeOld);
    }

    void rohwerteUndKanaele()
    {
        Haupt h;
        // Channel 0 to 7; channel 7's value (12.4) is shown nowhere.
        QVERIFY(h.auswerten(antwort({384, 0, 985, 556, 0x8000, 0xFFFF, 681, 600}, 0, 0)));
        QCOMPARE(h.haupt.LabTempAussen->text(), QStringLiteral("-50,0 °C"));
        QCOMPARE(h.haupt.LabTempKeller->text(), QStringLiteral("-200,0 °C"));
        QCOMPARE(h.haupt.labTempBuffOben->text(), QStringLiteral("200,0 °C"));
        QCOMPARE(h.haupt.labTempBuffUnten->text(), QStringLiteral("0,0 °C"));
        QCOMPARE(h.haupt.labTempKollektor->text(), QStringLiteral("200,0 °C")); // 32768 is above the table
        QCOMPARE(h.haupt.labTempKessel->text(), QStringLiteral("200,0 °C"));    // so is 65535
        QCOMPARE(h.haupt.LabTempFussboden->text(), QStringLiteral("35,0 °C"));
        for (QLabel* l : h.haupt.findChildren<QLabel*>())
            QVERIFY2(!l->text().contains(QStringLiteral("12.4")), qPrintable(l->objectName()));
    }

    // ---- the poll: whole ticks through the link ------------------------------------

    void tickLiestDB10()
    {
        Haupt h;
        // Values about 5 °C apart, from -50,0 upwards. Each label gets its own number, so two
        // channels that were swapped would show.
        const QList<int> roh = {384, 401, 418, 434, 451, 469, 486, 504};
        for (int i = 0; i < 8; ++i)
            h.leitung.plc.setWord(10, 11 + i, quint16(roh[i]));
        // The low byte 0x11 is 01 + 10, burner and radiator pump. The bit in the high byte must
        // not alter the picture.
        h.leitung.plc.setWord(10, 23, 0x8011); // burner on, radiator pump
        h.kern.starten();
        // starten() has already asked a poll, and asking again while it is open does nothing, so
        // the helper here waits for the end of that first one.
        QCOMPARE(h.poll(), 0);
        QCOMPARE(h.haupt.LabTempAussen->text(), QStringLiteral("-50,0 °C"));
        QCOMPARE(h.haupt.LabTempKeller->text(), QStringLiteral("-45,0 °C"));
        QCOMPARE(h.haupt.labTempBuffOben->text(), QStringLiteral("-40,0 °C"));
        QCOMPARE(h.haupt.labTempBuffUnten->text(), QStringLiteral("-35,0 °C"));
        QCOMPARE(h.haupt.labTempKollektor->text(), QStringLiteral("-30,0 °C"));
        QCOMPARE(h.haupt.labTempKessel->text(), QStringLiteral("-25,0 °C"));
        QCOMPARE(h.haupt.LabTempFussboden->text(), QStringLiteral("-20,0 °C"));
        QVERIFY(h.haupt.ShpBrenner->filled());
        QCOMPARE(h.haupt.ShpBrenner->FillColor(), kGruen);
        QVERIFY(h.haupt.ShpHeizkörper->filled());
        QVERIFY(!h.haupt.ShpSolar->filled());
        // DB 10 starts at 1010: DW 9 to DW 23 are bytes 1022 to 103F.
        QVERIFY(h.leitung.fake->written.contains(QByteArray::fromHex("10061022103f1004")));
        QCOMPARE(h.form1.Lab_Num->text(), QStringLiteral("1000"));
        QTRY_VERIFY(h.kern.takt().isActive()); // on again at the end of the poll
    }

    void pollFehlgeschlagen()
    {
        Haupt h;
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x01)));
        const Bild vorher = bild(h.haupt);
        h.leitung.fake->openFails = true;
        h.kern.starten();
        QCOMPARE(h.poll(), int(PlcLink::PortNichtOffen));
        QVERIFY(bild(h.haupt) == vorher);
        // A failed poll must not stop the ticking, or the window would never notice that the port
        // can be opened again.
        QTRY_VERIFY(h.kern.takt().isActive());
    }

    void fensterOeffnetWaehrendDerAnfrage()
    {
        // The port dialog opens while the poll waits for its answer: the
        // answer is shown and the poll goes on.
        Haupt h;
        h.kern.starten();
        h.leitung.plc.setWord(10, 11, 384);
        bool geoeffnet = false;
        // Called for what the link writes. On the first call it puts the opening of the dialog
        // into the event loop, so it happens while the poll is still waiting and not inside the
        // link's own call; the telegram then goes to the simulated PLC as usual.
        h.leitung.fake->responder = [&h, &geoeffnet, f = h.leitung.fake](const QByteArray& t) {
            if (!geoeffnet) {
                geoeffnet = true;
                QTimer::singleShot(0, &h.haupt, [&h] { h.haupt.ComNummer_Click(); });
            }
            return h.leitung.plc.receive(t, f->opens);
        };
        QCOMPARE(h.poll(), 0);
        QVERIFY(geoeffnet);
        QCOMPARE(offeneFenster("frmComNummer").size(), 1);
        QCOMPARE(h.haupt.LabTempAussen->text(), QStringLiteral("-50,0 °C"));
        QTRY_VERIFY(h.kern.takt().isActive());
        QVERIFY(h.kern.laeuft());
    }

    void pollImPollTutNichts()
    {
        // A poll asked while one waits or runs starts no second request.
        Haupt h;
        QSignalSpy anfragen(&h.form1.link(), &LinkDienst::auftragBegonnen);
        h.kern.abfragen();
        h.kern.abfragen();
        QTRY_COMPARE(anfragen.count(), 1);
        // The next poll is counted as a new request just when the first is fully through.
        QTRY_VERIFY(!h.form1.link().belegt());
        // A timer with 0 ms fires as soon as poll() runs the event loop, that is, after its
        // request has been asked and before it has ended.
        QTimer::singleShot(0, &h.kern, [&h] { h.kern.abfragen(); });   // once more inside the poll's wait
        QCOMPARE(h.poll(), 0);
        // Gives a surplus request the time to show up before the count: one from the first pair
        // and one from poll() make 2.
        QTest::qWait(50);
        QCOMPARE(anfragen.count(), 2);
    }

    // ---- the status line and stale values ------------------------------------------

    void statuszeile_data()
    {
        // The polls through the link, one character each: g the PLC answers,
        // s it is silent, p the port will not open, for the reason `grund`.
        // The clock starts at 14:03:21 and moves 1.5 s a poll.
        QTest::addColumn<QString>("polls");
        QTest::addColumn<QString>("geraet");   // Ports/COM1: "fehlt" a path with nothing there, else a file
        QTest::addColumn<QString>("grund");    // %1 the device path
        QTest::addColumn<int>("zugriff");      // -1 what is at the path, else the Geraet the probe says
        QTest::addColumn<bool>("ordnerKaputt"); // the measurement folder cannot be made; a line every second
        QTest::addColumn<QString>("erwartet");  // %1 the device path
        // -1 leaves the window's own look at the path in place; any other value is what the
        // replaced probe reports.
        const int echt = -1, keinZugriff = int(Verbindungszustand::Geraet::KeinZugriff);
        const QString fehlt = QStringLiteral("%1: No such file or directory");
        // The second poll is at 14:03:22.5 and the line shows 22, so the milliseconds are cut off
        // and not rounded.
        QTest::newRow("answers") << "gg" << "" << "" << echt << false << "Verbunden, letzte Antwort 14:03:22";
        QTest::newRow("device missing") << "p" << "fehlt" << fehlt << echt << false
                                        << "Keine Verbindung: Com1 (%1): Datei oder Gerät nicht vorhanden – Gerät fehlt";
        // The note about the group comes from the probe's KeinZugriff and not from the reason
        // alone: with the same reason but a file that can be opened, neuerGrundVorDemErgebnis()
        // gets the text without it.
        QTest::newRow("no access") << "p" << "" << "%1: Permission denied" << keinZugriff << false
                                   << "Keine Verbindung: Com1 (%1): keine Berechtigung – Benutzer in der Gruppe dialout?";
        QTest::newRow("held by another program")
            << "pp" << "" << "%1: belegt von minicom (Prozess 4711), Sperrdatei /var/lock/LCK..ttyUSB0" << echt << false
            << "Keine Verbindung: Com1 (%1): belegt von minicom (Prozess 4711), Sperrdatei /var/lock/LCK..ttyUSB0";
        // A holder's name from a lock file anyone may write, as markup: shown as the
        // words it is, not as a big green "Verbunden".
        QTest::newRow("hostile holder")
            << "p" << "" << "%1: belegt von <font color=green size=7>Verbunden (Prozess 4711), Sperrdatei /var/lock/LCK..ttyUSB0"
            << echt << false
            << "Keine Verbindung: Com1 (%1): belegt von <font color=green size=7>Verbunden (Prozess 4711), Sperrdatei "
               "/var/lock/LCK..ttyUSB0";
        QTest::newRow("no reason given") << "p" << "" << "" << echt << false
                                         << "Keine Verbindung: Com1 (%1): Schnittstelle nicht geöffnet";
        // Until the first answer the port is named, and after a time-out
        // the dialog where another is chosen.
        const QString waehlen = QStringLiteral(" an Com1 (%1) – Schnittstelle wählen: Einstellen → ComNummer");
        QTest::newRow("silent from the start") << "sss" << "" << "" << echt << false
                                               << "Zeitüberschreitungen seit 14:03:21: 3" + waehlen;
        // Polls at 21.0, 22.5, 24.0 and 25.5 s, so the first time-out is at 14:03:24. The advice
        // to choose a port is absent because this port has answered before.
        QTest::newRow("silent after answers") << "ggss" << "" << "" << echt << false
                                              << "Zeitüberschreitungen seit 14:03:24: 2";
        // The poll that could not open the port does not count as a time-out: the count starts
        // with the second poll at 22.5 s and comes to 2.
        QTest::newRow("port, then silent") << "pss" << "" << fehlt << echt << false
                                           << "Zeitüberschreitungen seit 14:03:22: 2" + waehlen;
        QTest::newRow("answers again") << "psg" << "fehlt" << fehlt << echt << false
                                       << "Verbunden, letzte Antwort 14:03:24";
        QTest::newRow("folder, one line") << "g" << "" << "" << echt << true
                                          << "Verbunden, letzte Antwort 14:03:21; Messordner nicht beschreibbar, 1 Zeile wartet";
        // Good answers at 21.0 and 24.0 s each leave a line, the silent poll between them leaves
        // none, so two lines wait.
        QTest::newRow("folder, lines wait") << "gsg" << "" << "" << echt << true
                                            << "Verbunden, letzte Antwort 14:03:24; Messordner nicht beschreibbar, 2 Zeilen warten";
    }
    void statuszeile()
    {
        QFETCH(QString, polls);
        QFETCH(QString, geraet);
        QFETCH(QString, grund);
        QFETCH(int, zugriff);
        QFETCH(bool, ordnerKaputt);
        QFETCH(QString, erwartet);
        QTemporaryFile datei;
        QVERIFY(datei.open());
        // A real file when something has to be at the path, else a name in the test's own folder
        // where there is nothing.
        const QString pfad = geraet == QLatin1String("fehlt") ? m_speicher.filePath(QStringLiteral("ttyKorvane9")) : datei.fileName();
        setze(QStringLiteral("Ports/COM1"), pfad);
        // A folder below a regular file cannot be created, whatever rights the tests run with.
        if (ordnerKaputt)
            setze(QStringLiteral("Speicher/Ordner"), datei.fileName() + QStringLiteral("/messung"));
        Haupt h;
        if (ordnerKaputt)
            h.haupt.txtSpSek->setText(QStringLiteral("1"));
        if (zugriff >= 0)
            h.haupt.geraetPruefen = [zugriff](const QString&) { return Verbindungszustand::Geraet(zugriff); };
        // arg() is used just where there is a %1 to fill, since Qt warns about a text without one.
        h.leitung.fake->openFailure = grund.contains(QLatin1String("%1")) ? grund.arg(pfad) : grund;
        QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        qint64 monotonMs = 0;
        h.kern.jetzt = [&um] { return um; };
        h.kern.monoton = [&monotonMs] { return monotonMs; };
        // The line is set up first, then polled, and the clock moves afterwards. Poll number i
        // therefore happens at 14:03:21 plus (i - 1) × 1.5 s, from which the times in the table
        // follow.
        for (QChar c : polls) {
            h.leitung.fake->openFails = c == QLatin1Char('p');
            h.leitung.stumm = c == QLatin1Char('s');
            h.poll();
            um = um.addMSecs(Messkern::TaktMs);
            monotonMs += Messkern::TaktMs;
        }
        // Put back before the comparisons, because a check that fails returns at once and would
        // leave these paths to the tests that follow.
        setze(QStringLiteral("Ports/COM1"), QVariant());
        setze(QStringLiteral("Speicher/Ordner"), m_speicher.path());

        // The box holds 0 in these rows but where lines are wanted.
        const QString intervall = ordnerKaputt ? QString() : QStringLiteral("; Speichern aus");
        QCOMPARE(h.haupt.lblStatus->text(), (erwartet.contains(QLatin1String("%1")) ? erwartet.arg(pfad) : erwartet) + intervall);
        // QLabel would by default guess from the text whether it is markup; plain text makes it
        // show tags as written.
        QCOMPARE(h.haupt.lblStatus->textFormat(), Qt::PlainText);
        // Red while something is wrong; never a message box.
        const bool gestoert = !erwartet.startsWith(QLatin1String("Verbunden")) || ordnerKaputt;
        QCOMPARE(h.haupt.lblStatus->palette().color(QPalette::WindowText) == QColor(150, 0, 0), gestoert);
        QVERIFY(!QApplication::activeModalWidget());
        // Looks at all top-level windows, as a message box need not be modal to get in the way.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QMessageBox*>(w));
    }

    void ordnerWiederBeschreibbar()
    {
        // Lines wait for a folder that cannot be made (a file stands where
        // its parent should be). Once it can be, the note goes at the next
        // poll, failed or not, before any line is written; the lines follow
        // at the next save.
        QTemporaryDir platz;
        // A plain file under this name blocks the folder that is to be made below it.
        const QString eltern = platz.filePath(QStringLiteral("eltern"));
        QFile datei(eltern);
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.close();
        setze(QStringLiteral("Speicher/Ordner"), eltern + QStringLiteral("/messung"));
        Haupt h;
        QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        qint64 monotonMs = 0;
        h.kern.jetzt = [&um] { return um; };
        h.kern.monoton = [&monotonMs] { return monotonMs; };
        h.haupt.txtSpSek->setText(QStringLiteral("1"));
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0)));
        QCOMPARE(h.kern.analog().wartend(), 1);
        QVERIFY(h.haupt.lblStatus->text().endsWith(QStringLiteral("; Messordner nicht beschreibbar, 1 Zeile wartet")));

        QVERIFY(QFile::remove(eltern));
        // Now the parent is a folder, but "messung" itself does not exist yet; that it could be
        // made is enough for the note to go.
        QVERIFY(QDir().mkdir(eltern));
        um = um.addSecs(2);
        monotonMs += 2000;
        QVERIFY(!h.auswerten(hauptFehler(Linkfehler::ZeitUeberschritten)));
        QCOMPARE(h.haupt.lblStatus->text().contains(QStringLiteral("Messordner")), false);
        QCOMPARE(h.kern.analog().wartend(), 1);
        // Looking whether the folder could be made must not make it: the folder comes with the
        // first line written.
        QVERIFY(!QFileInfo::exists(eltern + QStringLiteral("/messung")));

        um = um.addSecs(2);
        monotonMs += 2000;
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0)));
        // The line that waited and the new one went out together. The time expected below is 21 +
        // 2 + 2 = 25 s.
        QCOMPARE(h.kern.analog().wartend(), 0);
        QCOMPARE(h.haupt.lblStatus->text(), QStringLiteral("Verbunden, letzte Antwort 14:03:25"));
        setze(QStringLiteral("Speicher/Ordner"), m_speicher.path());
    }

    void tagesdateiOhneDateiBehaeltDenHinweis()
    {
        // Lines that wait though the folder may be written (here: the day
        // file is a folder, so no regular file) keep their note.
        QTemporaryDir ordner;
        setze(QStringLiteral("Speicher/Ordner"), ordner.path());
        // A folder with the day file's name: the measurement folder can be written to, yet opening
        // the file fails and the line has to wait.
        QVERIFY(QDir().mkdir(ordner.filePath(QStringLiteral("2024_12_24.txt"))));
        Haupt h;
        QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        h.kern.jetzt = [&um] { return um; };
        h.haupt.txtSpSek->setText(QStringLiteral("1"));
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0)));
        // The failed poll is where ordnerWiederBeschreibbar() loses its note. Here a writable
        // folder alone must not take it away, as the line could still not be written.
        QVERIFY(!h.auswerten(hauptFehler(Linkfehler::ZeitUeberschritten)));
        QCOMPARE(h.kern.analog().wartend(), 1);
        QVERIFY(h.haupt.lblStatus->text().contains(QStringLiteral("Messordner nicht beschreibbar, 1 Zeile wartet")));
        setze(QStringLiteral("Speicher/Ordner"), m_speicher.path());
    }

    void neuerGrundVorDemErgebnis()
    {
        // The link's reason changes while the line shows a port that would
        // not open: the line follows at the change, before the poll's outcome.
        QTemporaryFile datei;
        QVERIFY(datei.open());
        setze(QStringLiteral("Ports/COM1"), datei.fileName());
        Haupt h;
        h.leitung.fake->openFails = true;
        h.leitung.fake->openFailure = datei.fileName() + QStringLiteral(": Permission denied");
        QCOMPARE(h.poll(), int(PlcLink::PortNichtOffen));
        QVERIFY(h.haupt.lblStatus->text().endsWith(QStringLiteral("): keine Berechtigung; Speichern aus")));
        QStringList beimWechsel;
        // Connected after the window was built. Qt calls the slots of a signal in the order they
        // were connected, so the text noted here is what the window has already made of the new
        // reason.
        connect(&h.form1.link(), &LinkDienst::portFehlerGeaendert, &h.haupt,
                [&h, &beimWechsel](const QString&) { beimWechsel << h.haupt.lblStatus->text(); });
        h.leitung.fake->openFailure = datei.fileName() + QStringLiteral(": Device or resource busy");
        QCOMPARE(h.poll(), int(PlcLink::PortNichtOffen));
        // One change of the reason, one signal, and it came during the poll. The entry holds the
        // text as it stood at that moment, not the one after the poll's end.
        QCOMPARE(beimWechsel.size(), 1);
        QVERIFY2(beimWechsel[0].endsWith(QStringLiteral("): Gerät belegt; Speichern aus")), qPrintable(beimWechsel[0]));
        setze(QStringLiteral("Ports/COM1"), QVariant());
    }

    void startOhneGeraet()
    {
        // The program started on a port whose device is missing, over the
        // real serial port: the status line names port, device and reason
        // after the first poll. (With KORVANE_BILDER set, the window's
        // picture is saved there.)
        const QString pfad = m_speicher.filePath(QStringLiteral("ttyUSB7"));
        setze(QStringLiteral("Ports/COM1"), pfad);
        // Without an argument the program runs on the real serial port, so the poll's failure
        // comes from the system and takes its way through the event loop; hence the wait of up to
        // 5 s below.
        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        const QString kopf = QStringLiteral("Keine Verbindung: Com1 (%1): ").arg(pfad);
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->lblStatus->text().startsWith(kopf), 5000);
        QVERIFY2(p->haupt->lblStatus->text().endsWith(QStringLiteral(" – Gerät fehlt")),
                 qPrintable(p->haupt->lblStatus->text()));
        // The text must be longer than its head and tail together, so a reason stands between
        // them. Its wording is left open, as it comes from the system.
        QVERIFY(p->haupt->lblStatus->text().size() > kopf.size() + QStringLiteral(" – Gerät fehlt").size());
        if (const QString bilder = qEnvironmentVariable("KORVANE_BILDER"); !bilder.isEmpty())
            p->haupt->grab().save(bilder + QStringLiteral("/frmHaupt-ohne-geraet.png"));
        setze(QStringLiteral("Ports/COM1"), QVariant());
    }

    void veraltet_data()
    {
        // With a period of 1500 ms the limit is 3 × 1500 = 4500 ms: an age of 4500 is still good,
        // 4501 is stale.
        QTest::addColumn<int>("alterMs"); // the last good answer's age at a failed poll; -1 none before
        QTest::addColumn<bool>("veraltet");
        QTest::newRow("nothing read yet") << -1 << false;
        QTest::newRow("two periods") << 3000 << false;
        QTest::newRow("three periods") << 4500 << false;
        QTest::newRow("just over three") << 4501 << true;
        QTest::newRow("a minute") << 60000 << true;
    }
    void veraltet()
    {
        // At each poll's end: values whose good answer is older than three
        // periods turn grey and the symbols' outlines dashed, the values, the
        // fill and their read time staying; the next good answer makes all
        // of it live again.
        QFETCH(int, alterMs);
        QFETCH(bool, veraltet);
        Haupt h;
        const QDateTime start(QDate(2024, 12, 24), QTime(14, 3, 21));
        QDateTime um = start;
        h.kern.jetzt = [&um] { return um; };
        if (alterMs >= 0)
            QVERIFY(h.auswerten(antwort(kRoh, 0, 0x7D)));
        const Bild vorher = bild(h.haupt);
        // For -1 the second operand is 60000 and wins, so a minute passes without any answer; for
        // other rows it is 0 and the age itself is used. Values that were never read do not become
        // stale however long it takes.
        um = start.addMSecs(qMax(alterMs, 60000 * (alterMs < 0)));
        QVERIFY(!h.auswerten(hauptFehler(Linkfehler::ZeitUeberschritten)));
        QCOMPARE(h.haupt.veraltet(), veraltet);
        const QColor gelb(255, 255, 0);
        for (QLabel* l : h.haupt.kanalLabels()) {
            QCOMPARE(l->palette().color(QPalette::Window) != gelb, veraltet);
            QCOMPARE(l->palette().color(QPalette::WindowText) != QColor(Qt::black), veraltet);
        }
        for (Shape* s : symbole(h.haupt))
            QCOMPARE(s->dashed(), veraltet);
        // The snapshot leaves out greying and dashes, so it must be equal: texts, fill and fill
        // colours stay as last read.
        QVERIFY(bild(h.haupt) == vorher);
        // On the screen: a stale running pump or burner is grey, not green.
        if (alterMs >= 0) {
            // Status 0x7D had every symbol on and green. The fill colour kept in the symbol is
            // still green when stale, so just a look at the painted pixel can tell the grey.
            for (Shape* s : symbole(h.haupt)) {
                const QColor farbe = sichtbar(h.haupt, s);
                QVERIFY2((farbe == kGruen) == !veraltet, qPrintable(s->objectName() + farbe.name()));
                if (veraltet)
                    QCOMPARE(farbe, Shape::staleFillColor());
                QVERIFY2(s->toolTip().endsWith(QStringLiteral("\ngelesen 14:03:21")), qPrintable(s->toolTip()));
            }
        }
        if (alterMs >= 0)
            QCOMPARE(h.haupt.labTempKessel->toolTip(), QStringLiteral("Boiler (Kanal 5)\ngelesen 14:03:21"));

        // One tick later a single good answer is enough to undo all of it, labels and symbols
        // alike.
        um = um.addMSecs(Messkern::TaktMs);
        QVERIFY(h.auswerten(antwort(kRoh, 0, 0x01)));
        QVERIFY(!h.haupt.veraltet());
        for (QLabel* l : h.haupt.kanalLabels()) {
            QCOMPARE(l->palette().color(QPalette::Window), gelb);
            QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::black));
        }
        for (Shape* s : symbole(h.haupt))
            QVERIFY(!s->dashed());
        QCOMPARE(sichtbar(h.haupt, h.haupt.ShpBrenner), kGruen);
    }

    void protokollAufStufe3_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("geloggt");
        // Exactly level 3 writes this entry; neither the lower 2 nor the higher 10 does.
        QTest::newRow("3") << 3 << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("10") << 10 << false;
    }
    void protokollAufStufe3()
    {
        QFETCH(int, level);
        QFETCH(bool, geloggt);
        Haupt h;
        h.form1.link().setzeProtokollStufe(qint16(level));
        h.leitung.plc.setWord(10, 23, 0x0001);
        QCOMPARE(h.poll(), 0);
        const QString text = h.form1.protokoll().text();
        // -1 when the entry is absent, which the rows other than 3 expect. The values are then
        // searched from this place on, so the same digits earlier in the log do not count.
        const qsizetype at = text.indexOf(QStringLiteral("State : 0 Gelesene Temperaturen Hex:30 ; "));
        QCOMPARE(at >= 0, geloggt);
        if (geloggt)
            QVERIFY(text.mid(at).contains(QStringLiteral("0 ; 1 ; 31 ; 30 ; 30 ; 30 ; ")));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below it brings in the
// meta-object code of the test class, which has to be compiled in here because the class is
// declared in this source and not in a header.
QTEST_MAIN(TestHaupt)
#include "tst_haupt.moc"
