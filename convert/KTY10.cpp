// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/KTY10.h"

#include "convert/Anlagenadressen.h"

namespace {
// Raw values of the 36 points; point k (1-based) is -55 + 5k °C.
constexpr qint16 kRoh[36] = {
    384, 401, 418, 434, 451, 469, 486, 504, 521, 539, 556, 574,
    591, 610, 627, 645, 663, 681, 698, 716, 734, 750, 767, 786,
    804, 820, 837, 854, 870, 885, 902, 918, 936, 952, 968, 984,
};
constexpr qint16 temperatur(int point) { return static_cast<qint16>(-55 + 5 * point); }
constexpr qint16 roh(int point) { return kRoh[point - 1]; }
} // namespace

float KTY10_Temperatur(qint16 raw)
{
    // The two range checks also keep the walk below inside the table: a raw value under 384 would
    // step i down to 0 and read before the array.
    if (raw < roh(1))
        return Anlagenadressen::UnterTabelle;
    if (raw > roh(36))
        return Anlagenadressen::UeberTabelle;
    int i = 18; // start in the middle of the table
    for (;;) {
        if (raw == roh(i))
            return temperatur(i);
        if (i < 36 && raw > roh(i) && raw < roh(i + 1)) {
            // Raw 460 lies between points 5 (451, -30 °C) and 6 (469): 5 * 9 / 18 = 2.5, giving
            // -27.5.
            const double quotient = static_cast<double>((temperatur(i + 1) - temperatur(i)) * (raw - roh(i)))
                / static_cast<double>(roh(i + 1) - roh(i));
            return static_cast<float>(temperatur(i)) + static_cast<float>(quotient);
        }
        if (raw < roh(i))
            --i;
        else
            ++i;
    }
}

qint16 KTY10_Rohwert(qint32 word)
{
    return word > 32767 ? qint16(32767) : static_cast<qint16>(word);
}
