// SPDX-License-Identifier: GPL-3.0-or-later
// The "Verlauf" window and its chart, headless: choosing days, following a
// file as lines are appended, and what the chart puts where.

#include "history/BereichDiagramm.h"
#include "history/VerlaufDiagramm.h"
#include "history/VerlaufExport.h"
#include "history/Verlaufsspeicher.h"
#include "history/frmVerlauf.h"
#include "settings/Settings.h"
#include "tests/support/Einstellungen.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <ctime>
#include <functional>

namespace {

// One line as the main window writes it; `t` gives the eight temperatures.
QByteArray zeile(int sekunde, const std::function<double(int)>& t, quint16 bits)
{
    // addSecs() wraps at 24 hours, so a `sekunde` of 86400 would be written as 00:00:00; the loops
    // that call this stay below it.
    QByteArray z = QTime(0, 0).addSecs(sekunde).toString(QStringLiteral("hh:mm:ss")).toLatin1();
    // QByteArray::number() writes a point whatever the locale, and the replacement makes it the
    // file's decimal comma: −200.0 becomes "-200,0".
    for (int k = 0; k < 8; ++k)
        z += ';' + QByteArray::number(t(k), 'f', 1).replace('.', ',');
    z += ';';
    // The highest bit is written first, so bit 0, the burner, is the last character: 0x0011
    // becomes 0000000000010001.
    for (int b = 15; b >= 0; --b)
        z += (bits >> b) & 1 ? '1' : '0';
    return z + "\r\n";
}

// Makes lines from `von` up to but not including `bis`, channel k at `basis` + k and all bits off.
// tag(0, 600, 60) is ten lines, 00:00:00 to 00:09:00. As the end is left out, tag(600, 900, 60)
// can be appended without a line written twice.
QByteArray tag(int von, int bis, int schritt, double basis = 20.0)
{
    QByteArray s;
    for (int t = von; t < bis; t += schritt)
        s += zeile(t, [&](int k) { return basis + k; }, 0);
    return s;
}

// Replaces the file, or adds to it with QIODevice::Append. The file is closed on return, so a
// window that looks at it afterwards finds all of `inhalt`.
void schreiben(const QString& pfad, const QByteArray& inhalt, QIODevice::OpenMode modus = QIODevice::WriteOnly)
{
    QFile f(pfad);
    // A failing check in a helper marks the test as failed but returns from this helper only; the
    // calling test goes on.
    QVERIFY(f.open(modus));
    QCOMPARE(f.write(inhalt), inhalt.size());
}

// Gets the name from Messformat, the same source the tests of the daily figures use, so the name
// pattern is not repeated here.
QString datei(const QTemporaryDir& dir, const QDate& d) { return dir.filePath(Messformat::tagesdatei(d)); }

// True when a pixel near (x, y) (±3 px up and down) is close to `farbe`.
bool farbeBei(const QImage& bild, double x, double y, const QColor& farbe)
{
    // A drawn line can be smoothed at its edges or lie a pixel off after rounding, hence seven
    // rows and up to 59 steps of difference in each of red, green and blue. White would match too
    // if all three parts of `farbe` were 196 or more.
    for (int dy = -3; dy <= 3; ++dy) {
        const QColor c = bild.pixelColor(int(x), int(y) + dy);
        if (std::abs(c.red() - farbe.red()) < 60 && std::abs(c.green() - farbe.green()) < 60
            && std::abs(c.blue() - farbe.blue()) < 60)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() before the others,
// and takes a slot's rows from the one of the same name ending in _data. Most tests build a folder
// of files, open a window on it and either call pruefen() or wait for the timer. The windows share
// the settings and, unless a path is given, the cache; the measurement folders are separate for
// each test.
class TstVerlauf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tageWaehlen();
    void folgtDerDatei();
    void folgtDemNeuenTag();
    void ordnerFehltErst();
    void diagrammZeichnet();
    void legendeSchaltetKanal();
    void einFensterAusDenEinstellungen();
    void zuGrosseDatei();
    void bereiche();
    void behaeltDieGroesse();
    void tagImBereichOeffnen();
    void wocheStuendlich();
    void abbrechenUndWeiterlesen();
    void schliessenWaehrendDesLesens();
    void exportCsv();
    void exportPng();
    void csvFormat();
    void umstellungstage();
    void randmarkenUndZustaende();
    void zoomImTag();
    void teiltageUndAusserhalb();
    void summeUndVergleich();
    void keineDaten();
    void schnellwahl_data();
    void schnellwahl();
    void bereichFolgtDenDateien();

private:
    // These two are members so that the folders outlive the single tests: settings and cache
    // written by one window must still be there for the next. They are deleted with the test
    // object.
    QTemporaryDir m_konfig;
    QTemporaryDir m_cache;
};

namespace {

// A month of January 2004: a file every day but the 10th and the 20th;
// channel 0 at the day of the month, the burner on for the first ten minutes.
void januar(const QTemporaryDir& dir)
{
    // Channel 0 holds the day's number, so a mean of 11.0 proves that the figures belong to the
    // 11th and not to a neighbour.
    for (int t = 1; t <= 31; ++t) {
        if (t == 10 || t == 20)
            continue;
        QByteArray s;
        // Sixty lines from 08:00 to 08:59 cover one hour, which makes each of these days a partial
        // one. The burner is on for ten lines of 60 s, 600 s in all, and already on in the first
        // line, so the day has no burner start.
        for (int m = 0; m < 60; ++m)
            s += zeile(8 * 3600 + m * 60, [&](int k) { return k == 0 ? double(t) : 20.0 + k; }, m < 10 ? 1 : 0);
        schreiben(datei(dir, QDate(2004, 1, t)), s);
    }
}

// Waits until the window has no reading under way and gives false after 30 s. qWaitFor() handles
// events in the meantime, which the window needs to take in results and finish. Figures of a range
// are to be checked only after this.
bool fertigGelesen(frmVerlauf& w)
{
    return QTest::qWaitFor([&] { return !w.liest(); }, 30000);
}

} // namespace

// Must come before the first window, as settings, cache path and time zone are looked up from then
// on.
void TstVerlauf::initTestCase()
{
    // Keep the user's settings and cache out of it.
    QVERIFY(m_konfig.isValid());
    eigeneEinstellungen(m_konfig);
    // Verlaufsspeicher::standardPfad() has to follow this variable; bereiche() checks that the
    // path begins with this folder.
    qputenv("XDG_CACHE_HOME", m_cache.path().toLocal8Bit());
    // The days the clocks change are those of Central Europe.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the new TZ at once, since functions such as localtime_r() need
    // not look at the variable again. umstellungstage() depends on it for its days of 23 and 25
    // hours.
    tzset();
}

// Covers the list of days, its order and the ways to step through it: the two buttons, the box and
// tagWaehlen(). The files are written out of order on purpose of the check below, which expects
// the newest first.
void TstVerlauf::tageWaehlen()
{
    QTemporaryDir dir;
    const QDate heute = QDate::currentDate();
    schreiben(datei(dir, heute), tag(0, 3600, 60));
    schreiben(datei(dir, QDate(2004, 1, 6)), tag(0, 600, 60));
    schreiben(datei(dir, QDate(2004, 1, 5)), tag(0, 300, 60) + "Strom weg\r\n" + tag(300, 600, 60) + ";;;\r\n");
    // A file whose name is not that of a day must not be listed: the box below has three entries,
    // not four.
    schreiben(dir.filePath(QStringLiteral("liesmich.txt")), "nicht von uns\r\n");

    frmVerlauf w(dir.path());
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("Verlauf"));
    QCOMPARE(w.tage(), (QVector<QDate>{heute, QDate(2004, 1, 6), QDate(2004, 1, 5)}));
    QCOMPARE(w.tag(), heute);  // opens on today
    QCOMPARE(w.cboTag->count(), 3);
    QVERIFY(w.cboTag->currentText().endsWith(QStringLiteral("(heute)")));
    QCOMPARE(w.Diagramm->zeilen().size(), 60);
    QCOMPARE(w.lblZeilen->text(), QStringLiteral("60 Zeilen"));
    // Today is the newest entry, so there is nothing later to go to.
    QVERIFY(!w.CmdSpaeter->isEnabled());

    // A step goes to the next file there is, not to the next calendar day: two clicks lead from
    // today to 6 January 2004 and on to the 5th.
    QTest::mouseClick(w.CmdFrueher, Qt::LeftButton);
    QTest::mouseClick(w.CmdFrueher, Qt::LeftButton);
    QCOMPARE(w.tag(), QDate(2004, 1, 5));
    QCOMPARE(w.cboTag->currentText(), QStringLiteral("Montag, 05.01.2004"));
    QCOMPARE(w.Diagramm->zeilen().size(), 10);
    QCOMPARE(w.lblZeilen->text(), QStringLiteral("10 Zeilen, 2 fehlerhafte Zeilen übersprungen"));
    QVERIFY(w.lblZeilen->toolTip().contains(QStringLiteral("Zeile 6, 12")));
    QVERIFY(!w.CmdFrueher->isEnabled());
    QVERIFY(w.CmdSpaeter->isEnabled());

    // Index 1 is the second newest day, the 6th. Choosing in the box has to change the chart and
    // the count as the buttons do.
    w.cboTag->setCurrentIndex(1);
    QCOMPARE(w.tag(), QDate(2004, 1, 6));
    QCOMPARE(w.lblZeilen->text(), QStringLiteral("10 Zeilen"));
    // For a day without a file tagWaehlen() gives false and the day shown stays as it was.
    QVERIFY(!w.tagWaehlen(QDate(2004, 1, 7)));
    QCOMPARE(w.tag(), QDate(2004, 1, 6));
}

void TstVerlauf::folgtDerDatei()
{
    QTemporaryDir dir;
    const QString pfad = datei(dir, QDate(2004, 1, 5));
    schreiben(pfad, tag(0, 600, 60));
    frmVerlauf w(dir.path());
    QCOMPARE(w.Diagramm->zeilen().size(), 10);

    // Five valid lines from 00:10 to 00:14 and one malformed: 10 + 5 = 15 lines. With a single
    // malformed line the label has to use the singular.
    schreiben(pfad, tag(600, 900, 60) + "x\r\n", QIODevice::Append);
    // Calling the check directly keeps this part independent of the timer and the file watcher.
    w.pruefen();
    QCOMPARE(w.Diagramm->zeilen().size(), 15);
    QCOMPARE(w.lblZeilen->text(), QStringLiteral("15 Zeilen, 1 fehlerhafte Zeile übersprungen"));

    // Without being asked: the file watcher or the 2 s timer.
    schreiben(pfad, tag(900, 1200, 60), QIODevice::Append);
    // Five more lines make 20. The macro handles events while it repeats the comparison, and its
    // 10 s leave room for several rounds of the 2 s timer.
    QTRY_COMPARE_WITH_TIMEOUT(w.Diagramm->zeilen().size(), 20, 10000);
}

// The window moves to a new file only if the newest day was the one shown. The steps build on each
// other: the list grows from two days to four and then loses one.
void TstVerlauf::folgtDemNeuenTag()
{
    QTemporaryDir dir;
    schreiben(datei(dir, QDate(2004, 1, 4)), tag(0, 600, 60));
    schreiben(datei(dir, QDate(2004, 1, 5)), tag(0, 600, 60));
    frmVerlauf w(dir.path());
    QCOMPARE(w.tag(), QDate(2004, 1, 5));

    // Midnight: the newest day was shown, so the window goes on to the new one.
    schreiben(datei(dir, QDate(2004, 1, 6)), tag(0, 60, 60));
    w.pruefen();
    QCOMPARE(w.tag(), QDate(2004, 1, 6));
    QCOMPARE(w.cboTag->count(), 3);
    // The new day is put at the front, so the selected index is 0 again although the day has
    // changed.
    QCOMPARE(w.cboTag->currentIndex(), 0);
    QCOMPARE(w.Diagramm->zeilen().size(), 1);

    // Looking at an older day, a new file is listed but does not take over.
    QVERIFY(w.tagWaehlen(QDate(2004, 1, 4)));
    schreiben(datei(dir, QDate(2004, 1, 7)), tag(0, 60, 60));
    w.pruefen();
    QCOMPARE(w.cboTag->count(), 4);
    QCOMPARE(w.tag(), QDate(2004, 1, 4));
    // The list is now 7, 6, 5, 4 January. The 4th moved from index 2 to 3 while it stayed
    // selected, so the selection must be kept by date and not by index.
    QCOMPARE(w.cboTag->currentIndex(), 3);

    // The shown day's file removed: the newest left is shown.
    QVERIFY(QFile::remove(datei(dir, QDate(2004, 1, 4))));
    w.pruefen();
    QCOMPARE(w.tag(), QDate(2004, 1, 7));
    QCOMPARE(w.cboTag->count(), 3);
}

// A folder that does not exist yet is no error: the window opens empty, with an invalid day, and
// picks up the folder once it is there.
void TstVerlauf::ordnerFehltErst()
{
    QTemporaryDir dir;
    const QString ordner = dir.filePath(QStringLiteral("Speicher"));
    frmVerlauf w(ordner);
    w.show();
    QVERIFY(w.tage().isEmpty());
    QVERIFY(!w.tag().isValid());
    QVERIFY(w.Diagramm->zeilen().isEmpty());
    QVERIFY(!w.CmdFrueher->isEnabled() && !w.CmdSpaeter->isEnabled());
    w.Diagramm->grab();  // an empty chart draws

    QVERIFY(QDir().mkpath(ordner));
    // The name is written out here instead of coming from datei(): the month has two digits, the
    // day has no leading zero.
    schreiben(ordner + QStringLiteral("/2004_01_5.txt"), tag(0, 120, 60));
    // No new window is needed; the same look at the folder that finds new files finds the new
    // folder too.
    w.pruefen();
    QCOMPARE(w.tag(), QDate(2004, 1, 5));
    QCOMPARE(w.Diagramm->zeilen().size(), 2);
}

// Feeds the chart directly, without window or file, then reads single pixels of the picture at
// places worked out with the chart's own xVonSekunde() and yVonTemperatur().
void TstVerlauf::diagrammZeichnet()
{
    // Lines every minute; none from 08:00 to 09:00 (program not running).
    // Channel 0 at 20 °C, channel 1 at 30 °C, channel 4 with an open sensor
    // (−200.0), channel 7 shorted (200.0). The burner is on from 10:00 to
    // 14:00, with a fault from 12:00 to 12:30.
    QVector<Messzeile> zeilen;
    for (int s = 0; s < 86400; s += 60) {
        if (s >= 8 * 3600 && s < 9 * 3600)
            continue;
        Messzeile z;
        // `sekunde` is the time on the clock, `lauf` the real seconds since midnight. No Messdatei
        // fills them in here, so both are set; on a day without a change of the clocks they are
        // equal.
        z.sekunde = z.lauf = s;
        // Channels 0, 1, 4 and 7 are set anew below. What is left inside the table runs from 20.0
        // (channel 0) to 46.0 (channel 6), and the checks of the axis rest on these two.
        for (int k = 0; k < 8; ++k)
            z.temp[k] = 40.0f + k;
        z.temp[0] = 20.0f;
        z.temp[1] = 30.0f;
        z.temp[4] = -200.0f;
        z.temp[7] = 200.0f;
        z.bits = (s >= 10 * 3600 && s < 14 * 3600) ? 0x0001 : 0;
        // The fault bit is added with |= so that the burner bit stays: from 12:00 to 12:30 both
        // bands are filled.
        if (s >= 12 * 3600 && s < 12 * 3600 + 1800)
            z.bits |= 0x0002;
        zeilen.append(z);
    }
    VerlaufDiagramm d;
    d.resize(900, 560);
    d.setZeilen(zeilen);
    // One span, from 07:59 to 09:00, is 61 minutes long; the interval has to stay at 60 s in spite
    // of it.
    QCOMPARE(d.intervall(), 60);
    // The out-of-table values neither draw nor stretch the axis.
    QVERIFY(d.yMin() <= 20.0 && d.yMin() > 0.0);
    // The axis must reach channel 6 at 46.0 but stay below 100, which it could not if the 200.0 of
    // channel 7 counted.
    QVERIFY(d.yMax() >= 46.0 && d.yMax() < 100.0);

    const QImage bild = d.grab().toImage();
    const double y20 = d.yVonTemperatur(20.0);
    // 12:30, 03:30 and 08:30 lie well away from the ends of the gap, so a pixel of rounding does
    // not matter.
    QVERIFY(farbeBei(bild, d.xVonSekunde(12.5 * 3600), y20, VerlaufDiagramm::kanalFarbe(0)));
    QVERIFY(farbeBei(bild, d.xVonSekunde(3.5 * 3600), d.yVonTemperatur(30.0), VerlaufDiagramm::kanalFarbe(1)));
    QVERIFY(!farbeBei(bild, d.xVonSekunde(8.5 * 3600), y20, VerlaufDiagramm::kanalFarbe(0)));  // gap

    const double mitteBrenner = d.bandRect(0).center().y();
    const double mitteStoerung = d.bandRect(1).center().y();
    const QColor gruen = VerlaufDiagramm::bandFarbe(0);
    const QColor rot = VerlaufDiagramm::bandFarbe(1);
    // The bands are filled areas, so unlike the lines they can be compared for the exact colour in
    // the middle of the band.
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(11.5 * 3600)), int(mitteBrenner)), gruen);
    // 13:54 is just before the burner goes off at 14:00, and 12:42 below is after the fault ends
    // at 12:30: a band ends with its bit and not later.
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(13.9 * 3600)), int(mitteBrenner)), gruen);
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(14.5 * 3600)), int(mitteBrenner)), QColor(Qt::white));
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(9.5 * 3600)), int(mitteBrenner)), QColor(Qt::white));
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(12.2 * 3600)), int(mitteStoerung)), rot);
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(12.7 * 3600)), int(mitteStoerung)), QColor(Qt::white));
    // No bit above 1 was set in any line, so the other bands must be empty, even at 12:12 when
    // both burner and fault are on.
    for (int b = 2; b < VerlaufDiagramm::kBaender; ++b)
        QCOMPARE(bild.pixelColor(int(d.xVonSekunde(12.2 * 3600)), int(d.bandRect(b).center().y())),
                 QColor(Qt::white));

    QCOMPARE(VerlaufDiagramm::kanalName(0), QStringLiteral("Aussen"));
    QCOMPARE(VerlaufDiagramm::kanalName(7), QStringLiteral("Kanal 7"));
}

