// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A path as a log entry shows it: with the system's separators, and cut to
// 200 characters (its start and its end, "…" between), so an entry that
// comes again and again stays short whatever the folder's name.

#include <QDir>
#include <QString>

inline QString pfadImProtokoll(const QString& pfad)
{
    constexpr qsizetype kMax = 200;
    const QString p = QDir::toNativeSeparators(pfad);
    if (p.size() <= kMax)
        return p;
    return p.left(kMax / 2 - 1) + QChar(0x2026) + p.right(kMax / 2);
}
