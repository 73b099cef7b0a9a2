// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeswitch/ZeitSpur.h"

#include "convert/ModBasis.h"

#include <cstring>

// Converts between a track's raw bytes and the time texts and weekday boxes shown for it. Reading
// runs from ausBytes through EintragAusZeit for each entry; writing runs from UngueltigeZeiten,
// which must find nothing, to ZeitenBlock. The functions share no state, and the written block
// starts after DW3, so it never carries the switching state.
ZeitSpur ZeitSpur::ausBytes(const QByteArray& bytes)
{
    ZeitSpur spur;
    // A short array leaves the remaining members at 0, a long one is cut at 104 bytes.
    std::memcpy(&spur, bytes.constData(), static_cast<size_t>(qMin<qsizetype>(bytes.size(), Bytes)));
    return spur;
}

namespace {
// Format "##00": at least two digits.
QString zweiStellen(quint8 wert)
{
    return QStringLiteral("%1").arg(wert, 2, 10, QLatin1Char('0'));
}

// Position in the 8-character bit text (bit 7 first) of the box for day t
// (0 So … 6 Sa): Sunday is bit 0, the last character.
constexpr int bitStelle(int t) { return 7 - t; }
} // namespace

QString ZeitText(const SchaltZeit& zeit)
{
    return zweiStellen(zeit.Stunde) + QLatin1Char(':') + zweiStellen(zeit.Minute)
        + QLatin1Char(':') + zweiStellen(zeit.Sekunde);
}

Wochentage TageAusByte(quint8 wochentage)
{
    const QString bits = Zeichen_Bits(QByteArray(1, static_cast<char>(wochentage)));
    Wochentage tage{};
    for (int t = 0; t < 7; ++t)
        tage[t] = bits[bitStelle(t)] == QLatin1Char('1');
    return tage;
}

quint8 ByteAusTagen(const Wochentage& tage)
{
    QString bits(8, QLatin1Char('0'));   // character 1, bit 7, stays "0"
    // Monday and Friday set characters 6 and 2, giving "00100010", which is 34.
    for (int t = 0; t < 7; ++t)
        bits[bitStelle(t)] = QLatin1Char(tage[t] ? '1' : '0');
    return static_cast<quint8>(Bits_Zahl(bits));
}

ZeitEintrag EintragAusZeit(const SchaltZeit& zeit)
{
    return {ZeitText(zeit), TageAusByte(zeit.Wochentage)};
}

QList<int> UngueltigeZeiten(const ZeitEintraege& eintraege)
{
    QList<int> falsch;
    for (int k = 0; k < ZeitSpur::Eintraege; ++k)
        if (!IstUhrzeit(eintraege[k].Text))
            falsch.append(k);
    return falsch;
}

QByteArray ZeitenBlock(const ZeitEintraege& eintraege)
{
    QByteArray block;
    block.reserve(ZeitSpur::ZeitBytes);
    for (const ZeitEintrag& e : eintraege) {
        SchaltZeit z;   // the filler bytes stay 0
        // toInt yields 0 for text that is not a number, so an unchecked entry would go out as a
        // plausible time.
        z.Stunde = static_cast<quint8>(e.Text.mid(0, 2).toInt());
        z.Minute = static_cast<quint8>(e.Text.mid(3, 2).toInt());
        z.Sekunde = static_cast<quint8>(e.Text.mid(6, 2).toInt());
        z.Wochentage = ByteAusTagen(e.Tage);
        block.append(reinterpret_cast<const char*>(&z), sizeof z);
    }
    return block;
}

quint8 SchaltZustandAusWort(const QByteArray& dw3)
{
    // The low byte DR comes second in the word.
    return dw3.size() >= 2 ? static_cast<quint8>(dw3.at(1)) : 0;
}
