// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Einstellungen {

namespace {
// Finds the settings file, reads it and turns its text into typed values, with a default where a
// key is missing or makes no sense. Two objects shared by the whole process, each with its own
// mutex, hold the chosen paths with the kept snapshot and the complaints. Each reader goes through
// a Quelle, which takes the snapshot from festhalten if there is one and otherwise opens the file
// anew. Paths must be set before the reads they are meant for; the complaint output may come
// later, since earlier complaints are kept for it. mqtt() collects its complaints in its result
// instead.
const QString kOrganisation = QStringLiteral("Korvane");
const QString kAnwendung = QStringLiteral("Korvane");

// The complaint output, the complaints made before it was set, and the
// value each key was last complained about (one complaint per value).
struct Beschwerden {
    // Guards the members below. It is not held while the output is called, so an output that reads
    // settings itself can complain again without a deadlock.
    QMutex mutex;
    Meldung meldung;
    std::vector<QString> frueh;
    QHash<QString, QString> gemeldet;
};

Beschwerden& beschwerden()
{
    // Made at the first call, so a complaint can come at any time, even before setzeMeldung.
    static Beschwerden b;
    return b;
}

// The file named by setzeDatei and the folder named by setzeZustandsOrdner;
// empty: the per-user file and its folder.
struct Orte {
    QMutex mutex;
    QString datei;
    QString zustand;
    // Null until festhalten is called. The hash is const and shared: a reader that still holds the
    // old one finishes with it while a new one is put in place.
    std::shared_ptr<const QHash<QString, QString>> stand; // festhalten: the keys from here
};

Orte& orte()
{
    static Orte o;
    return o;
}

QString gewaehlteDatei()
{
    // Hands out a copy, so the lock is gone again before the path is used to open anything.
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    return o.datei;
}

std::shared_ptr<const QHash<QString, QString>> festgehalten()
{
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    return o.stand;
}

QString gewaehlterZustand()
{
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    return o.zustand;
}

// The file QSettings would use, without reading it. A QSettings object
// reads its file when it is made, so the name comes from one of a name
// that no file has (QSettings::setPath and XDG_CONFIG_HOME count the
// same), beside the real one.
QString dateiPfad()
{
    const QString gewaehlt = gewaehlteDatei();
    if (!gewaehlt.isEmpty())
        return gewaehlt;
    // Has to stay a name that no settings file carries, or making the object below would read that
    // file.
    static const QString kNurFuerDenNamen = QStringLiteral("Korvane-nur-der-Name");
    const QFileInfo nebenan(QSettings(kOrganisation, kNurFuerDenNamen).fileName());
    // Folder and suffix come from the neighbour, just the base name is swapped. The suffix is that
    // of the platform's own format, such as conf on Linux.
    return nebenan.dir().filePath(kAnwendung + QLatin1Char('.') + nebenan.suffix());
}

// Declared early because oeffnen needs it; the definition follows in a later unnamed namespace,
// which is the same one within this source file.
void melde(const QString& key, const QString& wert, const QString& text);

// The settings, read from the chosen file. A file that is there but no
// regular file (a FIFO would block the reader, a folder or device is no
// settings file) is not touched: every key has its default, writes go
// nowhere, and the complaint output hears of it once.
std::unique_ptr<QSettings> oeffnen()
{
    const QString pfad = dateiPfad();
    const QString fehler = dateiFehler();
    if (!fehler.isEmpty()) {
        // "<Datei>" stands in for a key, so melde says this once per path although each read may
        // come through here.
        melde(QStringLiteral("<Datei>"), pfad, fehler + QStringLiteral("; es gelten die Standardwerte"));
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
    // A chosen file is read as INI on every platform; without one, QSettings uses the platform's
    // native format.
    if (!gewaehlteDatei().isEmpty())
        return std::make_unique<QSettings>(pfad, QSettings::IniFormat);
    return std::make_unique<QSettings>(kOrganisation, kAnwendung);
}
} // namespace

void setzeDatei(const QString& pfad)
{
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    // Made absolute now, so a later change of the working directory does not move the file. An
    // empty path goes back to the per-user file.
    o.datei = pfad.isEmpty() ? QString() : QFileInfo(pfad).absoluteFilePath();
}

void setzeZustandsOrdner(const QString& ordner)
{
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    // cleanPath takes off a closing slash, so "/var/lib/x/" becomes "/var/lib/x" and the names
    // appended later bring their own slash.
    o.zustand = ordner.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(ordner).absoluteFilePath());
}

