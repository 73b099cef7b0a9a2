// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Verlaufsnamen.h"

#include "convert/Anlagenadressen.h"

#include <cmath>

// Supplies the names and number texts for display and export. An index outside the Anlagenadressen
// tables gives an empty string. Numbers come in a form for reading and one for CSV, and both drop
// the sign of a value that rounds to zero.
QString Verlauf_kanalName(int kanal)
{
    return kanal >= 0 && kanal < Anlagenadressen::Kanaele
               ? QString::fromUtf8(Anlagenadressen::Kanalnamen[kanal].name)
               : QString();
}

QString Verlauf_bandName(int bit)
{
    return bit >= 0 && bit < Anlagenadressen::Zustandsbits ? QString::fromUtf8(Anlagenadressen::Bitnamen[bit].name)
                                                           : QString();
}

QString Verlauf_ueberText()
{
    return QStringLiteral("> 125 °C");
}

QString Verlauf_unterText()
{
    return QStringLiteral("< -50 °C");
}

namespace {
// Zero for a value that shows as zero at `stellen` decimals (its sign too).
double ohneMinusNull(double v, int stellen)
{
    // At one decimal −0.04 gives 0.4, below 0.5, and becomes 0.0; −0.06 gives 0.6 and stays, to
    // show as −0.1.
    return std::fabs(v) * std::pow(10.0, stellen) < 0.5 ? 0.0 : v;
}
} // namespace

const QLocale& Verlauf_deutsch()
{
    // As in every window: no thousands separator ("1.022 h" reads as a date).
    static const QLocale l = [] {
        QLocale de(QLocale::German, QLocale::Germany);
        de.setNumberOptions(QLocale::OmitGroupSeparator);
        return de;
    }();
    return l;
}

QString Verlauf_zahl(double v, int stellen)
{
    if (std::isnan(v))
        return QStringLiteral("–");
    QString s = Verlauf_deutsch().toString(ohneMinusNull(v, stellen), 'f', stellen);
    if (s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, QChar(0x2212));
    return s;
}

QString Verlauf_csvZahl(double v, int stellen, QChar dezimal)
{
    if (std::isnan(v))
        return QString();
    QString s = QString::number(ohneMinusNull(v, stellen), 'f', stellen);
    // QString::number() ignores the locale and writes no group separators, so the only point to
    // replace is the decimal one.
    if (dezimal != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), dezimal);
    return s;
}