void TstVerlauf::legendeSchaltetKanal()
{
    QVector<Messzeile> zeilen;
    for (int s = 0; s < 86400; s += 600) {
        Messzeile z;
        z.sekunde = z.lauf = s;
        // Channel k is constant at 10 × k, so channel 7 at 70.0 is the highest line, and without
        // it the axis only has to reach 60.0.
        for (int k = 0; k < 8; ++k)
            z.temp[k] = 10.0f * k;
        zeilen.append(z);
    }
    VerlaufDiagramm d;
    d.resize(900, 560);
    d.setZeilen(zeilen);
    d.show();
    // The clicks and the mouse move below are meant for a window that is really on the screen, so
    // the test waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const double yMaxAlle = d.yMax();
    QVERIFY(yMaxAlle >= 70.0);
    // Both positions are taken while all channels are shown. y70 is a place on that axis, and it
    // fits again once channel 7 is back and the axis has its old range.
    const double x6 = d.xVonSekunde(6 * 3600);
    const double y70 = d.yVonTemperatur(70.0);

    QTest::mouseClick(&d, Qt::LeftButton, {}, d.legendenRect(7).center().toPoint());
    QVERIFY(!d.kanalSichtbar(7));
    QVERIFY(d.yMax() < yMaxAlle);  // the axis fits the channels still shown
    const QImage ohne = d.grab().toImage();
    QVERIFY(!farbeBei(ohne, x6, y70, VerlaufDiagramm::kanalFarbe(7)));

    QTest::mouseClick(&d, Qt::LeftButton, {}, d.legendenRect(7).center().toPoint());
    QVERIFY(d.kanalSichtbar(7));
    const QImage mit = d.grab().toImage();
    // The range must come back exactly, not just nearly, or y70 would no longer be the height of
    // 70.0 in the next check.
    QCOMPARE(d.yMax(), yMaxAlle);
    QVERIFY(farbeBei(mit, x6, y70, VerlaufDiagramm::kanalFarbe(7)));

    // Under the mouse: a box with the values of the nearest line, beside the cursor.
    const QPoint maus(int(d.xVonSekunde(6 * 3600 + 100)), int(d.plotRect().center().y()));
    QTest::mouseMove(&d, maus);
    const QImage cursor = d.grab().toImage();
    // The same spot, 20 px right of the cursor and 10 px below the top of the plot, is light
    // yellow now and was white in the picture taken before the mouse moved, so the colour comes
    // from the box.
    QCOMPARE(cursor.pixelColor(maus.x() + 20, int(d.plotRect().top()) + 10), QColor(255, 255, 230));
    QCOMPARE(mit.pixelColor(maus.x() + 20, int(d.plotRect().top()) + 10), QColor(Qt::white));
}

