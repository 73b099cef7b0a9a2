// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Deutsch.h"
#include "convert/KTY10.h"
#include "convert/ModBasis.h"

#include <QTest>

namespace {
// fromHex skips characters that are not hex digits, so a mistyped literal gives fewer bytes rather
// than an error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
}

// Qt Test runs each slot once for every row of the slot of the same name ending in _data. The
// names and types in QFETCH must match the columns added there, or the test aborts at run time.
class TestConvert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The system's words a user meets most, in German; the rest as it is.
    void systemtext_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("deutsch");
        // The translation works inside the string: the address and port in front of the system's
        // words must come through untouched.
        QTest::newRow("connection refused") << "Broker 127.0.0.1:1883 nicht erreichbar: Connection refused"
                                            << "Broker 127.0.0.1:1883 nicht erreichbar: Verbindung abgelehnt";
        QTest::newRow("host unknown") << "keller.local: Name or service not known" << "keller.local: Rechner unbekannt";
        QTest::newRow("no such file") << "/dev/ttyUSB0: No such file or directory"
                                      << "/dev/ttyUSB0: Datei oder Gerät nicht vorhanden";
        QTest::newRow("permission denied") << "/dev/ttyUSB0: Permission denied" << "/dev/ttyUSB0: keine Berechtigung";
        QTest::newRow("device busy") << "/dev/ttyUSB0: Device or resource busy" << "/dev/ttyUSB0: Gerät belegt";
        // A text without known system words, even one that is already German, must come back
        // unchanged.
        QTest::newRow("own words stay") << "belegt von minicom (Prozess 4711)" << "belegt von minicom (Prozess 4711)";
    }
    void systemtext()
    {
        QFETCH(QString, text);
        QFETCH(QString, deutsch);
        QCOMPARE(Deutsch::systemtext(text), deutsch);
    }

    void wortWert_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Wider than 16 bits, because FF FF has to come out as 65535 and not as -1.
        QTest::addColumn<qint32>("value");
        QTest::newRow("FF FF") << hex("ffff") << 65535;
        QTest::newRow("01 00") << hex("0100") << 256;
        QTest::newRow("empty") << QByteArray() << 0;
        // The first byte is the high one and the last byte the low one. A single byte is both: 2 *
        // 256 + 2 = 514.
        QTest::newRow("one byte counts twice") << hex("02") << 514;
        // With three bytes the ends still count and AA drops out: 1 * 256 + 2 = 258.
        QTest::newRow("middle ignored") << hex("01aa02") << 258;
    }
    void wortWert()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint32, value);
        QCOMPARE(Wort_Wert(bytes), value);
    }

    void bits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("bits");
        QTest::newRow("empty") << QByteArray() << "00000000";
        QTest::newRow("FF") << hex("ff") << "11111111";
        QTest::newRow("01") << hex("01") << "00000001";
        QTest::newRow("05") << hex("05") << "00000101";
        // The second byte, FF, must leave no trace in the eight digits.
        QTest::newRow("80 first byte only") << hex("80ff") << "10000000";
    }
    void bits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, bits);
        QCOMPARE(Zeichen_Bits(bytes), bits);
        // Back again: bit text to number gives the byte.
        QCOMPARE(Bits_Zahl(bits), qint16(bytes.isEmpty() ? 0 : quint8(bytes[0])));
    }

    void bitsZahl_data()
    {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<int>("value");
        QTest::newRow("zeros") << "00000000" << 0;
        QTest::newRow("128") << "10000000" << 128;
        QTest::newRow("255") << "11111111" << 255;
        // A digit is weighted by its place, not tested for being 1: 2 * 1 = 2.
        QTest::newRow("digit 2 adds 2") << "00000002" << 2;
        QTest::newRow("empty") << "" << 0;
    }
    void bitsZahl()
    {
        QFETCH(QString, bits);
        QFETCH(int, value);
        QCOMPARE(int(Bits_Zahl(bits)), value);
    }

    void hexText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // No leading zero is written, so a low value gives one character; callers that need two
        // must pad.
        QTest::newRow("0A") << hex("0a") << "A";
        QTest::newRow("00") << hex("00") << "0";
        QTest::newRow("empty") << QByteArray() << "0";
        QTest::newRow("BCD 25") << hex("25") << "25";
        QTest::newRow("FF") << hex("ff") << "FF";
    }
    void hexText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Zeichen_Hex(bytes), text);
    }

    void bcd_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QByteArray>("byte");
        QTest::newRow("59") << "59" << hex("59");
        QTest::newRow("07") << "07" << hex("07");
        // The blank between the digits does not count: 0 becomes the high half and 6 the low half
        // of the byte.
        QTest::newRow("weekday 0 6") << "0 6" << hex("06");
        // A lone digit fills both halves, 0x44, much as a lone byte counts twice in wortWert.
        QTest::newRow("single 4") << "4" << hex("44");
    }
    void bcd()
    {
        QFETCH(QString, digits);
        QFETCH(QByteArray, byte);
        QCOMPARE(BCD_Zeichen(digits), byte);
    }

    void uhrzeit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<float>("hours");
        QTest::newRow("midnight") << "00:00:00" << true << 0.0f;
        // 23 + 59/60 + 59/3600 = 23.999722, rounded to single precision.
        QTest::newRow("last second") << "23:59:59" << true << 23.999722f;
        QTest::newRow("half past seven") << "07:30:00" << true << 7.5f;
        QTest::newRow("12:00:36") << "12:00:36" << true << 12.01f;
        QTest::newRow("hour 24") << "24:00:00" << false << 0.0f;
        QTest::newRow("minute 60") << "12:60:00" << false << 0.0f;
        QTest::newRow("second 60") << "12:00:60" << false << 0.0f;
        QTest::newRow("point") << "12:00.00" << false << 0.0f;
        QTest::newRow("7 chars") << "1:00:00" << false << 0.0f;
        QTest::newRow("9 chars") << "12:00:000" << false << 0.0f;
        QTest::newRow("letters") << "ab:cd:ef" << false << 0.0f;
        // Eight characters with both colons in place, so length and separators do not rule it out;
        // the sign has to be refused as a non-digit.
        QTest::newRow("sign") << "-1:00:00" << false << 0.0f;
        QTest::newRow("empty") << "" << false << 0.0f;
    }
    void uhrzeit()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(float, hours);
        QCOMPARE(IstUhrzeit(text), valid);
        // The hours of the invalid rows are mere fillers and are not compared.
        if (valid) {
            const float actual = Uhrzeit_Stunden(text);
            // QCOMPARE would accept nearly equal floats, hence the plain ==. Nine significant
            // digits are enough to tell any two floats apart in the message.
            QVERIFY2(actual == hours, qPrintable(QString::number(actual, 'g', 9)));
        }
    }

    void dle_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("doubled");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no DLE") << hex("0102") << hex("0102");
        QTest::newRow("one DLE") << hex("10") << hex("1010");
        // Doubling keeps a 10 03 inside the data from looking like the closing DLE ETX: 01 10 03
        // goes out as 01 10 10 03.
        QTest::newRow("DLE ETX in data") << hex("011003") << hex("01101003");
        QTest::newRow("two DLE") << hex("1010") << hex("10101010");
    }
    void dle()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, doubled);
        QCOMPARE(DLE_Verdoppeln(plain), doubled);
        QCOMPARE(DLE_Entdoppeln(doubled), plain);
    }

    void entdoppeln_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        // The first two collapse into one; the third has no partner and stays.
        QTest::newRow("three DLE give two") << hex("101010") << hex("1010");
        // Pairs are taken from left to right and the result is not scanned again, otherwise one
        // DLE would be left.
        QTest::newRow("four DLE give two") << hex("10101010") << hex("1010");
        QTest::newRow("closing DLE ETX stays") << hex("1003") << hex("1003");
        // A DLE at the very end has no following byte to compare with and must be kept.
        QTest::newRow("last DLE stays") << hex("0110") << hex("0110");
    }
    void entdoppeln()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(DLE_Entdoppeln(in), out);
    }

    void kty10_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<float>("celsius");
        // Below 384 the result is the fixed value -200, above 984 it is 200; both lie outside the
        // measuring range of -50 to 125 degrees.
        QTest::newRow("383 below") << 383 << -200.0f;
        QTest::newRow("0") << 0 << -200.0f;
        QTest::newRow("negative") << -5 << -200.0f;
        QTest::newRow("985 above") << 985 << 200.0f;
        QTest::newRow("32767") << 32767 << 200.0f;
        QTest::newRow("384") << 384 << -50.0f;
        QTest::newRow("984") << 984 << 125.0f;
        QTest::newRow("681") << 681 << 35.0f;
        QTest::newRow("556") << 556 << 0.0f;
        QTest::newRow("385") << 385 << -49.705883f;
        // Between table points the value is interpolated linearly. Here 5 degrees span 17 raw
        // steps, and 400 is 16 steps above 384: -50 + 16 * 5 / 17 = -45.294117.
        QTest::newRow("400") << 400 << -45.294117f;
        QTest::newRow("557") << 557 << 0.2777778f;
        QTest::newRow("600") << 600 << 12.368422f;
        QTest::newRow("697") << 697 << 39.705883f;
        // The slope changes along the curve: one step below 984 is 5/16 of a degree, 125 - 0.3125
        // = 124.6875.
        QTest::newRow("983") << 983 << 124.6875f;
    }
    void kty10()
    {
        QFETCH(int, raw);
        QFETCH(float, celsius);
        // Exact single-precision results, not approximately equal ones.
        const float actual = KTY10_Temperatur(static_cast<qint16>(raw));
        QVERIFY2(actual == celsius, qPrintable(QString::number(actual, 'g', 9)));
    }

    void kty10Rohwert()
    {
        // Taken as signed 16-bit numbers, 0x8000 and 0xFFFF would be negative and read as -200.
        // KTY10_Rohwert must keep such words on the high side, while an ordinary value like 681
        // passes unchanged.
        QCOMPARE(KTY10_Temperatur(KTY10_Rohwert(0x8000)), 200.0f);
        QCOMPARE(KTY10_Temperatur(KTY10_Rohwert(0xFFFF)), 200.0f);
        QCOMPARE(KTY10_Rohwert(681), qint16(681));
    }
};

// No application object is created, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestConvert)
#include "tst_convert.moc"
