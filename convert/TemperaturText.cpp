// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/TemperaturText.h"

#include <QLocale>
#include <cmath>

namespace {
QString mitSeparatoren(double celsius, const QLocale& locale)
{
    const double zehntel = std::round(celsius * 10.0); // halves away from zero
    const bool negativ = zehntel < 0;
    const qint64 betrag = static_cast<qint64>(std::fabs(zehntel));
    const QString ganz = QString::number(betrag / 10);
    QString gruppiert;
    const QString gruppe = locale.groupSeparator();
    for (qsizetype i = 0; i < ganz.size(); ++i) {
        if (i > 0 && (ganz.size() - i) % 3 == 0)
            gruppiert += gruppe;
        gruppiert += ganz[i];
    }
    QString text;
    if (negativ)
        text += locale.negativeSign();
    text += gruppiert;
    text += locale.decimalPoint();
    text += QString::number(betrag % 10);
    return text;
}
} // namespace

QString TemperaturText(double celsius)
{
    return mitSeparatoren(celsius, QLocale::system());
}

QString TemperaturAnzeige(double celsius)
{
    // The temperatures of the plant have no thousands: no grouping to
    // surprise anyone.
    return mitSeparatoren(celsius, QLocale(QLocale::German, QLocale::Germany)) + QStringLiteral(" °C");
}