// zeigen() gives one window for the folder in the settings: called again it returns the same one,
// and after closing it makes a new one. messOrdner() turns the text of the setting into a path.
void TstVerlauf::einFensterAusDenEinstellungen()
{
    QTemporaryDir dir;
    schreiben(datei(dir, QDate(2004, 1, 5)), tag(0, 600, 60));
    Einstellungen::setText(QStringLiteral("Speicher/Ordner"), dir.path());

    QPointer<frmVerlauf> w = frmVerlauf::zeigen();
    QVERIFY(w);
    QCOMPARE(w->ordner(), dir.path());
    QVERIFY(w->isVisible());
    QCOMPARE(w->tag(), QDate(2004, 1, 5));
    QCOMPARE(frmVerlauf::zeigen(), w.data());  // the same window again

    w->close();
    // The window deletes itself after closing, but only when events are handled again, hence the
    // wait. The QPointer turns null at that moment.
    QTRY_VERIFY(w.isNull());

    // Written as a user may write it: blanks around it, "~" for home.
    const QString home = QDir::homePath();
    Einstellungen::setText(QStringLiteral("Speicher/Ordner"), QStringLiteral("  ~/Korvane/Speicher/ "));
    // Blanks around the path are cut off and "~" becomes the home folder; the slash at the end
    // stays as it was written.
    QCOMPARE(frmVerlauf::messOrdner(), home + QStringLiteral("/Korvane/Speicher/"));
    // An empty setting stands for the default folder.
    Einstellungen::setText(QStringLiteral("Speicher/Ordner"), QString());
    QCOMPARE(frmVerlauf::messOrdner(), Einstellungen::defaultSpeicherOrdner());

    Einstellungen::setText(QStringLiteral("Speicher/Ordner"), dir.path());
    QPointer<frmVerlauf> neu = frmVerlauf::zeigen();
    QVERIFY(neu);
    QCOMPARE(neu->ordner(), dir.path());
    neu->close();
    QTRY_VERIFY(neu.isNull());
}

void TstVerlauf::zuGrosseDatei()
{
    QTemporaryDir dir;
    const QString pfad = datei(dir, QDate(2004, 1, 5));
    schreiben(pfad, tag(0, 600, 60));
    // Makes the file 1000 bytes longer than the limit without writing 64 MB: the ten lines stay at
    // its start and the rest is filled up. These ten must still be shown, together with the note
    // on the size.
    QVERIFY(QFile::resize(pfad, kMessdateiGrenze + 1000));
    frmVerlauf w(dir.path());
    QCOMPARE(w.Diagramm->zeilen().size(), 10);
    QVERIFY2(w.lblZeilen->text().contains(QStringLiteral("größer als 64 MB")), qPrintable(w.lblZeilen->text()));
}

void TstVerlauf::behaeltDieGroesse()
{
    // Going through every view, with a folder of a long name, the window
    // keeps the size the user gave it.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ein-sehr-langer-ordnername-fuer-die-messdateien-der-heizung-im-keller-XXXXXX"));
    januar(dir);
    frmVerlauf w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A width below the layout's minimum would be raised by the window itself, and the comparison
    // with `gegeben` would then fail for a reason that has nothing to do with the views.
    const QSize gegeben(qMax(1100, w.minimumSizeHint().width()), 640);
    w.resize(gegeben);
    // The window system may apply a new size later, so the test waits for it before it starts to
    // change views.
    QTRY_COMPARE(w.size(), gegeben);
    for (int i = 0; i < w.tabAnsicht->count(); ++i) {
        w.tabAnsicht->setCurrentIndex(i);
        QVERIFY(fertigGelesen(w));
        // Lets a layout change that is still queued take effect, so that a window growing late is
        // caught here.
        QCoreApplication::processEvents();
        QCOMPARE(w.size(), gegeben);
    }
}

