// SPDX-License-Identifier: GPL-3.0-or-later
// The PLC clock window: the setting record, the checks before it is sent,
// the clock poll and its reply, taking over the PC clock, and the window's
// lifecycle (deactivation and activation, closing while a request is under
// way or waits), against the simulated PLC on the in-process fake line.

#include "clock/Form2.h"
#include "tests/support/Pruefstand.h"
#include "plc/LinkDienst.h"
#include "plc/SerialTransport.h"
#include "plc/ProtocolLog.h"
#include "plcsim/SimPlc.h"
#include "toolkit/Twips.h"
#include "tests/support/SimProzess.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the clock window Form2 against a simulated PLC and checks both what the window shows and
// what reaches the PLC. Most tests build an Anlage, which joins the fake line, the PLC, the link
// and the window, and fixes the window's clock at one known moment. Setting the clock writes five
// words to DB 9 from DW 33; the poll reads six words from DW 39. The link works asynchronously, so
// a test triggers a request and then waits for its effect, or lets the event loop run briefly to
// show that nothing was sent. The last test uses a real serial transport and a simulator process
// instead.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The window's "now" in every Anlage unless a test sets another. Sent to the PLC it gives the
// record 45 45 02 03 24 12 24 18 30 00, which several tests expect.
const QDateTime heiligabend(QDate(2024, 12, 24), QTime(18, 30, 0));  // a Tuesday

// One simulated PLC on the fake line, a link and the window.
struct Anlage : Pruefstand {
    // A QPointer because the window deletes itself when it is closed: the pointer then turns null,
    // which the tests use to see that the window is gone.
    QPointer<Form2> form;

    Anlage()
    {
        form = new Form2(link);
        form->Jetzt = [] { return heiligabend; };
    }
    // Runs before the base's destructor, so the window goes while the link it was built on still
    // exists. After a test that closed the window the pointer is null, and delete does nothing.
    ~Anlage() { delete form.data(); }

    // The poll's ticks read nothing, so that a test drives the requests
    // itself.
    void ohnePoll()
    {
        // Both steps are needed. The end of a write starts Timer1 again, so a stopped timer alone
        // would not keep the poll away; with UhrLesen false a tick does nothing, whether it comes
        // from the timer or from a direct call.
        form->UhrLesen = false;
        form->Timer1.stop();
    }
    // One clock poll, to its end.
    bool tick()
    {
        // An idle link alone could mean that the read has not begun, so the wait also asks for a
        // further opening of the line since the call. UhrLesen must be true, or the tick starts no
        // read and the wait runs into its 5 s limit and returns false.
        const int vorher = fake.opens;
        form->Timer1_Timer();
        return QTest::qWaitFor([&] { return fake.opens > vorher && !link.belegt(); }, 5000);
    }

