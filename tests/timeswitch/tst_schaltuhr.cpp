// SPDX-License-Identifier: GPL-3.0-or-later
// The time-switch window against the simulated PLC, in-process: opening and
// closing, reading and sending a track, the switching state with its two
// read-backs, answers only for the track selected, the week chart on the
// window, and closing while a request is under way.

#include "tests/support/Pruefstand.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/SimPlc.h"
#include "timeswitch/frmSchaltuhr.h"
#include "toolkit/Shape.h"
#include "toolkit/Twips.h"
#include "tests/support/SimProzess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {
QByteArray hx(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A track read has ended: its busy label gone, or saying why it failed.
bool lesenVorbei(const frmSchaltuhr* w)
{
    return w->Label9->isHidden() || w->Label9->text().startsWith(QLatin1String("Nicht "));
}

// The PC, its link and a simulated PLC, joined in-process.
struct Anlage : Pruefstand {
    int schreibVorgaenge = 0;
    QList<int> bausteine; // the DB of every block-address query, in order

    Anlage()
        : Pruefstand(150)
    {
        fake.responder = [this](const QByteArray& t) {
            if (t.size() == 6 && t.startsWith(hx("100601")) && t.endsWith(hx("1004")))
                bausteine << quint8(t.at(3));
            return antworte(fake, t);
        };
        plc.onWrite = [this](int, int, int) { ++schreibVorgaenge; };
    }
    ~Anlage()
    {
        // Windows left open by a failing test go before the link they use.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<frmSchaltuhr*>(w))
                delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the window and waits until its opening read has ended.
    QPointer<frmSchaltuhr> oeffne()
    {
        QPointer<frmSchaltuhr> w = new frmSchaltuhr(link);
        w->show();
        if (!QTest::qWaitFor([&] { return !w || (lesenVorbei(w) && !link.belegt()); }, 5000))
            qWarning("opening read did not end");
        return w;
    }
};

// A track record with an entry's eight bytes at entry k.
QByteArray spurMit(int k, const QByteArray& eintrag, const QByteArray& kopf = QByteArray(8, '\0'))
{
    QByteArray r = kopf + QByteArray(96, '\0');
    r.replace(8 + 8 * k, 8, eintrag);
    return r;
}

void setzeEintrag(frmSchaltuhr* w, int k, const QString& text, quint8 tage)
{
    w->TextEin1[k]->setText(text);
    for (int t = 0; t < 7; ++t)
        w->tagBox(k, t)->setChecked(tage & (1 << t));
}

QColor feldFarbe(const QLineEdit* e) { return e->palette().color(QPalette::Base); }

QPoint chartPunkt(double stunde, int d)
{
    return {int((500 + 450 * stunde) / 15.0), qRound((6100 + 240 * d) / 15.0)};
}
} // namespace

class tst_Schaltuhr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void oeffnenLiestSpur2();
    void oeffnenOhneSps();
    void sendenBeispiel();
    void unveraendertZurueckschreiben();
    void spurwechselLiestDieSpur();
    void ungueltigeZeitSendetNichts_data();
    void ungueltigeZeitSendetNichts();
    void lesefehlerLaesstFelder();
    void liestWiederWennDieSpsAntwortet();
    void schreibfehlerOhneRueckLesen_data();
    void schreibfehlerOhneRueckLesen();
    void schaltzustand_data();
    void schaltzustand();
    void schaltzustandSchreibfehler();
    void rueckLesenNimmtAktuelleAuswahl();
    void antwortNurFuerGewaehlteSpur_data();
    void antwortNurFuerGewaehlteSpur();
    void grafikBleibtBeimNeuZeichnen();
    void protokollBeiStufe3();
    void schliessen_data();
    void schliessen();
    void schliessenWaehrendAnfrage_data();
    void schliessenWaehrendAnfrage();
    void ueberPseudoterminal();
};

// ---- layout ------------------------------------------------------------------------

void tst_Schaltuhr::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::newRow("CboZeitSpur") << "CboZeitSpur" << QRect(480, 120, 2535, 315) << "1: Fußboden";
    QTest::newRow("Command2") << "Command2" << QRect(3075, 240, 1275, 615) << "Holen von SPS";
    QTest::newRow("Command1") << "Command1" << QRect(4440, 240, 1215, 615) << "Zur SPS";
    QTest::newRow("Command4") << "Command4" << QRect(5760, 240, 1095, 615) << "Spur ";
    QTest::newRow("Shape1") << "Shape1" << QRect(6960, 360, 495, 375) << "";
    QTest::newRow("Label9") << "Label9" << QRect(7560, 240, 1740, 615) << "Wartend";
    QTest::newRow("Command3") << "Command3" << QRect(9360, 360, 1335, 495) << "Grafisch";
    QTest::newRow("Command5") << "Command5" << QRect(10920, 8160, 1095, 615) << "Zurück";
    const char* titel[] = {"Ein Zeit  1", "Ein Zeit  2", "Ein Zeit  3", "Ein Zeit 4", "Ein Zeit 5", "Ein Zeit 6",
                           "Aus Zeit 1", "Aus Zeit 2", "Aus Zeit 3", "Aus Zeit 4", "Aus Zeit 5", "Aus Zeit 6"};
    for (int k = 0; k < 12; ++k)
        QTest::addRow("Frame1(%d)", k) << QStringLiteral("Frame1(%1)").arg(k)
                                       << QRect(600 + 1800 * (k % 6), k < 6 ? 1080 : 3360, 1695, 2175) << titel[k];
    // Inside a frame (the last one).
    QTest::newRow("CheckSo") << "CheckSo" << QRect(240, 360, 615, 195) << "So";
    QTest::newRow("CheckMo") << "CheckMo" << QRect(240, 600, 615, 255) << "Mo";
    QTest::newRow("CheckDi") << "CheckDi" << QRect(240, 840, 615, 195) << "Di";
    QTest::newRow("CheckMi") << "CheckMi" << QRect(240, 1080, 615, 195) << "Mi";
    QTest::newRow("CheckDo") << "CheckDo" << QRect(240, 1320, 615, 255) << "Do";
    QTest::newRow("CheckFr") << "CheckFr" << QRect(240, 1560, 615, 255) << "Fr";
    QTest::newRow("CheckSa") << "CheckSa" << QRect(240, 1800, 735, 255) << "Sa";
    QTest::newRow("TextEin1") << "TextEin1" << QRect(840, 960, 735, 285) << "00:00:00";
    const int hx[] = {480, 1800, 3120, 4560, 5760, 7200, 8520, 9840, 11160};
    for (int i = 0; i < 9; ++i)
        QTest::addRow("Label10(%d)", i) << QStringLiteral("Label10(%1)").arg(i) << QRect(hx[i], 5760, 255, 255)
                                        << QString::number(3 * i);
    const char* tage[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    for (int t = 0; t < 7; ++t)
        QTest::addRow("Label%d", t + 2) << QStringLiteral("Label%1").arg(t + 2) << QRect(120, 6240 + 240 * t, 255, 255)
                                        << tage[t];
}

