#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <vector>

#include <optional>

namespace Einstellungen {

namespace {
const QString kOrganisation = QStringLiteral("Korvane");
const QString kAnwendung = QStringLiteral("Korvane");

// The complaint output, the complaints made before it was set, and the
// value each key was last complained about (one complaint per value).
struct Beschwerden {
    QMutex mutex;
    Meldung meldung;
    std::vector<QString> frueh;
    QHash<QString, QString> gemeldet;
};

Beschwerden& beschwerden()
{
    static Beschwerden b;
    return b;
}
} // namespace

bool setzeMeldung(Meldung meldung)
{
    Beschwerden& b = beschwerden();
    std::vector<QString> frueh;
    {
        QMutexLocker lock(&b.mutex);
        if (b.meldung || !meldung)
            return false;
        b.meldung = meldung;
        frueh.swap(b.frueh);
    }
    for (const QString& m : frueh)
        meldung(m);
    return true;
}

void beschwere(const QString& key, const QString& wert, const QString& standard)
{
    Beschwerden& b = beschwerden();
    const QString text = QStringLiteral("Einstellung %1 = \"%2\" ergibt keinen Sinn, es gilt \"%3\"")
                             .arg(key, wert, standard);
    Meldung meldung;
    {
        QMutexLocker lock(&b.mutex);
        const auto it = b.gemeldet.constFind(key);
        if (it != b.gemeldet.constEnd() && *it == wert)
            return;
        b.gemeldet.insert(key, wert);
        if (!b.meldung) {
            // Bounded: one entry per key and value, and few keys.
            if (b.frueh.size() < 100)
                b.frueh.push_back(text);
            return;
        }
        meldung = b.meldung;
    }
    meldung(text);
}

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
    QSettings s(kOrganisation, kAnwendung);
    return s.contains(key) ? wortlaut(s, key) : fallback;
}

void setText(const QString& key, const QString& value)
{
    QSettings s(kOrganisation, kAnwendung);
    s.setValue(key, value);
    s.sync();
}

qint16 levelAusText(const QString& text)
{
    // The number at the start of the text: blanks, a sign, digits with an
    // optional '.' and fraction, an optional exponent. Anything else ends it.
    const QString& s = text;
    qsizetype i = 0;
    while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    qsizetype end = i;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            ++j;
        const qsizetype expStart = j;
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128)
            ++j;
        if (j > expStart)
            end = j;
    }
    bool ok = false;
    const double value = s.mid(start, end - start).toDouble(&ok);
    if (!ok || std::isnan(value))
        return 0;
    const double whole = std::floor(value);
    if (whole >= 32767.0)
        return 32767;
    if (whole <= -32768.0)
        return -32768;
    return static_cast<qint16>(whole);
}

qint16 debugLevel()
{
    const QString key = QStringLiteral("Debug/Level");
    const QString standard = QStringLiteral(" 10");
    const QString gespeichert = text(key, standard);
    const qint16 level = levelAusText(gespeichert);
    for (qint16 l : kDebugLevels)
        if (level == l)
            return level;
    beschwere(key, gespeichert, standard);
    return levelAusText(standard);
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
    const QString key = QStringLiteral("Ports/COM%1").arg(portNumber);
    const QString standard = defaultPortDevice(portNumber);
    const QString device = text(key, standard);
    if (device.trimmed().isEmpty()) {
        beschwere(key, device, standard);
        return standard;
    }
    return device;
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

QString einstellungsOrdner()
{
    return QFileInfo(QSettings(kOrganisation, kAnwendung).fileName()).absolutePath();
}

QString wartendDatei()
{
    return einstellungsOrdner() + QStringLiteral("/Korvane-wartend.txt");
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
    e.fernzugriff = schalter(QStringLiteral("MQTT/Fernzugriff"), false);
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
