#include "messung/Analog.h"

#include "messformat/Messformat.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemFehler(int fehlerNr)
{
    return qt_error_string(fehlerNr);
}

QString nativ(const QString& pfad)
{
    return QDir::toNativeSeparators(pfad);
}

QString dateiArt(mode_t mode)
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

QString keineRegulaereDatei(const QString& pfad, mode_t mode)
{
    return QStringLiteral("%1: keine reguläre Datei (%2)").arg(nativ(pfad), dateiArt(mode));
}

// Makes the folder and the folders above it, with the system's reason when
// that fails.
bool legeOrdnerAn(const QString& pfad, QString* fehler)
{
    const QString sauber = QDir::cleanPath(pfad);
    const QByteArray name = QFile::encodeName(sauber);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *fehler = QStringLiteral("Ordner %1: %2").arg(nativ(sauber), systemFehler(ENOTDIR));
        return false;
    }
    if (errno != ENOENT) {
        *fehler = QStringLiteral("Ordner %1: %2").arg(nativ(sauber), systemFehler(errno));
        return false;
    }
    const QString oben = QFileInfo(sauber).path();
    if (oben != sauber && !legeOrdnerAn(oben, fehler))
        return false;
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) {
        *fehler = QStringLiteral("Ordner %1 nicht anlegbar: %2").arg(nativ(sauber), systemFehler(errno));
        return false;
    }
    return true;
}

// Closes the file descriptor at the end of a scope.
struct Deskriptor {
    int fd = -1;
    ~Deskriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Analog::Analog(Protokoll protokoll, OrdnerQuelle ordner)
    : m_protokoll(std::move(protokoll))
    , m_ordner(ordner ? std::move(ordner) : OrdnerQuelle(&Einstellungen::speicherOrdner))
{
    setzeDateizugriff({});
}

void Analog::setzeDateizugriff(Dateizugriff zugriff)
{
    m_zugriff = std::move(zugriff);
    if (!m_zugriff.schreiben)
        m_zugriff.schreiben = [](int fd, const char* daten, qint64 laenge) {
            return qint64(::write(fd, daten, size_t(laenge)));
        };
    if (!m_zugriff.kuerzen)
        m_zugriff.kuerzen = [](int fd, qint64 laenge) { return ::ftruncate(fd, off_t(laenge)); };
}

QString Analog::ordner() const
{
    return Einstellungen::ordnerAusText(m_ordner());
}

bool Analog::Analog_Speichern(const Anlagenzustand& z, const QDateTime& zeit)
{
    m_wartend.push_back({Messformat::tagesdatei(zeit.date()),
                         Messformat::zeileMitEnde(zeit.time(), z.temperatur, Messformat::bitsAus(z.hiByte, z.loByte))});
    begrenze();
    QString fehler;
    if (schreibeWartende(&fehler))
        return true;
    if (m_protokoll) {
        QString eintrag = QStringLiteral("Messdatei nicht geschrieben: %1; %2 Zeilen warten")
                              .arg(fehler)
                              .arg(m_wartend.size());
        if (m_verworfen > 0)
            eintrag += QStringLiteral(", %1 älteste verworfen").arg(m_verworfen);
        m_protokoll(eintrag);
    }
    return false;
}

void Analog::entferneVorne(size_t n)
{
    m_wartend.erase(m_wartend.begin(), m_wartend.begin() + static_cast<std::ptrdiff_t>(n));
    const size_t ausSicherung = qMin(n, m_ausSicherung);
    if (ausSicherung > 0) {
        m_ausSicherung -= ausSicherung;
        m_sicherungGeaendert = true;
    }
}

void Analog::begrenze()
{
    if (m_wartend.size() <= static_cast<size_t>(MaxWartend))
        return;
    const size_t zuViel = m_wartend.size() - static_cast<size_t>(MaxWartend);
    entferneVorne(zuViel);
    m_verworfen += static_cast<qint64>(zuViel);
}

bool Analog::schreibeWartende(QString* fehler)
{
    const QString pfad = ordner();
    bool ok = legeOrdnerAn(pfad, fehler);
    const QDir dir(pfad);
    while (ok && !m_wartend.empty()) {
        // The waiting lines of one day go into their file in one opening.
        const QString datei = m_wartend.front().datei;
        size_t n = 0;
        while (n < m_wartend.size() && m_wartend[n].datei == datei)
            ++n;
        size_t geschrieben = 0;
        ok = schreibeInDatei(dir.filePath(datei), n, &geschrieben, fehler);
        entferneVorne(geschrieben);
    }
    if (ok)
        m_verworfen = 0;
    pflegeSicherung();
    return ok;
}

bool Analog::schreibeInDatei(const QString& pfad, size_t n, size_t* geschrieben, QString* fehler)
{
    const QByteArray name = QFile::encodeName(pfad);
    const auto systemGrund = [&](const char* aufruf) {
        return QStringLiteral("%1: %2 (%3)").arg(nativ(pfad), systemFehler(errno), QLatin1String(aufruf));
    };

    // Look before opening: opening a FIFO or a device could block or act.
    // A symbolic link counts by what it points to.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *fehler = keineRegulaereDatei(pfad, st.st_mode);
            return false;
        }
    } else if (errno != ENOENT) {
        *fehler = systemGrund("stat");
        return false;
    }

    // Read and write, to see whether the file ends in a line break; write
    // only when reading is not allowed.
    constexpr int art = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Deskriptor d;
    bool lesbar = true;
    d.fd = ::open(name.constData(), O_RDWR | art, 0666);
    if (d.fd < 0 && errno == EACCES) {
        lesbar = false;
        d.fd = ::open(name.constData(), O_WRONLY | art, 0666);
    }
    if (d.fd < 0) {
        *fehler = systemGrund("open");
        return false;
    }
    // What was opened may have replaced what was looked at.
    if (::fstat(d.fd, &st) != 0) {
        *fehler = systemGrund("fstat");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *fehler = keineRegulaereDatei(pfad, st.st_mode);
        return false;
    }

    bool neueZeile = m_offenerRest.contains(pfad);
    if (lesbar && st.st_size > 0) {
        char letztes = 0;
        if (::pread(d.fd, &letztes, 1, st.st_size - 1) == 1)
            neueZeile = letztes != '\n';
    } else if (st.st_size == 0) {
        neueZeile = false;
    }

    for (size_t i = 0; i < n; ++i) {
        if (::fstat(d.fd, &st) != 0) {
            *fehler = systemGrund("fstat");
            return false;
        }
        const qint64 vorher = st.st_size;
        const QByteArray& zeile = m_wartend[i].text;
        const QByteArray daten = neueZeile ? Messformat::Zeilenende + zeile : zeile;
        QString grund;
        if (schreibeGanz(d.fd, daten, &grund)) {
            neueZeile = false;
            m_offenerRest.remove(pfad);
            ++*geschrieben;
            continue;
        }
        *fehler = QStringLiteral("%1: %2").arg(nativ(pfad), grund);
        // Take back what went in of the line, and check by the size.
        QString rest;
        if (::fstat(d.fd, &st) != 0 || st.st_size != vorher) {
            int r;
            do {
                r = m_zugriff.kuerzen(d.fd, vorher);
            } while (r != 0 && errno == EINTR);
            if (r != 0)
                rest = QStringLiteral("%1 (ftruncate)").arg(systemFehler(errno));
            else if (::fstat(d.fd, &st) != 0)
                rest = QStringLiteral("%1 (fstat)").arg(systemFehler(errno));
            else if (st.st_size != vorher)
                rest = QStringLiteral("%1 statt %2 Bytes").arg(st.st_size).arg(vorher);
        }
        if (!rest.isEmpty()) {
            m_offenerRest.insert(pfad);
            *fehler += QStringLiteral("; Zeilenrest nicht entfernt: ") + rest;
        }
        return false;
    }
    return true;
}