// Goes through month, year, week and free range in one window. After each change it waits with
// fertigGelesen(), since the figures come in after the range is set.
void TstVerlauf::bereiche()
{
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.show();
    QCOMPARE(w.tag(), QDate(2004, 1, 31));
    QCOMPARE(w.tabAnsicht->count(), 5);
    QCOMPARE(w.tabAnsicht->tabText(1), QStringLiteral("Woche"));

    w.tabAnsicht->setCurrentIndex(2);  // "Monat"
    QCOMPARE(w.ansicht(), frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.lblBereich->text(), QStringLiteral("Januar 2004"));
    // The chart has a column for each day of the month, though only 29 of the 31 have a file.
    QCOMPARE(w.Bereich->tage(), 31);
    QCOMPARE(w.Bereich->status(QDate(2004, 1, 10)), BereichDiagramm::Status::KeineDatei);
    QCOMPARE(w.Bereich->status(QDate(2004, 1, 11)), BereichDiagramm::Status::Gelesen);
    QCOMPARE(w.Bereich->werte(QDate(2004, 1, 11))->kanal[0].mittel(), 11.0);
    // Ten lines with the burner on, 60 s each. It is on from the day's first line, so nothing
    // shows when it was switched on and no start is counted.
    QCOMPARE(w.Bereich->werte(QDate(2004, 1, 11))->ein[0], 600);
    QCOMPARE(w.Bereich->werte(QDate(2004, 1, 11))->starts, 0);
    QVERIFY(!w.lblFortschritt->isVisible());

    // The cache is in the cache folder, never beside the measurement files.
    QVERIFY(QFile::exists(Verlaufsspeicher::standardPfad()));
    QVERIFY(Verlaufsspeicher::standardPfad().startsWith(m_cache.path()));
    // The number of .txt files equals the number of all files, so nothing else was put into the
    // measurement folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral(".txt")).size(),
             QDir(dir.path()).entryList(QDir::Files).size());

    // The day without a file is hatched, a day with one has its bars.
    const QImage bild = w.Bereich->grab().toImage();
    const QDate zehnter(2004, 1, 10), elfter(2004, 1, 11);
    const double mitte = w.Bereich->tagBreite() / 2.0;
    // Hatching is thin lines with white between them, so one pixel may miss it. Going down 25 rows
    // in the middle of the column has to meet a line.
    bool schraffiert = false;
    for (int y = int(w.Bereich->plotRect().top()) + 5; y < int(w.Bereich->plotRect().top()) + 30; ++y)
        schraffiert = schraffiert || bild.pixelColor(int(w.Bereich->xVonTag(zehnter) + mitte), y) == QColor(150, 150, 150);
    QVERIFY(schraffiert);
    const QRectF brenner = w.Bereich->balkenRect(0);
    // Ten minutes make a very low bar, so the pixel is taken 2 px above the bottom of the burner's
    // strip.
    QVERIFY(bild.pixelColor(int(w.Bereich->xVonTag(elfter) + mitte), int(brenner.bottom() - 2)) != QColor(Qt::white));

    // "<" and ">" step by the range.
    QTest::mouseClick(w.CmdFrueher, Qt::LeftButton);
    QVERIFY(fertigGelesen(w));
    // Stepping is by whole months and works where there are no files at all: December 2003 is
    // shown with its days marked as having none.
    QCOMPARE(w.bereichVon(), QDate(2003, 12, 1));
    QCOMPARE(w.Bereich->status(QDate(2003, 12, 5)), BereichDiagramm::Status::KeineDatei);
    QTest::mouseClick(w.CmdSpaeter, Qt::LeftButton);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.bereichVon(), QDate(2004, 1, 1));

    w.setAnsicht(frmVerlauf::Ansicht::Jahr);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.bereichVon(), QDate(2004, 1, 1));
    QCOMPARE(w.bereichBis(), QDate(2004, 12, 31));
    // 2004 is a leap year.
    QCOMPARE(w.Bereich->tage(), 366);
    QCOMPARE(w.Bereich->status(QDate(2004, 2, 1)), BereichDiagramm::Status::KeineDatei);

    w.setAnsicht(frmVerlauf::Ansicht::Woche);
    QVERIFY(fertigGelesen(w));
    // 31 January 2004 is a Saturday. Its week begins on Monday the 26th and runs into February, so
    // a week is not cut off at the end of the month.
    QCOMPARE(w.bereichVon(), QDate(2004, 1, 26));  // Monday of the week of the 31st
    QCOMPARE(w.lblBereich->text(), QStringLiteral("KW 5/2004: 26.01. – 01.02.2004"));

    w.setZeitraum(QDate(2004, 1, 15), QDate(2004, 1, 5));  // either order
    QCOMPARE(w.ansicht(), frmVerlauf::Ansicht::Zeitraum);
    QVERIFY(fertigGelesen(w));
    // The two dates were given the wrong way round and are put in order, here and in what
    // bereichVon() and bereichBis() give.
    QCOMPARE(w.bereichVon(), QDate(2004, 1, 5));
    QCOMPARE(w.bereichBis(), QDate(2004, 1, 15));
    QVERIFY(w.datVon->isVisible());
    QVERIFY(!w.cboTag->isVisible());

    // A file appears: the range shows it at the next look at the folder.
    schreiben(datei(dir, QDate(2004, 1, 10)), tag(0, 600, 60));
    w.pruefen();
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.Bereich->status(QDate(2004, 1, 10)), BereichDiagramm::Status::Gelesen);
}

// A click on a column of the range opens that day, if it has a file, and going back to the month
// keeps to the day opened. Both charts share the choice of hidden channels.
void TstVerlauf::tagImBereichOeffnen()
{
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    // Half a column is added to the left edge of a day so that the click lands in its middle and
    // rounding cannot move it to a neighbour.
    const double mitte = w.Bereich->tagBreite() / 2.0;
    const int y = int(w.Bereich->plotRect().center().y());

    // A day without a file opens nothing.
    QTest::mouseClick(w.Bereich, Qt::LeftButton, {}, QPoint(int(w.Bereich->xVonTag(QDate(2004, 1, 20)) + mitte), y));
    QCOMPARE(w.ansicht(), frmVerlauf::Ansicht::Monat);

    QTest::mouseClick(w.Bereich, Qt::LeftButton, {}, QPoint(int(w.Bereich->xVonTag(QDate(2004, 1, 7)) + mitte), y));
    QCOMPARE(w.ansicht(), frmVerlauf::Ansicht::Tag);
    QCOMPARE(w.tag(), QDate(2004, 1, 7));
    QCOMPARE(w.tabAnsicht->currentIndex(), 0);
    QVERIFY(w.Diagramm->isVisible());

    // Back to the month: the month of that day.
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QCOMPARE(w.bereichVon(), QDate(2004, 1, 1));

    // Channels hidden in one chart are hidden in the other.
    QTest::mouseClick(w.Bereich, Qt::LeftButton, {}, w.Bereich->legendenRect(3).center().toPoint());
    QVERIFY(!w.Bereich->kanalSichtbar(3));
    QVERIFY(!w.Diagramm->kanalSichtbar(3));
}

// The week view draws hours instead of whole days, so its days carry figures for each hour, which
// the checks read first as numbers and then as pixels.
void TstVerlauf::wocheStuendlich()
{
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.show();
    QVERIFY(w.tagWaehlen(QDate(2004, 1, 7)));
    w.setAnsicht(frmVerlauf::Ansicht::Woche);
    QVERIFY(fertigGelesen(w));
    QVERIFY(w.Bereich->stuendlich());
    const Tageswerte* mi = w.Bereich->werte(QDate(2004, 1, 7));
    QVERIFY(mi);
    QCOMPARE(mi->stunden.size(), 24);
    // The lines from 08:00 to 08:59 fall into hour 8. The last one covers its 60 s just up to
    // 09:00, so hour 9 gets no reading and its mean is NaN.
    QCOMPARE(mi->stunden[8].mittel[0], 7.0f);
    QVERIFY(std::isnan(mi->stunden[9].mittel[0]));

    // The hour's line of the band is where its mean is.
    const QImage bild = w.Bereich->grab().toImage();
    // Hour 8 takes up 8/24 to 9/24 of the day's column; 8.5/24 is its middle.
    const double x = w.Bereich->xVonTag(QDate(2004, 1, 7)) + w.Bereich->tagBreite() * 8.5 / 24.0;
    QVERIFY(farbeBei(bild, x, w.Bereich->yVonTemperatur(7.0), VerlaufDiagramm::kanalFarbe(0)));
}

void TstVerlauf::abbrechenUndWeiterlesen()
{
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i)
        schreiben(datei(dir, QDate(2005, 1, 1).addDays(i)), tag(0, 86400, 120));
    // A cache of its own starts empty, so none of the 300 days can come from an earlier test and
    // there is enough to read for abbrechen() to interrupt.
    QTemporaryDir cache;
    frmVerlauf w(dir.path(), nullptr, cache.filePath(QStringLiteral("v.sqlite")));
    w.show();
    w.setZeitraum(QDate(2005, 1, 1), QDate(2005, 12, 31));
    QVERIFY(w.liest());
    w.abbrechen();
    QVERIFY(fertigGelesen(w));
    // How many days were read before the stop took effect depends on the machine. If all of them
    // were, nothing was cut short and there is no message to check.
    if (w.Bereich->ausstehend() > 0) {
        QVERIFY2(w.lblFortschritt->text().startsWith(QStringLiteral("Abgebrochen")), qPrintable(w.lblFortschritt->text()));
        QVERIFY(!w.barFortschritt->isVisible());
        QVERIFY(!w.CmdAbbrechen->isVisible());
        // Following the range's files (every 2 s) does not undo "Abbrechen".
        const int offen = w.Bereich->ausstehend();
        // Longer than the 2 s between two looks at the files, so at least one such look falls into
        // the wait.
        QTest::qWait(2500);
        QVERIFY(!w.liest());
        QCOMPARE(w.Bereich->ausstehend(), offen);
    }
    // Shown again, the rest is read.
    w.setZeitraum(QDate(2005, 1, 1), QDate(2005, 12, 31));
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.Bereich->ausstehend(), 0);
    // The files run for 300 days from 1 January 2005, and 27 October is day 300 of that year. The
    // 28th is the first day without one.
    QCOMPARE(w.Bereich->status(QDate(2005, 10, 27)), BereichDiagramm::Status::Gelesen);
    QCOMPARE(w.Bereich->status(QDate(2005, 10, 28)), BereichDiagramm::Status::KeineDatei);
}

