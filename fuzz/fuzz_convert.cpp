// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions over their whole input ranges: every byte string, every
// text (any UTF-16 code units, digits or not, any length) and every raw
// value. Nothing may crash or overflow, results stay in their ranges, and the
// routines that undo each other do.

#include "convert/KTY10.h"
#include "convert/ModBasis.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Compares the conversions with arithmetic worked out here and aborts at the first difference,
// which libFuzzer takes as a crash and keeps the input. The first call builds the static Sweep,
// which tries the KTY10 routines over all 16-bit values. Every call then cuts its input into a
// byte string, a text, three numbers for a time and two raw values, and checks each in turn.
[[noreturn]] void fail(const char* what, long long value = 0)
{
    std::fprintf(stderr, "fuzz_convert: %s (%lld)\n", what, value);
    std::abort();
}

// Both table ends belong to the table: 383 must give -200.0, while 384 and 984 must give a
// temperature in range.
void checkKty10(qint16 raw)
{
    const float t = KTY10_Temperatur(raw);
    if (raw < 384) {
        if (t != -200.0f)
            fail("below the table is not -200.0", raw);
    } else if (raw > 984) {
        if (t != 200.0f)
            fail("above the table is not 200.0", raw);
    } else {
        // Written as a negated range so that a NaN, for which every comparison is false, fails
        // too.
        if (!(t >= -50.0f && t <= 125.0f))
            fail("temperature outside -50..125", raw);
        // Equal neighbours fail as well. 984 has no successor within the table, so it is left out.
        if (raw < 984 && KTY10_Temperatur(static_cast<qint16>(raw + 1)) <= t)
            fail("characteristic does not rise", raw);
    }
}

// Once at start: the whole 16-bit range.
struct Sweep {
    Sweep()
    {
        // The counter is an int because a qint16 could never exceed 32767 and the loop would not
        // end.
        for (int raw = -32768; raw <= 32767; ++raw)
            checkKty10(static_cast<qint16>(raw));
        // Words above 32767 are held at that value: 40000 must give 32767.
        for (qint32 word = 0; word <= 65535; ++word)
            if (KTY10_Rohwert(word) != qMin(word, 32767))
                fail("raw value of a word", word);
    }
};

QString utf16(FuzzedDataProvider& in, size_t maxUnits)
{
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
    QString s;
    // Stops when the input runs out; otherwise the text would be padded with zero units.
    for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i)
        s.append(QChar(in.ConsumeIntegral<char16_t>()));
    return s;
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sweep sweep;
    FuzzedDataProvider in(data, size);

    // Byte strings.
    const QByteArray bytes = QByteArray::fromStdString(in.ConsumeRandomLengthString(16));
    // The cast keeps bytes from 0x80 up positive where char is signed.
    const int first = bytes.isEmpty() ? 0 : static_cast<quint8>(bytes.front());
    const int last = bytes.isEmpty() ? 0 : static_cast<quint8>(bytes.back());
    const qint32 w = Wort_Wert(bytes);
    // Only the outer bytes count: 01 02 03 gives 256 * 1 + 3 = 259. A single byte is both first
    // and last, so 05 gives 1285, and an empty string gives 0.
    if (w != 256 * first + last || w < 0 || w > 65535)
        fail("Wort_Wert", w);
    const QString bits = Zeichen_Bits(bytes);
    if (bits.size() != 8 || bits.count(QLatin1Char('0')) + bits.count(QLatin1Char('1')) != 8)
        fail("Zeichen_Bits is not 8 bits");
    if (Bits_Zahl(bits) != first)
        fail("Bits_Zahl(Zeichen_Bits) is not the byte", first);
    const QString hex = Zeichen_Hex(bytes);
    bool ok = false;
    // No leading zero is allowed, so 10 is "A" and 0 is "0". toInt() has to stand before the test
    // of ok, which it sets.
    if (hex.size() < 1 || hex.size() > 2 || hex != hex.toUpper() || hex.toInt(&ok, 16) != first || !ok
        || (hex.size() == 2 && hex[0] == QLatin1Char('0')))
        fail("Zeichen_Hex", first);

    // Texts of anything.
    const QString text = utf16(in, 20);
    (void)Bits_Zahl(text);
    if (BCD_Zeichen(text).size() != 1)
        fail("BCD_Zeichen is not one byte");
    // The range is demanded only of texts that pass as a time; for others the call just has to
    // return.
    if (IstUhrzeit(text)) {
        const float hours = Uhrzeit_Stunden(text);
        if (!(hours >= 0.0f && hours < 24.0f))
            fail("hours of a valid time outside 0..24");
    } else {
        (void)Uhrzeit_Stunden(text);
    }

    // Two-digit texts: BCD and the time check.
    const int h = in.ConsumeIntegralInRange(0, 99);
    const int m = in.ConsumeIntegralInRange(0, 99);
    const int s = in.ConsumeIntegralInRange(0, 99);
    const QString hh = twoDigits(h);
    // One decimal digit per half byte: 47 gives 16 * 4 + 7 = 71, which is 0x47.
    if (static_cast<quint8>(BCD_Zeichen(hh)[0]) != 16 * (h / 10) + h % 10)
        fail("BCD_Zeichen of two digits", h);
    const QString zeit = hh + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
    const bool gueltig = h <= 23 && m <= 59 && s <= 59;
    // A failure prints the time as one number: 24:00:00, which must be refused, shows as 240000.
    if (IstUhrzeit(zeit) != gueltig)
        fail("IstUhrzeit of hh:mm:ss", h * 10000 + m * 100 + s);
    if (gueltig) {
        // Summed in double and rounded to float once, since the comparison is exact: 06:30:36 is 6
        // + 0.5 + 0.01 = 6.51.
        const float expected = static_cast<float>(h + m / 60.0 + s / 3600.0);
        if (Uhrzeit_Stunden(zeit) != expected)
            fail("Uhrzeit_Stunden", h * 10000 + m * 100 + s);
    }

    // Raw values.
    checkKty10(in.ConsumeIntegral<qint16>());
    (void)KTY10_Rohwert(in.ConsumeIntegral<qint32>());
    return 0;
}
