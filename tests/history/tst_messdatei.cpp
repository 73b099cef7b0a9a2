// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the daily measurement files: one line, file names, a whole
// file, and following a file that the main window appends to.

#include "history/Messdatei.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QTest>

#include <cmath>

namespace {

QByteArray zeile(const char* zeit, double t0, const char* bits = "0000000000000001")
{
    return QByteArray(zeit) + ';' + QByteArray::number(t0, 'f', 1).replace('.', ',')
         + ";12,0;55,5;30,0;-200,0;61,2;28,0;200,0;" + bits + "\r\n";
}

void schreiben(const QString& pfad, const QByteArray& inhalt, QIODevice::OpenMode modus = QIODevice::WriteOnly)
{
    QFile f(pfad);
    QVERIFY(f.open(modus));
    QCOMPARE(f.write(inhalt), inhalt.size());
}

void anhaengen(const QString& pfad, const QByteArray& inhalt)
{
    schreiben(pfad, inhalt, QIODevice::Append);
}

} // namespace

class TstMessdatei : public QObject {
    Q_OBJECT
private slots:
    void zeileLesen_data();
    void zeileLesen();
    void zeileVerwerfen_data();
    void zeileVerwerfen();
    void dateiName_data();
    void dateiName();
    void tageImOrdner();
    void dateiMitFehlern();
    void unsortierteZeilen();
    void nachladenAngehaengt();
    void nachladenUnfertigeZeile();
    void aenderungInDerMitte();
    void nachladenErsetzteDatei();
    void ganzerTag();
    void ueberlangeZeile();
    void dateiUeberDerGrenze();
};

void TstMessdatei::zeileLesen_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("sekunde");
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t7");
    QTest::addColumn<int>("bits");

    QTest::newRow("komma") << QByteArray("08:05:09;-3,5;12,0;55,5;30,0;-200,0;61,2;28,0;200,0;0000000000000001")
                           << 8 * 3600 + 5 * 60 + 9 << -3.5 << 200.0 << 0x0001;
    QTest::newRow("punkt, CR am Ende")
        << QByteArray("23:59:59;21.4;12.0;55.5;30.0;40.0;61.2;28.0;0.0;1000000001111100\r")
        << 86399 << 21.4 << 0.0 << 0x807C;
    QTest::newRow("Mitternacht, Leerzeichen um die Felder")
        << QByteArray("00:00:00; 1,0 ;2,0;3,0;4,0;5,0;6,0;7,0; -8,0 ; 0000000000000010 ")
        << 0 << 1.0 << -8.0 << 0x0002;
    QTest::newRow("Tausendertrennzeichen") << QByteArray("12:00:00;1.234,5;0;0;0;0;0;0;-1,234.5;1111111111111111")
                                           << 43200 << 1234.5 << -1234.5 << 0xFFFF;
    QTest::newRow("Minuszeichen U+2212") << QByteArray("12:00:00;\xE2\x88\x92" "4,5;0;0;0;0;0;0;+7;0000000000000000")
                                         << 43200 << -4.5 << 7.0 << 0;
}

void TstMessdatei::zeileLesen()
{
    QFETCH(QByteArray, text);
    QFETCH(int, sekunde);
    QFETCH(double, t0);
    QFETCH(double, t7);
    QFETCH(int, bits);
    Messzeile z;
    QVERIFY(Messzeile_lesen(text.constData(), text.constData() + text.size(), z));
    QCOMPARE(z.sekunde, sekunde);
    QCOMPARE(z.temp[0], float(t0));
    QCOMPARE(z.temp[7], float(t7));
    QCOMPARE(int(z.bits), bits);
    QCOMPARE(z.bit(0), bool(bits & 1));
}

void TstMessdatei::zeileVerwerfen_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray gut = "08:05:09;1,0;2,0;3,0;4,0;5,0;6,0;7,0;8,0;0000000000000001";
    QTest::newRow("neun Felder") << QByteArray("08:05:09;1,0;2,0;3,0;4,0;5,0;6,0;7,0;0000000000000001");
    QTest::newRow("elf Felder") << gut + ";";
    QTest::newRow("leeres Feld") << QByteArray("08:05:09;1,0;;3,0;4,0;5,0;6,0;7,0;8,0;0000000000000001");
    QTest::newRow("24 Uhr") << QByteArray(gut).replace(0, 2, "24");
    QTest::newRow("Minute 60") << QByteArray(gut).replace(3, 2, "60");
    QTest::newRow("Stunde einstellig") << gut.mid(1);
    QTest::newRow("Zeit ohne Sekunden") << QByteArray("08:05;1,0;2,0;3,0;4,0;5,0;6,0;7,0;8,0;0000000000000001");
    QTest::newRow("15 Bits") << gut.left(gut.size() - 1);
    QTest::newRow("17 Bits") << gut + "0";
    QTest::newRow("Bit 2") << QByteArray(gut).replace(gut.size() - 1, 1, "2");
    QTest::newRow("Text statt Zahl") << QByteArray(gut).replace("5,0", "abc");
    QTest::newRow("zwei Dezimaltrenner") << QByteArray(gut).replace("5,0", "5,0,1");
    QTest::newRow("nur Trenner") << QByteArray(gut).replace("5,0", ",");
    QTest::newRow("nur Vorzeichen") << QByteArray(gut).replace("5,0", "-");
    QTest::newRow("Zahl mit Leerzeichen") << QByteArray(gut).replace("5,0", "5 0");
    QTest::newRow("abgeschnitten") << gut.left(30);
    QTest::newRow("Binärmüll") << QByteArray("\x00\x01\xff;;;;;;;;;", 12);
}