void TstVerlauf::schliessenWaehrendDesLesens()
{
    // Closing while the worker reads: it stops, the window goes, the cache
    // stays sound and the next window finds what was written.
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i)
        schreiben(datei(dir, QDate(2005, 1, 1).addDays(i)), tag(0, 86400, 60));
    QTemporaryDir cache;
    const QString pfad = cache.filePath(QStringLiteral("v.sqlite"));
    // Closing at once, after 30 ms and after 120 ms meets the reading at different stages. All
    // rounds use the same cache file, so each goes on with what the one before left behind.
    for (int warten : {0, 30, 120}) {
        auto* w = new frmVerlauf(dir.path(), nullptr, pfad);
        // The window is made with new and not by zeigen(), so it is told here to delete itself on
        // closing; nothing else in the test deletes it.
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmVerlauf> zeiger(w);
        w->show();
        w->setZeitraum(QDate(2005, 1, 1), QDate(2005, 12, 31));
        QTest::qWait(warten);
        w->close();
        // Waiting until the window is gone means its cache is no longer in use when the next round
        // opens the same file.
        QTRY_VERIFY(zeiger.isNull());
    }
    QStringList log;
    // Collects the messages the windows report from here on; an empty list at the end means the
    // cache could be opened and read without complaint.
    frmVerlauf::setProtokoll([&log](const QString& s) { log << s; });
    frmVerlauf w(dir.path(), nullptr, pfad);
    w.setZeitraum(QDate(2005, 1, 1), QDate(2005, 12, 31));
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.Bereich->ausstehend(), 0);
    // A message may still be waiting in the event queue, and it has to arrive before the list is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    // The function refers to the local list `log`, so it is taken out before the list goes out of
    // scope.
    frmVerlauf::setProtokoll({});
}

