#include "settings/Settings.h"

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
    s.sync();
}

QString defaultPortDevice(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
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

QString ordnerAusText(const QString& text)
{
    QString o = text.trimmed();
    if (o.isEmpty())
        o = defaultSpeicherOrdner();
    o = QDir::fromNativeSeparators(o);
    if (o == QLatin1String("~"))
        o = QDir::homePath();
    else if (o.startsWith(QLatin1String("~/")))
        o = QDir::homePath() + o.mid(1);
    return o;
}

QString speicherOrdner()
{
    return ordnerAusText(text(QStringLiteral("Speicher/Ordner"), defaultSpeicherOrdner()));
}

} // namespace Einstellungen