void tst_Schaltuhr::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    Anlage a;
    a.fake.openFails = true;   // nothing is read: the initial captions stay
    auto* w = new frmSchaltuhr(a.link);
    QScopedPointer<frmSchaltuhr> halter(w);
    w->setAttribute(Qt::WA_DeleteOnClose, false);

    QWidget* c = nullptr;
    QString ist;
    const int k = name.contains(QLatin1Char('(')) ? name.section(QLatin1Char('('), 1).chopped(1).toInt() : 11;
    if (name == "CboZeitSpur") { c = w->CboZeitSpur; ist = w->CboZeitSpur->currentText(); }
    else if (name.startsWith("Command")) {
        QPushButton* b[] = {nullptr, w->Command1, w->Command2, w->Command3, w->Command4, w->Command5};
        c = b[name.back().digitValue()];
        ist = static_cast<QPushButton*>(c)->text();
    }
    else if (name == "Shape1") c = w->Shape1;
    else if (name == "Label9") { c = w->Label9; ist = w->Label9->text(); }
    else if (name.startsWith("Frame1")) { c = w->Frame1[k]; ist = w->Frame1[k]->title(); }
    else if (name.startsWith("Check")) {
        const QStringList n = {"CheckSo", "CheckMo", "CheckDi", "CheckMi", "CheckDo", "CheckFr", "CheckSa"};
        QCheckBox* b = w->tagBox(k, int(n.indexOf(name)));
        QCOMPARE(b->parentWidget(), w->Frame1[k]);
        c = b;
        ist = b->text();
    }
    else if (name == "TextEin1") { c = w->TextEin1[k]; ist = w->TextEin1[k]->text(); QCOMPARE(c->parentWidget(), w->Frame1[k]); }
    else if (name.startsWith("Label10")) { c = w->Label10[k]; ist = w->Label10[k]->text(); }
    else { const int t = name.mid(5).toInt() - 2; c = w->LabelTag[t]; ist = w->LabelTag[t]->text(); }
    QVERIFY(c);
    const QRect soll = twRect(twips.x(), twips.y(), twips.width(), twips.height());
    if (qobject_cast<QCheckBox*>(c) || c == w->CboZeitSpur) {
        // A font with taller lines makes a weekday box grow about its
        // middle; a wider one the track list to the right.
        QCOMPARE(c->x(), soll.x());
        QCOMPARE(c->width() >= soll.width(), true);
        QCOMPARE(c->height() >= soll.height(), true);
        QVERIFY(qAbs(c->geometry().center().y() - soll.center().y()) <= 1);
    } else {
        QCOMPARE(c->geometry(), soll);
    }
    QCOMPARE(ist, text);
}

// ---- opening -------------------------------------------------------------------------

void tst_Schaltuhr::oeffnenLiestSpur2()
{
    Anlage a;
    a.plc.setBytes(32, 0, spurMit(0, hx("061E0000003E0000"), hx("0000000000000001")));
    a.plc.setBytes(32, 4 + 4 * 6, hx("1500000000020000"));   // off-time 1: 21:00 Monday
    a.plc.setBytes(31, 0, spurMit(0, hx("0100000000010000")));   // another track, not read

    QPointer<frmSchaltuhr> w = a.oeffne();
    QVERIFY(w);
    QCOMPARE(a.nummern, QList<int>{1300});
    QCOMPARE(w->windowTitle(), QStringLiteral("Schaltuhr"));
    QStringList eintraege;
    for (int i = 0; i < w->CboZeitSpur->count(); ++i)
        eintraege << w->CboZeitSpur->itemText(i);
    QCOMPARE(eintraege, (QStringList{"0: Reserve", "1: Fußboden", "2: Heizkörper", "3: Warmwasserbereitung",
                                     "4: Kellerlüftung", "5: Teich-Pumpe", "6: Teich-Sprudler ", "7: Treppenhaus ",
                                     "8:   ", "9:   ", "10:  "}));
    QCOMPARE(w->CboZeitSpur->currentIndex(), 1);
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("06:30:00"));
    QCOMPARE(w->TextEin1[6]->text(), QStringLiteral("21:00:00"));
    QCOMPARE(w->TextEin1[1]->text(), QStringLiteral("00:00:00"));
    const bool mo_fr[] = {false, true, true, true, true, true, false};
    for (int t = 0; t < 7; ++t)
        QCOMPARE(w->tagBox(0, t)->isChecked(), mo_fr[t]);
    QVERIFY(w->CheckMo[6]->isChecked() && !w->CheckDi[6]->isChecked());
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur Aus"));
    QCOMPARE(w->Shape1->FillColor(), QColor(0, 255, 0));
    QVERIFY(w->Label9->isHidden());
    QVERIFY(!w->Timer1.isActive() && !w->Timer2.isActive());
    QCOMPARE(w->Timer1.interval(), 400);
    QCOMPARE(w->Timer2.interval(), 500);
    QVERIFY(w->Timer1.isSingleShot() && w->Timer2.isSingleShot());
    QVERIFY(w->phasen());
    QCOMPARE(w->wochenBild().pixelColor(chartPunkt(12, 2)), QColor(0, 255, 0));
    QCOMPARE(a.schreibVorgaenge, 0);
    // The line above the fields: the track they hold, and when it was read.
    QVERIFY(w->felderPassen());
    QVERIFY2(QRegularExpression(QStringLiteral("^Spur 1 gelesen \\d\\d:\\d\\d:\\d\\d$")).match(w->lblSpur->text()).hasMatch(),
             qPrintable(w->lblSpur->text()));
    w->close();
}

