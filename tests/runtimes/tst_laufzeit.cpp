// SPDX-License-Identifier: GPL-3.0-or-later
// The run-times window: the day block's date and counters as the grid shows
// them, the reads of "heute holen" and "alle Tage holen", clicks while reads
// wait, and the window's lifecycle, against the simulated PLC on the
// in-process fake line and over a real pseudo-terminal.

#include "runtimes/frmLaufzeit.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "tests/support/Pruefstand.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/SimPlc.h"
#include "toolkit/Twips.h"
#include "tests/support/SimProzess.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

quint8 bcd(int n) { return quint8((n / 10) << 4 | (n % 10)); }

// A day block of 68 bytes: the date in BCD, then eight counters of seconds
// as high word × 65535 + low word, the rest filled with 0xEE.
QByteArray tagesblock(int tag, int monat, int jahr, const QList<qint64>& zaehler)
{
    QByteArray b;
    b += char(bcd(tag));
    b += char(bcd(monat));
    b += char(bcd(jahr));
    b += char(0x99);  // DR 1, not evaluated
    for (int k = 0; k < 8; ++k) {
        const qint64 v = k < zaehler.size() ? zaehler[k] : 0;
        const quint16 hoch = quint16(v / 65535), tief = quint16(v % 65535);
        b += char(hoch >> 8);
        b += char(hoch & 0xFF);
        b += char(tief >> 8);
        b += char(tief & 0xFF);
    }
    return b + QByteArray(68 - b.size(), '\xEE');
}

// Day d's block: the d-1 th day before 24.12.2024, counters that name the
// day (counter k of day d is d hours + k minutes).
QByteArray tagDaten(int d, int minutenZusatz = 0)
{
    QList<qint64> z;
    for (int k = 1; k <= 8; ++k)
        z << qint64(3600 * d + 60 * (k + minutenZusatz));
    return tagesblock(25 - d, 12, 24, z);
}
QString tagDatum(int d) { return QStringLiteral("%1.12.24").arg(25 - d, 2, 10, QLatin1Char('0')); }
QString tagZeit(int d, int k, int minutenZusatz = 0)
{
    return QStringLiteral("%1:%2:00").arg(d, 2, 10, QLatin1Char('0')).arg(k + minutenZusatz, 2, 10, QLatin1Char('0'));
}

struct Gefragt {
    int db, dw, worte, nummer;
    bool operator==(const Gefragt& o) const
    {
        return db == o.db && dw == o.dw && worte == o.worte && nummer == o.nummer;
    }
};
QList<Gefragt> tagesAnfragen(int von, int bis)
{
    QList<Gefragt> a;
    for (int d = von; d <= bis; ++d)
        a.append({19 + d, 0, 34, 1200 + 10 * d});
    return a;
}

struct Anlage : Pruefstand {
    QPointer<frmLaufzeit> form;
    QList<Gefragt> anfragen;   // every request that filled the slot

    // While the request with this number waits for its first reply (which
    // the PLC holds back 50 ms), `waehrend` runs from a timer tick.
    int beiNummer = -1;
    std::function<void()> waehrend;

    explicit Anlage(bool oeffnen = true)
    {
        halteAntwort(
            [this](const QByteArray&) {
                if (link.nummerAkt() != beiNummer || !waehrend)
                    return false;
                beiNummer = -1;
                return true;
            },
            [this] { waehrend(); }, 50, 1);
        QObject::connect(&link, &LinkDienst::auftragBegonnen, [this](int nummer) {
            anfragen.append({link.motor().platz().DB_Akt, link.motor().platz().DW_Akt, link.motor().platz().Länge_Akt, nummer});
        });
        for (int d = 1; d <= frmLaufzeit::Tage; ++d)
            plc.setBytes(19 + d, 0, tagDaten(d));
        if (oeffnen)
            form = new frmLaufzeit(link);
    }
    ~Anlage() { delete form.data(); }

