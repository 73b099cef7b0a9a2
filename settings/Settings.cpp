#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <optional>

namespace Einstellungen {


namespace {

// A value as the user typed it: the INI format reads "a,b" as a list of two.
QString wortlaut(const QSettings& s, const QString& key)
{
    const QVariant v = s.value(key);
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

} // namespace

QString text(const QString& key, const QString& fallback)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    return s.contains(key) ? wortlaut(s, key) : fallback;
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

QString dateiName()
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    return s.fileName();
}

namespace {

// "true"/"false" and the usual other spellings; anything else is nonsense.
std::optional<bool> wahrheitswert(const QString& text)
{
    const QString t = text.trimmed().toLower();
    for (const char* w : {"true", "1", "ja", "yes", "on", "wahr"})
        if (t == QLatin1String(w))
            return true;
    for (const char* f : {"false", "0", "nein", "no", "off", "falsch"})
        if (t == QLatin1String(f))
            return false;
    return std::nullopt;
}

// A topic level prefix: blanks and outer slashes trimmed; wildcards are not
// allowed in a topic that is published to.
std::optional<QString> themenPraefix(const QString& text)
{
    QString t = text.trimmed();
    while (t.startsWith(QLatin1Char('/')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    if (t.contains(QLatin1Char('+')) || t.contains(QLatin1Char('#')) || t.contains(QChar(0)))
        return std::nullopt;
    return t;
}

} // namespace

MqttEinstellungen mqtt()
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    MqttEinstellungen e;
    auto hinweis = [&e](const QString& key, const QString& wert, const QString& warum, const QString& gilt) {
        e.hinweise << QStringLiteral("Einstellung %1 = \"%2\" %3; es gilt %4").arg(key, wert, warum, gilt);
    };
    auto schalter = [&](const QString& key, bool standard) {
        if (!s.contains(key))
            return standard;
        const QString wert = wortlaut(s, key);
        if (const auto w = wahrheitswert(wert))
            return *w;
        hinweis(key, wert, QStringLiteral("ist weder true noch false"),
                standard ? QStringLiteral("true") : QStringLiteral("false"));
        return standard;
    };

    e.host = wortlaut(s, QStringLiteral("MQTT/Host")).trimmed();
    e.benutzer = wortlaut(s, QStringLiteral("MQTT/Benutzer"));
    e.passwort = wortlaut(s, QStringLiteral("MQTT/Passwort"));
    e.tls = schalter(QStringLiteral("MQTT/TLS"), false);
    e.schreiben = schalter(QStringLiteral("MQTT/Schreiben"), false);
    e.ca = wortlaut(s, QStringLiteral("MQTT/CA")).trimmed();

    const int standardPort = e.tls ? MqttEinstellungen::StandardPortTls : MqttEinstellungen::StandardPort;
    e.port = standardPort;
    if (s.contains(QStringLiteral("MQTT/Port"))) {
        const QString wert = wortlaut(s, QStringLiteral("MQTT/Port"));
        bool ok = false;
        const int port = wert.trimmed().toInt(&ok);
        if (ok && port >= 1 && port <= 65535)
            e.port = port;
        else
            hinweis(QStringLiteral("MQTT/Port"), wert, QStringLiteral("ist keine Portnummer (1–65535)"),
                    QString::number(standardPort));
    }

    const QString praefix = wortlaut(s, QStringLiteral("MQTT/Praefix"));
    if (const auto p = themenPraefix(praefix)) {
        if (!p->isEmpty())
            e.praefix = *p;
    } else {
        hinweis(QStringLiteral("MQTT/Praefix"), praefix, QStringLiteral("enthält + oder #"), e.praefix);
    }

    if (s.contains(QStringLiteral("MQTT/Discovery"))) {
        const QString wert = wortlaut(s, QStringLiteral("MQTT/Discovery"));
        if (const auto d = themenPraefix(wert)) {
            e.discovery = *d;
        } else {
            e.discovery.clear();
            hinweis(QStringLiteral("MQTT/Discovery"), wert, QStringLiteral("enthält + oder #"),
                    QStringLiteral("keine Discovery"));
        }
    }

    if (!e.ca.isEmpty() && !QFile::exists(e.ca))
        e.hinweise << QStringLiteral("Einstellung MQTT/CA: die Datei %1 gibt es nicht").arg(e.ca);
    if (!e.passwort.isEmpty() && e.benutzer.isEmpty()) {
        e.hinweise << QStringLiteral("Einstellung MQTT/Passwort ohne MQTT/Benutzer wird nicht verwendet");
        e.passwort.clear();
    }

    // The password is stored in the clear; the file must be the owner's alone.
    if (!e.passwort.isEmpty()) {
        const QString datei = s.fileName();
        const QFile::Permissions andere = QFile::ReadGroup | QFile::ReadOther;
        if (QFile::exists(datei) && (QFile::permissions(datei) & andere))
            e.hinweise << QStringLiteral("Die Einstellungsdatei %1 enthält das MQTT-Passwort und ist für "
                                         "andere lesbar; abhelfen mit: chmod 600 %1")
                              .arg(datei);
    }
    return e;
}

} // namespace Einstellungen