void tst_Schaltuhr::oeffnenOhneSps()
{
    // The opening read fails: it says so, and the fields, which hold no
    // track's times, can be neither edited nor written, nor the track
    // switched, until a read has brought them.
    Anlage a;
    a.fake.openFails = true;
    QPointer<frmSchaltuhr> w = a.oeffne();
    QVERIFY(w);
    for (int k = 0; k < 12; ++k) {
        QCOMPARE(w->TextEin1[k]->text(), QStringLiteral("00:00:00"));
        for (int t = 0; t < 7; ++t)
            QVERIFY(!w->tagBox(k, t)->isChecked());
        QVERIFY(!w->Frame1[k]->isEnabled());
    }
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur "));
    QVERIFY(w->Shape1->unbekannt());
    QCOMPARE(w->Label9->text(), QStringLiteral("Nicht gelesen"));
    QCOMPARE(w->lblGrund->text(), QStringLiteral("Schnittstelle nicht offen: /dev/fake: keine Berechtigung"));
    QVERIFY(w->Label9->isVisible());
    QVERIFY(w->Label10[0]->isHidden() && w->LabelTag[0]->isHidden());
    QCOMPARE(w->lblSpur->text(), QStringLiteral("Spur 1 noch nicht gelesen"));
    QVERIFY(!w->Command1->isEnabled() && !w->Command4->isEnabled());
    QVERIFY(!w->phasen());
    const int telegramme = int(a.fake.written.size());
    w->SendZeitspur(2);
    QCOMPARE(int(a.fake.written.size()), telegramme);

    // Once the PLC answers, "Holen von SPS" brings the track; the label
    // says why until then.
    a.fake.openFails = false;
    a.plc.setBytes(32, 4, hx("0700000000010000"));
    w->Jetzt = [] { return QDateTime(QDate(2024, 12, 24), QTime(10, 41, 7)); };
    w->Command2->click();
    QCOMPARE(w->Label9->text(), QStringLiteral("Holen"));
    QVERIFY(a.gelaufen(2));
    QVERIFY(w->Label9->isHidden());
    QCOMPARE(w->lblGrund->text(), QString());
    QVERIFY(!w->Shape1->unbekannt());
    QVERIFY(w->Label10[0]->isVisible() && w->LabelTag[0]->isVisible());
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("07:00:00"));
    QCOMPARE(w->lblSpur->text(), QStringLiteral("Spur 1 gelesen 10:41:07"));
    QVERIFY(w->Command1->isEnabled() && w->Command4->isEnabled() && w->Frame1[0]->isEnabled());
    w->close();
}

// ---- sending --------------------------------------------------------------------------

void tst_Schaltuhr::sendenBeispiel()
{
    Anlage a;
    const QByteArray kopf = hx("0102030405060700");
    a.plc.setBytes(32, 0, kopf);
    QPointer<frmSchaltuhr> w = a.oeffne();
    setzeEintrag(w, 0, QStringLiteral("06:30:00"), 2 | 4 | 8 | 16 | 32);
    setzeEintrag(w, 11, QStringLiteral("23:59:59"), 127);
    w->Command1->click();
    QCOMPARE(w->Label9->text(), QStringLiteral("Schreibe ZeitSpur"));
    QVERIFY(a.gelaufen(2));
    QCOMPARE(a.nummern.last(), 1310);
    QCOMPARE(a.plc.bytes(32, 4, 4).toHex(' '), hx("061E0000003E0000").toHex(' '));
    QCOMPARE(a.plc.bytes(32, 48, 4).toHex(' '), hx("173B003B007F0000").toHex(' '));
    QCOMPARE(a.plc.bytes(32, 8, 40), QByteArray(80, '\0'));
    QCOMPARE(a.plc.bytes(32, 0, 4), kopf);   // DW0 – DW3 are never written
    QCOMPARE(w->Label9->text(), QStringLiteral("Warte"));
    QVERIFY(!w->Label9->isHidden());
    QVERIFY(w->Timer2.isActive());

    // The re-read replaces the fields with what the PLC holds now.
    a.plc.setBytes(32, 4, hx("0700000000010000"));
    QTRY_VERIFY(w->Label9->isHidden());
    QVERIFY(!w->Timer2.isActive());
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("07:00:00"));
    QVERIFY(w->CheckSo[0]->isChecked() && !w->CheckMo[0]->isChecked());
    QCOMPARE(w->TextEin1[11]->text(), QStringLiteral("23:59:59"));
    w->close();
}

