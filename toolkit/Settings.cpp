/*
 * Reads and writes single values in the program's QSettings store. portDevice and speicherOrdner
 * go through text, so a stored value wins over the platform's default, which applies while the key
 * is missing.
 */
#include "toolkit/Settings.h"

#include <QDir>
#include <QSettings>

namespace Einstellungen {


QString text(const QString& key, const QString& fallback)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    return s.value(key, fallback).toString();
}

void setText(const QString& key, const QString& value)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    s.setValue(key, value);
    // Writes the value out now instead of leaving it to QSettings' own later moment.
    s.sync();
}

QString defaultPortDevice(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    // These device names count from 0: port 1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString portDevice(int portNumber)
{
    return text(QStringLiteral("Ports/COM%1").arg(portNumber), defaultPortDevice(portNumber));
}

QString defaultSpeicherOrdner()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Korvane\\Speicher\\");
#else
    return QDir::homePath() + QStringLiteral("/Korvane/Speicher/");
#endif
}

QString speicherOrdner()
{
    return text(QStringLiteral("Speicher/Ordner"), defaultSpeicherOrdner());
}

} // namespace Einstellungen
