// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Schriftwahl.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

namespace Schriftwahl {

QStringList familien()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),      QStringLiteral("Liberation Sans"),
            QStringLiteral("DejaVu Sans"),   QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"),
            QStringLiteral("Helvetica"),     QStringLiteral("FreeSans"),    QStringLiteral("Noto Sans"),
            QStringLiteral("Cantarell")};
}

namespace {
QFont schrift(const QString& familie)
{
    QFont f(familie);
    f.setFamilies({familie, QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(Pixel);
    return f;
}
} // namespace

QFont waehle(const QStringList& kandidaten)
{
    QString erste;
    for (const QString& familie : kandidaten) {
        // Only a family that is there: a name the system maps to another
        // font is measured as that font, under its own name.
        if (!QFontDatabase::hasFamily(familie))
            continue;
        const QFont f = schrift(familie);
        if (erste.isEmpty())
            erste = familie;
        // The limit itself fits: 13.0 is taken, 13.2 sends the loop on to the next family.
        if (QFontMetricsF(f).height() <= HoechsteZeile)
            return f;
    }
    if (!erste.isEmpty())
        return schrift(erste);
    // Reached for an empty list too. This font is not measured, so its line may be higher than
    // HoechsteZeile.
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamilies({QStringLiteral("sans-serif")});
    f.setPixelSize(Pixel);
    return f;
}

} // namespace Schriftwahl
