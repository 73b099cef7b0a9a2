// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Contrast of text against its background, as the WCAG measure it: the
// ratio of the two colours' relative luminances (each plus 0.05), 1 to 21.
// Body text wants at least 4.5.

#include <QColor>
#include <cmath>

namespace Kontrast {

constexpr double Mindestens = 4.5;

inline double leuchtdichte(const QColor& c)
{
    auto kanal = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
}

inline double verhaeltnis(const QColor& a, const QColor& b)
{
    const double la = leuchtdichte(a), lb = leuchtdichte(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `schrift` as it is where it reads on `grund` with at least `mindestens`,
// else darkened (on a light ground) or lightened (on a dark one) step by
// step, its hue kept, until it does.
inline QColor lesbar(const QColor& schrift, const QColor& grund, double mindestens = Mindestens)
{
    const bool hellerGrund = leuchtdichte(grund) > 0.18;
    QColor c = schrift;
    for (int i = 0; i < 64 && verhaeltnis(c, grund) < mindestens; ++i)
        c = hellerGrund ? c.darker(110) : c.lighter(110);
    if (verhaeltnis(c, grund) < mindestens)
        c = hellerGrund ? QColor(Qt::black) : QColor(Qt::white);
    return c;
}

} // namespace Kontrast