void festhalten(const Stand& stand)
{
    // The hash is wrapped before the lock is taken, so other threads wait just for the exchange of
    // a pointer.
    auto werte = std::make_shared<const QHash<QString, QString>>(stand.werte);
    Orte& o = orte();
    QMutexLocker lock(&o.mutex);
    o.stand = std::move(werte);
}

QString dateiFehler()
{
    const QString pfad = dateiPfad();
    // stat, not open: opening a FIFO would wait for a writer.
    struct stat st {};
    if (::stat(QFile::encodeName(pfad).constData(), &st) != 0)
        return QString(); // not there (or not reachable): the defaults
    // stat follows symbolic links, so a link to a regular file passes as one.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Die Einstellungsdatei %1 ist keine gewöhnliche Datei").arg(pfad);
    return QString();
}

bool setzeMeldung(Meldung meldung)
{
    Beschwerden& b = beschwerden();
    std::vector<QString> frueh;
    {
        QMutexLocker lock(&b.mutex);
        // The first output stays: a second one, or an empty one, is turned away with false and the
        // kept complaints remain where they are.
        if (b.meldung || !meldung)
            return false;
        b.meldung = meldung;
        // Output and kept complaints change hands under one lock, so no complaint is both kept and
        // sent straight on, and none falls between.
        frueh.swap(b.frueh);
    }
    // Called without the lock, because the output may read settings and so come back into melde,
    // which takes the same mutex.
    for (const QString& m : frueh)
        meldung(m);
    return true;
}

void beschwere(const QString& key, const QString& wert, const QString& standard)
{
    melde(key, wert,
          QStringLiteral("Einstellung %1 = \"%2\" ergibt keinen Sinn, es gilt \"%3\"").arg(key, wert, standard));
}

namespace {
// Says `text` once for `key` and `wert`: again only after `key` was said
// with another value.
void melde(const QString& key, const QString& wert, const QString& text)
{
    Beschwerden& b = beschwerden();
    Meldung meldung;
    {
        QMutexLocker lock(&b.mutex);
        const auto it = b.gemeldet.constFind(key);
        // Compares with the last value of this key, not with all earlier ones: "abc", "abc", "5x",
        // "abc" gives three complaints.
        if (it != b.gemeldet.constEnd() && *it == wert)
            return;
        // Noted before the output is looked at, so a complaint that is merely kept is not kept
        // again at the next read.
        b.gemeldet.insert(key, wert);
        if (!b.meldung) {
            // Bounded: one entry per key and value, and few keys.
            if (b.frueh.size() < 100)
                b.frueh.push_back(text);
            return;
        }
        // Copied to be called after the lock is released.
        meldung = b.meldung;
    }
    meldung(text);
}
} // namespace

