// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A settings file of the test's own (~/.config/Korvane/Korvane.conf in a
// temporary folder), and writing one of its keys.

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Points the settings file into `dir`, and the home folder too, so that a
// program run without a measurement folder set writes into the default one
// there, not into the user's. Call before anything reads a setting: the
// path is fixed at the first use.
inline void eigeneEinstellungen(QTemporaryDir& dir)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("HOME", dir.path().toLocal8Bit());
}

// Writes `key` (an invalid `value` removes it) and flushes the file, so
// that a program started next reads it.
inline void setze(const QString& key, const QVariant& value)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    if (!value.isValid())
        s.remove(key);
    else
        s.setValue(key, value);
    s.sync();
}

// The same with a text; a null text removes the key.
inline void setze(const QString& key, const QString& value)
{
    setze(key, value.isNull() ? QVariant() : QVariant(value));
}
