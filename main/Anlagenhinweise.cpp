// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Anlagenhinweise.h"

#include "messung/Frische.h"
#include "toolkit/Shape.h"
#include "toolkit/Twips.h"

#include <QLineF>
#include <QRect>
#include <cmath>

namespace Anlagenhinweise {

namespace {
// symbol() reports "Störung" only on exact equality with this colour; any other fill of a filled
// shape counts as "ein".
const QColor kRot(255, 0, 0);

struct Teil {
    const char* name;
    int left, top, width, height; // twips
};
// The drawn parts, as zeichneAnlage lays them out.
constexpr Teil kTeile[] = {
    {"Pufferspeicher", 2280, 2040, 1215, 2895},
    {"Boiler", 5160, 3240, 1455, 1695},
    {"Heizkörper", 4680, 360, 975, 375},
    {"Heizkörper", 4680, 840, 975, 375},
    {"Heizkörper", 4680, 1320, 975, 375},
    {"Fußbodenheizung", 6600, 360, 975, 600},
    {"Fußbodenheizung", 6600, 1200, 975, 600},
};
} // namespace

QString symbol(const QString& name, const Shape& s, const QDateTime& gelesen, const QDate& heute)
{
    // Without a valid reading time the shape's fill is ignored, since it would pass for a state
    // that was read.
    if (!gelesen.isValid())
        return name + QStringLiteral(": noch nicht gelesen");
    QString zustand;
    // The fill is tested before the colour, so an unfilled shape is "aus" even if its fill colour
    // is red.
    if (!s.filled())
        zustand = QStringLiteral("aus");
    else if (s.FillColor() == kRot)
        zustand = QStringLiteral("Störung");
    else
        zustand = QStringLiteral("ein");
    return name + QStringLiteral(": ") + zustand + QLatin1Char('\n') + Frische::gelesenText(gelesen, heute);
}

QString kanalName(int kanal)
{
    static const char* const namen[] = {
        "Außentemperatur", "Keller", "Pufferspeicher oben", "Pufferspeicher unten",
        "Kollektor", "Boiler", "Fußbodenheizung",
    };
    // The bound 7 must match the length of namen; channel 7 or -1 falls back to "Kanal 7" or
    // "Kanal -1".
    return kanal >= 0 && kanal < 7 ? QString::fromUtf8(namen[kanal]) : QStringLiteral("Kanal %1").arg(kanal);
}

QString kanal(int kanal, const QDateTime& gelesen, const QDate& heute)
{
    return kanalName(kanal) + QStringLiteral(" (Kanal %1)\n").arg(kanal) + Frische::gelesenText(gelesen, heute);
}

QString teilBei(const QPoint& p)
{
    // The first hit wins, so these rectangles take precedence over the collector line below.
    for (const Teil& t : kTeile)
        if (twRect(t.left, t.top, t.width, t.height).contains(p))
            return QString::fromUtf8(t.name);
    // The collector: the wide line from (720, 360) to (1920, 1800).
    const QLineF kollektor(twPoint(720, 360), twPoint(1920, 1800));
    const QPointF d = kollektor.p2() - kollektor.p1();
    const qreal laenge2 = d.x() * d.x() + d.y() * d.y();
    const QPointF v = QPointF(p) - kollektor.p1();
    // Projects p onto the line as a fraction of its length: in twips, (1320, 1080) gives 1756800 /
    // 3513600 = 0.5, the middle. The clamp keeps the nearest point between the two ends; without
    // it, points along the line's extension would match too.
    const qreal t = qBound<qreal>(0.0, (v.x() * d.x() + v.y() * d.y()) / laenge2, 1.0);
    const QPointF naechster = kollektor.p1() + t * d;
    if (QLineF(naechster, QPointF(p)).length() <= 5.0)
        return QStringLiteral("Kollektor");
    return {};
}

} // namespace Anlagenhinweise
