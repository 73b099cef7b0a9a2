// SPDX-License-Identifier: GPL-3.0-or-later
// The debug window and the port dialog: the stored level and what it
// decides, the test read and write against a simulated PLC, the labels, the
// log view, hiding on close; the port choice.

#include "plc/Form1.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/frmComNummer.h"
#include "settings/Settings.h"
#include "tests/support/SimLeitung.h"
#include "tests/support/Einstellungen.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// The key under which the window keeps its level; the tests write it before loading and read it
// back after a choice.
const QString kKey = QStringLiteral("Debug/Level");

void speichereLevel(const QVariant& level)
{
    // An invalid QVariant is what the tests pass for "nothing stored", which is not the same as an
    // empty string: the empty string draws a complaint.
    setze(kKey, level);
}

// The settings file as it lies on disk.
QByteArray einstellungsDatei()
{
    // QSettings serves only to find the path; the bytes are read past its cache. Changes not yet
    // synced are therefore missing here, so a test has to sync before it takes a copy for
    // comparison. A file that cannot be opened counts as empty.
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    QFile f(s.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString gespeichert()
{
    // A new QSettings object sees what others in this process have set, even before it reaches the
    // disk.
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    return s.value(kKey).toString();
}

// The view has taken in what the log holds (it is fed a pass of the event
// loop later, and not more often than every Form1::MinNachfuehrAbstandMs).
bool zeigtProtokoll(Form1& f)
{
    // Compares the number of lines and the last line only, which is cheap enough to poll with
    // QTRY_VERIFY. The last line is cut the way the view cuts it, or a long one would never match.
    const QString letzte = f.protokoll().lastLine();
    const QString gezeigt =
        letzte.size() > Form1::GezeigteZeichen ? letzte.left(Form1::GezeigteZeichen) + Form1::Schnittmarke : letzte;
    return f.Text1->blockCount() == f.protokoll().lineCount() && f.Text1->document()->lastBlock().text() == gezeigt;
}

// A Form1 on the simulated PLC, loaded.
struct Fenster {
    // The order of these members matters. The line comes first because the initializer of the
    // service calls leitung.transport(), and the window needs the service. They are destroyed in
    // reverse, so the window goes first and the line outlives both.
    SimLeitung leitung;
    LinkDienst dienst{leitung.transport(), LinkDienst::Faden::Hier};
    Form1 form1{dienst};
    Fenster()
    {
        // Set before Form_Load. The test that ends a waiting request raises it again.
        form1.link().setzeZeitlimitMs(300);
        form1.Form_Load();
    }
};
} // namespace

// Tests the window and the port dialog with real widgets over the simulated line. Qt Test runs the
// slots in the order they are declared, and all of them share the one settings file set up in
// initTestCase, so a stored level or port device carries over to later tests. A test that depends
// on a stored value has to set it first, and several reset the level when they finish.
class TestForm1 : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    // The messages from Einstellungen, filled by the handler installed in initTestCase. It lives
    // as long as the whole test object, so a test has to clear it before it counts.
    QStringList m_beschwerden;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Has to come before anything touches the settings, so that the tests work in the
        // temporary directory and leave the user's own file alone.
        eigeneEinstellungen(m_config);
        QVERIFY(Einstellungen::setzeMeldung([this](const QString& m) { m_beschwerden << m; }));
    }

    void ladenNachGespeichertemLevel_data()
    {
        // The list offers 1, 2, 3 and 10, each written with a leading blank. Levels 1 to 3 show
        // the window on loading, 10 keeps it hidden.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("complaint");
        // With nothing stored the default applies silently, unlike the row "empty" further down.
        QTest::newRow("nothing stored") << QVariant() << 10 << " 10" << false << false;
        QTest::newRow("10") << QVariant("10") << 10 << " 10" << false << false;
        QTest::newRow("2") << QVariant("2") << 2 << " 2" << true << false;
        QTest::newRow("blank 1") << QVariant(" 1") << 1 << " 1" << true << false;
        // Only the whole number at the start counts: 3.7 gives 3, and in the next row 2abc gives
        // 2.
        QTest::newRow("3 with fraction") << QVariant("3.7") << 3 << " 3" << true << false;
        QTest::newRow("number then text") << QVariant("2abc") << 2 << " 2" << true << false;
        // A level the list does not offer gives the default, and says so.
        QTest::newRow("not a number") << QVariant("abc") << 10 << " 10" << false << true;
        // Text that some number parsers accept as a floating point value; it must count as no
        // level.
        QTest::newRow("nan") << QVariant("nan") << 10 << " 10" << false << true;
        QTest::newRow("negative") << QVariant("-7") << 10 << " 10" << false << true;
        QTest::newRow("empty") << QVariant("") << 10 << " 10" << false << true;
        // A proper number, but not one of the four in the list. The default applies, not the
        // nearest entry.
        QTest::newRow("level not in the list") << QVariant("5") << 10 << " 10" << false << true;
        QTest::newRow("high level") << QVariant("25") << 10 << " 10" << false << true;
        // An unquoted comma is read as typed, "1,2": the number at its start.
        QTest::newRow("a comma") << QVariant(QStringList{"1", "2"}) << 1 << " 1" << true << false;
    }
    void ladenNachGespeichertemLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, level);
        QFETCH(QString, item);
        QFETCH(bool, visible);
        QFETCH(bool, complaint);
        // Stored before the window is built, because Form_Load is what reads it.
        speichereLevel(stored);
        m_beschwerden.clear();
        SimLeitung leitung;
        // Built by hand instead of through Fenster, because the port has to be changed before
        // Form_Load runs.
        LinkDienst dienst(leitung.transport(), LinkDienst::Faden::Hier);
        Form1 form1(dienst);
        // Form_Load is expected to set the port back to 1, so 7 makes the reset visible. For the
        // same reason other tests choose their port only after a Fenster exists.
        form1.link().setzeComNummer(7);
        form1.Form_Load();
        QCOMPARE(int(form1.link().protokollStufe()), level);
        QCOMPARE(form1.cboDebug->currentText(), item);
        QCOMPARE(form1.isVisible(), visible);
        QCOMPARE(int(form1.link().comNummer()), 1);
        QCOMPARE(form1.cboDebug->count(), 4);
        QCOMPARE(form1.cboDebug->itemText(3), QStringLiteral(" 10"));
        if (complaint) {
            // Exactly one message, naming the key and the stored value at its start and the level
            // that applies instead at its end.
            QCOMPARE(m_beschwerden.size(), 1);
            QVERIFY2(m_beschwerden[0].startsWith(QStringLiteral("Einstellung Debug/Level = \"")), qPrintable(m_beschwerden[0]));
            QVERIFY(m_beschwerden[0].endsWith(QStringLiteral("ergibt keinen Sinn, es gilt \" 10\"")));
        } else {
            QCOMPARE(m_beschwerden, QStringList());
        }
    }

    void gewaehlterLevelGiltNachNeustart()
    {
        speichereLevel(QVariant());
        {
            Fenster f;
            QVERIFY(!f.form1.isVisible());
            // Setting the index from code does not emit activated, which Qt reserves for a choice
            // by the user. The signal is therefore invoked by hand; index 1 is the entry " 2",
            // stored without its blank.
            f.form1.cboDebug->setCurrentIndex(1);
            QMetaObject::invokeMethod(f.form1.cboDebug, "activated", Q_ARG(int, 1));
            QCOMPARE(gespeichert(), QStringLiteral("2"));
            QCOMPARE(int(f.form1.link().protokollStufe()), 2);
            QVERIFY(!f.form1.isVisible()); // the choice does not show the window
        }
        // The first window is gone by now, so this one can know the choice only from the settings,
        // as after a restart of the program.
        Fenster neu;
        QCOMPARE(neu.form1.cboDebug->currentText(), QStringLiteral(" 2"));
        QVERIFY(neu.form1.isVisible());
        speichereLevel(QVariant());
    }

    void schliessenVersteckt()
    {
        speichereLevel("1");
        Fenster f;
        QVERIFY(f.form1.isVisible());
        f.form1.link().setzeComNummer(4);
        // close() returns false because the window refuses the close event and merely hides. It
        // agrees to close only after beenden(), as a later test shows.
        QVERIFY(!f.form1.close());
        QVERIFY(!f.form1.isVisible());
        QCOMPARE(int(f.form1.link().comNummer()), 4);
        // The link still works.
        QVERIFY(PlcLinkTestzugang::FetchFromDB(f.form1.link().motor(), 10, 9, 15, 1000).startsWith('0'));
        speichereLevel(QVariant());
    }

    void anfangsTexte()
    {
        Fenster f;
        QCOMPARE(f.form1.windowTitle(), QStringLiteral("Debug/Protokoll"));
        // Before the first request the three labels show a dash, not a zero that could be taken
        // for a result.
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral("–"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral("–"));
        QCOMPARE(f.form1.Lab_Num->text(), QStringLiteral("–"));
        QCOMPARE(f.form1.bu_Holse->text(), QStringLiteral("Holen"));
        QCOMPARE(f.form1.Command2->text(), QStringLiteral("Schreiben"));
        QCOMPARE(f.form1.Command1->text(), QStringLiteral("Löschen"));
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        // Twips at 15 to a pixel.
        QCOMPARE(f.form1.Text1->geometry(), QRect(16, 104, 633, 361));
        // In twips that is 1200, 840, 1335 and 495.
        QCOMPARE(f.form1.bu_Holse->geometry(), QRect(80, 56, 89, 33));
    }

    void holenLiestDB5()
    {
        speichereLevel(QVariant());
        Fenster f;
        for (int dw = 0; dw < 90; ++dw)
            f.leitung.plc.setWord(5, dw, quint16(0x0100 * (dw % 256) + 0x10)); // DLEs in the data
        f.form1.Schreib_MyString(QStringLiteral("alt"));
        // The click clears the log before it returns, while the read itself runs in a later pass
        // of the event loop. Hence the direct check for an empty log and then the wait for two
        // lines.
        QTest::mouseClick(f.form1.bu_Holse, Qt::LeftButton);
        QCOMPARE(f.form1.protokoll().text(), QString()); // cleared at once; the read follows
        QTRY_COMPARE(f.form1.protokoll().lines().size(), 2);

        const QStringList lines = f.form1.protokoll().lines();
        // The log was cleared first; at level 10 only the test read is logged.
        QCOMPARE(lines.size(), 2);
        // An entry begins with a line break, so the first entry after clearing leaves an empty
        // line above it.
        QCOMPARE(lines[0], QString());
        // The whole raw result is logged, status and request number included. Bytes are upper case
        // hex without a leading zero, each followed by " ; ", so DW 10 with the value 0A10 appears
        // as "A ; 10 ; ".
        QString hex = QStringLiteral("30 ; "); // "0"
        for (int dw = 0; dw < 90; ++dw)
            hex += QString::number(dw % 256, 16).toUpper() + QStringLiteral(" ; 10 ; ");
        hex += QStringLiteral("30 ; 31 ; 30 ; 31 ; "); // "0101"
        QCOMPARE(lines[1], QStringLiteral("State : 0 Gelesen in Hex:") + hex);
        QTRY_VERIFY(zeigtProtokoll(f.form1)); // the view is fed on a later pass
        // The log keeps the line whole; the view shows its beginning and the mark. The line break
        // in front stands for the empty first line.
        QCOMPARE(f.form1.Text1->toPlainText(),
                 lines[1].left(Form1::GezeigteZeichen).prepend(QLatin1Char('\n')) + Form1::Schnittmarke);
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.Lab_Num->text(), QStringLiteral("101"));
    }

    void holenMitZuKurzemDB()
    {
        Fenster f;
        // One word less than the 90 the test read asks for, so the request ends with error 2 and
        // nothing is logged.
        f.leitung.plc.defineBlock(5, 0x0E10, 89);
        QTest::mouseClick(f.form1.bu_Holse, Qt::LeftButton);
        QTRY_COMPARE(f.form1.LabERR->text(), QStringLiteral(" 2"));
        // The label can change before the request has ended completely, so the test waits for the
        // link to be free before it looks at the log.
        QTRY_VERIFY(!f.form1.link().belegt());
        QCOMPARE(f.form1.protokoll().text(), QString());
    }

    void schreibenSchreibtLeerzeichen()
    {
        Fenster f;
        // Fills DW 10 to 29 with a letter, so that it can be seen exactly which bytes the write
        // reaches.
        f.leitung.plc.setBytes(5, 10, QByteArray(40, 'x'));
        QTest::mouseClick(f.form1.Command2, Qt::LeftButton);
        // The test write sends 39 blanks, one short of the 40 bytes in these 20 words. The last x
        // has to survive.
        QTRY_COMPARE(f.leitung.plc.bytes(5, 10, 20), QByteArray(39, ' ') + 'x');
        QTRY_VERIFY(!f.form1.link().belegt());
        QCOMPARE(f.form1.Lab_Num->text(), QStringLiteral("201"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 0"));
    }

    void ansichtFolgtProtokoll()
    {
        Fenster f;
        f.form1.show();
        // The entries of one pass of the event loop reach the view together.
        QSignalSpy aenderungen(f.form1.Text1->document(), &QTextDocument::contentsChange);
        f.form1.Schreib_MyString(QStringLiteral("eins"));
        // Hex output continues the current line and adds no line break, so these bytes end up
        // directly behind "eins". 02 and 00 appear as 2 and 0.
        f.form1.Schreib_MyHex(QByteArray::fromHex("02101a00"));
        f.form1.Schreib_MyString(QStringLiteral("zwei"));
        // Nothing has run the event loop yet, so the view must still be empty; the three entries
        // then arrive as a single change to the document.
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(aenderungen.count(), 1);
        QCOMPARE(f.form1.Text1->toPlainText(),
                 QStringLiteral("\nState : 0 eins2 ; 10 ; 1A ; 0 ; \nState : 0 zwei"));
        // A line goes on in the next pass where it stopped.
        f.form1.Schreib_MyHex(QByteArray::fromHex("03"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QVERIFY(f.form1.Text1->toPlainText().endsWith(QStringLiteral("\nState : 0 zwei3 ; ")));
        // Clearing does not wait for the next pass: view and log are empty as soon as the click
        // returns.
        QTest::mouseClick(f.form1.Command1, Qt::LeftButton);
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        QCOMPARE(f.form1.protokoll().text(), QString());

        // Bounded like the log: after many more entries than it keeps, in
        // one pass or in many, the view holds the same newest lines.
        const int n = f.form1.protokoll().maxLines() + 50;
        // Fifty entries more than the log keeps, so the oldest have to go. Letting the view catch
        // up after every thousandth entry mixes small and large batches, including ones that add
        // and drop lines together.
        for (int i = 0; i < n; ++i) {
            f.form1.Schreib_MyString(QString::number(i));
            if (i % 1000 == 0)
                QTRY_VERIFY(zeigtProtokoll(f.form1));
        }
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(f.form1.Text1->blockCount(), f.form1.protokoll().lineCount());
        // The log separates its lines with CR LF, the text widget with LF alone.
        QCOMPARE(f.form1.Text1->toPlainText(), f.form1.protokoll().text().replace("\r\n", "\n"));
        QVERIFY(f.form1.Text1->toPlainText().endsWith(QStringLiteral("State : 0 ") + QString::number(n - 1)));
    }

    void langeZeilenGekuerztGezeigt()
    {
        // A line of a babbling receive buffer: the view shows its start and
        // the mark, the log keeps it whole; the lines after it show whole.
        Fenster f;
        f.form1.show();
        f.form1.Schreib_MyString(QStringLiteral("Empfange Zeit 1 Hex:"));
        // Each byte takes five characters, "55 ; ", so the two halves add 1200 characters to one
        // line.
        f.form1.Schreib_MyHex(QByteArray(120, '\x55'));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        f.form1.Schreib_MyHex(QByteArray(120, '\x55')); // the same line, a pass later
        f.form1.Schreib_MyString(QStringLiteral("kurz"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        const QStringList log = f.form1.protokoll().lines();
        QCOMPARE(log[1].size(), qsizetype(QStringLiteral("State : 0 Empfange Zeit 1 Hex:").size() + 240 * 5));
        const QStringList view = f.form1.Text1->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(view.size(), 3);
        // The second half came for a line the view had already taken in. The mark still has to
        // stand once, at the end, with no new text behind it.
        QCOMPARE(view[1], log[1].left(Form1::GezeigteZeichen) + Form1::Schnittmarke);
        QCOMPARE(view[2], QStringLiteral("State : 0 kurz"));
    }

    void ansichtBleibtWoDerNutzerSieHinstellt()
    {
        Fenster f;
        f.form1.show();
        QPlainTextEdit* t = f.form1.Text1;
        QScrollBar* senkrecht = t->verticalScrollBar();
        QScrollBar* waagrecht = t->horizontalScrollBar();
        // The text of the line at the top edge of the view. The scroll value would not do for
        // this, since it changes for the same line when lines above it are dropped.
        const auto obersteZeile = [t] { return t->cursorForPosition(QPoint(2, 2)).block().text(); };
        // The log full to its line bound, so that every new line drops one
        // at the top.
        const int voll = f.form1.protokoll().maxLines();
        for (int i = 0; i < voll; ++i)
            f.form1.Schreib_MyString(QStringLiteral("Zeile %1").arg(i));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(senkrecht->value(), senkrecht->maximum()); // at the bottom, following

        // A long line does not move the view sideways, at the bottom or not.
        f.form1.Schreib_MyString(QStringLiteral("Empfange Zeit 1 Hex:"));
        // 300 bytes make a line of 1500 characters, or as much of it as the view shows, wide
        // enough to need sideways scrolling.
        f.form1.Schreib_MyHex(QByteArray(300, '\x10'));
        f.form1.Schreib_MyString(QStringLiteral("kurz"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        // Without a range to scroll in, the next check for 0 would hold whatever the view did.
        QVERIFY(waagrecht->maximum() > 0);
        QCOMPARE(waagrecht->value(), 0);
        QCOMPARE(senkrecht->value(), senkrecht->maximum());
        // Away from 0, so that a view that jumps back to the left edge is noticed in the rounds
        // below.
        waagrecht->setValue(40);

        // Scrolled up, the same lines stay in view while new ones come and
        // old ones go.
        senkrecht->setValue(senkrecht->maximum() / 2);
        const QString oben = obersteZeile();
        // Three rounds of 100 lines drop 300 from the top of the full log. The line being watched
        // has to lie deeper than that, which is why the view is scrolled to the middle and not
        // near the top.
        for (int runde = 0; runde < 3; ++runde) {
            for (int i = 0; i < 100; ++i)
                f.form1.Schreib_MyString(QStringLiteral("neu %1 %2").arg(runde).arg(i));
            QTRY_VERIFY(zeigtProtokoll(f.form1));
            QCOMPARE(obersteZeile(), oben);
            QCOMPARE(waagrecht->value(), 40);
        }
        // Still above the bottom: the new lines have not pulled the view down with them.
        QVERIFY(senkrecht->value() < senkrecht->maximum());

        // Back at the bottom, it follows again.
        senkrecht->setValue(senkrecht->maximum());
        f.form1.Schreib_MyString(QStringLiteral("letzte"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(senkrecht->value(), senkrecht->maximum());
        // Looks at what is actually displayed just above the lower edge, because the scroll bar
        // alone could be at its end before the text is.
        QVERIFY(t->cursorForPosition(QPoint(2, t->viewport()->height() - 4)).block().text().contains("letzte"));
        QCOMPARE(waagrecht->value(), 40);
    }

    void beschriftungenNachJederAnfrage()
    {
        // Hidden, the labels are right at the end of every request and when
        // the window shows; shown, after every step.
        Fenster f;
        QVERIFY(!f.form1.isVisible());
        QStringList gesehen;
        // Notes what the label reads at each step of a request, which shows whether it was updated
        // while the request ran or only at its end.
        connect(&f.form1.link(), &LinkDienst::schritt, &f.form1, [&] { gesehen << f.form1.lab_State->text(); });
        QVERIFY(PlcLinkTestzugang::FetchFromDB(f.form1.link().motor(), 10, 9, 15, 1000).startsWith('0'));
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 0"));
        // Hidden, the window never showed the intermediate state 100, although the request passed
        // through it; the second run, with the window visible, finds 100 and 300.
        QCOMPARE(gesehen.count(QStringLiteral(" 100")), 0);
        f.form1.show();
        gesehen.clear();
        QVERIFY(PlcLinkTestzugang::FetchFromDB(f.form1.link().motor(), 10, 9, 15, 1000).startsWith('0'));
        QVERIFY(gesehen.contains(QStringLiteral(" 100")));
        QVERIFY(gesehen.contains(QStringLiteral(" 300")));
    }

    void beendenBrichtLaufendeAnfrageAb()
    {
        // The program ends while a poll waits for a PLC that never answers:
        // the request ends at once, the port is closed.
        Fenster f;
        f.leitung.stumm = true;
        // A minute, so that the time limit cannot be what ends the request.
        f.form1.link().setzeZeitlimitMs(60000);
        // Fires while FetchFromDB below is still waiting, which works only because that wait lets
        // events through. The timer has to be started first, as the call does not return until the
        // request has ended.
        QTimer::singleShot(50, &f.form1, [&f] { f.form1.beenden(); });
        const QByteArray r = PlcLinkTestzugang::FetchFromDB(f.form1.link().motor(), 10, 9, 15, 1000);
        // Error 4 followed by the request number 1000.
        QCOMPARE(r, QByteArray("41000"));
        QVERIFY(!f.leitung.fake->isOpen());
        QTRY_VERIFY(!f.form1.link().belegt());
        // After beenden() the window accepts the close event, where it would otherwise only hide.
        QVERIFY(f.form1.close());
    }

    // ---- the port dialog -------------------------------------------------------

    void portDialogAbbrechen()
    {
        Fenster f;
        f.form1.link().setzeComNummer(3);
        // On the heap, because with WA_DeleteOnClose the dialog deletes itself. The QPointer turns
        // null when that happens, which is later than the click and therefore awaited.
        auto* dlg = new frmComNummer(f.form1.link());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmComNummer> p(dlg);
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("ComNummer auswählen"));
        QCOMPARE(dlg->cboPort->count(), 16);
        QCOMPARE(dlg->cboPort->itemText(0), QStringLiteral("Com1"));
        QCOMPARE(dlg->cboPort->itemText(15), QStringLiteral("Com16"));
        QCOMPARE(dlg->cboPort->currentText(), QStringLiteral("Com3"));
        // Index 9 is Com10. The choice must be lost with Command2, so the link stays on port 3.
        dlg->cboPort->setCurrentIndex(9);
        QTest::mouseClick(dlg->Command2, Qt::LeftButton);
        QCOMPARE(int(f.form1.link().comNummer()), 3);
        QTRY_VERIFY(p.isNull());
    }

    void portDialogOkWaehltPort()
    {
        Fenster f;
        frmComNummer dlg(f.form1.link());
        dlg.show();
        QCOMPARE(dlg.cboPort->currentText(), QStringLiteral("Com1"));
        dlg.cboPort->setCurrentIndex(15);
        QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        QCOMPARE(int(f.form1.link().comNummer()), 16);
        QVERIFY(!dlg.isVisible());
        // The new number takes effect when a request opens the port, so one is run before the
        // transport is asked which port it was given.
        PlcLinkTestzugang::FetchFromDB(f.form1.link().motor(), 10, 9, 15, 1000);
        QCOMPARE(f.leitung.fake->lastPortNumber, 16);
    }

    void portDialogSchliessfeld()
    {
        Fenster f;
        f.form1.link().setzeComNummer(5);
        frmComNummer dlg(f.form1.link());
        dlg.show();
        dlg.cboPort->setCurrentIndex(0);
        // The close box counts as a cancel: Com1 was selected in the list, yet the link stays on
        // port 5.
        QVERIFY(dlg.close());
        QCOMPARE(int(f.form1.link().comNummer()), 5);
    }

    // ---- the device chooser -------------------------------------------------------

    void geraetNurBeiOk_data()
    {
        QTest::addColumn<QString>("knopf");   // "OK", "Abbrechen" or "Schliessfeld"
        QTest::addColumn<bool>("aendern");    // a device is typed for Com2
        QTest::addColumn<bool>("geschrieben");
        QTest::newRow("typed, OK") << "OK" << true << true;
        QTest::newRow("typed, Abbrechen") << "Abbrechen" << true << false;
        QTest::newRow("typed, close box") << "Schliessfeld" << true << false;
        // OK without a change must write nothing, not even the default device of the port; the
        // port itself is still taken over.
        QTest::newRow("unchanged, OK") << "OK" << false << false;
    }
    void geraetNurBeiOk()
    {
        QFETCH(QString, knopf);
        QFETCH(bool, aendern);
        QFETCH(bool, geschrieben);
        Fenster f;
        {
            QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
            // Leaves Com2 without a stored device, so the dialog has to show the default for it.
            s.remove(QStringLiteral("Ports"));
            s.setValue(QStringLiteral("Ports/COM1"), QStringLiteral("/dev/ttyUSB7"));
            s.setValue(QStringLiteral("Debug/Level"), QStringLiteral("2"));
            // Puts the values on disk, since the comparisons below read the file itself.
            s.sync();
        }
        const QByteArray dateiVorher = einstellungsDatei();
        f.form1.link().setzeComNummer(1);
        frmComNummer dlg(f.form1.link());
        // A fixed list of one device, so the test does not depend on what is plugged into the
        // machine.
        dlg.zeigeGeraete({{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                           QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART")}});
        dlg.show();
        // The chooser shows the device of the chosen port.
        QCOMPARE(dlg.cboGeraet->currentText(), QStringLiteral("/dev/ttyUSB7"));
        dlg.cboPort->setCurrentIndex(1);
        QCOMPARE(dlg.cboGeraet->currentText(), QStringLiteral("/dev/ttyS1"));   // the default of Com2
        if (aendern) {
            // Picking from the list enters the stable name, not the ttyUSB0 behind it.
            dlg.cboGeraet->setCurrentIndex(0);
            QCOMPARE(dlg.cboGeraet->currentText(),
                     QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
            // Typed by hand instead, with stray blanks.
            dlg.cboGeraet->setEditText(QStringLiteral(" /tmp/korvane-plc "));
        }
        // Nothing is stored before OK.
        QCOMPARE(einstellungsDatei(), dateiVorher);
        if (knopf == QLatin1String("OK"))
            QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        else if (knopf == QLatin1String("Abbrechen"))
            QTest::mouseClick(dlg.Command2, Qt::LeftButton);
        else
            QVERIFY(dlg.close());
        QVERIFY(!dlg.isVisible());

        QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
        if (geschrieben) {
            // Stored without the blanks around it.
            QCOMPARE(s.value(QStringLiteral("Ports/COM2")).toString(), QStringLiteral("/tmp/korvane-plc"));
            QCOMPARE(int(f.form1.link().comNummer()), 2);
        } else {
            QCOMPARE(einstellungsDatei(), dateiVorher);   // keys and file as they were
            QVERIFY(!s.contains(QStringLiteral("Ports/COM2")));
            // OK chooses Com2 even when no device was changed; after Abbrechen or the close box
            // the link keeps port 1.
            QCOMPARE(int(f.form1.link().comNummer()), knopf == QLatin1String("OK") ? 2 : 1);
        }
        QCOMPARE(s.value(QStringLiteral("Ports/COM1")).toString(), QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(s.value(QStringLiteral("Debug/Level")).toString(), QStringLiteral("2"));
    }

    void geraeteJePort()
    {
        // Each port keeps the device chosen for it while the dialog is open;
        // OK stores them all, and the next request opens the new device.
        Fenster f;
        {
            QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
            s.remove(QStringLiteral("Ports"));
            s.sync();
        }
        frmComNummer dlg(f.form1.link());
        dlg.show();
        // The list counts from 0 and the ports from 1: index 2 is Com3 and index 4 is Com5.
        dlg.cboPort->setCurrentIndex(2);
        dlg.cboGeraet->setEditText(QStringLiteral("/dev/ttyACM0"));
        dlg.cboPort->setCurrentIndex(4);
        dlg.cboGeraet->setEditText(QStringLiteral("/dev/ttyUSB3"));
        dlg.cboPort->setCurrentIndex(2);
        QCOMPARE(dlg.cboGeraet->currentText(), QStringLiteral("/dev/ttyACM0"));
        // Com3 is selected at this moment and becomes the port of the link, while the device typed
        // for Com5 is stored as well.
        QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        QCOMPARE(Einstellungen::portDevice(3), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(Einstellungen::portDevice(5), QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(int(f.form1.link().comNummer()), 3);

        // A second dialog starts from the stored device and the port of the link, not from
        // anything the first one held.
        frmComNummer wieder(f.form1.link());
        QCOMPARE(wieder.cboPort->currentText(), QStringLiteral("Com3"));
        QCOMPARE(wieder.cboGeraet->currentText(), QStringLiteral("/dev/ttyACM0"));
    }

    void leeresGeraetWirdNichtGespeichert()
    {
        Fenster f;
        const QByteArray dateiVorher = einstellungsDatei();
        frmComNummer dlg(f.form1.link());
        dlg.show();
        // Blanks alone count as no device. OK then leaves the dialog open with a hint and a blue
        // field, and stores nothing.
        dlg.cboGeraet->setEditText(QStringLiteral("  "));
        QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.cboGeraet->lineEdit()->toolTip(), QStringLiteral("ein Gerät, z. B. /dev/ttyUSB0"));
        QCOMPARE(dlg.cboGeraet->palette().color(QPalette::Base), QColor(0, 0, 255));
        QCOMPARE(einstellungsDatei(), dateiVorher);
        dlg.cboGeraet->setEditText(QStringLiteral("/dev/ttyUSB1"));
        // The hint goes as soon as the text changes, without waiting for the next OK.
        QVERIFY(dlg.cboGeraet->lineEdit()->toolTip().isEmpty());
        QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(Einstellungen::portDevice(1), QStringLiteral("/dev/ttyUSB1"));
    }

    void stabileNamen()
    {
        // Two devices, one of them with a stable name that links to it the
        // way udev makes them (relative, "../../ttyUSB0").
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        QVERIFY(QDir(dev.path()).mkpath(QStringLiteral("serial/by-id")));
        // Ordinary empty files stand in for the device nodes; opening them for writing creates
        // them.
        for (const char* name : {"ttyFAKE0", "ttyFAKE1"}) {
            QFile d(dev.filePath(QLatin1String(name)));
            QVERIFY(d.open(QIODevice::WriteOnly));
        }
        const QString byId = dev.filePath(QStringLiteral("serial/by-id"));
        const QString name = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // A relative target is resolved from the directory of the link, so two levels up from
        // serial/by-id is the temporary directory itself.
        QVERIFY(QFile::link(QStringLiteral("../../ttyFAKE0"), name));
        // A link whose target does not exist, as a name would look whose device is gone.
        QVERIFY(QFile::link(QStringLiteral("../../ttyGONE"), byId + QStringLiteral("/usb-gone-if00-port0")));

        QCOMPARE(SerielleGeraete::stabilerName(dev.filePath(QStringLiteral("ttyFAKE0")), byId), name);
        // No link points to this device, so its own path comes back; the same happens when the
        // directory of links does not exist.
        QCOMPARE(SerielleGeraete::stabilerName(dev.filePath(QStringLiteral("ttyFAKE1")), byId),
                 dev.filePath(QStringLiteral("ttyFAKE1")));
        QCOMPARE(SerielleGeraete::stabilerName(dev.filePath(QStringLiteral("ttyFAKE0")), dev.filePath("none")),
                 dev.filePath(QStringLiteral("ttyFAKE0")));

        const QList<SeriellesGeraet> liste = {{name, dev.filePath(QStringLiteral("ttyFAKE0")), QStringLiteral("FT232R USB UART")}};
        // The expected path is made canonical because the temporary directory may itself lie
        // behind a symbolic link.
        QCOMPARE(SerielleGeraete::bedeutung(name, liste),
                 QStringLiteral("= ") + QFileInfo(dev.filePath(QStringLiteral("ttyFAKE0"))).canonicalFilePath()
                     + QStringLiteral(", FT232R USB UART"));
        // Exists but is not in the list, so there is no description to give. A dangling link and a
        // path that does not exist both count as missing.
        QCOMPARE(SerielleGeraete::bedeutung(dev.filePath(QStringLiteral("ttyFAKE1")), liste), QStringLiteral("vorhanden"));
        QCOMPARE(SerielleGeraete::bedeutung(byId + QStringLiteral("/usb-gone-if00-port0"), liste),
                 QStringLiteral("Gerät fehlt"));
        QCOMPARE(SerielleGeraete::bedeutung(dev.filePath(QStringLiteral("ttyUSB9")), liste), QStringLiteral("Gerät fehlt"));

        // The dialog says it under the chooser.
        Fenster f;
        frmComNummer dlg(f.form1.link());
        dlg.zeigeGeraete(liste);
        dlg.cboGeraet->setEditText(dev.filePath(QStringLiteral("ttyUSB9")));
        QCOMPARE(dlg.LabBedeutung->text(), QStringLiteral("Gerät fehlt"));
        dlg.cboGeraet->setCurrentIndex(0);
        QCOMPARE(dlg.cboGeraet->currentText(), name);
        QVERIFY(dlg.LabBedeutung->text().endsWith(QStringLiteral("ttyFAKE0, FT232R USB UART")));
    }
};

// Widgets, clicks and scroll bars need a full QApplication, unlike the test of the PLC core.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