// What the PLC holds, read and sent back unchanged, comes back with bit 7
// and the filler bytes cleared and nothing else changed.
void tst_Schaltuhr::unveraendertZurueckschreiben()
{
    Anlage a;
    QByteArray spur = hx("A1A2A3A4A5A6B701");
    QByteArray sauber;
    for (int k = 0; k < 12; ++k) {
        const char h = char(k + 6), m = char(5 * k), s = char(59 - k), t = char((0x15 * k) & 0x7F);
        spur += QByteArray(1, h) + m + char(0xEE) + s + char(0x10) + char(t | 0x80) + char(0x10) + char(0xFF);
        sauber += QByteArray(1, h) + m + '\0' + s + '\0' + t + '\0' + '\0';
    }
    a.plc.setBytes(32, 0, spur);
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->TextEin1[3]->text(), QStringLiteral("09:15:56"));
    w->Command1->click();
    QVERIFY(a.gelaufen(2));
    QCOMPARE(a.plc.bytes(32, 4, 48).toHex(' '), sauber.toHex(' '));
    QCOMPARE(a.plc.bytes(32, 0, 4), spur.left(8));
    QCOMPARE(a.schreibVorgaenge, 1);
    w->close();
}

void tst_Schaltuhr::spurwechselLiestDieSpur()
{
    // Track 1's times in the fields; track 10 chosen: it is read, and until
    // its times have come the fields are greyed and "Zur SPS" does nothing.
    // The write then carries track 10's times as edited, never track 1's.
    Anlage a;
    a.plc.setBytes(32, 4, hx("0A0B000C00550000"));
    a.plc.setBytes(41, 4, hx("1402000300080000"));   // 20:02:03 Wednesday
    a.plc.setBytes(41, 4 + 4 * 6, hx("1500000000080000"));
    QPointer<frmSchaltuhr> w = a.oeffne();
    w->Jetzt = [] { return QDateTime(QDate(2024, 12, 24), QTime(10, 41, 7)); };
    bool waehrendDesLesens = false;
    a.beimTelegramm = [&](const QByteArray& t) {
        if (t != hx("1006012910" "04"))   // the block address of DB 41
            return;
        // The read is under way: the old track's times, greyed.
        waehrendDesLesens = !w->Command1->isEnabled() && !w->Frame1[0]->isEnabled() && !w->Command4->isEnabled()
            && w->TextEin1[0]->text() == QLatin1String("10:11:12")
            && w->lblSpur->text() == QLatin1String("Spur 10 noch nicht gelesen");
        w->Command1->click();
    };
    w->CboZeitSpur->setCurrentIndex(10);
    QVERIFY(!w->Command1->isEnabled());
    QVERIFY(a.gelaufen(2));
    QVERIFY(waehrendDesLesens);
    QCOMPARE(a.nummern, (QList<int>{1300, 1300}));
    QCOMPARE(a.schreibVorgaenge, 0);
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("20:02:03"));
    QCOMPARE(w->lblSpur->text(), QStringLiteral("Spur 10 gelesen 10:41:07"));
    QVERIFY(w->Command1->isEnabled() && w->Frame1[0]->isEnabled());

    a.beimTelegramm = nullptr;
    w->TextEin1[1]->setText(QStringLiteral("21:00:00"));
    w->tagBox(1, 3)->setChecked(true);
    w->Command1->click();
    QVERIFY(a.gelaufen(3));
    QCOMPARE(a.nummern.last(), 1310);
    QCOMPARE(a.plc.bytes(41, 4, 4).toHex(' '), hx("1402000300080000").toHex(' '));
    QCOMPARE(a.plc.bytes(41, 8, 4).toHex(' '), hx("1500000000080000").toHex(' '));
    QCOMPARE(a.plc.bytes(41, 4 + 4 * 6, 4).toHex(' '), hx("1500000000080000").toHex(' '));
    QCOMPARE(a.plc.bytes(32, 4, 4).toHex(' '), hx("0A0B000C00550000").toHex(' '));   // track 1 untouched
    w->close();
}

void tst_Schaltuhr::ungueltigeZeitSendetNichts_data()
{
    QTest::addColumn<QByteArray>("sps");   // entry 4 as the PLC holds it
    QTest::addColumn<QString>("getippt");  // typed into field 4 afterwards (empty: nothing typed)
    QTest::newRow("hour byte 255 from the PLC") << hx("FF00000000040000") << QString();
    QTest::newRow("minute byte 100 from the PLC") << hx("0164000000040000") << QString();
    QTest::newRow("24:00:00 typed") << QByteArray() << "24:00:00";
    QTest::newRow("one digit short") << QByteArray() << "6:30:00";
    QTest::newRow("point for a colon") << QByteArray() << "06:30.00";
    QTest::newRow("empty field") << QByteArray() << "";
}