bool Analog::schreibeGanz(int fd, const QByteArray& daten, QString* grund)
{
    qint64 weg = 0;
    while (weg < daten.size()) {
        const qint64 n = m_zugriff.schreiben(fd, daten.constData() + weg, daten.size() - weg);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *grund = QStringLiteral("%1 (write)").arg(systemFehler(errno));
            return false;
        }
        if (n == 0) {
            *grund = QStringLiteral("write schrieb nach %1 von %2 Bytes nichts mehr").arg(weg).arg(daten.size());
            return false;
        }
        weg += n;
    }
    return true;
}

bool Analog::schreibeSicherung(const QString& datei, const QByteArray& davor, size_t n, QString* fehler) const
{
    QDir().mkpath(QFileInfo(datei).absolutePath());
    QSaveFile f(datei);
    if (!f.open(QIODevice::WriteOnly)) {
        *fehler = QStringLiteral("%1: %2").arg(nativ(datei), f.errorString());
        return false;
    }
    QByteArray inhalt = davor;
    if (inhalt.isEmpty())
        inhalt = QByteArrayLiteral("# Korvane: Messzeilen, die noch in ihre Tagesdatei gehören.\r\n"
                                   "# Je Zeile: Tagesdatei;Messzeile. Der nächste Start schreibt sie dorthin.\r\n");
    for (size_t i = 0; i < n; ++i)
        inhalt += m_wartend[i].datei.toUtf8() + ';' + m_wartend[i].text;
    if (f.write(inhalt) != inhalt.size() || !f.commit()) {
        *fehler = QStringLiteral("%1: %2").arg(nativ(datei), f.errorString());
        return false;
    }
    return true;
}