    // Waits for the window's load read to end.
    bool geladen() { return gelesen(1); }
    // Waits until n requests have been made in all and the last has ended.
    bool gelesen(int n)
    {
        return QTest::qWaitFor([this, n] { return anfragen.size() >= n && !link.belegt(); }, 10000)
            && anfragen.size() == n;
    }
    bool spalteLeer(int d) const
    {
        for (int zeile = 1; zeile < frmLaufzeit::Zeilen; ++zeile)
            if (!form->Zelle(zeile, d).isEmpty())
                return false;
        return true;
    }
    // Column d shows day d's block.
    bool zeigtTag(int d, int minutenZusatz = 0) const
    {
        if (form->Zelle(1, d) != tagDatum(d))
            return false;
        for (int k = 1; k <= 8; ++k)
            if (form->Zelle(k + 1, d) != tagZeit(d, k, minutenZusatz))
                return false;
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestLaufzeit : public QObject {
    Q_OBJECT

private slots:
    // ---- the day block ------------------------------------------------------

    void zaehler_data()
    {
        QTest::addColumn<int>("hoch");
        QTest::addColumn<int>("tief");
        QTest::addColumn<QString>("text");
        QTest::newRow("high word 1: 65535 s") << 1 << 0 << "18:12:15";
        QTest::newRow("high word 1, low word 1") << 1 << 1 << "18:12:16";
        QTest::newRow("low word 65535") << 0 << 65535 << "18:12:15";
        QTest::newRow("125 s") << 0 << 125 << "00:02:05";
        QTest::newRow("0") << 0 << 0 << "00:00:00";
        QTest::newRow("59 s") << 0 << 59 << "00:00:59";
        QTest::newRow("3599 s") << 0 << 3599 << "00:59:59";
        QTest::newRow("a whole day") << 1 << 20865 << "24:00:00";
        QTest::newRow("100 hours") << 5 << 32325 << "100:00:00";
        QTest::newRow("both words full") << 65535 << 65535 << "1193028:16:00";
    }
    void zaehler()
    {
        QFETCH(int, hoch);
        QFETCH(int, tief);
        QFETCH(QString, text);
        // Counter 8 (bytes 32 to 35); the other counters hold other values.
        QByteArray block(68, '\x11');
        block[32] = char(hoch >> 8);
        block[33] = char(hoch & 0xFF);
        block[34] = char(tief >> 8);
        block[35] = char(tief & 0xFF);
        QCOMPARE(frmLaufzeit::Zaehler(block, 8), qint64(hoch) * 65535 + tief);
        QCOMPARE(frmLaufzeit::ZeitText(frmLaufzeit::Zaehler(block, 8)), text);
    }

    void datumText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("24.12.24") << hex("241224") << "24.12.24";
        QTest::newRow("leading zeros") << hex("010203") << "01.02.03";
        QTest::newRow("zero") << hex("000000") << "00.00.00";
        QTest::newRow("not BCD") << hex("1A0AFF") << "1A.0A.FF";
    }
    void datumText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(frmLaufzeit::DatumText(bytes + QByteArray(65, '\x55')), text);
    }