void tst_Schaltuhr::ungueltigeZeitSendetNichts()
{
    QFETCH(QByteArray, sps);
    QFETCH(QString, getippt);
    Anlage a;
    const QByteArray alt = spurMit(4, sps.isEmpty() ? hx("0600000000040000") : sps);   // Tuesday
    a.plc.setBytes(33, 0, alt);
    a.plc.setBytes(32, 4, hx("0600000000020000"));   // on 06:00 Monday
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->wochenBild().pixelColor(chartPunkt(12, 2)), QColor(0, 255, 0));
    w->CboZeitSpur->setCurrentIndex(2);   // reads track 2, DB 33
    QVERIFY(a.gelaufen(2));
    QVERIFY(w->Label9->isHidden());
    // Track 1's chart is gone: track 2 has no on-time on Monday, and a
    // field the PLC filled with three digits leaves no chart at all, and is
    // marked at once.
    QCOMPARE(w->wochenBild().pixelColor(chartPunkt(12, 2)) == QColor(0, 255, 0), false);
    QCOMPARE(bool(w->phasen()), sps.isEmpty());
    if (!sps.isEmpty()) {
        QCOMPARE(w->TextEin1[4]->text().size(), 9);
        QCOMPARE(feldFarbe(w->TextEin1[4]), QColor(0, 0, 255));
    }
    if (sps.isEmpty())
        w->TextEin1[4]->setText(getippt);
    setzeEintrag(w, 7, QStringLiteral("12:00:00"), 1);   // a valid edit that must survive
    const QString text4 = w->TextEin1[4]->text();
    const int telegramme = int(a.fake.written.size());

    w->Command1->click();
    QTest::qWait(20);
    QCOMPARE(int(a.fake.written.size()), telegramme);   // nothing sent at all
    QCOMPARE(a.plc.bytes(33, 0, 52), alt);
    QVERIFY(w->Label9->isHidden());
    QCOMPARE(w->Label9->text(), QStringLiteral("Holen"));
    QVERIFY(!w->Timer2.isActive());
    QCOMPARE(w->TextEin1[4]->text(), text4);
    QCOMPARE(w->TextEin1[7]->text(), QStringLiteral("12:00:00"));
    QVERIFY(w->CheckSo[7]->isChecked());
    // The mark: blue with white text, and a tooltip with what the field takes.
    QCOMPARE(feldFarbe(w->TextEin1[4]), QColor(0, 0, 255));
    QCOMPARE(w->TextEin1[4]->palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(w->TextEin1[4]->toolTip(), QStringLiteral("hh:mm:ss, 00:00:00–23:59:59"));
    for (int k : {0, 3, 5, 7, 11}) {
        QCOMPARE(feldFarbe(w->TextEin1[k]), QColor(255, 255, 255));
        QVERIFY(w->TextEin1[k]->toolTip().isEmpty());
    }
    QTest::qWait(600);   // no re-read comes either
    QCOMPARE(int(a.fake.written.size()), telegramme);
    QCOMPARE(w->TextEin1[7]->text(), QStringLiteral("12:00:00"));

    // Mended, the send goes out and the mark goes.
    w->TextEin1[4]->setText(QStringLiteral("05:04:03"));
    w->Command1->click();
    QCOMPARE(feldFarbe(w->TextEin1[4]), QColor(255, 255, 255));
    QVERIFY(a.gelaufen(3));
    QCOMPARE(w->TextEin1[4]->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    QVERIFY(w->TextEin1[4]->toolTip().isEmpty());
    QCOMPARE(a.plc.bytes(33, 4 + 4 * 4, 4).toHex(' '), hx("0504000300040000").toHex(' '));
    QCOMPARE(a.plc.bytes(33, 4 + 4 * 7, 4).toHex(' '), hx("0C00000000010000").toHex(' '));
    w->close();
}

void tst_Schaltuhr::lesefehlerLaesstFelder()
{
    // A failed read says why until the next try. Fields that held
    // the selected track's times before still do, edits and all; those of
    // a track just chosen hold none, and stay greyed.
    Anlage a;
    a.plc.setBytes(32, 4, hx("0800000000020000"));
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("08:00:00"));
    w->TextEin1[0]->setText(QStringLiteral("09:00:00"));   // edited, and the chart not yet redrawn
    const QString gelesen = w->lblSpur->text();

    a.stumm = true;   // a time-out
    w->Command2->click();
    QCOMPARE(w->Label9->text(), QStringLiteral("Holen"));
    QVERIFY(a.gelaufen(2));
    QCOMPARE(w->Label9->text(), QStringLiteral("Nicht gelesen"));
    QCOMPARE(w->lblGrund->text(), QStringLiteral("keine Antwort der SPS"));
    QVERIFY(w->Label9->isVisible());
    QVERIFY(w->Shape1->dashed());   // the state shown is the earlier read's
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("09:00:00"));
    QCOMPARE(w->lblSpur->text(), gelesen);
    QVERIFY(w->Command1->isEnabled() && w->Frame1[0]->isEnabled());
    QCOMPARE(w->wochenBild().pixelColor(chartPunkt(8.5, 2)), QColor(0, 255, 0));

    a.stumm = false;
    a.plc.setBytes(33, 4, hx("1100000000020000"));
    a.plc.defineBlock(33, 0x3000, 40);   // too short for the track: error 2
    w->CboZeitSpur->setCurrentIndex(2);
    QVERIFY(a.gelaufen(3));
    QCOMPARE(w->Label9->text(), QStringLiteral("Nicht gelesen"));
    QCOMPARE(w->lblGrund->text(), QStringLiteral("Datenbaustein zu kurz"));
    // Track 2 is not read: no state of track 1 shown for it.
    QVERIFY(w->Shape1->unbekannt());
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur "));
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("09:00:00"));
    QCOMPARE(w->lblSpur->text(), QStringLiteral("Spur 2 noch nicht gelesen"));
    QVERIFY(!w->Command1->isEnabled() && !w->Frame1[0]->isEnabled());
    // Track 1's chart is not shown as track 2's.
    QVERIFY(!w->phasen());
    QCOMPARE(w->wochenBild().pixelColor(chartPunkt(8.5, 2)), QColor(Qt::transparent));
    w->close();
}