void TstMessdatei::zeileVerwerfen()
{
    QFETCH(QByteArray, text);
    Messzeile z;
    QVERIFY(!Messzeile_lesen(text.constData(), text.constData() + text.size(), z));
}

void TstMessdatei::dateiName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("tag");
    QTest::newRow("5. Januar") << "2004_01_5.txt" << QDate(2004, 1, 5);
    QTest::newRow("25. Dezember") << "2004_12_25.txt" << QDate(2004, 12, 25);
    QTest::newRow("29. Februar") << "2024_02_29.txt" << QDate(2024, 2, 29);
    QTest::newRow("Tag mit Null") << "2004_01_05.txt" << QDate();
    QTest::newRow("Monat einstellig") << "2004_1_5.txt" << QDate();
    QTest::newRow("30. Februar") << "2004_02_30.txt" << QDate();
    QTest::newRow("Sicherung") << "2004_01_5.txt.bak" << QDate();
    QTest::newRow("fremd") << "notizen.txt" << QDate();
}

void TstMessdatei::dateiName()
{
    QFETCH(QString, name);
    QFETCH(QDate, tag);
    QCOMPARE(Messformat::tagAusDatei(name), tag);
    if (tag.isValid())
        QCOMPARE(Messformat::tagesdatei(tag), name);
}

void TstMessdatei::tageImOrdner()
{
    QTemporaryDir dir;
    for (const char* n : {"2004_01_5.txt", "2004_12_25.txt", "2003_12_31.txt", "2004_01_05.txt",
                          "2004_13_1.txt", "liesmich.txt"})
        schreiben(dir.filePath(QString::fromLatin1(n)), "");
    QDir().mkdir(dir.filePath(QStringLiteral("2005_01_1.txt")));  // a folder, not a file

    const QVector<QDate> tage = Messdatei_Tage(dir.path());
    QCOMPARE(tage, (QVector<QDate>{QDate(2004, 12, 25), QDate(2004, 1, 5), QDate(2003, 12, 31)}));
    QVERIFY(Messdatei_Tage(dir.filePath(QStringLiteral("fehlt"))).isEmpty());
}

void TstMessdatei::dateiMitFehlern()
{
    // What an editor, a crash or a copy can leave in a file: a byte order
    // mark, blank lines, LF line ends, a half line, garbage, no final line end.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    QByteArray inhalt = "\xEF\xBB\xBF" + zeile("00:00:10", 1.0);  // line 1
    inhalt += "\r\n";                                              // 2 blank
    inhalt += zeile("00:01:10", 2.0).replace("\r\n", "\n");        // 3
    inhalt += "00:02:10;3,0;12,0\r\n";                             // 4 cut short
    inhalt += QByteArray("\x00\x00\x00\x00\r\n", 6);               // 5 zeros after a crash
    inhalt += zeile("00:03:10", 4.0);                              // 6
    inhalt += "   \t \r\n";                                        // 7 blanks only
    inhalt += zeile("00:04:10", 5.0, "00000000000000x1");          // 8 bad bits
    inhalt += zeile("00:05:10", 6.0).replace("\r\n", "");          // 9 no line end: cut short
    schreiben(pfad, inhalt);

    Messdatei d;
    QVERIFY(d.laden(pfad));
    QVERIFY(d.vorhanden());
    QCOMPARE(d.zeilen().size(), 3);
    QCOMPARE(d.fehlerhaft(), 4);
    QCOMPARE(d.fehlerZeilen(), (QVector<int>{4, 5, 8, 9}));
    QCOMPARE(d.zeilen()[0].temp[0], 1.0f);
    QCOMPARE(d.zeilen()[2].sekunde, 190);
    QCOMPARE(d.zeilen()[2].temp[0], 4.0f);
    QCOMPARE(d.zeilen()[0].temp[4], -200.0f);
    QVERIFY(!istMesswert(d.zeilen()[0].temp[4]));
    QVERIFY(!istMesswert(d.zeilen()[0].temp[7]));
    QVERIFY(istMesswert(d.zeilen()[0].temp[5]));

    Messdatei fehlt;
    QVERIFY(!fehlt.laden(dir.filePath(QStringLiteral("2004_01_6.txt"))));
    QVERIFY(!fehlt.vorhanden());
    QVERIFY(fehlt.zeilen().isEmpty());
    QCOMPARE(fehlt.fehlerhaft(), 0);
}

