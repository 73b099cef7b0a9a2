/*
 * Maps channel and status bit indexes to the German names on display, giving an empty string for
 * an index out of range.
 */
#include "history/Verlaufsnamen.h"

QString Verlauf_kanalName(int kanal)
{
    static const char* const namen[8] = {
        "Aussen", "Keller", "Puffer oben", "Puffer unten",
        "Kollektor", "Kessel", "Fußboden", "Kanal 7"};
    // The names hold UTF-8 bytes, such as the ß in "Fußboden", which decoding as Latin-1 would
    // garble.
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
