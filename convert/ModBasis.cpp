// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ModBasis.h"

namespace {
constexpr char DLE = 0x10;

// Takes ASCII digits only, so the signs and blanks that toInt accepts are refused. IstUhrzeit
// passes two characters at a time, which keeps the value at 99 or less.
int digitsValue(const QString& piece, bool* ok)
{
    *ok = !piece.isEmpty();
    int value = 0;
    for (QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            *ok = false;
            return 0;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}
} // namespace

qint32 Wort_Wert(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    // Without the casts, bytes from 0x80 up would count as negative where char is signed. The
    // bytes 01 02 give 258.
    return 256 * static_cast<quint8>(bytes.front()) + static_cast<quint8>(bytes.back());
}

QString Zeichen_Bits(const QByteArray& bytes)
{
    int c = bytes.isEmpty() ? 0 : static_cast<quint8>(bytes.front());
    QString bits(8, QLatin1Char('0'));
    for (int i = 7; i >= 0; --i) {
        // The remainder is the lowest bit, so the text fills from the right: 5 becomes "00000101".
        bits[i] = QLatin1Char(c % 2 ? '1' : '0');
        c /= 2;
    }
    return bits;
}

qint16 Bits_Zahl(const QString& bits)
{
    // Callers pass 8 characters; the arithmetic wraps like a 16-bit word
    // instead of overflowing for texts outside that range.
    quint16 value = 0;
    for (QChar c : bits)
        value = static_cast<quint16>(value * 2 + (c.unicode() - '0'));
    // Eight characters stay within 0–255; sixteen ones come out as -1.
    return static_cast<qint16>(value);
}

QString Zeichen_Hex(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("0");
    return QString::number(static_cast<quint8>(bytes.front()), 16).toUpper();
}

QByteArray BCD_Zeichen(const QString& digits)
{
    if (digits.isEmpty())
        return QByteArray(1, '\0');
    const int h = digits.front().unicode() - '0';
    const int l = digits.back().unicode() - '0';
    return QByteArray(1, static_cast<char>((16 * h + l) & 0xFF));
}

bool IstUhrzeit(const QString& text)
{
    if (text.size() != 8 || text[2] != QLatin1Char(':') || text[5] != QLatin1Char(':'))
        return false;
    bool okH, okM, okS;
    const int h = digitsValue(text.mid(0, 2), &okH);
    const int m = digitsValue(text.mid(3, 2), &okM);
    const int s = digitsValue(text.mid(6, 2), &okS);
    return okH && okM && okS && h <= 23 && m <= 59 && s <= 59;
}

// Does no checking of its own: a part that toInt cannot read counts as 0. "12:30:00" gives 12.5.
float Uhrzeit_Stunden(const QString& text)
{
    const double h = text.mid(0, 2).toInt();
    const double m = text.mid(3, 2).toInt();
    const double s = text.mid(6, 2).toInt();
    return static_cast<float>(h + m / 60.0 + s / 3600.0);
}

QByteArray DLE_Verdoppeln(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.count(DLE));
    for (char b : text) {
        out.append(b);
        if (b == DLE)
            out.append(DLE);
    }
    return out;
}

QByteArray DLE_Entdoppeln(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(text[i]);
        // Skipping the partner makes the next DLE start a new pair, so 10 10 10 03 becomes 10 10
        // 03.
        if (text[i] == DLE && i + 1 < n && text[i + 1] == DLE)
            ++i; // drop the second DLE of the pair
    }
    return out;
}