// Exports a month and then a single day to the same path, and last to a folder that does not
// exist.
void TstVerlauf::exportCsv()
{
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    const QString pfad = dir.filePath(QStringLiteral("export.csv"));
    QVERIFY(w.csvExportieren(pfad));
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray inhalt = f.readAll();
    // The file starts with the three bytes of the UTF-8 byte order mark. mid(3) cuts them off, or
    // they would stick to the first heading, "Datum".
    QVERIFY(inhalt.startsWith("\xEF\xBB\xBF"));
    const QStringList zeilen = QString::fromUtf8(inhalt.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(zeilen.size(), 1 + 31);  // a row a day, files or not
    const QStringList kopf = zeilen[0].split(QLatin1Char(';'));
    QCOMPARE(kopf, Verlauf_csvSpalten());
    QCOMPARE(kopf[0], QStringLiteral("Datum"));
    QVERIFY(kopf.contains(QStringLiteral("Aussen Mittel °C")));
    QVERIFY(kopf.contains(QStringLiteral("Brennerstarts")));
    // Row 0 is the heading, so the index of a row is the day of the month.
    const QStringList elfter = zeilen[11].split(QLatin1Char(';'));
    QCOMPARE(elfter.size(), kopf.size());
    QCOMPARE(elfter[0], QStringLiteral("2004-01-11"));
    QCOMPARE(elfter[kopf.indexOf(QStringLiteral("Aussen Mittel °C"))], QStringLiteral("11,0"));
    // 600 s are 0.1667 h, rounded to two places.
    QCOMPARE(elfter[kopf.indexOf(QStringLiteral("Brenner h"))], QStringLiteral("0,17"));
    QCOMPARE(elfter[kopf.indexOf(QStringLiteral("Zeilen"))], QStringLiteral("60"));
    const QStringList zehnter = zeilen[10].split(QLatin1Char(';'));
    QCOMPARE(zehnter[0], QStringLiteral("2004-01-10"));
    QCOMPARE(zehnter.size(), kopf.size());
    // The row keeps all its separators, as the size check shows, and what follows the date is
    // empty rather than 0, so a missing day cannot be taken for a day without burner time.
    QVERIFY(zehnter.mid(1).join(QString()).isEmpty());  // no file: no figures

    // The day view exports its one day.
    w.setAnsicht(frmVerlauf::Ansicht::Tag);
    QVERIFY(w.tagWaehlen(QDate(2004, 1, 3)));
    QVERIFY(w.csvExportieren(pfad));
    f.close();  // written anew as another file
    QVERIFY(f.open(QIODevice::ReadOnly));
    inhalt = f.readAll();
    // One line end after the heading and one after the day: the earlier month is replaced, not
    // added to.
    QCOMPARE(inhalt.count("\r\n"), 2);
    // After the date come the length of the day in hours, the lines, the malformed lines, the
    // interval in seconds and the hours covered: 60 lines of 60 s are 1 h.
    QVERIFY(inhalt.contains("\r\n2004-01-03;24;60;0;60;1"));

    // The folder is not created for the export; the call gives false and the reason is shown in
    // the window.
    QVERIFY(!w.csvExportieren(dir.filePath(QStringLiteral("fehlt/export.csv"))));
    QVERIFY(w.lblFortschritt->text().startsWith(QStringLiteral("Export fehlgeschlagen")));
}

void TstVerlauf::exportPng()
{
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.show();
    w.setAnsicht(frmVerlauf::Ansicht::Jahr);
    QVERIFY(fertigGelesen(w));
    const QString pfad = dir.filePath(QStringLiteral("jahr.png"));
    QVERIFY(w.pngExportieren(pfad));
    const QImage bild(pfad);
    QVERIFY(!bild.isNull());
    // The picture has the size of the chart in the window, whatever the number of days in it.
    QCOMPARE(bild.size() / bild.devicePixelRatio(), w.Bereich->size());
}

void TstVerlauf::csvFormat()
{
    // The separator asked for, whatever the locale; no group separator, ";"
    // between fields, no "-0,0"; a day without data has its date and empty
    // figures (its line counts when its file is there).
    Tageswerte t;
    t.tag = QDate(2004, 1, 5);
    t.zeilen = 1440;
    t.intervall = 60;
    t.erfasst = 86400;
    // One reading per channel, so minimum, mean and maximum are the same number and the expected
    // row shows it three times.
    t.kanal[0].nehmen(-1234.5f, 60);
    // Rounded to one place this would be "-0,0"; the rows below expect "0,0".
    t.kanal[1].nehmen(-0.04f, 60);
    t.ein[0] = 5400;
    t.starts = 3;
    Tageswerte leer;
    leer.tag = QDate(2004, 1, 6);
    leer.fehlerhaft = 3;
    const QVector<QDate> tage{t.tag, leer.tag, QDate(2004, 1, 7)};
    const Tageswerte_Quelle quelle = [&](const QDate& d) -> const Tageswerte* {
        // Three cases in one table: a day with figures, a day whose file held only malformed
        // lines, and a null pointer for the 7th, a day without a file.
        return d == t.tag ? &t : d == leer.tag ? &leer : nullptr;
    };
    // A QLocale made without arguments is a copy of the current default, kept so that it can be
    // set back below.
    const QLocale vorher;
    QLocale::setDefault(QLocale(QLocale::English));
    const QByteArray komma = Verlauf_csv(tage, quelle);
    QLocale::setDefault(QLocale(QLocale::German));
    // The same bytes under an English and a German default show that the number format comes from
    // Csvform alone.
    QCOMPARE(Verlauf_csv(tage, quelle), komma);
    Csvform punkt;
    punkt.dezimal = QLatin1Char('.');
    const QByteArray mitPunkt = Verlauf_csv(tage, quelle, punkt);
    QLocale::setDefault(vorher);
    const qsizetype spalten = Verlauf_csvSpalten().size();
    QVERIFY(komma.contains("\r\n2004-01-05;24;1440;0;60;24,00;-1234,5;-1234,5;-1234,5;0,0;0,0;0,0;;;;"));
    // 5400 s are 1.50 h, followed by the three starts.
    QVERIFY(komma.contains(";1,50;3;0,00;"));
    QVERIFY(mitPunkt.contains("\r\n2004-01-05;24;1440;0;60;24.00;-1234.5;-1234.5;-1234.5;0.0;0.0;0.0;;;;"));
    // A row of n columns has n − 1 separators. Date, length, lines and malformed lines use three
    // of them, which leaves n − 4 for the empty fields.
    QVERIFY(komma.contains("\r\n2004-01-06;24;0;3" + QByteArray(spalten - 4, ';') + "\r\n"));
    QVERIFY(komma.endsWith("\r\n2004-01-07" + QByteArray(spalten - 1, ';') + "\r\n"));
}

void TstVerlauf::umstellungstage()
{
    // 25 October 2026 (25 hours): 00:00 to 02:59 summer time with channel 0
    // at 10 °C, then 02:00 winter time on at 30 °C. 29 March 2026 (23 hours):
    // 01:59 is followed by 03:00. Drawn on the real time: in autumn the two
    // 02:xx hours side by side, in spring no gap where the clock jumps.
    QTemporaryDir dir;
    QByteArray herbst;
    for (int t = 0; t < 3 * 3600; t += 60)
        herbst += zeile(t, [](int k) { return k == 0 ? 10.0 : 50.0; }, 0);
    // The step back from 02:59 to 02:00 is the sole sign in the file that the hour begins again.
    // 180 lines before it and 1320 from here on make 1500 minutes, which is 25 hours.
    for (int t = 2 * 3600; t < 86400; t += 60)
        herbst += zeile(t, [](int k) { return k == 0 ? 30.0 : 50.0; }, 0);
    schreiben(datei(dir, QDate(2026, 10, 25)), herbst);
    QByteArray fruehling;
    for (int t = 0; t < 86400; t += 60)
        if (t < 2 * 3600 || t >= 3 * 3600)
            fruehling += zeile(t, [](int k) { return k == 0 ? 20.0 : 50.0; }, 0);
    schreiben(datei(dir, QDate(2026, 3, 29)), fruehling);

    Messdatei f;
    QVERIFY(f.laden(datei(dir, QDate(2026, 10, 25))));
    QCOMPARE(f.uhr().laenge(), 90000);
    VerlaufDiagramm d;
    d.resize(900, 560);
    // Takes the clock of that day along with the lines; the chart needs it for its length and to
    // tell the two hours from 02:00 apart.
    d.setZeilen(f.zeilen(), f.uhr());
    QCOMPARE(d.laenge(), 90000);
    QCOMPARE(d.intervall(), 60);
    // Every line one minute after the one before: no gap, none on top of another.
    for (int i = 1; i < f.zeilen().size(); ++i)
        QCOMPARE(f.zeilen()[i].lauf - f.zeilen()[i - 1].lauf, 60);
    const auto marken = d.stundenmarken();
    // One mark for the start of each of the 25 hours and one for the end of the day.
    QCOMPARE(marken.size(), 26);
    QCOMPARE(marken[2].text, QStringLiteral("02:00 A"));
    QCOMPARE(marken[3].text, QStringLiteral("02:00 B"));
    // The second 02:00 is three real hours after midnight, so from here on the mark's index is one
    // more than the hour it names.
    QCOMPARE(marken[3].sekunde, 3 * 3600);
    QCOMPARE(marken[4].text, QStringLiteral("03:00"));
    QCOMPARE(marken[25].text, QStringLiteral("24:00"));
    QCOMPARE(d.xVonSekunde(90000), d.plotRect().right());
    const QImage bild = d.grab().toImage();
    const QColor farbe = VerlaufDiagramm::kanalFarbe(0);
    const double y10 = d.yVonTemperatur(10.0), y30 = d.yVonTemperatur(30.0);
    // In the first of the two hours channel 0 is at 10 °C, in the second at 30 °C. Checking that
    // the other colour is absent proves that they are not drawn on top of each other.
    QVERIFY(farbeBei(bild, d.xVonSekunde(2.5 * 3600), y10, farbe));   // 02:30 A
    QVERIFY(!farbeBei(bild, d.xVonSekunde(2.5 * 3600), y30, farbe));
    QVERIFY(farbeBei(bild, d.xVonSekunde(3.5 * 3600), y30, farbe));   // 02:30 B
    QVERIFY(!farbeBei(bild, d.xVonSekunde(3.5 * 3600), y10, farbe));
    // cursorTexte() takes real seconds: 3.5 h after midnight is 02:30 for the second time.
    QCOMPARE(d.cursorTexte(3.5 * 3600).constFirst(), QStringLiteral("02:30:00 B"));
    QCOMPARE(d.cursorTexte(2.5 * 3600).constFirst(), QStringLiteral("02:30:00 A"));

    // The same Messdatei and chart are used again, so the checks also show that lines and length
    // of the autumn day are replaced.
    QVERIFY(f.laden(datei(dir, QDate(2026, 3, 29))));
    d.setZeilen(f.zeilen(), f.uhr());
    QCOMPARE(d.laenge(), 82800);
    for (int i = 1; i < f.zeilen().size(); ++i)
        QCOMPARE(f.zeilen()[i].lauf - f.zeilen()[i - 1].lauf, 60);
    // 23 hours and the end of the day.
    QCOMPARE(d.stundenmarken().size(), 24);
    QCOMPARE(d.stundenmarken()[2].text, QStringLiteral("03:00"));
    const QImage fb = d.grab().toImage();
    // Worked out anew, because the new lines may have given the axis another range.
    const double y20 = d.yVonTemperatur(20.0);
    for (double stunde : {1.5, 1.99, 2.0, 2.01, 2.5})  // around 01:59 → 03:00
        QVERIFY2(farbeBei(fb, d.xVonSekunde(stunde * 3600), y20, farbe), qPrintable(QString::number(stunde)));
    // Two real hours after midnight the clock shows 03:00. No hour is repeated on this day, so
    // there is no letter after the time.
    QCOMPARE(d.cursorTexte(2 * 3600).constFirst(), QStringLiteral("03:00:00"));
}

void TstVerlauf::randmarkenUndZustaende()
{
    // Channel 4 above the table from 13:00 to 14:00, below it from 16:00 to
    // 17:00: marks at the top and the bottom edge; the burner on at 13:30.
    QVector<Messzeile> zeilen;
    for (int s = 0; s < 86400; s += 60) {
        Messzeile z;
        z.sekunde = z.lauf = s;
        for (int k = 0; k < 8; ++k)
            z.temp[k] = 20.0f + k;
        if (s >= 13 * 3600 && s < 14 * 3600)
            z.temp[4] = 200.0f;
        if (s >= 16 * 3600 && s < 17 * 3600)
            z.temp[4] = -200.0f;
        // 0x0011 is bit 0, the burner, and bit 4, which the cursor's text below names as
        // "Heizkörperpumpe".
        z.bits = s >= 13 * 3600 && s < 14 * 3600 ? 0x0011 : 0;
        zeilen.append(z);
    }
    VerlaufDiagramm d;
    d.resize(900, 560);
    d.setZeilen(zeilen);
    const QImage bild = d.grab().toImage();
    const QColor farbe = VerlaufDiagramm::kanalFarbe(4);
    const QRectF plot = d.plotRect();
    // The marks lie along the edge itself, so the pixel is taken 4 px inside the plot. The
    // opposite edge is checked as well: a value above the table must not mark the bottom.
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(13.5 * 3600)), int(plot.top() + 4)), farbe);
    QVERIFY(bild.pixelColor(int(d.xVonSekunde(13.5 * 3600)), int(plot.bottom() - 4)) != farbe);
    QCOMPARE(bild.pixelColor(int(d.xVonSekunde(16.5 * 3600)), int(plot.bottom() - 4)), farbe);
    // At 10:30 channel 4 is at 24.0, inside the table, and leaves no mark.
    QVERIFY(bild.pixelColor(int(d.xVonSekunde(10.5 * 3600)), int(plot.top() + 4)) != farbe);

    const QStringList texte = d.cursorTexte(13.5 * 3600);
    QCOMPARE(texte.constFirst(), QStringLiteral("13:30:00"));
    // For a reading outside the table the text gives the limit that was passed, not the 200.0 or
    // −200.0 from the file.
    QVERIFY(texte.contains(QStringLiteral("Kollektor: > 125 °C")));
    QVERIFY(texte.contains(QStringLiteral("Brenner ein: ein")));
    QVERIFY(texte.contains(QStringLiteral("Brennerstörung: aus")));
    QVERIFY(texte.contains(QStringLiteral("Heizkörperpumpe: ein")));
    QVERIFY(texte.contains(QStringLiteral("Kellerlüftung: aus")));
    QVERIFY(d.cursorTexte(16.5 * 3600).contains(QStringLiteral("Kollektor: < -50 °C")));
}