void tst_Schaltuhr::liestWiederWennDieSpsAntwortet()
{
    // The opening read finds the PLC silent; once the link answers again
    // (another asker's read), the window reads its track by itself.
    Anlage a;
    a.stumm = true;
    a.plc.setBytes(32, 4, hx("0700000000010000"));
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->lblGrund->text(), QStringLiteral("keine Antwort der SPS"));
    QVERIFY(!w->felderPassen());
    a.stumm = false;
    a.link.anfragen(Anfrage::lesen(10, 9, 10, 1400, QStringLiteral("anderes Fenster")));
    QTRY_VERIFY_WITH_TIMEOUT(w->felderPassen(), 10000);
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("07:00:00"));
    QCOMPARE(w->lblGrund->text(), QString());
    w->close();
}

void tst_Schaltuhr::schreibfehlerOhneRueckLesen_data()
{
    QTest::addColumn<bool>("portZu");   // the port will not open; else the PLC is silent
    QTest::addColumn<QString>("anzeige");
    QTest::newRow("port will not open") << true << "Schnittstelle nicht offen: /dev/fake: keine Berechtigung";
    QTest::newRow("time-out") << false << "keine Antwort der SPS";
}

void tst_Schaltuhr::schreibfehlerOhneRueckLesen()
{
    QFETCH(bool, portZu);
    QFETCH(QString, anzeige);
    Anlage a;
    QPointer<frmSchaltuhr> w = a.oeffne();
    a.fake.openFails = portZu;
    a.stumm = !portZu;
    w->Command1->click();
    QVERIFY(a.gelaufen(2));
    QCOMPARE(w->Label9->text(), QStringLiteral("Nicht geschrieben"));
    QCOMPARE(w->lblGrund->text(), anzeige);
    QVERIFY(!w->Label9->isHidden());
    QVERIFY(!w->Timer2.isActive());
    QTest::qWait(700);   // no read-back mends the label
    QCOMPARE(w->lblGrund->text(), anzeige);

    // The next try that succeeds waits for its read-back as usual.
    a.fake.openFails = false;
    a.stumm = false;
    w->Command1->click();
    QTRY_COMPARE(w->Label9->text(), QStringLiteral("Warte"));
    QVERIFY(w->Timer2.isActive());
    QTRY_VERIFY(w->Label9->isHidden());
    w->close();
}

// ---- switching state ----------------------------------------------------------------------

void tst_Schaltuhr::schaltzustand_data()
{
    QTest::addColumn<int>("gelesen");   // DR3 read at opening
    QTest::addColumn<QString>("vorher");
    QTest::addColumn<QByteArray>("dw3");
    QTest::addColumn<QString>("nachher");
    QTest::newRow("off switches on") << 0 << "Spur Ein" << hx("0001") << "Spur Aus";
    QTest::newRow("on switches off") << 1 << "Spur Aus" << hx("0000") << "Spur Ein";
    QTest::newRow("any non-zero is on") << 0x80 << "Spur Aus" << hx("0000") << "Spur Ein";
}

void tst_Schaltuhr::schaltzustand()
{
    QFETCH(int, gelesen);
    QFETCH(QString, vorher);
    QFETCH(QByteArray, dw3);
    QFETCH(QString, nachher);
    Anlage a;
    a.plc.setBytes(32, 3, QByteArray(1, char(0xAB)) + char(gelesen));
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->Command4->text(), vorher);

    w->Command4->click();
    QCOMPARE(w->Label9->text(), QStringLiteral("Senden"));
    QVERIFY(a.gelaufen(2));
    QCOMPARE(a.plc.bytes(32, 3, 1).toHex(' '), dw3.toHex(' '));   // DL3 written as 0
    QCOMPARE(w->Command4->text(), vorher);   // the display waits for the read-back
    QCOMPARE(w->Label9->text(), QStringLiteral("WarteZeit"));
    QVERIFY(!w->Label9->isHidden());
    QVERIFY(w->Timer1.isActive());
    QTRY_VERIFY(w->Label9->isHidden());
    QVERIFY(!w->Timer1.isActive());
    QCOMPARE(w->Command4->text(), nachher);
    QCOMPARE(w->Shape1->FillColor(), nachher == "Spur Aus" ? QColor(0, 255, 0) : QColor(160, 160, 160));
    QCOMPARE(a.plc.bytes(32, 4, 48), QByteArray(96, '\0'));   // the times are not touched
    w->close();
}

void tst_Schaltuhr::schaltzustandSchreibfehler()
{
    Anlage a;
    a.plc.setBytes(32, 3, hx("0001"));
    QPointer<frmSchaltuhr> w = a.oeffne();
    a.fake.openFails = true;
    w->Command4->click();
    QVERIFY(a.gelaufen(2));
    QVERIFY(!w->Timer1.isActive());
    QCOMPARE(w->Label9->text(), QStringLiteral("Nicht geschrieben"));
    QCOMPARE(w->lblGrund->text(), QStringLiteral("Schnittstelle nicht offen: /dev/fake: keine Berechtigung"));
    QVERIFY(!w->Label9->isHidden());
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur Aus"));
    w->close();
}

// Both read-backs take the track selected when their timer fires.
void tst_Schaltuhr::rueckLesenNimmtAktuelleAuswahl()
{
    Anlage a;
    a.plc.setBytes(36, 3, hx("0000"));
    a.plc.setBytes(34, 4, hx("0300000000080000"));
    QPointer<frmSchaltuhr> w = a.oeffne();
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur Ein"));

    w->Command4->click();   // switches track 1 (DB 32) on
    QVERIFY(a.gelaufen(2));
    QCOMPARE(a.plc.bytes(32, 3, 1), hx("0001"));
    w->CboZeitSpur->setCurrentIndex(5);
    QTRY_VERIFY(w->Label9->isHidden());
    QCOMPARE(w->Command4->text(), QStringLiteral("Spur Ein"));   // DB 36's state

    w->CboZeitSpur->setCurrentIndex(1);
    QTRY_VERIFY(w->felderPassen() && !a.link.belegt());
    w->Command1->click();   // sends into DB 32
    QTRY_VERIFY(w->Timer2.isActive());
    w->CboZeitSpur->setCurrentIndex(3);
    QTRY_VERIFY(w->Label9->isHidden());
    QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("03:00:00"));   // DB 34's times
    QVERIFY(w->CheckMi[0]->isChecked());
    w->close();
}

