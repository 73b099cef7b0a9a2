// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Frische.h"

QString Frische::gelesenText(const QDateTime& gelesen, const QDate& heute)
{
    if (!gelesen.isValid())
        return QStringLiteral("noch nicht gelesen");
    const QString zeit = gelesen.time().toString(QStringLiteral("HH:mm:ss"));
    // Compares the calendar day, not the age: an answer from 23:59:58 shows its date two seconds
    // later, once `heute` is the next day.
    if (gelesen.date() == heute)
        return QStringLiteral("gelesen ") + zeit;
    return QStringLiteral("gelesen ") + gelesen.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
        + zeit;
}