void TstVerlauf::zoomImTag()
{
    QTemporaryDir dir;
    const QDate tag(2004, 1, 5);
    // The local date `tag` hides the function of the same name, so the call needs the leading
    // "::".
    schreiben(datei(dir, tag), ::tag(0, 86400, 60));
    frmVerlauf w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    VerlaufDiagramm& d = *w.Diagramm;
    QVERIFY(!d.gezoomt());
    QVERIFY(!w.CmdGanzerTag->isVisible());
    const int y = int(d.plotRect().center().y());
    // Press, move and release are sent one by one, since dragging is what chooses the span: here
    // from 10:00 to 12:00.
    QTest::mousePress(&d, Qt::LeftButton, {}, QPoint(int(d.xVonSekunde(10 * 3600)), y));
    QTest::mouseMove(&d, QPoint(int(d.xVonSekunde(11 * 3600)), y));
    QTest::mouseRelease(&d, Qt::LeftButton, {}, QPoint(int(d.xVonSekunde(12 * 3600)), y));
    QVERIFY(d.gezoomt());
    // One pixel of the full day stands for more than a minute, and int() cuts off part of a pixel,
    // so the ends can only be right to within some minutes.
    QVERIFY(std::abs(d.sichtVon() - 10 * 3600) < 200);
    QVERIFY(std::abs(d.sichtBis() - 12 * 3600) < 200);
    QVERIFY(w.CmdGanzerTag->isVisible());
    // With 10:00 to 12:00 filling the plot, 11:00 must lie near its middle.
    QVERIFY(std::abs(d.xVonSekunde(11 * 3600) - d.plotRect().center().x()) < d.plotRect().width() * 0.05);

    // A click without dragging does not zoom; a double click goes back.
    QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(int(d.plotRect().center().x()), y));
    QVERIFY(d.gezoomt());
    QTest::mouseDClick(&d, Qt::LeftButton, {}, QPoint(int(d.plotRect().center().x()), y));
    QVERIFY(!d.gezoomt());
    QCOMPARE(d.sichtBis(), 86400.0);
    QVERIFY(!w.CmdGanzerTag->isVisible());

    // Zoomed again, the button goes back too.
    d.setSicht(6 * 3600, 7 * 3600);
    QVERIFY(w.CmdGanzerTag->isVisible());
    QTest::mouseClick(w.CmdGanzerTag, Qt::LeftButton);
    QVERIFY(!d.gezoomt());
}

void TstVerlauf::teiltageUndAusserhalb()
{
    // A month with one partial day (07:01 – 18:30) and one with 218 lines of
    // 200,0 on the collector and half an hour of burner fault.
    QTemporaryDir dir;
    const QDate teil(2004, 3, 10), heiss(2004, 3, 11), voll(2004, 3, 12);
    // The end, 18 × 3600 + 1860, is 18:31 and left out, so the last line is at 18:30. From 07:01
    // that is 690 lines of one minute, 11.5 h.
    schreiben(datei(dir, teil), ::tag(7 * 3600 + 60, 18 * 3600 + 1860, 60));
    QByteArray s;
    // The collector is at 200.0 for 218 lines from 12:00 to 15:37, the fault bit is on for 30
    // lines from 06:00. All 1440 lines are there, so the day is marked for its readings but not as
    // partial.
    for (int t = 0; t < 86400; t += 60)
        s += zeile(t, [t](int k) { return k == 4 && t >= 12 * 3600 && t < 12 * 3600 + 218 * 60 ? 200.0 : 20.0 + k; },
                   t >= 6 * 3600 && t < 6 * 3600 + 1800 ? 0x0002 : 0);
    schreiben(datei(dir, heiss), s);
    schreiben(datei(dir, voll), ::tag(0, 86400, 60));
    frmVerlauf w(dir.path());
    w.show();
    w.setZeitraum(QDate(2004, 3, 1), QDate(2004, 3, 31));
    QVERIFY(fertigGelesen(w));
    BereichDiagramm& b = *w.Bereich;
    QVERIFY(b.werte(teil)->teilweise());
    QVERIFY(!b.werte(voll)->teilweise());

    const QStringList t = b.tagTexte(teil);
    QVERIFY2(t.contains(QStringLiteral("erfasst 11,5 von 24 h")), qPrintable(t.join(QLatin1Char('|'))));
    // A full day says nothing about its coverage.
    QVERIFY(!b.tagTexte(voll).join(QString()).contains(QStringLiteral("erfasst")));
    const QStringList h = b.tagTexte(heiss);
    bool ueber = false;
    // The line has the day's temperatures between its name and the count, so only its start and
    // its end are compared.
    for (const QString& z : h)
        ueber = ueber || (z.startsWith(QStringLiteral("Kollektor: ")) && z.endsWith(QStringLiteral("> 125 °C: 218 Zeilen")));
    QVERIFY2(ueber, qPrintable(h.join(QLatin1Char('|'))));
    QVERIFY(h.contains(QStringLiteral("Brennerstörung: 0,50 h")));

    // The partial day's mark under its column, none under a full day's.
    const QImage bild = b.grab().toImage();
    const double y = b.teilRect().center().y();
    const double mitte = b.tagBreite() / 2.0;
    // The mark is a filled area in one colour and can be compared exactly, below the column and
    // outside the plot.
    QCOMPARE(bild.pixelColor(int(b.xVonTag(teil) + mitte), int(y)), QColor(235, 130, 0));
    QVERIFY(bild.pixelColor(int(b.xVonTag(voll) + mitte), int(y)) != QColor(235, 130, 0));
    QVERIFY(bild.pixelColor(int(b.xVonTag(heiss) + mitte), int(y)) != QColor(235, 130, 0));
    // The day with the collector above the table: a mark at the top edge.
    const QColor kollektor = VerlaufDiagramm::kanalFarbe(4);
    QCOMPARE(bild.pixelColor(int(b.xVonTag(heiss) + mitte), int(b.plotRect().top() + 4)), kollektor);
    QVERIFY(bild.pixelColor(int(b.xVonTag(voll) + mitte), int(b.plotRect().top() + 4)) != kollektor);

    // The totals beside the chart count it.
    QVERIFY2(w.lblSumme->text().contains(QStringLiteral("erfasst: 3 von 31 Tagen, 1 teilweise")),
             qPrintable(w.lblSumme->text()));
    QVERIFY(w.lblSumme->text().contains(QStringLiteral("> 125 °C: 218 Zeilen")));
}

void TstVerlauf::summeUndVergleich()
{
    // January 2004 (29 days, 10 minutes of burner each) against January 2003
    // (31 days, 20 minutes each): 4.8 h against 10.3 h, −53 %.
    QTemporaryDir dir;
    januar(dir);
    // The year before has files on all 31 days and its channel 0 is negative, so its figures
    // cannot be mistaken for those of 2004.
    for (int t = 1; t <= 31; ++t) {
        QByteArray s;
        for (int m = 0; m < 60; ++m)
            s += zeile(8 * 3600 + m * 60, [&](int k) { return k == 0 ? -double(t) : 20.0 + k; }, m < 20 ? 1 : 0);
        schreiben(datei(dir, QDate(2003, 1, t)), s);
    }
    frmVerlauf w(dir.path());
    w.show();
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    QVERIFY(w.chkVergleich->isVisible());

    // The totals are the sums of the days shown.
    double brenner = 0.0;
    int tage = 0;
    // Adds up the days as the chart holds them and expects the same total in the text: 29 × 600 s
    // = 17400 s, shown as 4,8 h.
    for (QDate d(2004, 1, 1); d <= QDate(2004, 1, 31); d = d.addDays(1)) {
        if (const Tageswerte* t = w.Bereich->werte(d)) {
            brenner += t->ein[0];
            ++tage;
        }
    }
    QCOMPARE(tage, 29);
    const QLocale l(QLocale::German);
    QVERIFY2(w.lblSumme->text().contains(QStringLiteral("Brenner: %1 h, 0 Starts").arg(l.toString(brenner / 3600.0, 'f', 1))),
             qPrintable(w.lblSumme->text()));
    // Each file covers a single hour, so all 29 days count as partial.
    QVERIFY(w.lblSumme->text().contains(QStringLiteral("erfasst: 29 von 31 Tagen, 29 teilweise")));

    // Without a date the comparison starts one year before the range shown.
    w.setVergleich(true);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.vergleichVon(), QDate(2003, 1, 1));
    QVERIFY(w.Bereich->vergleichWerte(QDate(2004, 1, 5)));
    QCOMPARE(w.Bereich->vergleichWerte(QDate(2004, 1, 5))->tag, QDate(2003, 1, 5));
    // 31 × 1200 s are 10.33 h, written without a decimal place as it is not below 10, and 17400 /
    // 37200 = 0.468 gives −53 %.
    const QString erwartet = QStringLiteral("Brenner %1 h gegenüber %2 h, −53 %")
                                 .arg(l.toString(29 * 600 / 3600.0, 'f', 1), l.toString(31 * 1200 / 3600.0, 'f', 0));
    QVERIFY2(w.lblSumme->text().contains(erwartet), qPrintable(w.lblSumme->text() + QStringLiteral("\n") + erwartet));
    QVERIFY(w.lblSumme->text().contains(QStringLiteral("Vergleich mit 01.01.2003 – 31.01.2003")));
    QVERIFY(w.Bereich->tagTexte(QDate(2004, 1, 5)).constLast().startsWith(QStringLiteral("Vergleich 05.01.2003: Brenner")));

    // Against a chosen range of the same length; and off again.
    w.setVergleich(true, QDate(2003, 1, 2));
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.Bereich->vergleichWerte(QDate(2004, 1, 31)), nullptr);  // 1 February 2003: no file
    QCOMPARE(w.Bereich->vergleichWerte(QDate(2004, 1, 1))->tag, QDate(2003, 1, 2));
    // Switching off clears the start date as well, and the text loses its lines of comparison.
    w.setVergleich(false);
    QVERIFY(!w.vergleichVon().isValid());
    QVERIFY(!w.lblSumme->text().contains(QStringLiteral("gegenüber")));
}