// An answer fills the window only for the track it was asked for: one that
// comes back after another track was selected is dropped, and the track
// selected now is read instead.
void tst_Schaltuhr::antwortNurFuerGewaehlteSpur_data()
{
    QTest::addColumn<bool>("zustand");   // the state read-back, else "Holen von SPS"
    QTest::newRow("Holen von SPS") << false;
    QTest::newRow("state read-back") << true;
}

void tst_Schaltuhr::antwortNurFuerGewaehlteSpur()
{
    QFETCH(bool, zustand);
    Anlage a;
    a.plc.setBytes(36, 0, spurMit(0, hx("0500000000200000"), hx("0000000000000001")));   // 05:00 Fr, on
    a.plc.setBytes(33, 0, spurMit(0, hx("0200000000040000")));                           // 02:00 Di, off
    QPointer<frmSchaltuhr> w = a.oeffne();
    w->CboZeitSpur->setCurrentIndex(5);   // DB 36, read
    QTRY_VERIFY(w->felderPassen() && !a.link.belegt());
    const int vorher = int(a.bausteine.size());

    // While the read of DB 36 is under way, track 2 (DB 33) is selected.
    int db36 = 0;
    a.beimTelegramm = [&](const QByteArray& t) {
        if (t == hx("1006012410" "04") && ++db36 == (zustand ? 2 : 1))
            QTimer::singleShot(0, w.data(), [&] { w->CboZeitSpur->setCurrentIndex(2); });
    };
    if (zustand)
        w->Command4->click();   // switch DB 36 on, then its state is read back
    else
        w->Command2->click();
    QTRY_VERIFY(w->Label9->isHidden() && !a.link.belegt() && a.bausteine.size() >= vorher + (zustand ? 3 : 2));
    QTest::qWait(20);
    QCOMPARE(a.bausteine.mid(vorher), zustand ? (QList<int>{36, 36, 33}) : (QList<int>{36, 33}));
    if (zustand) {
        QCOMPARE(w->Command4->text(), QStringLiteral("Spur Ein"));   // DB 33's state: off
        QCOMPARE(a.plc.bytes(36, 3, 1), hx("0000"));   // DB 36 was read as on: switched off
    } else {
        QCOMPARE(w->TextEin1[0]->text(), QStringLiteral("02:00:00"));
        QVERIFY(w->CheckDi[0]->isChecked() && !w->CheckFr[0]->isChecked());
        QCOMPARE(w->Command4->text(), QStringLiteral("Spur Ein"));
    }
    w->close();
}

// ---- the chart on the window ---------------------------------------------------------------

void tst_Schaltuhr::grafikBleibtBeimNeuZeichnen()
{
    Anlage a;
    a.plc.setBytes(32, 4, hx("0600000000040000"));          // on 06:00 Tuesday
    a.plc.setBytes(32, 4 + 4 * 6, hx("1200000000040000"));  // off 18:00 Tuesday
    QPointer<frmSchaltuhr> w = a.oeffne();
    const QColor gruen(0, 255, 0);
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(12, 3)), gruen);
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(3, 3)), w->palette().color(QPalette::Window));
    w->hide();
    w->show();
    w->repaint();
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(12, 3)), gruen);

    // "Grafisch" redraws from the fields; an invalid field is marked and
    // the chart emptied, rather than showing times the fields no longer hold.
    w->TextEin1[6]->setText(QStringLiteral("10:00:00"));
    w->Command3->click();
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(12, 3)), w->palette().color(QPalette::Window));
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(8, 3)), gruen);
    w->TextEin1[6]->setText(QStringLiteral("25:00:00"));
    w->TextEin1[0]->setText(QStringLiteral("11:00:00"));
    w->Command3->click();
    QCOMPARE(feldFarbe(w->TextEin1[6]), QColor(0, 0, 255));
    QCOMPARE(feldFarbe(w->TextEin1[0]), QColor(255, 255, 255));
    QVERIFY(!w->phasen());
    QVERIFY(w->grab().toImage().pixelColor(chartPunkt(8, 3)) != gruen);
    QVERIFY(w->grab().toImage().pixelColor(chartPunkt(12, 3)) != gruen);
    // Put right, the mark goes at once, and "Grafisch" draws again.
    w->TextEin1[6]->setText(QStringLiteral("12:00:00"));
    QCOMPARE(feldFarbe(w->TextEin1[6]), QColor(255, 255, 255));
    w->Command3->click();
    QCOMPARE(w->grab().toImage().pixelColor(chartPunkt(11.5, 3)), gruen);
    w->close();
}

void tst_Schaltuhr::protokollBeiStufe3()
{
    Anlage a;
    a.link.setzeProtokollStufe(3);
    QPointer<frmSchaltuhr> w = a.oeffne();
    QVERIFY(a.log.text().contains(QStringLiteral(" Lese    Zeiten  Hex:")));
    QVERIFY(!a.log.text().contains(QStringLiteral("Schreib Zeiten  Hex:")));
    w->Command1->click();
    QVERIFY(a.gelaufen(2));
    QVERIFY(a.log.text().contains(QStringLiteral(" Schreib Zeiten  Hex:")));
    w->close();
}

// ---- closing -----------------------------------------------------------------------------

void tst_Schaltuhr::schliessen_data()
{
    QTest::addColumn<bool>("zurueck");
    QTest::newRow("Zurück") << true;
    QTest::newRow("close box") << false;
}