namespace {

// A value as the user typed it: the INI format reads "a,b" as a list of two.
QString wortlaut(const QSettings& s, const QString& key)
{
    const QVariant v = s.value(key);
    // QVariant::toString gives an empty text for a list of two, so the parts have to be joined
    // here: "12" and "5" become "12,5" again.
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Where the keys are read: the file, or what festhalten kept.
struct Quelle {
    // One of the two members is set: the constructor opens the file when there is no snapshot. A
    // Quelle held through several reads gives them one view, even if festhalten puts in a new
    // snapshot meanwhile.
    std::unique_ptr<QSettings> datei;
    std::shared_ptr<const QHash<QString, QString>> stand;

    Quelle()
        : stand(festgehalten())
    {
        if (!stand)
            datei = oeffnen();
    }
    bool contains(const QString& key) const { return stand ? stand->contains(key) : datei->contains(key); }
    // A missing key gives an empty text in both cases, so callers that treat missing and empty
    // alike need not ask contains first.
    QString wert(const QString& key) const { return stand ? stand->value(key) : wortlaut(*datei, key); }
};

} // namespace

QString text(const QString& key, const QString& fallback)
{
    const Quelle q;
    // The fallback is for a missing key. A key that is there but empty gives the empty text, and
    // the caller has to deal with it.
    return q.contains(key) ? q.wert(key) : fallback;
}

void setText(const QString& key, const QString& value)
{
    // Writes to the file even when a snapshot is kept. text() goes on answering from the snapshot
    // until festhalten is given a new one.
    const std::unique_ptr<QSettings> s = oeffnen();
    s->setValue(key, value);
    s->sync();
}

// Cuts out the longest number at the start, rounds it down and limits it to the range of qint16. "
// 10" gives 10, "2.9abc" gives 2, "-0.5" gives -1 and "abc" gives 0, so a caller cannot tell a
// written 0 from text without a number.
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
    // Counts digits before and after the point together: ".5" and "5." are numbers, a lone "." or
    // "+" is not.
    qsizetype digits = 0;
    // isDigit is also true for digits of other scripts; the limit of 128 leaves 0 to 9.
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
    // The exponent counts only when digits follow it: "1e1x" is read as 10, but "3e" ends before
    // the e and is read as 3.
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
    // Limited before the cast, because casting a double outside the range of qint16 is undefined.
    // "99999" gives 32767.
    if (whole >= 32767.0)
        return 32767;
    if (whole <= -32768.0)
        return -32768;
    return static_cast<qint16>(whole);
}

qint16 debugLevel()
{
    const QString key = QStringLiteral("Debug/Level");
    // The leading blank does no harm: levelAusText skips it and gives 10.
    const QString standard = QStringLiteral(" 10");
    const QString gespeichert = text(key, standard);
    const qint16 level = levelAusText(gespeichert);
    for (qint16 l : kDebugLevels)
        if (level == l)
            return level;
    // Reached for numbers outside the list and for text without a number. The stored text is
    // passed as it was read, so the complaint shows what the user wrote.
    beschwere(key, gespeichert, standard);
    return levelAusText(standard);
}