void TstMessdatei::unsortierteZeilen()
{
    // The PC clock set back by an hour: lines come out of order. They are
    // shown in time order, and lines of equal time keep their file order.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    schreiben(pfad, zeile("10:00:00", 1.0) + zeile("11:00:00", 2.0) + zeile("10:30:00", 3.0)
                        + zeile("10:30:00", 4.0));
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QVector<float> t;
    for (const Messzeile& z : d.zeilen())
        t.append(z.temp[0]);
    QCOMPARE(t, (QVector<float>{1.0f, 3.0f, 4.0f, 2.0f}));

    anhaengen(pfad, zeile("09:00:00", 5.0));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 5);
    QCOMPARE(d.zeilen().first().temp[0], 5.0f);
}

void TstMessdatei::nachladenAngehaengt()
{
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    Messdatei d;
    QVERIFY(!d.laden(pfad));  // not there yet: the main window writes the first line later
    QVERIFY(!d.nachladen());

    schreiben(pfad, zeile("08:00:00", 1.0) + "kaputt\r\n");
    QVERIFY(d.nachladen());
    QVERIFY(d.vorhanden());
    QCOMPARE(d.zeilen().size(), 1);
    QCOMPARE(d.fehlerZeilen(), QVector<int>{2});

    QVERIFY(!d.nachladen());  // nothing new

    anhaengen(pfad, zeile("08:01:00", 2.0) + zeile("08:02:00", 3.0) + "x\r\n");
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 3);
    QCOMPARE(d.zeilen()[2].temp[0], 3.0f);
    QCOMPARE(d.fehlerZeilen(), (QVector<int>{2, 5}));  // line numbers go on counting

    QFile::remove(pfad);
    QVERIFY(d.nachladen());
    QVERIFY(!d.vorhanden());
    QVERIFY(d.zeilen().isEmpty());
    QCOMPARE(d.fehlerhaft(), 0);
}

void TstMessdatei::nachladenUnfertigeZeile()
{
    // The last line without its line end is not shown, whatever it holds:
    // in a past day's file it is malformed while it stays so, and it is
    // neither lost nor counted twice when its end arrives.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    const QByteArray z2 = zeile("08:01:00", 2.0);
    schreiben(pfad, zeile("08:00:00", 1.0) + z2.left(20));
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QCOMPARE(d.zeilen().size(), 1);
    QCOMPARE(d.fehlerhaft(), 1);
    QCOMPARE(d.fehlerZeilen(), QVector<int>{2});

    anhaengen(pfad, z2.mid(20, z2.size() - 22));  // all but CR LF: a complete line without its end
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 1);
    QCOMPARE(d.fehlerhaft(), 1);

    anhaengen(pfad, "\r\n" + zeile("07:00:00", 3.0).replace("\r\n", ""));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 2);
    QCOMPARE(d.fehlerZeilen(), QVector<int>{3});

    anhaengen(pfad, "\r\n");
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 3);
    QCOMPARE(d.fehlerhaft(), 0);
    QCOMPARE(d.zeilen()[0].temp[0], 3.0f);  // sorted by time
    QCOMPARE(d.zeilen()[1].temp[0], 1.0f);
    QCOMPARE(d.zeilen()[2].temp[0], 2.0f);

    // In today's file it is the line being written: not counted while it
    // is the last one, counted once a line follows.
    const QString heute = dir.filePath(Messformat::tagesdatei(QDate::currentDate()));
    schreiben(heute, zeile("08:00:00", 1.0) + z2.left(20));
    Messdatei h;
    QVERIFY(h.laden(heute));
    QCOMPARE(h.zeilen().size(), 1);
    QCOMPARE(h.fehlerhaft(), 0);
    QVERIFY(h.fehlerZeilen().isEmpty());
    anhaengen(heute, "\r\n" + zeile("08:02:00", 3.0));
    QVERIFY(h.nachladen());
    QCOMPARE(h.zeilen().size(), 2);
    QCOMPARE(h.fehlerhaft(), 1);
    QCOMPARE(h.fehlerZeilen(), QVector<int>{2});
}

