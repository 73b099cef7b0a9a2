#include "history/Verlaufsnamen.h"

#include <cmath>

QString Verlauf_kanalName(int kanal)
{
    static const char* const namen[8] = {
        "Aussen", "Keller", "Puffer oben", "Puffer unten",
        "Kollektor", "Kessel", "Fußboden", "Kanal 7"};
    return kanal >= 0 && kanal < 8 ? QString::fromUtf8(namen[kanal]) : QString();
}

QString Verlauf_bandName(int bit)
{
    static const char* const namen[7] = {
        "Brenner ein", "Brennerstörung", "Boilerladepumpe", "Fußbodenpumpe",
        "Heizkörperpumpe", "Solarpumpe", "Kellerlüftung"};
    return bit >= 0 && bit < 7 ? QString::fromUtf8(namen[bit]) : QString();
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
    return std::fabs(v) * std::pow(10.0, stellen) < 0.5 ? 0.0 : v;
}
} // namespace

const QLocale& Verlauf_deutsch()
{
    static const QLocale l(QLocale::German, QLocale::Germany);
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
    if (dezimal != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), dezimal);
    return s;
}
