// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement files' format: the day file's name and back, the line's
// fields, and lines read, written and read again (what one PC writes another
// must read, in either number format).

#include "messformat/Messformat.h"

#include <QTest>

#include <array>

using Temperaturen = std::array<float, Messformat::Kanaele>;
// The macro takes one argument, so the array type goes in through an alias; the comma in
// std::array<float, N> would split it in two. QTest::addColumn and QFETCH need this registration
// to carry a whole set of temperatures in one column.
Q_DECLARE_METATYPE(Temperaturen)

namespace {
// The values have at most one decimal, so writing them in tenths loses nothing and the text reads
// back as the same floats. Both ends of the table, -200 and 200, are among them.
const Temperaturen kBeispiel = {-50.0f, 12.5f, 48.0f, 31.9f, 200.0f, -200.0f, 27.3f, 0.0f};

bool lies(const QByteArray& zeile, Messformat::Zeile& z) { return Messformat::lesen(zeile, z); }
} // namespace

// Qt Test finds the private slots through the meta-object and runs a test once per row of the slot
// with the same name plus _data. The good rows are checked in both directions, value to text and
// text to value, so a change to the writer alone or the reader alone shows up here.
class TestMessformat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- the day file ----------------------------------------------------------------

    void tagesdatei_data()
    {
        QTest::addColumn<QDate>("tag");
        QTest::addColumn<QString>("name");
        // The month is padded to two digits but the day is not: 5 January gives 01_5. The year is
        // padded to four, so 999 becomes 0999.
        QTest::newRow("5 January 2004") << QDate(2004, 1, 5) << "2004_01_5.txt";
        QTest::newRow("25 December 2004") << QDate(2004, 12, 25) << "2004_12_25.txt";
        QTest::newRow("year 999") << QDate(999, 10, 31) << "0999_10_31.txt";
        QTest::newRow("29 February 2024") << QDate(2024, 2, 29) << "2024_02_29.txt";
    }
    void tagesdatei()
    {
        QFETCH(QDate, tag);
        QFETCH(QString, name);
        QCOMPARE(Messformat::tagesdatei(tag), name);
        QCOMPARE(Messformat::tagAusDatei(name), tag);
        QVERIFY(Messformat::istTagesdatei(name));
    }

    void keineTagesdatei_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("einTag"); // tagAusDatei still finds a day
        // The two checks differ here: tagAusDatei accepts the capital extension and returns a
        // valid date, while istTagesdatei wants the exact spelling the writer produces.
        QTest::newRow("capital extension") << "2004_01_5.TXT" << true;
        QTest::newRow("day with leading zero") << "2004_01_05.txt" << false;
        QTest::newRow("one-digit month") << "2004_1_5.txt" << false;
        // The shape is right, but 30 February is not in the calendar, so matching digits alone is
        // not enough.
        QTest::newRow("no such day") << "2004_02_30.txt" << false;
        QTest::newRow("month 13") << "2004_13_5.txt" << false;
        QTest::newRow("path") << "../2004_01_5.txt" << false;
        QTest::newRow("something after it") << "2004_01_5.txt.bak" << false;
        QTest::newRow("empty") << "" << false;
    }
    void keineTagesdatei()
    {
        QFETCH(QString, name);
        QFETCH(bool, einTag);
        QCOMPARE(Messformat::tagAusDatei(name).isValid(), einTag);
        QVERIFY(!Messformat::istTagesdatei(name));
    }

    // ---- writing ---------------------------------------------------------------------

    void schreiben()
    {
        QCOMPARE(Messformat::zeile(QTime(8, 5, 9), kBeispiel, 0x0001),
                 QStringLiteral("08:05:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001"));
        QCOMPARE(Messformat::zeileMitEnde(QTime(23, 59, 59), kBeispiel, 0x807C),
                 QByteArray("23:59:59;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;1000000001111100\r\n"));
        // The fields round to tenths, halves away from zero; the table's ends stay.
        const Temperaturen gerundet = {0.04f, 51.25f, -38.75f, 124.6875f, -49.705883f, 199.99f, -200.0f, 1234.56f};
        // 51.25 and -38.75 are exact in binary, so they are true halves and show the direction:
        // 51.3 and -38.8. 199.99 becomes 200.0 in the text although the value lies below the end.
        // From a thousand on a group separator appears, which the reader must then accept.
        QCOMPARE(Messformat::zeile(QTime(0, 0, 0), gerundet, 0),
                 QStringLiteral("00:00:00;0.0;51.3;-38.8;124.7;-49.7;200.0;-200.0;1,234.6;0000000000000000"));
    }

    void bitText_data()
    {
        QTest::addColumn<int>("hiByte");
        QTest::addColumn<int>("loByte");
        QTest::addColumn<QString>("text");
        QTest::newRow("burner on") << 0x00 << 0x01 << "0000000000000001";
        QTest::newRow("high byte first") << 0x80 << 0x7C << "1000000001111100";
        QTest::newRow("0x8001") << 0x80 << 0x01 << "1000000000000001";
        QTest::newRow("mixed") << 0xA5 << 0x7D << "1010010101111101";
    }
    void bitText()
    {
        QFETCH(int, hiByte);
        QFETCH(int, loByte);
        QFETCH(QString, text);
        // The high byte goes into the upper eight bits: 0x80 and 0x7C give 0x807C. The leftmost
        // character of the text is therefore bit 15 and the rightmost bit 0.
        const quint16 b = Messformat::bitsAus(quint8(hiByte), quint8(loByte));
        QCOMPARE(Messformat::bitText(quint8(hiByte), quint8(loByte)), text);
        QCOMPARE(Messformat::bitText(b), text);
        Messformat::Zeile z;
        QVERIFY(lies("08:00:00;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;" + text.toLatin1(), z));
        QCOMPARE(z.bits, b);
    }

    // ---- reading and the round trip -------------------------------------------------

    void rundweg_data()
    {
        QTest::addColumn<QByteArray>("zeile");
        // Seconds since midnight: 08:05:09 is 8 * 3600 + 5 * 60 + 9 = 29109.
        QTest::addColumn<int>("sekunde");
        QTest::addColumn<Temperaturen>("temperatur");
        QTest::addColumn<int>("bits");
        const Temperaturen t215 = {21.5f, 21.5f, 21.5f, 21.5f, 21.5f, 21.5f, 21.5f, 21.5f};
        // The trailing CR is what remains when a file is split at LF only; the reader has to
        // tolerate it.
        QTest::newRow("decimal comma \"21,5\"")
            << QByteArray("08:05:09;21,5;21,5;21,5;21,5;21,5;21,5;21,5;21,5;0000000000000001\r") << 29109 << t215 << 1;
        QTest::newRow("decimal point \"21.5\"")
            << QByteArray("08:05:09;21.5;21.5;21.5;21.5;21.5;21.5;21.5;21.5;0000000000000001\r") << 29109 << t215 << 1;
        QTest::newRow("the table's ends -200,0 and 200,0")
            << QByteArray("00:00:00;-200,0;200,0;-200.0;200.0;0,0;-0,0;+1,5;0.1;0000000000000000")
            << 0 << Temperaturen{-200.0f, 200.0f, -200.0f, 200.0f, 0.0f, -0.0f, 1.5f, 0.1f} << 0;
        QTest::newRow("bits 0x8001")
            << QByteArray("23:59:59;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;1000000000000001")
            << 86399 << kBeispiel << 0x8001;
        QTest::newRow("a line without its end")
            << QByteArray("12:00:00;-50,0;12,5;48,0;31,9;200,0;-200,0;27,3;0,0;0000000001111111")
            << 43200 << kBeispiel << 0x007F;
        // The literal is split after \x92 because a hex escape takes in all hex digits that
        // follow, here the 50. With both separators in a number the last one is the decimal:
        // 1.200,0 and 1,200.0 both mean 1200.
        QTest::newRow("blanks, groups and the Unicode minus")
            << QByteArray(" 12:00:00 ; \xE2\x88\x92" "50,0;12.5 ;48;31,9;1.200,0;1,200.0;1'200.5;0;0000000001111111 ")
            << 43200 << Temperaturen{-50.0f, 12.5f, 48.0f, 31.9f, 1200.0f, 1200.0f, 1200.5f, 0.0f} << 0x007F;
    }
    void rundweg()
    {
        QFETCH(QByteArray, zeile);
        QFETCH(int, sekunde);
        QFETCH(Temperaturen, temperatur);
        QFETCH(int, bits);
        Messformat::Zeile z;
        QVERIFY(lies(zeile, z));
        QCOMPARE(z.sekunde, sekunde);
        // Arrays compare with plain ==, without the tolerance QCOMPARE has for single floats. -0.0
        // still equals 0.0.
        QCOMPARE(z.temperatur, temperatur);
        QCOMPARE(int(z.bits), bits);
        QCOMPARE(z.bit(0), bool(bits & 1));
        QCOMPARE(z.bit(15), bool(bits & 0x8000));

        // Written again (in this PC's number format) it reads as the same values.
        const QByteArray wieder = Messformat::zeileMitEnde(QTime(0, 0).addSecs(z.sekunde), z.temperatur, z.bits);
        QVERIFY(wieder.endsWith("\r\n"));
        Messformat::Zeile w;
        QVERIFY(lies(wieder.chopped(2), w));
        QCOMPARE(w.sekunde, z.sekunde);
        // This holds only for values with at most one decimal. A new row with 21.55 would be
        // rounded to tenths on writing and fail here.
        QCOMPARE(w.temperatur, z.temperatur);
        QCOMPARE(w.bits, z.bits);
        // The ends do not count as measured values, nor does anything beyond them: -200, 200 and
        // 1200 must all give false.
        for (float t : w.temperatur)
            QCOMPARE(Messformat::istMesswert(t), t > -200.0f && t < 200.0f);
    }

    void keineZeile_data()
    {
        QTest::addColumn<QByteArray>("zeile");
        QTest::newRow("cut inside the bits") << QByteArray("08:05:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;00000000");
        // The 20 left of 200.0 is a valid number by itself; what gives the cut away is the field
        // count, six instead of ten.
        QTest::newRow("cut after a temperature") << QByteArray("08:05:09;-50.0;12.5;48.0;31.9;20");
        QTest::newRow("cut inside the time") << QByteArray("08:0");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("eleven fields") << QByteArray("08:05:09;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        // The last separator opens an empty eleventh field.
        QTest::newRow("separator after the last field")
            << QByteArray("08:05:09;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001;");
        QTest::newRow("17 bits") << QByteArray("08:05:09;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;00000000000000001");
        QTest::newRow("a 2 among the bits") << QByteArray("08:05:09;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000002");
        QTest::newRow("24:00:00") << QByteArray("24:00:00;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("8:05:09") << QByteArray("8:05:09;1,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("two decimal separators")
            << QByteArray("08:05:09;1,0,0;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("a unit") << QByteArray("08:05:09;1,0 C;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("a separator alone") << QByteArray("08:05:09;,;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        // An empty field must not pass as 0, which would look like a real temperature.
        QTest::newRow("an empty temperature") << QByteArray("08:05:09;;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("a sign alone") << QByteArray("08:05:09;-;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
        QTest::newRow("thirteen digits")
            << QByteArray("08:05:09;1234567890123;1,0;1,0;1,0;1,0;1,0;1,0;1,0;0000000000000001");
    }
    void keineZeile()
    {
        QFETCH(QByteArray, zeile);
        Messformat::Zeile z;
        // Only the refusal is checked; what z holds afterwards is left open, so callers should not
        // use it.
        QVERIFY(!lies(zeile, z));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMessformat)
#include "tst_messformat.moc"