    void welcheSpalte_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("spalte");   // column shown in, 0 none
        QTest::newRow("today") << 1 << tagDaten(1) << 1;
        QTest::newRow("six days ago") << 7 << tagDaten(7) << 7;
        QTest::newRow("one byte short") << 1 << tagDaten(1).chopped(1) << 0;
        QTest::newRow("no day 0") << 0 << tagDaten(1) << 0;
        QTest::newRow("no day 8") << 8 << tagDaten(1) << 0;
    }
    void welcheSpalte()
    {
        QFETCH(int, tag);
        QFETCH(QByteArray, block);
        QFETCH(int, spalte);
        Anlage a(false);
        a.form = new frmLaufzeit(a.link);
        a.stumm = true;  // the load read fails and leaves the grid empty
        QVERIFY(a.geladen());
        QCOMPARE(a.form->Anzeigen(tag, block), spalte != 0);
        for (int d = 1; d <= frmLaufzeit::Tage; ++d)
            QCOMPARE(a.spalteLeer(d), d != spalte);
        if (spalte)
            QVERIFY(a.zeigtTag(spalte));
    }

    // ---- the window ---------------------------------------------------------

    void startzustand()
    {
        Anlage a(false);
        a.stumm = true;
        a.form = new frmLaufzeit(a.link);
        QTableWidget& g = *a.form->Flex;
        QCOMPARE(a.form->windowTitle(), QStringLiteral("Laufzeiten"));
        QCOMPARE(g.rowCount(), 10);
        QCOMPARE(g.columnCount(), 8);
        const QStringList kopf = {"", "Heute", "Gestern", "v.2 Tagen", "v.3 Tagen", "v.4 Tagen",
                                  "v.5 Tagen", "v.6 Tagen"};
        for (int s = 0; s < 8; ++s)
            QCOMPARE(a.form->Zelle(0, s), kopf[s]);
        const QStringList namen = {"", "", "Brenner EIN", "Brennerstörung", "Boilerladepumpe EIN",
                                   "Fußbodenpumpe EIN", "Heizkörperpumpe EIN", "Solarpumpe EIN",
                                   "Kellerlüftung EIN", "Sekunden am Tag"};
        for (int z = 0; z < 10; ++z)
            QCOMPARE(a.form->Zelle(z, 0), namen[z]);
        for (int d = 1; d <= 7; ++d)
            QVERIFY(a.spalteLeer(d));
        const int breiten[] = {2500, 900, 900, 1050, 1050, 1050, 1050, 1050};
        for (int s = 0; s < 8; ++s)
            QCOMPARE(g.columnWidth(s), tw(breiten[s]));
        // No cell can be edited or selected.
        for (int z = 0; z < 10; ++z)
            for (int s = 0; s < 8; ++s)
                QCOMPARE(g.item(z, s)->flags(), Qt::ItemIsEnabled);
        QVERIFY(!g.horizontalHeader()->isVisible());
        QVERIFY(!g.verticalHeader()->isVisible());
        QCOMPARE(a.form->Command1->text(), QStringLiteral("heute holen"));
        QCOMPARE(a.form->Command3->text(), QStringLiteral("alle Tage holen"));
        QCOMPARE(a.form->Command2->text(), QStringLiteral("Zurück"));
        QCOMPARE(a.form->size(), twSize(10350, 5790));
        // Nothing inside follows a resize: the window keeps its size.
        QCOMPARE(a.form->minimumSize(), a.form->maximumSize());
    }

    void lage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("grid") << "Flex" << QRect(120, 600, 9855, 3615);
        QTest::newRow("heute holen") << "Command1" << QRect(2520, 4920, 1935, 615);
        QTest::newRow("alle Tage holen") << "Command3" << QRect(4800, 4920, 1935, 615);
        QTest::newRow("Zurück") << "Command2" << QRect(9000, 4920, 1095, 615);
        QTest::newRow("progress") << "lblFortschritt" << QRect(120, 5100, 2280, 255);
    }
    void lage()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        Anlage a;
        auto* w = a.form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), twRect(twips.x(), twips.y(), twips.width(), twips.height()));
        QVERIFY(QRect(QPoint(), a.form->size()).contains(w->geometry()));
    }

    void gitterZeigtAlleZellen()
    {
        // All rows and columns fit in the grid: nothing to scroll.
        Anlage a;
        a.form->show();
        QTableWidget& g = *a.form->Flex;
        int breite = 0, hoehe = 0;
        for (int s = 0; s < g.columnCount(); ++s)
            breite += g.columnWidth(s);
        for (int z = 0; z < g.rowCount(); ++z)
            hoehe += g.rowHeight(z);
        QVERIFY(breite <= g.viewport()->width());
        QVERIFY(hoehe <= g.viewport()->height());
    }

    // ---- reading ------------------------------------------------------------

    void ladenLiestHeute()
    {
        Anlage a;
        QVERIFY(a.anfragen.isEmpty());  // the read comes from the event loop
        QVERIFY(a.geladen());
        QCOMPARE(a.anfragen, tagesAnfragen(1, 1));
        QVERIFY(a.zeigtTag(1));
        for (int d = 2; d <= 7; ++d)
            QVERIFY(a.spalteLeer(d));
    }

    void heuteHolenAendertNurSpalte1()
    {
        Anlage a;
        QVERIFY(a.geladen());
        a.form->Command3->click();
        QVERIFY(a.gelesen(8));
        for (int d = 1; d <= 7; ++d)
            a.plc.setBytes(19 + d, 0, tagDaten(d, 30));
        a.anfragen.clear();
        a.form->Command1->click();
        QVERIFY(a.gelesen(1));
        QCOMPARE(a.anfragen, tagesAnfragen(1, 1));
        QVERIFY(a.zeigtTag(1, 30));
        for (int d = 2; d <= 7; ++d)
            QVERIFY(a.zeigtTag(d));
    }

    void alleTageHolen()
    {
        Anlage a;
        QVERIFY(a.geladen());
        a.anfragen.clear();
        a.form->Command3->click();
        QVERIFY(a.gelesen(7));
        QCOMPARE(a.anfragen, tagesAnfragen(1, 7));
        for (int d = 1; d <= 7; ++d)
            QVERIFY2(a.zeigtTag(d), qPrintable(QString::number(d)));
        QCOMPARE(a.form->Zelle(1, 7), QStringLiteral("18.12.24"));
        QCOMPARE(a.form->Zelle(9, 7), QStringLiteral("07:08:00"));
    }

    void fehlerLaesstSpalteUndLiestWeiter()
    {
        // A day whose read fails keeps its column; the later days are read.
        Anlage a;
        QVERIFY(a.geladen());
        a.plc.removeBlock(23);  // the PLC does not answer for it: time-out
        a.form->Command3->click();
        QVERIFY(a.gelesen(8));
        QCOMPARE(a.anfragen.mid(1), tagesAnfragen(1, 7));
        for (int d = 1; d <= 7; ++d)
            QCOMPARE(a.spalteLeer(d), d == 4);

        // Later it comes back and a failure elsewhere keeps what was shown.
        a.plc.defineBlock(23, 0x2000, 34);
        a.plc.setBytes(23, 0, tagDaten(4));
        a.form->Command3->click();
        QVERIFY(a.gelesen(15));
        a.stumm = true;
        a.form->Command3->click();
        QVERIFY(a.gelesen(22));
        for (int d = 1; d <= 7; ++d)
            QVERIFY(a.zeigtTag(d));
    }

    void ohneSpsBleibtLeer()
    {
        Anlage a(false);
        a.fake.openFails = true;
        a.form = new frmLaufzeit(a.link);
        QVERIFY(a.geladen());
        a.form->Command3->click();
        QVERIFY(a.gelesen(8));
        for (int d = 1; d <= 7; ++d)
            QVERIFY(a.spalteLeer(d));
    }

    void logImDebug3()
    {
        Anlage a;
        QVERIFY(a.geladen());
        a.link.setzeProtokollStufe(3);
        a.form->Command1->click();
        QVERIFY(a.gelesen(2));
        const QString text = a.log.text();
        QVERIFY2(text.contains(QStringLiteral("Gelesene Laufzeiten Hex:")), qPrintable(text));
        // The whole answer: "0", the date 24.12.24, ..., the number "1210".
        QVERIFY2(text.contains(QStringLiteral("30 ; 24 ; 12 ; 24 ; 99 ; ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("31 ; 32 ; 31 ; 30 ; ")), qPrintable(text));
        a.log.clear();
        a.link.setzeProtokollStufe(10);
        a.form->Command1->click();
        QVERIFY(a.gelesen(3));
        QVERIFY(!a.log.text().contains(QStringLiteral("Gelesene Laufzeiten")));
    }

    // ---- overlapping reads --------------------------------------------------

    void ueberlappendeLesungen_data()
    {
        QTest::addColumn<bool>("ersterAlle"); // the first click: "alle Tage holen", else "heute holen"
        QTest::addColumn<int>("bei");         // the read during which the second click comes
        QTest::addColumn<bool>("zweiterAlle");
        QTest::addColumn<int>("zweiteTage");  // the days the second click reads
        QTest::newRow("heute holen during alle Tage, day 3") << true << 1230 << false << 0;
        QTest::newRow("alle Tage holen during alle Tage, day 5") << true << 1250 << true << 0;
        QTest::newRow("alle Tage holen during alle Tage, day 7") << true << 1270 << true << 0;
        QTest::newRow("alle Tage holen during heute holen") << false << 1210 << true << 7;
        QTest::newRow("heute holen during heute holen") << false << 1210 << false << 1;
    }
    void ueberlappendeLesungen()
    {
        // A click while a read waits: during "alle Tage holen" the two
        // buttons are disabled and the click reads nothing; during "heute
        // holen" its reads queue behind and run after. Each day's block goes
        // into its own day's column.
        QFETCH(bool, ersterAlle);
        QFETCH(int, bei);
        QFETCH(bool, zweiterAlle);
        QFETCH(int, zweiteTage);
        Anlage a;
        QVERIFY(a.geladen());
        for (int d = 1; d <= 7; ++d)
            a.plc.setBytes(19 + d, 0, tagDaten(d, 20));
        bool geklickt = false;
        a.beiNummer = bei;
        a.waehrend = [&] {
            geklickt = true;
            (zweiterAlle ? a.form->Command3 : a.form->Command1)->click();
        };
        (ersterAlle ? a.form->Command3 : a.form->Command1)->click();
        const int ersteTage = ersterAlle ? 7 : 1;
        QVERIFY(a.gelesen(1 + ersteTage + zweiteTage));
        QTest::qWait(20);
        QCOMPARE(a.anfragen.size(), 1 + ersteTage + zweiteTage);
        QVERIFY(geklickt);
        QCOMPARE(a.anfragen.mid(1), tagesAnfragen(1, ersteTage) + tagesAnfragen(1, zweiteTage));
        for (int d = 1; d <= qMax(ersteTage, zweiteTage); ++d)
            QVERIFY2(a.zeigtTag(d, 20), qPrintable(QStringLiteral("day %1: %2 %3").arg(d)
                                                      .arg(a.form->Zelle(1, d), a.form->Zelle(2, d))));
        QVERIFY(!a.link.belegt());
        QVERIFY(a.form->Command1->isEnabled() && a.form->Command3->isEnabled());
    }

    void fortschritt_data()
    {
        // 0 the PLC answers, 1 no block for day 4, 2 the port will not open,
        // 3 the PLC silent; the days not read and why, under the grid.
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("grund");
        QTest::newRow("PLC answers") << 0 << "";
        QTest::newRow("no block for day 4") << 1 << "Tag 4 nicht gelesen: keine Antwort der SPS";
        QTest::newRow("port will not open")
            << 2 << "Tage 1, 2, 3, 4, 5, 6 und 7 nicht gelesen: Schnittstelle nicht offen: /dev/fake: keine Berechtigung";
        QTest::newRow("PLC silent") << 3 << "Tage 1, 2, 3, 4, 5, 6 und 7 nicht gelesen: keine Antwort der SPS";
    }
    void fortschritt()
    {
        // While "alle Tage holen" reads: a busy cursor, the two fetch
        // buttons disabled, "Tag d von 7" for the day being read; all of it
        // gone once the last day's read has ended, whatever became of the
        // reads.
        QFETCH(int, art);
        QFETCH(QString, grund);
        Anlage a;
        a.form->show();
        QVERIFY(a.geladen());
        a.stumm = art == 3;
        QVERIFY(a.form->lblFortschritt->text().isEmpty());
        QCOMPARE(a.form->cursor().shape(), Qt::ArrowCursor);
        if (art == 1)
            a.plc.removeBlock(23);
        a.fake.openFails = art == 2;
        QStringList gesehen;
        QObject::connect(&a.link, &LinkDienst::auftragBegonnen, a.form, [&a, &gesehen](int nummer) {
            frmLaufzeit& f = *a.form;
            gesehen << QStringLiteral("%1 %2 %3%4 %5")
                           .arg(nummer)
                           .arg(f.lblFortschritt->text())
                           .arg(f.Command1->isEnabled() ? "+" : "-", f.Command3->isEnabled() ? "+" : "-")
                           .arg(f.cursor().shape() == Qt::BusyCursor ? "busy" : "normal");
        });
        a.anfragen.clear();
        a.form->Command3->click();
        QCOMPARE(a.form->lblFortschritt->text(), QStringLiteral("Tag 1 von 7"));
        QCOMPARE(a.form->holtTag(), 1);
        QVERIFY(a.gelesen(7));
        QStringList erwartet;
        for (int d = 1; d <= 7; ++d)
            erwartet << QStringLiteral("%1 Tag %2 von 7 -- busy").arg(1200 + 10 * d).arg(d);
        QCOMPARE(gesehen, erwartet);
        QVERIFY(a.form->lblFortschritt->text().isEmpty());
        QVERIFY(a.form->Command1->isEnabled() && a.form->Command3->isEnabled());
        QCOMPARE(a.form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(a.form->holtTag(), 0);
        for (int d = 1; d <= 7; ++d)
            QCOMPARE(a.spalteLeer(d), (art >= 2 && d > 1) || (art == 1 && d == 4)); // day 1 came with the load read
        QCOMPARE(a.form->lblGrund->text(), grund);
        // Day 1's column holds the load read, no longer current when its
        // read failed: grey.
        const bool grau = art >= 2;
        QCOMPARE(a.form->Flex->item(2, 1)->foreground().color() == QColor(112, 112, 112), grau);
    }

    void liestWiederWennDieSpsAntwortet()
    {
        // "alle Tage holen" with the PLC silent: once the link answers again
        // (another asker's read), the days are read by themselves.
        Anlage a;
        QVERIFY(a.geladen());
        a.stumm = true;
        a.form->Command3->click();
        QTRY_VERIFY_WITH_TIMEOUT(a.form->holtTag() == 0 && !a.link.belegt(), 20000);
        QVERIFY(a.form->lblGrund->text().endsWith(QStringLiteral("nicht gelesen: keine Antwort der SPS")));
        a.stumm = false;
        a.link.anfragen(Anfrage::lesen(10, 9, 10, 1400, QStringLiteral("anderes Fenster")));
        QTRY_VERIFY_WITH_TIMEOUT(a.form->lblGrund->text().isEmpty(), 20000);
        for (int d = 1; d <= 7; ++d)
            QVERIFY(a.zeigtTag(d));
    }

    void lesenWaehrendFremderAnfrage()
    {
        // "heute holen" while another asker's read holds the link: the click
        // waits its turn, that read returns its own outcome, and today is
        // read once the link is free.
        Anlage a;
        QVERIFY(a.geladen());
        a.plc.setBytes(20, 0, tagDaten(1, 40));
        a.plc.setBytes(10, 9, QByteArray(20, '\x24'));
        a.anfragen.clear();
        bool geklickt = false;
        a.beiNummer = 1400;
        a.waehrend = [&] {
            geklickt = true;
            a.form->Command1->click();
        };
        const QByteArray fremd = PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 10, 1400);
        QVERIFY(geklickt);
        QCOMPARE(fremd, "0" + QByteArray(20, '\x24') + "1400");
        QCOMPARE(a.anfragen.size(), 1);
        QVERIFY(a.gelesen(2));
        QCOMPARE(a.anfragen.at(0), (Gefragt{10, 9, 10, 1400}));
        QCOMPARE(a.anfragen.at(1), (Gefragt{20, 0, 34, 1210}));
        QVERIFY(a.zeigtTag(1, 40));
        for (int d = 2; d <= 7; ++d)
            QVERIFY(a.spalteLeer(d));
    }

    // ---- closing ------------------------------------------------------------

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
        QPointer<frmLaufzeit> f = a.form;
        f->show();
        QVERIFY(a.geladen());
        if (zurueck)
            f->Command2->click();
        else
            f->close();
        QTRY_VERIFY(f.isNull());  // the window deletes itself
        QCOMPARE(a.anfragen.size(), 1);
    }

    void schliessenVorDemLaden()
    {
        // Closed before its load read ran: nothing is read.
        Anlage a;
        QPointer<frmLaufzeit> f = a.form;
        f->close();
        QTRY_VERIFY(f.isNull());
        QTest::qWait(20);
        QVERIFY(a.anfragen.isEmpty());
    }

    void schliessenWaehrendLesen_data()
    {
        QTest::addColumn<int>("bei");
        QTest::addColumn<bool>("stumm");
        QTest::newRow("load read, PLC answers") << 1210 << false;
        QTest::newRow("load read, PLC silent") << 1210 << true;
        QTest::newRow("alle Tage holen, day 3") << 1230 << false;
        QTest::newRow("alle Tage holen, day 7") << 1270 << false;
    }
    void schliessenWaehrendLesen()
    {
        // Closed while a read is under way: the late answer is dropped, no
        // further day is read, nothing touches the deleted window.
        QFETCH(int, bei);
        QFETCH(bool, stumm);
        Anlage a;
        QPointer<frmLaufzeit> f = a.form;
        f->show();
        if (bei != 1210) {
            QVERIFY(a.geladen());
            QMetaObject::invokeMethod(f->Command3, &QPushButton::click, Qt::QueuedConnection);
        }
        a.beiNummer = bei;
        a.waehrend = [&] {
            a.stumm = stumm;
            if (f)
                f->close();
        };
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY(!a.link.belegt());
        QTest::qWait(20);
        QCOMPARE(a.anfragen.last().nummer, bei);
        QCOMPARE(a.link.zustand(), 0);
    }

    void geloeschtWaehrendLesen()
    {
        // Deleted outright (the program ends) while "alle Tage holen" waits.
        Anlage a;
        QPointer<frmLaufzeit> f = a.form;
        QVERIFY(a.geladen());
        a.beiNummer = 1240;
        a.waehrend = [&] { f->deleteLater(); };
        QMetaObject::invokeMethod(f->Command3, &QPushButton::click, Qt::QueuedConnection);
        QTRY_VERIFY(f.isNull());
        QTRY_VERIFY(!a.link.belegt());
        QTest::qWait(20);
        QCOMPARE(a.anfragen.last().nummer, 1240);
    }

    // ---- end to end ---------------------------------------------------------

    void ueberPseudoterminal()
    {
        // The real serial port against the simulated plant's PLC: today's
        // block on opening, then all seven days with their dates.
        SimProzess sim;
        SIMPROZESS_STARTEN(sim, ({"--pace", "--start", "2024-12-24T18:30:00", "--burner-faults", "0"}));
        const QString geraet = sim.geraet;

        SerialTransport leitung([geraet](int) { return geraet; });
        ProtocolLog log;
        LinkDienst link(leitung, log);
        QList<Gefragt> anfragen;
        QObject::connect(&link, &LinkDienst::auftragBegonnen, [&](int nummer) {
            anfragen.append({link.motor().platz().DB_Akt, link.motor().platz().DW_Akt, link.motor().platz().Länge_Akt, nummer});
        });
        QPointer<frmLaufzeit> f = new frmLaufzeit(link);
        f->show();

        QTRY_COMPARE_WITH_TIMEOUT(f->Zelle(1, 1), QStringLiteral("24.12.24"), 5000);
        // Seconds of the day: the plant's clock stands at 18:30.
        QVERIFY2(f->Zelle(9, 1).startsWith(QStringLiteral("18:3")), qPrintable(f->Zelle(9, 1)));
        QCOMPARE(f->Zelle(1, 2), QString());

        f->Command3->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->Zelle(1, 7), QStringLiteral("18.12.24"), 10000);
        for (int d = 1; d <= 7; ++d) {
            QCOMPARE(f->Zelle(1, d), QStringLiteral("%1.12.24").arg(25 - d));
            for (int k = 1; k <= 8; ++k)
                QVERIFY2(IstZeit(f->Zelle(k + 1, d)), qPrintable(f->Zelle(k + 1, d)));
            if (d > 1)  // a whole past day counted
                QCOMPARE(f->Zelle(9, d), QStringLiteral("24:00:00"));
        }
        QCOMPARE(anfragen, tagesAnfragen(1, 1) + tagesAnfragen(1, 7));

        f->Command2->click();
        QTRY_VERIFY(f.isNull());
    }

private:
    static bool IstZeit(const QString& text)
    {
        const QStringList teile = text.split(QLatin1Char(':'));
        if (teile.size() != 3)
            return false;
        for (const QString& t : teile)
            if (t.size() < 2)
                return false;
        return teile[1].toInt() < 60 && teile[2].toInt() < 60;
    }
};

QTEST_MAIN(TestLaufzeit)
#include "tst_laufzeit.moc"