void TstVerlauf::keineDaten()
{
    // January 2004 with an empty file on the 10th and only malformed lines
    // on the 20th: days without data, hatched like days without a file and
    // not covered; a year earlier there is nothing: "keine Daten", no
    // percentage against 0. The year before February 2004 has 28 days.
    QTemporaryDir dir;
    januar(dir);
    schreiben(datei(dir, QDate(2004, 1, 10)), QByteArray());
    schreiben(datei(dir, QDate(2004, 1, 20)), "kaputt\r\nauch kaputt\r\n");
    frmVerlauf w(dir.path());
    w.show();
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    const QImage bild = w.Bereich->grab().toImage();
    const double mitte = w.Bereich->tagBreite() / 2.0;
    for (const QDate& d : {QDate(2004, 1, 10), QDate(2004, 1, 20)}) {
        // The files exist and were read, so the status differs from that of a day without a file;
        // hatDaten() is what tells that there is nothing to draw.
        QCOMPARE(w.Bereich->status(d), BereichDiagramm::Status::Gelesen);
        QVERIFY(!w.Bereich->werte(d)->hatDaten());
        bool schraffiert = false;
        for (int y = int(w.Bereich->plotRect().top()) + 5; y < int(w.Bereich->plotRect().top()) + 30; ++y)
            schraffiert = schraffiert || bild.pixelColor(int(w.Bereich->xVonTag(d) + mitte), y) == QColor(150, 150, 150);
        QVERIFY2(schraffiert, qPrintable(d.toString()));
    }
    QVERIFY(w.Bereich->tagTexte(QDate(2004, 1, 20)).contains(QStringLiteral("keine Daten (2 fehlerhafte Zeilen)")));
    // The two files without valid lines leave the count at 29.
    QVERIFY2(w.lblSumme->text().contains(QStringLiteral("erfasst: 29 von 31 Tagen")), qPrintable(w.lblSumme->text()));

    w.setVergleich(true);
    QVERIFY(fertigGelesen(w));
    // The line break right after "keine Daten" is part of the check: no percentage may follow.
    QVERIFY2(w.lblSumme->text().contains(QStringLiteral("Brenner 4,8 h gegenüber keine Daten\n")),
             qPrintable(w.lblSumme->text()));
    QVERIFY(!w.lblSumme->text().contains(QStringLiteral("gegenüber 0 h")));

    // The comparison stays on while stepping. 29 days of February 2004 stand against the 28 of
    // 2003, without running into March.
    QTest::mouseClick(w.CmdSpaeter, Qt::LeftButton);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.bereichBis(), QDate(2004, 2, 29));
    QVERIFY2(w.lblSumme->text().contains(QStringLiteral("Vergleich mit 01.02.2003 – 28.02.2003")),
             qPrintable(w.lblSumme->text()));
}

void TstVerlauf::schnellwahl_data()
{
    QTest::addColumn<QDate>("heute");
    // The choice travels through the table as an int and is turned back into the enum in
    // schnellwahl().
    QTest::addColumn<int>("wahl");
    QTest::addColumn<QDate>("von");
    QTest::addColumn<QDate>("bis");
    using S = frmVerlauf::Schnellwahl;
    const QDate winter(2026, 12, 25), fruehling(2027, 3, 1), sommer(2026, 7, 10), september(2026, 9, 1);
    // The heating season runs from 1 September to 31 May. Up to May it is the one begun the year
    // before, and its end may lie in the future.
    QTest::newRow("Heizperiode im Winter") << winter << int(S::Heizperiode) << QDate(2026, 9, 1) << QDate(2027, 5, 31);
    QTest::newRow("Heizperiode im Frühling") << fruehling << int(S::Heizperiode) << QDate(2026, 9, 1) << QDate(2027, 5, 31);
    // From June to August no season is running, and the one that ended last is taken.
    QTest::newRow("Heizperiode im Sommer") << sommer << int(S::Heizperiode) << QDate(2025, 9, 1) << QDate(2026, 5, 31);
    // The first day of the new season already belongs to it.
    QTest::newRow("Heizperiode am 1. September") << september << int(S::Heizperiode) << QDate(2026, 9, 1) << QDate(2027, 5, 31);
    QTest::newRow("letzte Heizperiode") << winter << int(S::LetzteHeizperiode) << QDate(2025, 9, 1) << QDate(2026, 5, 31);
    // Today is one of the 30 days, so the range starts 29 days back: 25 December less 29 is 26
    // November.
    QTest::newRow("letzte 30 Tage") << winter << int(S::Letzte30Tage) << QDate(2026, 11, 26) << winter;
    // This choice ends today and not on 31 December.
    QTest::newRow("dieses Jahr") << winter << int(S::DiesesJahr) << QDate(2026, 1, 1) << winter;
}

void TstVerlauf::schnellwahl()
{
    QFETCH(QDate, heute);
    QFETCH(int, wahl);
    // The date is passed in, so the rows give the same result on whatever day the test runs.
    const auto b = frmVerlauf::schnellwahlBereich(frmVerlauf::Schnellwahl(wahl), heute);
    QTEST(b.first, "von");
    QTEST(b.second, "bis");

    // The way through the menu needs no table, so it is tried with one row only, and there against
    // the real date, which the window uses itself.
    if (QByteArray(QTest::currentDataTag()) == "letzte 30 Tage") {
        // From the window's menu: the free range shows it.
        QTemporaryDir dir;
        frmVerlauf w(dir.path());
        QCOMPARE(w.CmdSchnell->menu()->actions().size(), 4);
        QCOMPARE(w.CmdSchnell->menu()->actions()[0]->text(), QStringLiteral("Heizperiode"));
        // The third entry is the one for the last 30 days; trigger() acts as a click on it would,
        // without opening the menu.
        w.CmdSchnell->menu()->actions()[2]->trigger();
        QCOMPARE(w.ansicht(), frmVerlauf::Ansicht::Zeitraum);
        QCOMPARE(w.bereichBis(), QDate::currentDate());
        QCOMPARE(w.bereichVon(), QDate::currentDate().addDays(-29));
        QVERIFY(fertigGelesen(w));
    }
}

void TstVerlauf::bereichFolgtDenDateien()
{
    // A past day's file rewritten while its month is shown: the range
    // follows within a few seconds, as the day view does.
    QTemporaryDir dir;
    januar(dir);
    frmVerlauf w(dir.path());
    w.setAnsicht(frmVerlauf::Ansicht::Monat);
    QVERIFY(fertigGelesen(w));
    QCOMPARE(w.Bereich->werte(QDate(2004, 1, 3))->zeilen, 60);
    QFile f(datei(dir, QDate(2004, 1, 3)));
    // Adds one line at 20:00 to the 60 there are. The file's name and the list of days stay the
    // same, so the change has to be noticed from the file itself.
    QVERIFY(f.open(QIODevice::Append));
    f.write(zeile(20 * 3600, [](int) { return 5.0; }, 0));
    f.close();
    // The macro evaluates the whole expression at each try, so werte() is asked again and no
    // pointer to the old figures is kept.
    QTRY_COMPARE_WITH_TIMEOUT(w.Bereich->werte(QDate(2004, 1, 3))->zeilen, 61, 10000);
}

QTEST_MAIN(TstVerlauf)
#include "tst_verlauf.moc"
