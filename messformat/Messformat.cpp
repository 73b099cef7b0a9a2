// SPDX-License-Identifier: GPL-3.0-or-later
#include "messformat/Messformat.h"

#include "convert/ModBasis.h"
#include "convert/TemperaturText.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstring>

namespace Messformat {

namespace {

inline bool istLeer(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool istZiffer(char c) { return c >= '0' && c <= '9'; }
inline int ziffer(char c) { return c - '0'; }

// Both pointers are moved in place, so no text is copied. A field of nothing but blanks ends with
// b == e, and the callers then refuse it by its length or as empty.
void trimmen(const char*& b, const char*& e)
{
    while (b < e && istLeer(*b))
        ++b;
    while (e > b && istLeer(e[-1]))
        --e;
}

// The Unicode minus sign U+2212 (some number formats write it) in UTF-8.
constexpr char kMinus[] = "\xE2\x88\x92";

} // namespace

// ---- the day file ----------------------------------------------------------------

QString tagesdatei(const QDate& tag)
{
    return QStringLiteral("%1_%2_%3.txt")
        .arg(tag.year(), 4, 10, QLatin1Char('0'))
        .arg(tag.month(), 2, 10, QLatin1Char('0'))
        .arg(tag.day());
}

QDate tagAusDatei(const QString& dateiName)
{
    // Static, so the pattern is compiled once and not for each file name.
    static const QRegularExpression muster(QStringLiteral("^(\\d{4})_(\\d{2})_([1-9]\\d?)\\.txt$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = muster.match(dateiName);
    if (!m.hasMatch())
        return {};
    // The pattern lets through days such as 2004_02_31; QDate itself turns them into an invalid
    // date, so no range check is needed here.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

bool istTagesdatei(const QString& dateiName)
{
    const QDate tag = tagAusDatei(dateiName);
    // Writing the day back catches what the pattern tolerates: "2004_01_5.TXT" gives a valid day
    // but is not equal to "2004_01_5.txt".
    return tag.isValid() && tagesdatei(tag) == dateiName;
}

// ---- the fields ------------------------------------------------------------------

QString temperaturText(float celsius)
{
    return TemperaturText(double(celsius));
}

double gerundet(float celsius)
{
    // 21.25 becomes 212.5, rounds to 213 and gives 21.3; -21.25 gives -21.3.
    return std::round(double(celsius) * 10.0) / 10.0;
}

QString bitText(quint8 hiByte, quint8 loByte)
{
    return Zeichen_Bits(QByteArray(1, char(hiByte))) + Zeichen_Bits(QByteArray(1, char(loByte)));
}

QString bitText(quint16 b)
{
    return bitText(quint8(b >> 8), quint8(b & 0xFF));
}

// ---- writing ---------------------------------------------------------------------

QString zeile(const QTime& zeit, const std::array<float, Kanaele>& temperatur, quint16 b)
{
    // An invalid time gives an empty text here, and lesen would refuse the resulting line.
    QString z = zeit.toString(QStringLiteral("HH:mm:ss"));
    // The separator goes before each value, so the line has nine of them and none at its end, the
    // count lesen insists on.
    for (float celsius : temperatur)
        z += QLatin1Char(Trenner) + temperaturText(celsius);
    z += QLatin1Char(Trenner) + bitText(b);
    return z;
}

QByteArray zeileMitEnde(const QTime& zeit, const std::array<float, Kanaele>& temperatur, quint16 b)
{
    return zeile(zeit, temperatur, b).toUtf8() + Zeilenende;
}

// ---- reading ---------------------------------------------------------------------

int sekundeAusUhrzeit(const char* b, const char* e)
{
    // The length is tested first; the fixed indexes below rely on it.
    if (e - b != 8 || b[2] != ':' || b[5] != ':')
        return -1;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (!istZiffer(b[i]))
            return -1;
    const int h = ziffer(b[0]) * 10 + ziffer(b[1]);
    const int m = ziffer(b[3]) * 10 + ziffer(b[4]);
    const int s = ziffer(b[6]) * 10 + ziffer(b[7]);
    // 24:00:00 and a leap second's 60 are refused, so 86399 is the highest result.
    if (h > 23 || m > 59 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

// Finds the decimal separator from the back, then sums the whole part and the fraction. `aus` is
// written only on success. In "1.234,5" the comma is decimal and the dot groups, giving 1234.5; a
// lone "1.234" is 1.234, not 1234.
bool temperaturLesen(const char* b, const char* e, float& aus)
{
    trimmen(b, e);
    bool negativ = false;
    if (b < e && (*b == '-' || *b == '+')) {
        negativ = *b == '-';
        ++b;
    } else if (e - b >= 3 && std::memcmp(b, kMinus, 3) == 0) {
        negativ = true;
        b += 3;
    }
    if (b == e)
        return false;

    // The decimal separator is the last "," or "." that has only digits after
    // it; every separator before it is a group separator and must stand
    // between digits.
    const char* dezimal = nullptr;
    // Everything right of the separator found is proven to be digits here, which is why the
    // fraction loop converts without testing.
    for (const char* p = e; p > b; --p) {
        const char c = p[-1];
        if (c == ',' || c == '.') {
            dezimal = p - 1;
            break;
        }
        if (!istZiffer(c))
            return false;
    }
    const char* ganzEnde = dezimal ? dezimal : e;
    const char sepDezimal = dezimal ? *dezimal : 0;

    double wert = 0.0;
    int ziffern = 0;
    bool vorherZiffer = false;
    for (const char* p = b; p < ganzEnde; ++p) {
        const char c = *p;
        if (istZiffer(c)) {
            wert = wert * 10.0 + ziffer(c);
            ++ziffern;
            // Lets a group separator follow; clearing it again afterwards refuses two in a row. A
            // separator equal to the decimal one is refused too, so "1,234,5" fails.
            vorherZiffer = true;
        } else if ((c == ',' || c == '.' || c == '\'') && c != sepDezimal && vorherZiffer
                   && p + 1 < ganzEnde && istZiffer(p[1])) {
            vorherZiffer = false; // group separator
        } else {
            return false;
        }
    }
    if (dezimal) {
        if (dezimal + 1 == e && ganzEnde == b)
            return false; // a separator alone
        double teil = 0.1;
        for (const char* p = dezimal + 1; p < e; ++p, teil *= 0.1) {
            wert += ziffer(*p) * teil;
            ++ziffern;
        }
    }
    // Digits on both sides of the separator count, leading zeros included. "5," and ",5" pass with
    // one digit each.
    if (ziffern == 0 || ziffern > 12)
        return false;
    aus = static_cast<float>(negativ ? -wert : wert);
    return true;
}

// Marks the ten fields by pointers first, then converts them in order. A failure midway leaves the
// earlier fields already stored in `aus`.
bool lesen(const char* b, const char* e, Zeile& aus)
{
    const char* von[Felder];
    const char* bis[Felder];
    int n = 0;
    von[0] = b;
    for (const char* p = b; p < e; ++p) {
        if (*p == Trenner) {
            // Also keeps n inside von and bis.
            if (n == Felder - 1)
                return false; // more than ten fields
            bis[n++] = p;
            von[n] = p + 1;
        }
    }
    if (n != Felder - 1)
        return false;
    bis[Felder - 1] = e;

    const char* fb = von[0];
    const char* fe = bis[0];
    trimmen(fb, fe);
    aus.sekunde = sekundeAusUhrzeit(fb, fe);
    if (aus.sekunde < 0)
        return false;

    // Field 0 is the time, so channel k sits in field k + 1. temperaturLesen trims for itself,
    // unlike the time and bit fields.
    for (int k = 0; k < Kanaele; ++k)
        if (!temperaturLesen(von[k + 1], bis[k + 1], aus.temperatur[size_t(k)]))
            return false;

    fb = von[Felder - 1];
    fe = bis[Felder - 1];
    trimmen(fb, fe);
    if (fe - fb != BitZeichen)
        return false;
    quint16 b16 = 0;
    for (const char* p = fb; p < fe; ++p) {
        if (*p != '0' && *p != '1')
            return false;
        // Each character pushes the earlier ones up: a field ending in "011" after zeros runs 0,
        // 1, 3. With exactly 16 characters the first lands in bit 15 and none is shifted out.
        b16 = static_cast<quint16>((b16 << 1) | ziffer(*p));
    }
    aus.bits = b16;
    return true;
}

bool lesen(const QByteArray& z, Zeile& aus)
{
    return lesen(z.constData(), z.constData() + z.size(), aus);
}

} // namespace Messformat