    // Telegrams written so far that carry a request for DB 9 (the address
    // query 10 06 01 09 10 04).
    int anfragenDB9() const
    {
        // Each equal telegram counts, over the whole life of the fake line. Tests therefore
        // compare a count taken before with one taken after, rather than expect a fixed number.
        int n = 0;
        for (const QByteArray& t : fake.written)
            n += t == hex("1006010910" "04");
        return n;
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row. The class has no fields, and the window
// tests each build their own plant, so no request or label text carries over from one test or row
// to the next. Only the default locale is shared.
class TestClock : public QObject {
    Q_OBJECT

private slots:
    // Set before any window exists. Code that formatted with the default locale would give
    // "Tuesday" where the tests expect "Dienstag", so the German texts below also show that the
    // window does not depend on the user's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // ---- the setting record -------------------------------------------------

    void istDatum_data()
    {
        // Accepted are exactly two digits, dot, two digits, dot and a year of two or four digits,
        // and the day must exist in the calendar. The near misses matter: " 4.12.2024" and
        // "24.12.+024" have the right length, and Qt's number conversion takes a leading blank or
        // a sign, so a check by length and conversion alone would let them pass. The start text is
        // invalid on purpose of the format's calendar rule: there is no day 00.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("gueltig");
        QTest::newRow("dd.mm.yyyy") << "24.12.2024" << true;
        QTest::newRow("dd.mm.yy") << "24.12.24" << true;
        QTest::newRow("leap day 2024") << "29.02.2024" << true;
        QTest::newRow("leap day 24") << "29.02.24" << true;
        QTest::newRow("year 00 is 2000, a leap year") << "29.02.00" << true;
        QTest::newRow("no leap day 2023") << "29.02.2023" << false;
        QTest::newRow("30 April") << "30.04.2024" << true;
        QTest::newRow("31 April") << "31.04.2024" << false;
        QTest::newRow("start text") << "00.00.00" << false;
        QTest::newRow("day 32") << "32.01.24" << false;
        QTest::newRow("month 13") << "24.13.24" << false;
        QTest::newRow("single digits") << "1.1.2024" << false;
        QTest::newRow("single-digit day") << "1.12.2024" << false;
        QTest::newRow("three-digit year") << "24.12.202" << false;
        QTest::newRow("five-digit year") << "24.12.20245" << false;
        QTest::newRow("dashes") << "24-12-2024" << false;
        QTest::newRow("blank for a digit") << " 4.12.2024" << false;
        QTest::newRow("trailing blank") << "24.12.24 " << false;
        QTest::newRow("sign in year") << "24.12.+024" << false;
        QTest::newRow("letters") << "ab.cd.ef" << false;
        QTest::newRow("empty") << "" << false;
    }
    void istDatum()
    {
        QFETCH(QString, text);
        QFETCH(bool, gueltig);
        QCOMPARE(Form2::IstDatum(text), gueltig);
    }

    void stellZeit_data()
    {
        // The record has ten bytes: 45 45 02, the weekday number, then day, month, two-digit year,
        // hour, minute and second in BCD. "31.12.99", "23:59:59" and weekday 7 give 45 45 02 07 31
        // 12 99 23 59 59. The century is dropped, so 2024 and 24 give the same bytes. The weekday
        // is taken as passed and not compared with the date: 31.12.99 is no Saturday in 1999 or in
        // 2099.
        QTest::addColumn<int>("wochentag");
        QTest::addColumn<QString>("datum");
        QTest::addColumn<QString>("uhrzeit");
        QTest::addColumn<QByteArray>("satz");
        QTest::newRow("Dienstag, four-digit year") << 3 << "24.12.2024" << "18:30:00"
                                                   << hex("45450203241224183000");
        QTest::newRow("Dienstag, two-digit year") << 3 << "24.12.24" << "18:30:00"
                                                  << hex("45450203241224183000");
        QTest::newRow("no day, midnight") << 0 << "01.01.2000" << "00:00:00"
                                           << hex("45450200010100000000");
        QTest::newRow("Samstag, last second") << 7 << "31.12.99" << "23:59:59"
                                              << hex("45450207311299235959");
    }
    void stellZeit()
    {
        QFETCH(int, wochentag);
        QFETCH(QString, datum);
        QFETCH(QString, uhrzeit);
        QFETCH(QByteArray, satz);
        // Both sides are turned into spaced hex text, so that a failure prints the differing bytes
        // legibly.
        QCOMPARE(Form2::StellZeit(wochentag, datum, uhrzeit).toHex(' '), satz.toHex(' '));
    }

    void bcdAnzeige_data()
    {
        // Each half of the byte becomes one character, with the leading zero kept: 0x05 gives
        // "05". A byte that is not BCD is shown as its hex digits, 0xA1 as "A1", so a wrong value
        // from the PLC stays visible and is not turned into a plausible number.
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("05") << 0x05 << "05";
        QTest::newRow("00") << 0x00 << "00";
        QTest::newRow("59") << 0x59 << "59";
        QTest::newRow("99") << 0x99 << "99";
        QTest::newRow("not BCD, low nibble") << 0x1A << "1A";
        QTest::newRow("not BCD, high nibble") << 0xA1 << "A1";
        QTest::newRow("not BCD, one digit") << 0x0B << "0B";
    }
    void bcdAnzeige()
    {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(Form2::BCD_Anzeige(static_cast<quint8>(byte)), text);
    }

    // ---- "SPS Uhr stellen" --------------------------------------------------

    void stellenSchreibtSatz_data()
    {
        QTest::addColumn<QString>("datum");
        QTest::newRow("24.12.2024") << "24.12.2024";
        QTest::newRow("24.12.24") << "24.12.24";
    }
    void stellenSchreibtSatz()
    {
        QFETCH(QString, datum);
        Anlage a;
        a.ohnePoll();
        // Ten bytes cover DW 33 to DW 37, the whole record. A byte the write left out would still
        // read AA in the comparison below, while DW 38 is not filled and must keep its zeros.
        a.plc.setBytes(9, 33, QByteArray(10, '\xAA'));
        a.form->TextDatum->setText(datum);
        a.form->TextUhr->setText(QStringLiteral("18:30:00"));
        // "kein Tag" stands at position 0 and Sonntag at 1, so a list position is also the weekday
        // number in the record: Dienstag is 3.
        a.form->CmbWochentag->setCurrentIndex(3);
        QCOMPARE(a.form->CmbWochentag->currentText(), QStringLiteral("Dienstag"));
        a.form->Command1->click();
        // The write's request number 1110 plus error number 0. Waiting for this text means waiting
        // for the end of the write, so the checks that follow see its final state.
        QTRY_COMPARE(a.form->LabFehler->text(), QStringLiteral(" 1110"));

        QCOMPARE(a.link.nummerAkt(), qint16(1110));
        QCOMPARE(a.link.motor().platz().DB_Akt, qint16(9));
        QCOMPARE(a.link.motor().platz().DW_Akt, qint16(33));
        // Lengths are counted in words: 5 words are the 10 bytes of the record, DW 33 to DW 37.
        QCOMPARE(a.link.motor().platz().Länge_Akt, qint16(5));
        QCOMPARE(a.plc.bytes(9, 33, 5).toHex(' '), hex("45450203241224183000").toHex(' '));
        QCOMPARE(a.plc.bytes(9, 38, 1), QByteArray(2, '\0'));  // nothing beyond DW 37
        // The period starts again at the end of the write, though the poll
        // itself stays stopped.
        QVERIFY(a.form->Timer1.isActive());
        QVERIFY(!a.form->UhrLesen);
        QCOMPARE(Form2::Hintergrund(a.form->TextDatum), Form2::weiss());
        QCOMPARE(Form2::Hintergrund(a.form->TextUhr), Form2::weiss());
        QCOMPARE(Form2::Hintergrund(a.form->CmbWochentag), Form2::weiss());
        // A tick does not read: the poll was not restarted.
        const int vorher = a.fake.written.size();
        // Called directly, so the result does not depend on when the restarted timer would fire.
        // The short wait then gives a read started by mistake the time to reach the line.
        a.form->Timer1_Timer();
        QTest::qWait(20);
        QCOMPARE(a.fake.written.size(), vorher);
    }

    void stellenWeistUngueltigesZurueck_data()
    {
        QTest::addColumn<QString>("datum");
        QTest::addColumn<QString>("uhrzeit");
        QTest::addColumn<int>("wochentag");   // list position, -1: none selected
        QTest::addColumn<QString>("getippt"); // typed weekday text (overrides the selection)
        QTest::addColumn<bool>("datumBlau");
        QTest::addColumn<bool>("uhrBlau");
        QTest::addColumn<bool>("tagBlau");
        // Only the date and the weekday fail here: the start time 00:00:00 is a valid midnight. A
        // window that was never filled in can therefore not set the PLC clock.
        QTest::newRow("start texts") << "00.00.00" << "00:00:00" << -2 << "" << true << false << true;
        QTest::newRow("short date form") << "1.1.2024" << "18:30:00" << 3 << "" << true << false << false;
        QTest::newRow("no real day") << "31.04.2024" << "18:30:00" << 3 << "" << true << false << false;
        QTest::newRow("bad time") << "24.12.2024" << "24:00:00" << 3 << "" << false << true << false;
        QTest::newRow("time without seconds") << "24.12.2024" << "18:30" << 3 << "" << false << true << false;
        QTest::newRow("no weekday selected") << "24.12.2024" << "18:30:00" << -1 << "" << false << false << true;
        // The typed text decides, not the list position, which still points at Dienstag. It must
        // equal an entry exactly: neither a longer word that begins with one nor a different case
        // is taken.
        QTest::newRow("typed weekday") << "24.12.2024" << "18:30:00" << 3 << "Dienstagabend" << false << false << true;
        QTest::newRow("typed in small letters") << "24.12.2024" << "18:30:00" << 3 << "dienstag" << false << false << true;
        // All three marks are expected from one click, so the check must not stop at the first
        // field that fails.
        QTest::newRow("everything wrong") << "24.12" << "x" << -1 << "" << true << true << true;
    }
    void stellenWeistUngueltigesZurueck()
    {
        QFETCH(QString, datum);
        QFETCH(QString, uhrzeit);
        QFETCH(int, wochentag);
        QFETCH(QString, getippt);
        QFETCH(bool, datumBlau);
        QFETCH(bool, uhrBlau);
        QFETCH(bool, tagBlau);

        Anlage a;
        Form2& f = *a.form;
        if (wochentag != -2) {  // -2: leave the start texts
            f.TextDatum->setText(datum);
            f.TextUhr->setText(uhrzeit);
            f.CmbWochentag->setCurrentIndex(wochentag);
            // setEditText changes the text but leaves the current index at 3. A check that looked
            // at the index alone would send Dienstag.
            if (!getippt.isEmpty())
                f.CmbWochentag->setEditText(getippt);
        }
        a.ohnePoll();
        const QString fehlerVorher = f.LabFehler->text();
        f.Command1->click();
        // Runs the event loop, so that a request sent in spite of the failed check would reach the
        // fake line before it is examined.
        QTest::qWait(20);

        QVERIFY(a.fake.written.isEmpty());  // nothing sent
        QCOMPARE(a.fake.opens, 0);
        QCOMPARE(Form2::Hintergrund(f.TextDatum) == Form2::blau(), datumBlau);
        QCOMPARE(Form2::Hintergrund(f.TextUhr) == Form2::blau(), uhrBlau);
        QCOMPARE(Form2::Hintergrund(f.CmbWochentag) == Form2::blau(), tagBlau);
        // A marked field is readable (white text) and says what it takes.
        const QString erwartet[] = {QStringLiteral("tt.mm.jj oder tt.mm.jjjj"),
                                    QStringLiteral("hh:mm:ss, 00:00:00–23:59:59"),
                                    QStringLiteral("ein Wochentag aus der Liste")};
        // For the weekday the background is asked of the combo box above, but the tooltip and the
        // text colour of its line edit, the part the user types in.
        const QWidget* felder[] = {f.TextDatum, f.TextUhr, f.CmbWochentag->lineEdit()};
        const bool blau[] = {datumBlau, uhrBlau, tagBlau};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(felder[i]->toolTip(), blau[i] ? erwartet[i] : QString());
            QCOMPARE(felder[i]->palette().color(QPalette::Text) == QColor(Qt::white), blau[i]);
        }
        QCOMPARE(f.LabFehler->text(), fehlerVorher);
        // The end of a write starts the timer even with the poll off, so a timer still at rest
        // also shows that no write has ended.
        QVERIFY(!f.Timer1.isActive());
        QCOMPARE(f.CmbWochentag->count(), 8);  // typed text never joins the list
    }

    void markeGehtMitGueltigemWert()
    {
        // A failed check marks the failing field; the mark goes as soon as
        // the field holds a valid value, typed or not, before any record is
        // sent; an invalid text keeps it.
        Anlage a;
        Form2& f = *a.form;
        f.CmbWochentag->setCurrentIndex(3);
        f.TextDatum->setText(QStringLiteral("24.12.2024"));
        f.TextUhr->setText(QStringLiteral("99:00:00"));
        f.Command1->click();
        QCOMPARE(Form2::Hintergrund(f.TextUhr), Form2::blau());
        QCOMPARE(f.TextUhr->toolTip(), QStringLiteral("hh:mm:ss, 00:00:00–23:59:59"));
        // Still invalid, so the mark must stay: a change of the text alone does not remove it, the
        // new value has to pass the check.
        f.TextUhr->setText(QStringLiteral("25:00:00"));
        QCOMPARE(Form2::Hintergrund(f.TextUhr), Form2::blau());
        // Selected, so that the first key replaces the old text. The field then holds partial,
        // invalid texts such as "18:3" until the last digit completes the time; only the state
        // after that is checked.
        f.TextUhr->selectAll();
        QTest::keyClicks(f.TextUhr, QStringLiteral("18:30:00"));
        QCOMPARE(Form2::Hintergrund(f.TextUhr), Form2::weiss());
        QVERIFY(f.TextUhr->toolTip().isEmpty());
        f.TextDatum->setText(QStringLiteral("24.12"));
        // The time is valid by now and the date is not, so this click marks the date alone and
        // must not mark the time again.
        f.Command1->click();
        QCOMPARE(Form2::Hintergrund(f.TextDatum), Form2::blau());
        QCOMPARE(Form2::Hintergrund(f.TextUhr), Form2::weiss());
        QVERIFY(a.fake.written.isEmpty());

        // "PC Uhrzeit übernehmen" fills all three: every mark goes.
        f.TextUhr->setText(QStringLiteral("x"));
        // The date still holds "24.12" from the step above, so with these two texts all three
        // fields are invalid and the next click marks each of them.
        f.CmbWochentag->setEditText(QStringLiteral("Combo1"));
        f.Command1->click();
        for (QWidget* feld : {static_cast<QWidget*>(f.TextDatum), static_cast<QWidget*>(f.TextUhr),
                              static_cast<QWidget*>(f.CmbWochentag)})
            QCOMPARE(Form2::Hintergrund(feld), Form2::blau());
        f.Command2->click();
        for (QWidget* feld : {static_cast<QWidget*>(f.TextDatum), static_cast<QWidget*>(f.TextUhr),
                              static_cast<QWidget*>(f.CmbWochentag)}) {
            QCOMPARE(Form2::Hintergrund(feld), Form2::weiss());
            QVERIFY(feld->toolTip().isEmpty());
        }
        QVERIFY(a.fake.written.isEmpty());
    }

    void stellenNachKorrektur()
    {
        Anlage a;
        Form2& f = *a.form;
        f.CmbWochentag->setCurrentIndex(3);
        f.TextUhr->setText(QStringLiteral("18:30:00"));
        f.TextDatum->setText(QStringLiteral("24.12"));
        f.Command1->click();
        QCOMPARE(Form2::Hintergrund(f.TextDatum), Form2::blau());

        f.TextDatum->setText(QStringLiteral("24.12.24"));
        f.Command1->click();
        QCOMPARE(Form2::Hintergrund(f.TextDatum), Form2::weiss());
        QCOMPARE(Form2::Hintergrund(f.TextUhr), Form2::weiss());
        // Looks into the PLC's memory and not at the label: the corrected record has arrived,
        // written from the two-digit year with the same bytes a four-digit year gives.
        QTRY_COMPARE(a.plc.bytes(9, 33, 5), hex("45450203241224183000"));
        // Valid again: the tooltip goes with the mark.
        QVERIFY(f.TextDatum->toolTip().isEmpty());
        QVERIFY(f.TextUhr->toolTip().isEmpty());
    }

    void stellenFehlgeschlagen()
    {
        // A write that fails shows request number + error number and is not
        // repeated.
        Anlage a;
        Form2& f = *a.form;
        a.ohnePoll();
        // Fills the three fields with valid values from the fixed clock, so that both failures
        // below come from the line and not from the checks.
        f.Command2->click();
        a.fake.openFails = true;
        f.Command1->click();
        // The line cannot be opened: 1110 + 1 = 1111.
        QTRY_COMPARE(f.LabFehler->text(), QStringLiteral(" 1111"));
        // The PLC is silenced before the line can be opened again, so the second click gets as far
        // as the line and then fails for want of an answer: 1110 + 4 = 1114.
        a.stumm = true;
        a.fake.openFails = false;
        f.Command1->click();
        QTRY_COMPARE(f.LabFehler->text(), QStringLiteral(" 1114"));
        const int geschrieben = a.fake.written.size();
        QTest::qWait(300);
        // The poll is off, so a telegram written in these 300 ms could only be a repetition of the
        // failed write.
        QCOMPARE(a.fake.written.size(), geschrieben);
    }

    void stellenLogImDebug3()
    {
        Anlage a;
        a.link.setzeProtokollStufe(3);
        a.ohnePoll();
        a.form->TextDatum->setText(QStringLiteral("24.12.2024"));
        a.form->TextUhr->setText(QStringLiteral("18:30:00"));
        a.form->CmbWochentag->setCurrentIndex(3);
        a.form->Command1->click();
        // Waits for the link to finish this very request: an idle link alone would also be true
        // before the write has begun.
        QTRY_VERIFY(a.link.nummerAkt() == 1110 && !a.link.belegt());
        // The log shows each byte in hex without a leading zero: 02 appears as "2" and 00 as "0",
        // unlike the two-digit form in the window.
        QVERIFY2(a.log.text().contains(QStringLiteral(
                     "StellZeit in Hex: 45 ; 45 ; 2 ; 3 ; 24 ; 12 ; 24 ; 18 ; 30 ; 0 ; ")),
                 qPrintable(a.log.text()));
    }

    // ---- clock poll ---------------------------------------------------------

    void antwort_data()
    {
        // The answer has 12 bytes: the weekday in byte 3, day, month and year in bytes 4 to 6,
        // hour, minute and second in bytes 7 to 9, and the cycle time in bytes 10 and 11, high
        // byte first, in steps of 10 ms. So 00 0C is 12 and shows " 120 ms".
        QTest::addColumn<QByteArray>("uhr");
        QTest::addColumn<bool>("gezeigt");
        QTest::addColumn<QString>("wochentag");
        QTest::addColumn<QString>("datum");
        QTest::addColumn<QString>("uhrzeit");
        QTest::addColumn<QString>("zyklus");
        QTest::newRow("valid") << hex("00000003241224183000000C") << true
                               << "Dienstag" << "24.12.24" << "18:30:00" << " 120 ms";
        // With 11 bytes the cycle time is incomplete. The whole answer is dropped, and the parts
        // that did arrive are not shown either.
        QTest::newRow("one byte short") << hex("00000003241224183000000C").chopped(1) << false
                                        << "" << "" << "" << "";
        QTest::newRow("empty") << QByteArray() << false << "" << "" << "" << "";
        QTest::newRow("no day, single digits") << hex("000000000105060708090000") << true
                                                << "kein Tag" << "01.05.06" << "07:08:09" << " 0 ms";
        // FF FF is 65535 and gives 655350 ms: the cycle time is read as unsigned, and the product
        // needs more than 16 bits.
        QTest::newRow("Samstag, largest cycle") << hex("00000007311299235959FFFF") << true
                                                << "Samstag" << "31.12.99" << "23:59:59"
                                                << " 655350 ms";
        // The weekday names run from 0 to 7. A number beyond them leaves the weekday empty, while
        // the date, the time and the cycle time of the same answer are still shown.
        QTest::newRow("weekday 8") << hex("000000082412241830000001") << true
                                   << "" << "24.12.24" << "18:30:00" << " 10 ms";
        QTest::newRow("weekday 255, not BCD") << hex("000000FF2A1A241F30000001") << true
                                              << "" << "2A.1A.24" << "1F:30:00" << " 10 ms";
    }
    void antwort()
    {
        QFETCH(QByteArray, uhr);
        QFETCH(bool, gezeigt);
        Anlage a;
        Form2& f = *a.form;
        // Hands the bytes to the window directly, without the link, so that lengths and values the
        // simulated PLC would not send can be tried too.
        f.Antwort_anzeigen(uhr);
        if (!gezeigt) {
            // Not read yet: unknown, not a value.
            for (QLabel* wert : {f.LabSPS_Wochentag, f.LabSPSDatum_anzeigen, f.labSPS_Uhrzeit_anzeigen,
                                 f.LabSPS_ZyklusZeit})
                QCOMPARE(wert->text(), QStringLiteral("–"));
            QCOMPARE(f.LabFehler->text(), QString());
            return;
        }
        QFETCH(QString, wochentag);
        QFETCH(QString, datum);
        QFETCH(QString, uhrzeit);
        QFETCH(QString, zyklus);
        QCOMPARE(f.LabSPS_Wochentag->text(), wochentag);
        QCOMPARE(f.LabSPSDatum_anzeigen->text(), datum);
        QCOMPARE(f.labSPS_Uhrzeit_anzeigen->text(), uhrzeit);
        QCOMPARE(f.LabSPS_ZyklusZeit->text(), zyklus);
        QCOMPARE(f.LabFehler->text(), QStringLiteral("1100"));
    }

    void antwortLogImDebug3()
    {
        // A failed read is logged too: the whole result.
        Anlage a;
        a.ohnePoll();
        a.stumm = true;
        a.link.setzeProtokollStufe(3);
        // Only the flag goes back on, since a tick would otherwise read nothing. The timer stays
        // stopped, so the read that follows is the one started here.
        a.form->UhrLesen = true;
        QVERIFY(a.tick());
        QVERIFY2(a.log.text().contains(QStringLiteral("Datum/Uhrzeit  Hex:34 ; 31 ; 31 ; 30 ; 30 ; ")),
                 qPrintable(a.log.text()));
        a.log.clear();
        // The levels are not cumulative for this line: it is written at 3 but not at 10.
        a.link.setzeProtokollStufe(10);
        QVERIFY(a.tick());
        QVERIFY(!a.log.text().contains(QStringLiteral("Datum/Uhrzeit")));
    }

    void pollLiestUhr()
    {
        Anlage a;
        Form2& f = *a.form;
        QVERIFY(f.Timer1.isActive());
        QCOMPARE(f.Timer1.interval(), 900);
        QVERIFY(f.UhrLesen);
        a.plc.setBytes(9, 39, hex("00000003241224183000000C"));

        // The first tick is made by hand, so the timer's state can be checked at once while the
        // read is under way.
        f.Timer1_Timer();
        QVERIFY(!f.Timer1.isActive());   // off while the read waits
        // An idle link says nothing yet about the window. The restarted timer shows that the read
        // has come to its end there too, so the labels can be compared without further waiting.
        QTRY_VERIFY(!a.link.belegt() && f.Timer1.isActive());
        QCOMPARE(a.link.motor().platz().DB_Akt, qint16(9));
        QCOMPARE(a.link.motor().platz().DW_Akt, qint16(39));
        // Six words from DW 39 to DW 44, the 12 bytes of the clock and the cycle time.
        QCOMPARE(a.link.motor().platz().Länge_Akt, qint16(6));
        QCOMPARE(a.link.nummerAkt(), qint16(1100));
        QCOMPARE(f.LabSPS_Wochentag->text(), QStringLiteral("Dienstag"));
        QCOMPARE(f.LabSPSDatum_anzeigen->text(), QStringLiteral("24.12.24"));
        QCOMPARE(f.labSPS_Uhrzeit_anzeigen->text(), QStringLiteral("18:30:00"));
        QCOMPARE(f.LabSPS_ZyklusZeit->text(), QStringLiteral(" 120 ms"));
        QCOMPARE(f.LabFehler->text(), QStringLiteral("1100"));
        // The PC side in German, though the program's locale is English.
        QCOMPARE(f.LabPCWochentag->text(), QStringLiteral("Dienstag"));
        QCOMPARE(f.LabPCDatum_anz->text(), QStringLiteral("24.12.2024"));
        QCOMPARE(f.labPCUhrzeit_anzeig->text(), QStringLiteral("18:30:00"));

        // The timer drives further reads by itself.
        a.plc.setBytes(9, 39, hex("000000042512240000010001"));
        QTRY_COMPARE_WITH_TIMEOUT(f.LabSPS_Wochentag->text(), QStringLiteral("Mittwoch"), 5000);
        QCOMPARE(f.LabSPSDatum_anzeigen->text(), QStringLiteral("25.12.24"));
        QCOMPARE(f.LabSPS_ZyklusZeit->text(), QStringLiteral(" 10 ms"));
        QCOMPARE(a.link.zustand(), 0);
    }

    void pollOhneAntwort()
    {
        // A silent PLC: the PC side refreshes, the PLC side keeps its texts,
        // the poll goes on.
        Anlage a;
        Form2& f = *a.form;
        // Gives the PLC side values first, without the link. If the labels were still at their
        // start text, the test could not tell kept values from values never shown.
        f.Antwort_anzeigen(hex("00000003241224183000000C"));
        a.stumm = true;
        f.Jetzt = [] { return QDateTime(QDate(2025, 3, 2), QTime(7, 5, 9)); };
        QVERIFY(a.tick());
        // Error number 4 is the missing answer. It stays out of the label, which keeps the "1100"
        // of the values shown.
        QCOMPARE(a.link.motor().platz().FehlerNr, qint16(4));
        QCOMPARE(f.LabPCWochentag->text(), QStringLiteral("Sonntag"));
        QCOMPARE(f.LabPCDatum_anz->text(), QStringLiteral("02.03.2025"));
        QCOMPARE(f.labPCUhrzeit_anzeig->text(), QStringLiteral("07:05:09"));
        QCOMPARE(f.LabSPS_Wochentag->text(), QStringLiteral("Dienstag"));
        QCOMPARE(f.LabSPSDatum_anzeigen->text(), QStringLiteral("24.12.24"));
        QCOMPARE(f.LabFehler->text(), QStringLiteral("1100"));
        QTRY_VERIFY(f.Timer1.isActive());
    }

    void pollStehtNachAbschalten()
    {
        // With the poll stopped a tick reads nothing.
        Anlage a;
        Form2& f = *a.form;
        f.UhrLesen = false;
        // Calls the tick directly, so the flag is tested by itself and not the state of the timer.
        f.Timer1_Timer();
        QTest::qWait(20);
        QVERIFY(a.fake.written.isEmpty());
    }

    // ---- "PC Uhrzeit übernehmen" --------------------------------------------

    void pcUhrzeitUebernehmen_data()
    {
        // The expected position is Qt's day of the week, Monday 1 to Sunday 7, turned into the
        // PLC's count from Sunday 1 to Saturday 7: Tuesday is 2 % 7 + 1 = 3, Sunday 7 % 7 + 1 = 1,
        // Saturday 6 % 7 + 1 = 7. The weekend rows stand at the two ends of that count.
        QTest::addColumn<QDateTime>("jetzt");
        QTest::addColumn<bool>("vorherAbgefragt");  // a poll has filled the PC labels
        QTest::addColumn<QString>("datum");
        QTest::addColumn<QString>("uhrzeit");
        QTest::addColumn<int>("position");
        QTest::newRow("Tuesday") << heiligabend << true << "24.12.2024" << "18:30:00" << 3;
        QTest::newRow("Sunday") << QDateTime(QDate(2025, 3, 2), QTime(0, 0, 1)) << true
                                << "02.03.2025" << "00:00:01" << 1;
        QTest::newRow("Saturday") << QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59)) << true
                                  << "01.03.2025" << "23:59:59" << 7;
        // Before the first poll the PC weekday label still shows its start
        // text; the weekday still comes from the PC clock.
        QTest::newRow("before any poll") << heiligabend << false << "24.12.2024" << "18:30:00" << 3;
    }
    void pcUhrzeitUebernehmen()
    {
        QFETCH(QDateTime, jetzt);
        QFETCH(bool, vorherAbgefragt);
        QFETCH(QString, datum);
        QFETCH(QString, uhrzeit);
        QFETCH(int, position);
        Anlage a;
        Form2& f = *a.form;
        f.Jetzt = [jetzt] { return jetzt; };
        if (vorherAbgefragt) {
            // A silent PLC is enough here: the poll fills the PC labels whether or not an answer
            // comes.
            a.stumm = true;
            QVERIFY(a.tick());
        }
        a.ohnePoll();
        const int vorher = a.fake.written.size();
        f.Command2->click();
        QCOMPARE(f.TextDatum->text(), datum);
        QCOMPARE(f.TextUhr->text(), uhrzeit);
        QCOMPARE(f.CmbWochentag->currentIndex(), position);
        QCOMPARE(f.CmbWochentag->currentText(), Form2::Wochentage().at(position));
        QCOMPARE(a.fake.written.size(), vorher);  // nothing sent

        // Taken over and sent, the record matches the PC clock.
        a.stumm = false;
        f.Command1->click();
        QTRY_COMPARE(a.plc.bytes(9, 33, 5),
                 Form2::StellZeit(position, jetzt.toString("dd.MM.yyyy"), jetzt.toString("HH:mm:ss")));
        // Byte 2 * 34 + 1 = 69 is the right byte of DW 34. The record begins at byte 66, so this
        // is its fourth byte, the weekday.
        QCOMPARE(static_cast<int>(a.plc.byteAt(9, 2 * 34 + 1)), jetzt.date().dayOfWeek() % 7 + 1);
    }

    // ---- window -------------------------------------------------------------

    void startzustand()
    {
        Anlage a;
        Form2& f = *a.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Datum/Uhrzeit"));
        QCOMPARE(f.TextDatum->text(), QStringLiteral("00.00.00"));
        QCOMPARE(f.TextUhr->text(), QStringLiteral("00:00:00"));
        QCOMPARE(f.CmbWochentag->currentText(), QString());
        // No selection, which is not the same as "kein Tag" at position 0: that entry is a choice
        // the user has to make.
        QCOMPARE(f.CmbWochentag->currentIndex(), -1);
        QStringList eintraege;
        for (int i = 0; i < f.CmbWochentag->count(); ++i)
            eintraege << f.CmbWochentag->itemText(i);
        QCOMPARE(eintraege, QStringList({"kein Tag", "Sonntag", "Montag", "Dienstag", "Mittwoch",
                                         "Donnerstag", "Freitag", "Samstag"}));
        QCOMPARE(f.Command2->text(), QStringLiteral("PC Uhrzeit übernehmen"));
        QCOMPARE(f.Command1->text(), QStringLiteral("SPS Uhr stellen"));
        QCOMPARE(f.Command3->text(), QStringLiteral("Zurück"));
        // The request number is the protocol log's, not shown.
        QVERIFY(f.LabFehler->isHidden());
        QVERIFY(f.Label3->isHidden());
        QCOMPARE(f.size(), QSize(tw(6180), tw(3930)));
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void lage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("PC frame") << "FramePC" << 240 << 240;
        QTest::newRow("PLC frame") << "FrameSPS" << 3165 << 240;
        QTest::newRow("Label3") << "Label3" << 0 << 2160;
        QTest::newRow("LabFehler") << "LabFehler" << 2040 << 2160;
        QTest::newRow("PC Uhrzeit übernehmen") << "Command2" << 2730 << 3120;
        QTest::newRow("SPS Uhr stellen") << "Command1" << 4050 << 3120;
        QTest::newRow("Zurück") << "Command3" << 5250 << 3120;
        QTest::newRow("PC time, line 3") << "labPCUhrzeit_anzeig" << 1140 << 960;
        QTest::newRow("cycle caption, line 4") << "LabSPSZyklusZeit" << 120 << 1320;
    }
    void lage()
    {
        QFETCH(QString, name);
        QFETCH(int, x);
        QFETCH(int, y);
        Anlage a;
        auto* w = a.form->findChild<QWidget*>(name);
        QVERIFY(w);
        // pos() counts from the parent, so the places of labels inside a frame are relative to
        // that frame, not to the window.
        QCOMPARE(w->pos(), twPoint(x, y));
        QVERIFY2(QRect(QPoint(), w->parentWidget()->size()).contains(w->geometry()),
                 "inside its window or frame");
    }

    void schliessen_data()
    {
        QTest::addColumn<bool>("zurueck");
        QTest::newRow("Zurück") << true;
        QTest::newRow("close box") << false;
    }
    void schliessen()
    {
        QFETCH(bool, zurueck);
        Anlage a;
        a.form->show();
        if (zurueck)
            a.form->Command3->click();
        else
            a.form->close();
        // These checks must come straight after the close: the window is deleted only later, from
        // the event loop, so it can still be asked here. The poll has to stop at the close itself
        // and not wait for the deletion.
        QVERIFY(!a.form->UhrLesen);
        QVERIFY(!a.form->Timer1.isActive());
        QTRY_VERIFY(a.form.isNull());  // the window deletes itself
        QVERIFY(a.fake.written.isEmpty());
    }

    void deaktivierungStopptPoll()
    {
        Anlage a;
        Form2& f = *a.form;
        QWidget anderes;  // another window of the program
        anderes.show();
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QVERIFY(f.UhrLesen);

        // The weekday list's drop-down belongs to the window.
        f.CmbWochentag->showPopup();
        QTest::qWait(50);
        f.CmbWochentag->hidePopup();
        QVERIFY(f.UhrLesen);

        // The program losing the focus to another application is no
        // deactivation.
        QApplication::setActiveWindow(nullptr);
        QVERIFY(f.UhrLesen);
        QVERIFY(f.Timer1.isActive());

        QVERIFY(f.lblAngehalten->isHidden());
        // Waits for a good read while the window is active, so the text colour kept below is that
        // of fresh values and can be compared again at the end.
        QTRY_COMPARE(f.LabFehler->text(), QStringLiteral("1100"));
        const QColor schrift = f.labSPS_Uhrzeit_anzeigen->palette().color(QPalette::WindowText);
        QCOMPARE(schrift, f.palette().color(QPalette::WindowText));

        anderes.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&anderes));
        QVERIFY(!f.UhrLesen);
        QVERIFY(!f.Timer1.isActive());
        // It says so beside the PLC's values, which turn grey; the PC's
        // clock runs on.
        QVERIFY(f.lblAngehalten->isVisible());
        QCOMPARE(f.lblAngehalten->text(), QStringLiteral("angehalten – Fenster anklicken"));
        QCOMPARE(f.labSPS_Uhrzeit_anzeigen->palette().color(QPalette::WindowText), QColor(112, 112, 112));
        // The clock moves on only after the poll has stopped, so 18:30:07 in the PC label shows
        // that this side is refreshed without reading the PLC.
        f.Jetzt = [] { return heiligabend.addSecs(7); };
        QTRY_COMPARE(f.labPCUhrzeit_anzeig->text(), QStringLiteral("18:30:07"));

        const int vorher = a.anfragenDB9();
        // Longer than the poll's interval of 900 ms, so a poll still running would have sent at
        // least one more query.
        QTest::qWait(1000);
        QCOMPARE(a.anfragenDB9(), vorher);

        // Becoming the active window again restarts the poll. The number
        // field is emptied first, so that "1100" there is the new answer's
        // (the link answers from a thread of its own, after the request).
        f.LabFehler->clear();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QVERIFY(f.UhrLesen);
        QTRY_VERIFY_WITH_TIMEOUT(a.anfragenDB9() > vorher, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f.LabFehler->text(), QStringLiteral("1100"), 30000);
        QVERIFY(f.lblAngehalten->isHidden());
        QCOMPARE(f.labSPS_Uhrzeit_anzeigen->palette().color(QPalette::WindowText), schrift);
    }

    void stummeSpsGraut()
    {
        // The PLC falls silent after a good read at 18:30:00: once that read
        // is older than two polls, the PLC's values grey and the window
        // says since when no answer came and why; the next answer makes
        // them black again.
        Anlage a;
        Form2& f = *a.form;
        QDateTime uhr = heiligabend;
        // Captured by reference: assigning to uhr moves the window's clock at once, and no real
        // time has to pass for the values to become old.
        f.Jetzt = [&uhr] { return uhr; };
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTRY_COMPARE_WITH_TIMEOUT(f.LabFehler->text(), QStringLiteral("1100"), 10000);
        const QColor schwarz = f.palette().color(QPalette::WindowText);
        const QColor grau(112, 112, 112);
        auto farbe = [](QLabel* l) { return l->palette().color(QPalette::WindowText); };
        QCOMPARE(farbe(f.labSPS_Uhrzeit_anzeigen), schwarz);
        QCOMPARE(f.lblStand->text(), QString());

        a.stumm = true;
        // The link must be idle before the clock jumps. A good answer taken in after the jump
        // would count as read at the later time, and the message could not name 18:30:00.
        QTRY_VERIFY_WITH_TIMEOUT(a.nummern.size() >= 2 && !a.link.belegt(), 10000);
        uhr = heiligabend.addMSecs(Form2::VeraltetMs + 1000);
        const QString erwartet = QStringLiteral("keine Antwort seit 18:30:00: keine Antwort der SPS");
        QTRY_COMPARE_WITH_TIMEOUT(f.lblStand->text(), erwartet, 10000);
        for (QLabel* wert : {f.LabSPS_Wochentag, f.LabSPSDatum_anzeigen, f.labSPS_Uhrzeit_anzeigen,
                             f.LabSPS_ZyklusZeit})
            QCOMPARE(farbe(wert), grau);

        a.stumm = false;
        // The clock stays at the later time. The new answer is read at that time and so counts as
        // fresh, which takes back both the grey and the message.
        QTRY_COMPARE_WITH_TIMEOUT(farbe(f.labSPS_Uhrzeit_anzeigen), schwarz, 10000);
        QCOMPARE(f.lblStand->text(), QString());
    }

    void schliessenWaehrendLesen_data()
    {
        QTest::addColumn<bool>("stumm");
        QTest::newRow("PLC answers") << false;
        QTest::newRow("PLC silent") << true;
    }
    void schliessenWaehrendLesen()
    {
        // Closing while the clock read waits: the late answer is dropped and
        // nothing touches the deleted window.
        QFETCH(bool, stumm);
        Anlage a;
        a.stumm = stumm;
        a.plc.setBytes(9, 39, hex("00000003241224183000000C"));
        QPointer<Form2> f = a.form;
        f->show();
        bool geschlossen = false;
        // Called for a telegram on the line, so the read is certainly under way when the window
        // closes. The flag lets only the first telegram do this.
        a.beimTelegramm = [&](const QByteArray&) {
            if (!geschlossen && f) {
                geschlossen = true;
                // Queued, so the click runs later from the event loop of the button's own thread
                // and not inside the link's exchange, where the hook is called.
                QMetaObject::invokeMethod(f->Command3, &QPushButton::click, Qt::QueuedConnection);
            }
        };
        f->Timer1_Timer();
        QTRY_VERIFY(geschlossen);
        QTRY_VERIFY(f.isNull());
        // The link ends the read even though the window that asked for it is gone. It must come to
        // rest without an error state, with an answer as well as without one.
        QTRY_VERIFY(!a.link.belegt());
        QCOMPARE(a.link.zustand(), 0);
    }

    void schliessenWaehrendSchreiben()
    {
        Anlage a;
        QPointer<Form2> f = a.form;
        // Without the poll, the telegram that triggers the close belongs to the write and not to a
        // clock read.
        a.ohnePoll();
        f->Command2->click();
        bool geschlossen = false;
        a.beimTelegramm = [&](const QByteArray&) {
            if (!geschlossen && f) {
                geschlossen = true;
                QMetaObject::invokeMethod(f.data(), &QWidget::close, Qt::QueuedConnection);
            }
        };
        // Closing drops what the window was waiting for but does not call back a write already
        // under way: the PLC still gets the complete record.
        f->Command1->click();
        QTRY_VERIFY(geschlossen);
        QTRY_VERIFY(f.isNull());
        // The write itself went through.
        QTRY_COMPARE(a.plc.bytes(9, 33, 5),
                     Form2::StellZeit(3, QStringLiteral("24.12.2024"), QStringLiteral("18:30:00")));
    }

    // ---- end to end ---------------------------------------------------------

    void ueberPseudoterminal()
    {
        // The real serial port against the simulated plant's PLC: the window
        // shows the PLC clock, sets it from the PC clock, and the PLC runs on
        // from the time set.
        SimProzess sim;
        // The simulated clock starts at a fixed date and runs on by itself. The time is therefore
        // compared by its beginning only: "18:3" holds from 18:30:00 to 18:39:59.
        SIMPROZESS_STARTEN(sim, ({"--pace", "--start", "2024-12-24T18:30:00", "--burner-faults", "0"}));
        const QString geraet = sim.geraet;

        // Gives the simulator's device for every port number, so the settings of the user who runs
        // the test play no part. The transport and the log are declared before the link that uses
        // them and so outlive it.
        SerialTransport leitung([geraet](int) { return geraet; });
        ProtocolLog log;
        LinkDienst link(leitung, log);
        QPointer<Form2> f = new Form2(link);
        f->show();

        QTRY_COMPARE_WITH_TIMEOUT(f->LabFehler->text(), QStringLiteral("1100"), 5000);
        QCOMPARE(f->LabSPS_Wochentag->text(), QStringLiteral("Dienstag"));
        QCOMPARE(f->LabSPSDatum_anzeigen->text(), QStringLiteral("24.12.24"));
        QVERIFY2(f->labSPS_Uhrzeit_anzeigen->text().startsWith(QStringLiteral("18:3")),
                 qPrintable(f->labSPS_Uhrzeit_anzeigen->text()));
        QVERIFY(f->LabSPS_ZyklusZeit->text().endsWith(QStringLiteral(" ms")));

        // A Saturday morning from the PC clock into the PLC.
        f->Jetzt = [] { return QDateTime(QDate(2025, 3, 1), QTime(7, 5, 9)); };
        f->Command2->click();
        QCOMPARE(f->CmbWochentag->currentText(), QStringLiteral("Samstag"));
        f->Command1->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->LabFehler->text(), QStringLiteral(" 1110"), 5000);
        // The date can only change through a later poll that reads the PLC, so this shows the
        // whole way: PC clock, write, PLC memory, read, label.
        QTRY_COMPARE_WITH_TIMEOUT(f->LabSPSDatum_anzeigen->text(), QStringLiteral("01.03.25"), 5000);
        QCOMPARE(f->LabSPS_Wochentag->text(), QStringLiteral("Samstag"));
        QVERIFY2(f->labSPS_Uhrzeit_anzeigen->text().startsWith(QStringLiteral("07:0")),
                 qPrintable(f->labSPS_Uhrzeit_anzeigen->text()));
        // Setting the clock leaves the poll switched on, so the window goes on following the PLC.
        QVERIFY(f->UhrLesen);

        f->Command3->click();
        QTRY_VERIFY(f.isNull());
        // The link is a local object here, so it is brought to rest before the test ends and the
        // transport and the simulator go.
        QTRY_VERIFY(!link.belegt());
        QCOMPARE(link.zustand(), 0);
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included at the end
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestClock)
#include "tst_clock.moc"
