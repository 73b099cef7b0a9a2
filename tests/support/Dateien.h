// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading what the program under test wrote: a whole file, and the
// recovery file's waiting measurement lines.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray lies(const QString& pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// The recovery file's lines ("<day file>;<line>") without its comments and
// line ends.
inline QList<QByteArray> gesichert(const QString& pfad)
{
    QList<QByteArray> z;
    for (QByteArray l : lies(pfad).split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        if (!l.isEmpty() && !l.startsWith('#'))
            z << l;
    }
    return z;
}