void TstMessdatei::aenderungInDerMitte()
{
    // A value edited at 03:20 in the same write as a new line at the end:
    // the file grew, and what was read before changed too.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    QByteArray inhalt;
    for (int m = 0; m < 300; ++m)
        inhalt += zeile(QTime(3, 0).addSecs(60 * m).toString(QStringLiteral("hh:mm:ss")).toLatin1().constData(), 5.0);
    schreiben(pfad, inhalt);
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QCOMPARE(d.zeilen().size(), 300);
    const QByteArray alt = zeile("03:20:00", 5.0);
    const qsizetype stelle = inhalt.indexOf(alt);
    QVERIFY(stelle > 0);
    inhalt.replace(stelle, alt.size(), zeile("03:20:00", 9.0));
    schreiben(pfad, inhalt + zeile("08:00:00", 6.0));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 301);
    QCOMPARE(d.zeilen()[20].sekunde, 3 * 3600 + 20 * 60);
    QCOMPARE(d.zeilen()[20].temp[0], 9.0f);
    QCOMPARE(d.zeilen().last().temp[0], 6.0f);
}

void TstMessdatei::nachladenErsetzteDatei()
{
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    schreiben(pfad, zeile("08:00:00", 1.0) + zeile("08:01:00", 2.0) + zeile("08:02:00", 3.0));
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QCOMPARE(d.zeilen().size(), 3);

    // Shorter: read anew.
    schreiben(pfad, zeile("09:00:00", 7.0));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 1);
    QCOMPARE(d.zeilen()[0].temp[0], 7.0f);

    // Same beginning length, longer, other content (restored from a copy):
    // read anew, not appended to the old lines.
    schreiben(pfad, zeile("10:00:00", 8.0) + zeile("10:01:00", 9.0));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 2);
    QCOMPARE(d.zeilen()[0].temp[0], 8.0f);
    QCOMPARE(d.zeilen()[1].temp[0], 9.0f);
}

void TstMessdatei::ganzerTag()
{
    // A day at a one-second interval, as the main window writes it.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    QByteArray inhalt;
    inhalt.reserve(86400 * 80);
    for (int s = 0; s < 86400; ++s) {
        const QTime t = QTime(0, 0).addSecs(s);
        inhalt += t.toString(QStringLiteral("hh:mm:ss")).toLatin1() + ';'
                + QByteArray::number(std::sin(s / 8000.0) * 10.0, 'f', 1) + ";10,0;50,0;30,0;40,0;60,0;25,0;0,0;"
                + (s % 2 ? "0000000000000001" : "0000000000000000") + "\r\n";
    }
    schreiben(pfad, inhalt);
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QCOMPARE(d.zeilen().size(), 86400);
    QCOMPARE(d.fehlerhaft(), 0);
    QCOMPARE(d.zeilen().last().sekunde, 86399);
    QCOMPARE(d.zeilen().last().bits, quint16(1));
    QCOMPARE(d.zeilen()[43200].temp[0], float(QByteArray::number(std::sin(43200 / 8000.0) * 10.0, 'f', 1).toDouble()));
}

void TstMessdatei::ueberlangeZeile()
{
    // Garbage without a line end for far longer than any line: skipped as one
    // malformed line without being kept, and the lines after it still count.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    schreiben(pfad, zeile("08:00:00", 1.0) + QByteArray(3 * kMesszeileMax, 'x') + "\r\n" + zeile("08:01:00", 2.0)
                        + QByteArray(2 * kMesszeileMax, ';'));
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QCOMPARE(d.zeilen().size(), 2);
    QCOMPARE(d.zeilen()[1].temp[0], 2.0f);
    QCOMPARE(d.fehlerZeilen(), (QVector<int>{2, 4}));
    QVERIFY(!d.abgeschnitten());

    // The over-long last line goes on; it is not counted again.
    anhaengen(pfad, QByteArray(kMesszeileMax, ';') + "\r\n" + zeile("08:02:00", 3.0));
    QVERIFY(d.nachladen());
    QCOMPARE(d.zeilen().size(), 3);
    QCOMPARE(d.fehlerZeilen(), (QVector<int>{2, 4}));
}

void TstMessdatei::dateiUeberDerGrenze()
{
    // A day's lines, then a hole of zeros up to far beyond the bound (a
    // damaged disk, a wrong file): read up to the bound and said so.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("2004_01_5.txt"));
    schreiben(pfad, zeile("08:00:00", 1.0) + zeile("08:01:00", 2.0));
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(kMessdateiGrenze + (qint64(4) << 20)));
    }
    Messdatei d;
    QVERIFY(d.laden(pfad));
    QVERIFY(d.abgeschnitten());
    QCOMPARE(d.zeilen().size(), 2);
    QCOMPARE(d.fehlerhaft(), 1);  // the zeros: one line with no end
    QVERIFY(!d.nachladen());      // unchanged: not read again

    Messdatei klein;
    QFile::resize(pfad, 200);
    QVERIFY(klein.laden(pfad));
    QVERIFY(!klein.abgeschnitten());
}

QTEST_GUILESS_MAIN(TstMessdatei)
#include "tst_messdatei.moc"
