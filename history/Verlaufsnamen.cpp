#include "history/Verlaufsnamen.h"

#include "convert/Anlagenadressen.h"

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
