#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <vector>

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

QString text(const QString& key, const QString& fallback)
{
    QSettings s(kOrganisation, kAnwendung);
    const QVariant v = s.value(key);
    if (!v.isValid())
        return fallback;
    // An unquoted comma in a hand-edited file makes a list of a text.
    if (v.typeId() == QMetaType::QStringList) {
        beschwere(key, v.toStringList().join(QStringLiteral(", ")), fallback);
        return fallback;
    }
    return v.toString();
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

} // namespace Einstellungen