void tst_Schaltuhr::schliessen()
{
    QFETCH(bool, zurueck);
    Anlage a;
    QPointer<frmSchaltuhr> w = a.oeffne();
    if (zurueck)
        w->Command5->click();
    else
        w->close();
    QTRY_VERIFY(w.isNull());
}

void tst_Schaltuhr::schliessenWaehrendAnfrage_data()
{
    QTest::addColumn<QString>("wann");
    QTest::newRow("opening read") << "oeffnen";
    QTest::newRow("Holen von SPS") << "holen";
    QTest::newRow("Zur SPS") << "senden";
    QTest::newRow("Spur switching") << "schalten";
    QTest::newRow("state read-back") << "zustand";
    QTest::newRow("re-read pending") << "timer2";
}

// The window closes while its request is under way, or while a read-back is
// armed: the late answer is dropped and nothing touches the window afterwards.
void tst_Schaltuhr::schliessenWaehrendAnfrage()
{
    QFETCH(QString, wann);
    Anlage a;
    a.link.setzeZeitlimitMs(300);
    QPointer<frmSchaltuhr> w;
    auto schliesseGleich = [&] { QTimer::singleShot(40, [&] { if (w) w->close(); }); };

    if (wann == "oeffnen") {
        a.stumm = true;
        w = new frmSchaltuhr(a.link);
        w->show();
        schliesseGleich();
    } else {
        w = a.oeffne();
        QVERIFY(w);
        if (wann == "holen") {
            a.stumm = true;
            schliesseGleich();
            w->Command2->click();
        } else if (wann == "senden") {
            a.stumm = true;
            schliesseGleich();
            w->Command1->click();
        } else if (wann == "schalten") {
            a.stumm = true;
            schliesseGleich();
            w->Command4->click();
        } else if (wann == "zustand") {
            w->Command4->click();
            QTRY_VERIFY(w->Timer1.isActive());
            a.stumm = true;
            QTimer::singleShot(440, [&] { if (w) w->close(); });   // inside the state read
        } else if (wann == "timer2") {
            w->Command1->click();
            QTRY_VERIFY(w->Timer2.isActive());
            w->close();
        }
    }
    QTRY_VERIFY(w.isNull());
    QTRY_VERIFY(!a.link.belegt());
    // Nothing follows: no read-back of a window that is gone.
    a.stumm = false;
    const int telegramme = int(a.fake.written.size());
    QTest::qWait(700);
    QCOMPARE(int(a.fake.written.size()), telegramme);
}

// ---- end to end ------------------------------------------------------------------------

// The real serial port against the simulated plant's PLC: open, read, edit,
// send; the re-read shows what was sent, and so does a window opened anew.
void tst_Schaltuhr::ueberPseudoterminal()
{
    SimProzess sim;
    SIMPROZESS_STARTEN(sim, ({"--pace", "--burner-faults", "0"}));
    const QString geraet = sim.geraet;

    SerialTransport leitung([geraet](int) { return geraet; });
    ProtocolLog log;
    LinkDienst link(leitung, log);
    auto oeffne = [&] {
        QPointer<frmSchaltuhr> w = new frmSchaltuhr(link);
        w->show();
        (void)QTest::qWaitFor([&] { return w->Label9->isHidden() && !link.belegt(); }, 10000);
        return w;
    };

    QPointer<frmSchaltuhr> w = oeffne();
    QVERIFY(w->Label9->isHidden());
    QVERIFY(w->Command4->text() != QStringLiteral("Spur "));   // the read succeeded

    setzeEintrag(w, 0, QStringLiteral("06:30:00"), 2 | 4 | 8 | 16 | 32);
    setzeEintrag(w, 5, QStringLiteral("23:59:59"), 1);
    setzeEintrag(w, 6, QStringLiteral("21:15:30"), 2 | 4 | 8 | 16 | 32);
    setzeEintrag(w, 11, QStringLiteral("00:00:00"), 0);
    const ZeitEintraege gesendet = w->eintraege();
    w->Command1->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Timer2.isActive(), 5000);
    QCOMPARE(w->Label9->text(), QStringLiteral("Warte"));
    w->TextEin1[3]->setText(QStringLiteral("01:02:03"));   // not sent: the re-read replaces it
    QTRY_VERIFY_WITH_TIMEOUT(w->Label9->isHidden() && !w->Timer2.isActive() && !link.belegt(), 10000);
    for (int k = 0; k < 12; ++k) {
        QCOMPARE(w->TextEin1[k]->text(), gesendet[k].Text);
        QCOMPARE(w->eintraege()[k].Tage, gesendet[k].Tage);
    }

    // The switching state: off and on again, each shown after its read-back.
    for (int i = 0; i < 2; ++i) {
        const QString vorher = w->Command4->text();
        w->Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Label9->text(), QStringLiteral("WarteZeit"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w->Label9->isHidden() && !link.belegt(), 10000);
        QCOMPARE(w->Command4->text(), vorher == QStringLiteral("Spur Aus") ? QStringLiteral("Spur Ein")
                                                                           : QStringLiteral("Spur Aus"));
    }

    w->Command5->click();
    QTRY_VERIFY(w.isNull());

    w = oeffne();
    QVERIFY(w->Label9->isHidden());
    for (int k = 0; k < 12; ++k) {
        QCOMPARE(w->TextEin1[k]->text(), gesendet[k].Text);
        QCOMPARE(w->eintraege()[k].Tage, gesendet[k].Tage);
    }
    w->close();
    QTRY_VERIFY(w.isNull());
    QCOMPARE(link.zustand(), 0);
}

QTEST_MAIN(tst_Schaltuhr)
#include "tst_schaltuhr.moc"