QString defaultPortDevice(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    // COM numbers start at 1 and ttyS numbers at 0: COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString portDevice(int portNumber)
{
    const QString key = QStringLiteral("Ports/COM%1").arg(portNumber);
    const QString standard = defaultPortDevice(portNumber);
    const QString device = text(key, standard);
    // text() gives the default just for a missing key, so an empty or blank entry has to be caught
    // here. A device that is not blank is returned as written, blanks included.
    if (device.trimmed().isEmpty()) {
        beschwere(key, device, standard);
        return standard;
    }
    return device;
}

QString defaultSpeicherOrdner()
{
    const QString zustand = gewaehlterZustand();
    // The folder was cleaned when it was set, so one slash joins the two parts. The closing slash
    // matches the defaults below.
    if (!zustand.isEmpty())
        return zustand + QStringLiteral("/Speicher/");
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Korvane\\Speicher\\");
#else
    return QDir::homePath() + QStringLiteral("/Korvane/Speicher/");
#endif
}

QString ordnerAusText(const QString& text)
{
    // Resolves a path in fixed steps: empty to the default folder, native separators to slashes,
    // then the home sign, then relative paths. mqtt() uses it for the password file too, after
    // making sure that the text is not empty.
    QString o = text.trimmed();
    if (o.isEmpty())
        o = defaultSpeicherOrdner();
    // Comes before the tests for "~/", so that on Windows a path written with a backslash after
    // the ~ is recognised as well.
    o = QDir::fromNativeSeparators(o);
    // "~/Daten" becomes the home folder plus "/Daten", since mid(1) keeps the slash. "~name/x" is
    // not expanded and counts as a relative path.
    if (o == QLatin1String("~"))
        o = QDir::homePath();
    else if (o.startsWith(QLatin1String("~/")))
        o = QDir::homePath() + o.mid(1);
    else if (QDir::isRelativePath(o))
        // Beside the settings file that names it, wherever the program
        // was started from.
        o = QDir(einstellungsOrdner()).filePath(o);
    return o;
}

QString speicherOrdner()
{
    return ordnerAusText(text(QStringLiteral("Speicher/Ordner"), defaultSpeicherOrdner()));
}

QString einstellungsOrdner()
{
    return QFileInfo(dateiPfad()).absolutePath();
}

QString zustandsOrdner()
{
    const QString zustand = gewaehlterZustand();
    return zustand.isEmpty() ? einstellungsOrdner() : zustand;
}

QString wartendDatei()
{
    return zustandsOrdner() + QStringLiteral("/Korvane-wartend.txt");
}

QString dateiName()
{
    return dateiPfad();
}

namespace {

// "true"/"false" and the usual other spellings; anything else is nonsense.
std::optional<bool> wahrheitswert(const QString& text)
{
    // Nonsense gives nullopt and not false, so the caller can complain and use its own default.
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
    // "/haus/keller/" becomes "haus/keller"; inner slashes stay. A text of slashes alone becomes
    // empty, which is a valid result and not nullopt: the caller decides what empty means.
    QString t = text.trimmed();
    while (t.startsWith(QLatin1Char('/')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    if (t.contains(QLatin1Char('+')) || t.contains(QLatin1Char('#')) || t.contains(QChar(0)))
        return std::nullopt;
    return t;
}

// The file looked for in the folder that CREDENTIALS_DIRECTORY names.
const QString kCredential = QStringLiteral("mqtt-passwort");

// The first line of a password file, without its line end; empty with the
// reason when it cannot be read.
std::optional<QString> passwortAusDatei(const QString& pfad, QString* warum = nullptr)
{
    QFile f(pfad);
    const QFileInfo info(pfad);
    // Asked before opening, since opening a FIFO would wait for a writer. A missing file goes on
    // to open(), which supplies the reason.
    if (info.exists() && !info.isFile()) {
        if (warum)
            *warum = QStringLiteral("keine gewöhnliche Datei");
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (warum)
            *warum = f.errorString();
        return std::nullopt;
    }
    // At most 4096 bytes are read, however large the file is.
    QByteArray zeile = f.read(4096);
    const qsizetype ende = zeile.indexOf('\n');
    if (ende >= 0)
        zeile.truncate(ende);
    // Comes after the cut at the newline, because only then does the carriage return of a CRLF
    // line stand at the end. Blanks stay, as they may belong to the password. An empty file gives
    // an empty text, not nullopt.
    if (zeile.endsWith('\r'))
        zeile.chop(1);
    return QString::fromUtf8(zeile);
}

} // namespace

Verbindungsart verbindungsart()
{
    const QString key = QStringLiteral("Verbindung/Art");
    const QString wert = text(key, QStringLiteral("seriell"));
    const QString t = wert.trimmed().toLower();
    if (t == QLatin1String("mqtt"))
        return Verbindungsart::Mqtt;
    // An empty value means seriell without a complaint; any other unknown word is complained about
    // and means seriell too.
    if (t != QLatin1String("seriell") && !t.isEmpty())
        beschwere(key, wert, QStringLiteral("seriell"));
    return Verbindungsart::Seriell;
}

MqttEinstellungen mqtt()
{
    // One source for the whole function, so host, port and password come from the same state of
    // the settings.
    const Quelle s;
    MqttEinstellungen e;
    // Complaints go into the result, not to beschwere, so each call returns its full list and
    // nothing is held back as already said.
    auto hinweis = [&e](const QString& key, const QString& wert, const QString& warum, const QString& gilt) {
        e.hinweise << QStringLiteral("Einstellung %1 = \"%2\" %3; es gilt %4").arg(key, wert, warum, gilt);
    };
    auto schalter = [&](const QString& key, bool standard) {
        if (!s.contains(key))
            return standard;
        const QString wert = s.wert(key);
        if (const auto w = wahrheitswert(wert))
            return *w;
        hinweis(key, wert, QStringLiteral("ist weder true noch false"),
                standard ? QStringLiteral("true") : QStringLiteral("false"));
        return standard;
    };

    e.host = s.wert(QStringLiteral("MQTT/Host")).trimmed();
    // User and password are not trimmed, unlike host and file names: blanks at the ends may belong
    // to them.
    e.benutzer = s.wert(QStringLiteral("MQTT/Benutzer"));
    const QString passwortImText = s.wert(QStringLiteral("MQTT/Passwort"));
    const QString passwortDatei = s.wert(QStringLiteral("MQTT/PasswortDatei")).trimmed();
    e.tls = schalter(QStringLiteral("MQTT/TLS"), false);
    e.schreiben = schalter(QStringLiteral("MQTT/Schreiben"), false);
    e.fernzugriff = schalter(QStringLiteral("MQTT/Fernzugriff"), false);
    e.ca = s.wert(QStringLiteral("MQTT/CA")).trimmed();

    // TLS has to be read before the port, because it decides which port is the default.
    const int standardPort = e.tls ? MqttEinstellungen::StandardPortTls : MqttEinstellungen::StandardPort;
    e.port = standardPort;
    if (s.contains(QStringLiteral("MQTT/Port"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/Port"));
        bool ok = false;
        const int port = wert.trimmed().toInt(&ok);
        if (ok && port >= 1 && port <= 65535)
            e.port = port;
        else
            hinweis(QStringLiteral("MQTT/Port"), wert, QStringLiteral("ist keine Portnummer (1–65535)"),
                    QString::number(standardPort));
    }

    const QString praefix = s.wert(QStringLiteral("MQTT/Praefix"));
    // An empty prefix leaves the default in place. With a wildcard e.praefix is also untouched,
    // which is why the complaint can name it as the value that holds.
    if (const auto p = themenPraefix(praefix)) {
        if (!p->isEmpty())
            e.praefix = *p;
    } else {
        hinweis(QStringLiteral("MQTT/Praefix"), praefix, QStringLiteral("enthält + oder #"), e.praefix);
    }

    // Missing and empty differ here: without the key the default prefix stays, while an empty
    // value is taken over as an empty prefix.
    if (s.contains(QStringLiteral("MQTT/Discovery"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/Discovery"));
        const QString form = wert.trimmed().toLower();
        if (form == QLatin1String("geraet") || form == QStringLiteral("gerät") || form == QLatin1String("einzeln")) {
            // The form written where the prefix goes: that form, below the
            // default prefix (MQTT/DiscoveryArt, when set, decides).
            e.discoveryArt = form == QLatin1String("einzeln") ? MqttEinstellungen::DiscoveryArt::Einzeln
                                                              : MqttEinstellungen::DiscoveryArt::Geraet;
        } else if (const auto d = themenPraefix(wert)) {
            e.discovery = *d;
        } else {
            // A wildcard does not bring back the default prefix: the prefix is emptied, and the
            // complaint says so.
            e.discovery.clear();
            hinweis(QStringLiteral("MQTT/Discovery"), wert, QStringLiteral("enthält + oder #"),
                    QStringLiteral("keine Discovery"));
        }
    }

    if (s.contains(QStringLiteral("MQTT/Intervall"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/Intervall"));
        bool ok = false;
        const int sekunden = wert.trimmed().toInt(&ok);
        // The same range as in the key table in Schluessel.cpp; both have to change together. On a
        // bad value e.intervall keeps its initial value while the complaint names
        // StandardIntervall, so those two must stay equal.
        if (ok && sekunden >= 1 && sekunden <= MqttEinstellungen::LaengstesIntervall)
            e.intervall = sekunden;
        else
            hinweis(QStringLiteral("MQTT/Intervall"), wert,
                    QStringLiteral("ist keine Zahl von Sekunden (1–%1)").arg(MqttEinstellungen::LaengstesIntervall),
                    QString::number(MqttEinstellungen::StandardIntervall));
    }
    e.clientId = s.wert(QStringLiteral("MQTT/ClientId")).trimmed();

    if (s.contains(QStringLiteral("MQTT/FernAnteil"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/FernAnteil"));
        bool ok = false;
        const int anteil = wert.trimmed().toInt(&ok);
        // Both ends count, 1 and 100, as in the key table. "0", "101" and "50%" leave the default
        // and give a complaint.
        if (ok && anteil >= 1 && anteil <= 100)
            e.fernAnteil = anteil;
        else
            hinweis(QStringLiteral("MQTT/FernAnteil"), wert, QStringLiteral("ist kein Anteil in Prozent (1–100)"),
                    QString::number(MqttEinstellungen::StandardFernAnteil));
    }
    if (s.contains(QStringLiteral("MQTT/FernFrager"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/FernFrager"));
        bool ok = false;
        const int n = wert.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= MqttEinstellungen::MeisteFernFrager)
            e.fernFrager = n;
        else
            hinweis(QStringLiteral("MQTT/FernFrager"), wert,
                    QStringLiteral("ist keine Zahl von 1 bis %1").arg(MqttEinstellungen::MeisteFernFrager),
                    QString::number(MqttEinstellungen::StandardFernFrager));
    }
    // Has to stay behind MQTT/Discovery, which may have set the form already; a known word here
    // overwrites it.
    if (s.contains(QStringLiteral("MQTT/DiscoveryArt"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/DiscoveryArt"));
        const QString w = wert.trimmed().toLower();
        if (w == QLatin1String("geraet") || w == QStringLiteral("gerät"))
            e.discoveryArt = MqttEinstellungen::DiscoveryArt::Geraet;
        else if (w == QLatin1String("einzeln"))
            e.discoveryArt = MqttEinstellungen::DiscoveryArt::Einzeln;
        else
            hinweis(QStringLiteral("MQTT/DiscoveryArt"), wert, QStringLiteral("ist weder geraet noch einzeln"),
                    QStringLiteral("geraet"));
    }
    if (s.contains(QStringLiteral("MQTT/Sprache"))) {
        const QString wert = s.wert(QStringLiteral("MQTT/Sprache"));
        const QString w = wert.trimmed().toLower();
        if (w == QLatin1String("de"))
            e.sprache = MqttEinstellungen::Sprache::De;
        else if (w == QLatin1String("en"))
            e.sprache = MqttEinstellungen::Sprache::En;
        else
            hinweis(QStringLiteral("MQTT/Sprache"), wert, QStringLiteral("ist weder de noch en"), QStringLiteral("de"));
    }
    {
        const QString modell = s.wert(QStringLiteral("MQTT/Modell")).trimmed();
        // Empty keeps the default. Longer names are cut to 100 UTF-16 units without a complaint.
        if (!modell.isEmpty())
            e.modell = modell.left(100);
    }

    // Just a complaint: e.ca keeps the path.
    if (!e.ca.isEmpty() && !QFile::exists(e.ca))
        e.hinweise << QStringLiteral("Einstellung MQTT/CA: die Datei %1 gibt es nicht").arg(e.ca);

    // The password: handed over by the service manager, from a file of its
    // own, or (the old way) written into the settings.
    enum class Herkunft { Keine, Credential, Datei, Einstellungen } herkunft = Herkunft::Keine;
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty()) {
        const std::optional<QString> p = passwortAusDatei(QDir(credentials).filePath(kCredential));
        // A missing or empty credential is passed over in silence, and the next source gets its
        // turn.
        if (p && !p->isEmpty()) {
            e.passwort = *p;
            herkunft = Herkunft::Credential;
        }
    }
    if (herkunft == Herkunft::Keine && !passwortDatei.isEmpty()) {
        // Relative to the settings file, or to the home folder with "~/", whatever the working
        // directory is.
        const QString pfad = ordnerAusText(passwortDatei);
        QString warum;
        if (const std::optional<QString> p = passwortAusDatei(pfad, &warum)) {
            e.passwort = *p;
            // A file that can be read settles the matter even when its first line is empty;
            // MQTT/Passwort is then not looked at.
            herkunft = Herkunft::Datei;
        } else {
            e.hinweise << QStringLiteral("Einstellung MQTT/PasswortDatei: die Datei %1 lässt sich nicht lesen (%2); "
                                         "ohne Passwort")
                              .arg(pfad, warum);
        }
    }
    if (herkunft == Herkunft::Keine && !passwortImText.isEmpty()) {
        e.passwort = passwortImText;
        herkunft = Herkunft::Einstellungen;
    }
    // Without a user the password is dropped, whatever its source. Resetting herkunft also skips
    // the check of the file's owner and mode below, as no password is in use.
    if (!e.passwort.isEmpty() && e.benutzer.isEmpty()) {
        e.hinweise << QStringLiteral("Einstellung MQTT/Passwort ohne MQTT/Benutzer wird nicht verwendet");
        e.passwort.clear();
        herkunft = Herkunft::Keine;
    }

    // A password written into the settings: a user's own file must be his
    // alone; a file someone else owns (the service's in /etc, owned by
    // root) should not hold it at all: the password belongs in a file
    // only root reads, which the service manager hands over.
    if (herkunft == Herkunft::Einstellungen) {
        const QString datei = dateiPfad();
        const QFileInfo info(datei);
        // For a file that does not exist ownerId gives a value that matches no real user, which is
        // why both branches ask exists() as well.
        const bool eigene = info.ownerId() == ::geteuid();
        if (!eigene && info.exists()) {
            e.hinweise << QStringLiteral("Die Einstellungsdatei %1 enthält das MQTT-Passwort; besser für sich: "
                                         "in /etc/korvane/mqtt-passwort schreiben (root, Modus 0600, der Dienst "
                                         "bekommt es als Credential) oder in eine Datei, die MQTT/PasswortDatei "
                                         "nennt, dann die Zeile Passwort= löschen und neu laden")
                              .arg(datei);
        } else if (info.exists() && (info.permissions() & (QFile::ReadGroup | QFile::ReadOther))) {
            // Mode 0640 or 0604 leads here, 0600 does not. arg puts the path in both places marked
            // %1.
            e.hinweise << QStringLiteral("Die Einstellungsdatei %1 enthält das MQTT-Passwort und ist für "
                                         "andere lesbar; abhelfen mit: chmod 600 %1")
                              .arg(datei);
        }
    }
    return e;
}

Anlageneinstellungen anlage()
{
    const Quelle s;
    Anlageneinstellungen a;
    const QString nichtGesetzt = QStringLiteral("nicht gesetzt");
    auto zahl = [&](const QString& key) -> std::optional<double> {
        // Missing and empty both mean not set, without a complaint; only text that is no usable
        // number is complained about.
        if (!s.contains(key))
            return std::nullopt;
        const QString wert = s.wert(key);
        const QString t = wert.trimmed();
        if (t.isEmpty())
            return std::nullopt;
        // "12,5" as the INI format gives it back (a list of two joined again)
        // and "12.5" alike; no thousands separators.
        QString punkt = t;
        punkt.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = punkt.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v <= 0.0 || punkt.count(QLatin1Char('.')) > 1) {
            // Goes through beschwere, so calling anlage() again with the same bad value does not
            // repeat the complaint.
            beschwere(key, wert, nichtGesetzt);
            return std::nullopt;
        }
        return v;
    };
    a.brennerleistung = zahl(QStringLiteral("Anlage/Brennerleistung"));
    a.heizwert = zahl(QStringLiteral("Anlage/Heizwert"));
    a.preis = zahl(QStringLiteral("Anlage/Preis"));
    const QString key = QStringLiteral("Anlage/Brennstoff");
    if (s.contains(key)) {
        const QString wert = s.wert(key);
        const QString t = wert.trimmed().toLower();
        if (t == QLatin1String("oel") || t == QStringLiteral("öl") || t == QLatin1String("heizoel")
            || t == QStringLiteral("heizöl"))
            a.brennstoff = Anlageneinstellungen::Brennstoff::Oel;
        else if (t != QLatin1String("gas") && !t.isEmpty())
            beschwere(key, wert, QStringLiteral("gas"));
    }
    return a;
}

} // namespace Einstellungen
