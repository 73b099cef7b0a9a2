// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stands at a path that should be a regular file, in the words of a
// log entry: "…: keine reguläre Datei (FIFO)".

#include "messung/Pfadtext.h"

#include <QString>
#include <sys/stat.h>

inline QString dateiArt(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("Ordner");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Gerät");
    if (S_ISSOCK(mode))
        return QStringLiteral("Socket");
    return QStringLiteral("unbekannte Art");
}

inline QString keineRegulaereDatei(const QString& pfad, mode_t mode)
{
    return QStringLiteral("%1: keine reguläre Datei (%2)").arg(pfadImProtokoll(pfad), dateiArt(mode));
}
