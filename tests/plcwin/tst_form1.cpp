// The debug window and the port dialog: the stored level and what it
// decides, the test read and write against a simulated PLC, the labels, the
// log view, hiding on close; the port choice and what closing the dialog
// resumes.

#include "main/HauptPoll.h"
#include "plc/Form1.h"
#include "plc/frmComNummer.h"
#include "tests/plcwin/SimLeitung.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {
const QString kKey = QStringLiteral("Debug/Level");

void speichereLevel(const QVariant& level)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    if (level.isNull())
        s.remove(kKey);
    else
        s.setValue(kKey, level);
    s.sync();
}

QString gespeichert()
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    return s.value(kKey).toString();
}

// The view has taken in what the log holds (it is fed a pass of the event
// loop later, and not more often than every Form1::MinFeedIntervalMs).
bool zeigtProtokoll(Form1& f)
{
    const QString letzte = f.protokoll().lastLine();
    const QString gezeigt =
        letzte.size() > Form1::ShownLineChars ? letzte.left(Form1::ShownLineChars) + Form1::CutMark : letzte;
    return f.Text1->blockCount() == f.protokoll().lineCount() && f.Text1->document()->lastBlock().text() == gezeigt;
}

// A Form1 on the simulated PLC, loaded.
struct Fenster {
    SimLeitung leitung;
    Form1 form1{leitung.transport()};
    Fenster()
    {
        form1.link().setTimeoutMs(300);
        form1.Form_Load();
    }
};
} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
    }

    void ladenNachGespeichertemLevel_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("visible");
        QTest::newRow("nothing stored") << QVariant() << 10 << " 10" << false;
        QTest::newRow("10") << QVariant("10") << 10 << " 10" << false;
        QTest::newRow("2") << QVariant("2") << 2 << " 2" << true;
        QTest::newRow("blank 1") << QVariant(" 1") << 1 << " 1" << true;
        QTest::newRow("3 with fraction") << QVariant("3.7") << 3 << " 3" << true;
        QTest::newRow("number then text") << QVariant("2abc") << 2 << " 2" << true;
        QTest::newRow("not a number") << QVariant("abc") << 0 << "" << true;
        QTest::newRow("level not in the list") << QVariant("5") << 5 << "" << true;
        QTest::newRow("high level") << QVariant("25") << 25 << "" << false;
    }
    void ladenNachGespeichertemLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, level);
        QFETCH(QString, item);
        QFETCH(bool, visible);
        speichereLevel(stored);
        SimLeitung leitung;
        Form1 form1(leitung.transport());
        form1.ComNummer = 7;
        form1.Form_Load();
        QCOMPARE(int(form1.DebugInfo), level);
        QCOMPARE(form1.cboDebug->currentText(), item);
        QCOMPARE(form1.isVisible(), visible);
        QCOMPARE(int(form1.ComNummer), 1);
        QCOMPARE(form1.cboDebug->count(), 4);
        QCOMPARE(form1.cboDebug->itemText(3), QStringLiteral(" 10"));
    }

    void gewaehlterLevelGiltNachNeustart()
    {
        speichereLevel(QVariant());
        {
            Fenster f;
            QVERIFY(!f.form1.isVisible());
            f.form1.cboDebug->setCurrentIndex(1);
            QMetaObject::invokeMethod(f.form1.cboDebug, "activated", Q_ARG(int, 1));
            QCOMPARE(gespeichert(), QStringLiteral("2"));
            QCOMPARE(int(f.form1.DebugInfo), 2);
            QVERIFY(!f.form1.isVisible()); // the choice does not show the window
        }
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
        f.form1.ComNummer = 4;
        QVERIFY(!f.form1.close());
        QVERIFY(!f.form1.isVisible());
        QCOMPARE(int(f.form1.ComNummer), 4);
        // The link still works.
        QVERIFY(f.form1.FetchFromDB(10, 9, 15, 1000).startsWith('0'));
        speichereLevel(QVariant());
    }

    void anfangsTexte()
    {
        Fenster f;
        QCOMPARE(f.form1.windowTitle(), QStringLiteral("Debug/Protokoll"));
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral("Zustand"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral("Fehler"));
        QCOMPARE(f.form1.Lab_Num->text(), QStringLiteral("Num"));
        QCOMPARE(f.form1.bu_Holse->text(), QStringLiteral("Holen"));
        QCOMPARE(f.form1.Command2->text(), QStringLiteral("Schreiben"));
        QCOMPARE(f.form1.Command1->text(), QStringLiteral("Clear"));
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        // Twips at 15 to a pixel.
        QCOMPARE(f.form1.Text1->geometry(), QRect(16, 104, 633, 361));
        QCOMPARE(f.form1.bu_Holse->geometry(), QRect(80, 56, 89, 33));
    }

    void holenLiestDB5()
    {
        speichereLevel(QVariant());
        Fenster f;
        for (int dw = 0; dw < 90; ++dw)
            f.leitung.plc.setWord(5, dw, quint16(0x0100 * (dw % 256) + 0x10)); // DLEs in the data
        f.form1.Schreib_MyString(QStringLiteral("alt"));
        QTest::mouseClick(f.form1.bu_Holse, Qt::LeftButton);

        const QStringList lines = f.form1.protokoll().lines();
        // The log was cleared first; at level 10 only the test read is logged.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString());
        QString hex = QStringLiteral("30 ; "); // "0"
        for (int dw = 0; dw < 90; ++dw)
            hex += QString::number(dw % 256, 16).toUpper() + QStringLiteral(" ; 10 ; ");
        hex += QStringLiteral("30 ; 31 ; 30 ; 31 ; "); // "0101"
        QCOMPARE(lines[1], QStringLiteral("State : 0 Gelesen in Hex:") + hex);
        QTRY_VERIFY(zeigtProtokoll(f.form1)); // the view is fed on a later pass
        QCOMPARE(f.form1.Text1->toPlainText(),
                 lines[1].left(Form1::ShownLineChars).prepend(QLatin1Char('\n')) + Form1::CutMark);
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.Lab_Num->text(), QStringLiteral("101"));
    }

    void holenMitZuKurzemDB()
    {
        Fenster f;
        f.leitung.plc.defineBlock(5, 0x0E10, 89);
        QTest::mouseClick(f.form1.bu_Holse, Qt::LeftButton);
        QCOMPARE(f.form1.protokoll().text(), QString());
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 2"));
    }

    void schreibenSchreibtLeerzeichen()
    {
        Fenster f;
        f.leitung.plc.setBytes(5, 10, QByteArray(40, 'x'));
        QTest::mouseClick(f.form1.Command2, Qt::LeftButton);
        QCOMPARE(f.leitung.plc.bytes(5, 10, 20), QByteArray(39, ' ') + 'x');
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
        f.form1.Schreib_MyHex(QByteArray::fromHex("02101a00"));
        f.form1.Schreib_MyString(QStringLiteral("zwei"));
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(aenderungen.count(), 1);
        QCOMPARE(f.form1.Text1->toPlainText(),
                 QStringLiteral("\nState : 0 eins2 ; 10 ; 1A ; 0 ; \nState : 0 zwei"));
        // A line goes on in the next pass where it stopped.
        f.form1.Schreib_MyHex(QByteArray::fromHex("03"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QVERIFY(f.form1.Text1->toPlainText().endsWith(QStringLiteral("\nState : 0 zwei3 ; ")));
        QTest::mouseClick(f.form1.Command1, Qt::LeftButton);
        QCOMPARE(f.form1.Text1->toPlainText(), QString());
        QCOMPARE(f.form1.protokoll().text(), QString());

        // Bounded like the log: after many more entries than it keeps, in
        // one pass or in many, the view holds the same newest lines.
        const int n = f.form1.protokoll().maxLines() + 50;
        for (int i = 0; i < n; ++i) {
            f.form1.Schreib_MyString(QString::number(i));
            if (i % 1000 == 0)
                QTRY_VERIFY(zeigtProtokoll(f.form1));
        }
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(f.form1.Text1->blockCount(), f.form1.protokoll().lineCount());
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
        f.form1.Schreib_MyHex(QByteArray(120, '\x55'));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        f.form1.Schreib_MyHex(QByteArray(120, '\x55')); // the same line, a pass later
        f.form1.Schreib_MyString(QStringLiteral("kurz"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        const QStringList log = f.form1.protokoll().lines();
        QCOMPARE(log[1].size(), qsizetype(QStringLiteral("State : 0 Empfange Zeit 1 Hex:").size() + 240 * 5));
        const QStringList view = f.form1.Text1->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(view.size(), 3);
        QCOMPARE(view[1], log[1].left(Form1::ShownLineChars) + Form1::CutMark);
        QCOMPARE(view[2], QStringLiteral("State : 0 kurz"));
    }

    void ansichtBleibtWoDerNutzerSieHinstellt()
    {
        Fenster f;
        f.form1.show();
        QPlainTextEdit* t = f.form1.Text1;
        QScrollBar* senkrecht = t->verticalScrollBar();
        QScrollBar* waagrecht = t->horizontalScrollBar();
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
        f.form1.Schreib_MyHex(QByteArray(300, '\x10'));
        f.form1.Schreib_MyString(QStringLiteral("kurz"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QVERIFY(waagrecht->maximum() > 0);
        QCOMPARE(waagrecht->value(), 0);
        QCOMPARE(senkrecht->value(), senkrecht->maximum());
        waagrecht->setValue(40);

        // Scrolled up, the same lines stay in view while new ones come and
        // old ones go.
        senkrecht->setValue(senkrecht->maximum() / 2);
        const QString oben = obersteZeile();
        for (int runde = 0; runde < 3; ++runde) {
            for (int i = 0; i < 100; ++i)
                f.form1.Schreib_MyString(QStringLiteral("neu %1 %2").arg(runde).arg(i));
            QTRY_VERIFY(zeigtProtokoll(f.form1));
            QCOMPARE(obersteZeile(), oben);
            QCOMPARE(waagrecht->value(), 40);
        }
        QVERIFY(senkrecht->value() < senkrecht->maximum());

        // Back at the bottom, it follows again.
        senkrecht->setValue(senkrecht->maximum());
        f.form1.Schreib_MyString(QStringLiteral("letzte"));
        QTRY_VERIFY(zeigtProtokoll(f.form1));
        QCOMPARE(senkrecht->value(), senkrecht->maximum());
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
        connect(&f.form1.link(), &PlcLink::stepped, &f.form1, [&] { gesehen << f.form1.lab_State->text(); });
        QVERIFY(f.form1.FetchFromDB(10, 9, 15, 1000).startsWith('0'));
        QCOMPARE(f.form1.lab_State->text(), QStringLiteral(" 0"));
        QCOMPARE(f.form1.LabERR->text(), QStringLiteral(" 0"));
        QCOMPARE(gesehen.count(QStringLiteral(" 100")), 0);
        f.form1.show();
        gesehen.clear();
        QVERIFY(f.form1.FetchFromDB(10, 9, 15, 1000).startsWith('0'));
        QVERIFY(gesehen.contains(QStringLiteral(" 100")));
        QVERIFY(gesehen.contains(QStringLiteral(" 300")));
    }

    void beendenBrichtLaufendeAnfrageAb()
    {
        // The program ends while a poll waits for a PLC that never answers:
        // the request ends at once, the port is closed.
        Fenster f;
        f.leitung.fake->responder = nullptr;
        f.form1.link().setTimeoutMs(60000);
        QTimer::singleShot(50, &f.form1, [&f] { f.form1.beenden(); });
        const QByteArray r = f.form1.FetchFromDB(10, 9, 15, 1000);
        QCOMPARE(r, QByteArray("41000"));
        QVERIFY(!f.leitung.fake->isOpen());
        QVERIFY(!f.form1.link().busy());
        QVERIFY(f.form1.close());
    }

    // ---- the port dialog -------------------------------------------------------

    void portDialogAbbrechen()
    {
        Fenster f;
        HauptPoll haupt;
        haupt.Aktualisieren = false;
        f.form1.ComNummer = 3;
        auto* dlg = new frmComNummer(f.form1.link(), haupt);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmComNummer> p(dlg);
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("ComNummer auswählen"));
        QCOMPARE(dlg->cboPort->count(), 16);
        QCOMPARE(dlg->cboPort->itemText(0), QStringLiteral("Com1"));
        QCOMPARE(dlg->cboPort->itemText(15), QStringLiteral("Com16"));
        QCOMPARE(dlg->cboPort->currentText(), QStringLiteral("Com3"));
        dlg->cboPort->setCurrentIndex(9);
        QTest::mouseClick(dlg->Command2, Qt::LeftButton);
        QCOMPARE(int(f.form1.ComNummer), 3);
        QVERIFY(haupt.Aktualisieren);
        QVERIFY(haupt.Timer1.isActive());
        QTRY_VERIFY(p.isNull());
    }

    void portDialogOkWaehltPort()
    {
        Fenster f;
        HauptPoll haupt;
        haupt.Aktualisieren = false;
        frmComNummer dlg(f.form1.link(), haupt);
        dlg.show();
        QCOMPARE(dlg.cboPort->currentText(), QStringLiteral("Com1"));
        dlg.cboPort->setCurrentIndex(15);
        QTest::mouseClick(dlg.Command1, Qt::LeftButton);
        QCOMPARE(int(f.form1.ComNummer), 16);
        QVERIFY(!dlg.isVisible());
        QVERIFY(haupt.Aktualisieren);
        QVERIFY(haupt.Timer1.isActive());
        f.form1.FetchFromDB(10, 9, 15, 1000);
        QCOMPARE(f.leitung.fake->lastPortNumber, 16);
    }

    void portDialogSchliessfeld()
    {
        Fenster f;
        HauptPoll haupt;
        haupt.Aktualisieren = false;
        f.form1.ComNummer = 5;
        frmComNummer dlg(f.form1.link(), haupt);
        dlg.show();
        dlg.cboPort->setCurrentIndex(0);
        QVERIFY(dlg.close());
        QCOMPARE(int(f.form1.ComNummer), 5);
        QVERIFY(haupt.Aktualisieren);
        QVERIFY(haupt.Timer1.isActive());
    }
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