void Analog::pflegeSicherung()
{
    if (!m_sicherungGeaendert)
        return;
    m_sicherungGeaendert = false;
    QString fehler;
    if (m_ausSicherung == 0) {
        QFile f(m_sicherung);
        if (f.exists() && !f.remove())
            fehler = QStringLiteral("%1: %2").arg(nativ(m_sicherung), f.errorString());
        m_sicherung.clear();
    } else {
        schreibeSicherung(m_sicherung, QByteArray(), m_ausSicherung, &fehler);
    }
    if (!fehler.isEmpty() && m_protokoll)
        m_protokoll(QStringLiteral("Sicherungsdatei nicht nachgeführt: ") + fehler);
}

Analog::Sicherung Analog::sichereWartende(const QString& datei)
{
    Sicherung s;
    s.datei = datei.isEmpty() ? Einstellungen::wartendDatei() : datei;
    QString unbenutzt;
    schreibeWartende(&unbenutzt);
    if (m_wartend.empty())
        return s;

    // A recovery file whose lines lead the waiting ones is written anew;
    // any other keeps what it holds, and the waiting lines follow.
    QByteArray davor;
    if (!(m_ausSicherung > 0 && m_sicherung == s.datei)) {
        QFile alt(s.datei);
        if (alt.exists()) {
            if (!alt.open(QIODevice::ReadOnly)) {
                s.fehler = QStringLiteral("%1: %2").arg(nativ(s.datei), alt.errorString());
            } else {
                davor = alt.readAll();
                if (alt.error() != QFileDevice::NoError)
                    s.fehler = QStringLiteral("%1: %2").arg(nativ(s.datei), alt.errorString());
                else if (!davor.isEmpty() && !davor.endsWith('\n'))
                    davor += Messformat::Zeilenende;
            }
        }
    }
    const int n = wartend();
    if (s.ok())
        schreibeSicherung(s.datei, davor, m_wartend.size(), &s.fehler);
    if (!s.ok()) {
        s.offen = n;
        if (m_protokoll)
            m_protokoll(QStringLiteral("%1 Messzeilen verloren: %2").arg(n).arg(s.fehler));
        return s;
    }
    s.zeilen = n;
    // They are the recovery file's now, for the next start.
    m_wartend.clear();
    m_ausSicherung = 0;
    m_sicherung.clear();
    m_sicherungGeaendert = false;
    if (m_protokoll)
        m_protokoll(QStringLiteral("%1 Messzeilen warten in %2").arg(n).arg(nativ(s.datei)));
    return s;
}

Analog::Sicherung Analog::wiederherstellen(const QString& datei)
{
    Sicherung s;
    s.datei = datei.isEmpty() ? Einstellungen::wartendDatei() : datei;
    if (!m_sicherung.isEmpty()) { // read already
        s.offen = static_cast<int>(m_ausSicherung);
        return s;
    }
    QFile f(s.datei);
    if (!f.exists())
        return s;
    QByteArray inhalt;
    if (f.open(QIODevice::ReadOnly))
        inhalt = f.readAll();
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        s.fehler = QStringLiteral("%1: %2").arg(nativ(s.datei), f.errorString());
        if (m_protokoll)
            m_protokoll(QStringLiteral("Gesicherte Messzeilen nicht gelesen: ") + s.fehler);
        return s;
    }
    f.close();

    std::deque<Zeile> gelesen;
    int unlesbar = 0;
    for (QByteArray zeile : inhalt.split('\n')) {
        if (zeile.endsWith('\r'))
            zeile.chop(1);
        if (zeile.isEmpty() || zeile.startsWith('#'))
            continue;
        const qsizetype trenner = zeile.indexOf(';');
        const QString name = trenner > 0 ? QString::fromUtf8(zeile.left(trenner)) : QString();
        // The name becomes a path: a day file's name and nothing else.
        if (!Messformat::istTagesdatei(name) || trenner + 1 >= zeile.size()) {
            ++unlesbar;
            continue;
        }
        gelesen.push_back({name, zeile.mid(trenner + 1) + Messformat::Zeilenende});
    }
    s.zeilen = static_cast<int>(gelesen.size());
    m_wartend.insert(m_wartend.begin(), gelesen.begin(), gelesen.end());
    m_sicherung = s.datei;
    m_ausSicherung = gelesen.size();
    // Unreadable lines leave the file at its next rewrite; an empty one goes.
    m_sicherungGeaendert = unlesbar > 0 || gelesen.empty();
    if (unlesbar > 0 && m_protokoll)
        m_protokoll(QStringLiteral("%1 unlesbare Zeilen in %2 übergangen").arg(unlesbar).arg(nativ(s.datei)));
    begrenze();

    QString fehler;
    if (!schreibeWartende(&fehler))
        s.fehler = fehler;
    s.offen = static_cast<int>(m_ausSicherung);
    if (m_protokoll && s.zeilen > 0) {
        QString eintrag = QStringLiteral("Gesicherte Messzeilen aus %1: %2 geschrieben")
                              .arg(nativ(s.datei))
                              .arg(s.zeilen - s.offen);
        if (s.offen > 0)
            eintrag += QStringLiteral(", %1 warten (%2)").arg(s.offen).arg(fehler);
        m_protokoll(eintrag);
    }
    return s;
}
