// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Wartedatei.h"

#include "messformat/Messformat.h"
#include "messung/Dateiart.h"
#include "messung/Pfadtext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kKennung = QByteArrayLiteral("# Kennung: ");
const QByteArray kMarke = QByteArrayLiteral("Korvane-Stand");

QString nativ(const QString& pfad)
{
    return pfadImProtokoll(pfad);
}

QString systemGrund(const QString& pfad, const char* aufruf)
{
    return QStringLiteral("%1: %2 (%3)").arg(nativ(pfad), qt_error_string(errno), QLatin1String(aufruf));
}

struct Deskriptor {
    int fd = -1;
    Deskriptor() = default;
    explicit Deskriptor(int f)
        : fd(f)
    {
    }
    Deskriptor(const Deskriptor&) = delete;
    Deskriptor& operator=(const Deskriptor&) = delete;
    ~Deskriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int oeffne(const QString& pfad, int art, mode_t modus = 0666)
{
    const QByteArray name = QFile::encodeName(pfad);
    int fd;
    do {
        fd = ::open(name.constData(), art | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, modus);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool schreibeAlles(int fd, const QByteArray& daten)
{
    qint64 weg = 0;
    while (weg < daten.size()) {
        const ssize_t n = ::write(fd, daten.constData() + weg, size_t(daten.size() - weg));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        weg += n;
    }
    return true;
}

// The file's name for its progress mark: the "# Kennung:" comment among its
// first lines, else its device and inode.
QString kennungVon(int fd, const struct stat& st)
{
    QByteArray kopf(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, kopf.data(), size_t(kopf.size()), 0);
    kopf.truncate(n > 0 ? n : 0);
    const qsizetype i = kopf.indexOf(kKennung);
    if (i >= 0 && (i == 0 || kopf.at(i - 1) == '\n')) {
        const qsizetype e = kopf.indexOf('\n', i);
        if (e > 0)
            return QString::fromLatin1(kopf.mid(i + kKennung.size(), e - i - kKennung.size()).trimmed());
    }
    // A file of another maker: its device, inode and birth time (an inode
    // is used again for a new file once the old one is gone).
    QString name = QStringLiteral("ino-%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        name += QStringLiteral("-%1.%2").arg(qint64(sx.stx_btime.tv_sec)).arg(quint32(sx.stx_btime.tv_nsec));
    return name;
}

// The lines of a file from one offset to another, a few hundred kB read at
// a time; a line longer than MaxZeile is given cut, as one line.
class Zeilenleser {
public:
    struct Roh {
        QByteArray text;  // without its LF (a CR stays)
        qint64 anfang = 0;
        qint64 ende = 0;  // just after its LF
        bool zuLang = false;
    };

    Zeilenleser(int fd, qint64 von, qint64 bis)
        : m_fd(fd)
        , m_basis(von)
        , m_bis(bis)
    {
    }

    bool naechste(Roh* z)
    {
        z->zuLang = false;
        z->anfang = m_basis + m_i;
        for (;;) {
            const qsizetype nl = m_puffer.indexOf('\n', m_i);
            if (nl >= 0) {
                z->zuLang = nl - m_i > Wartedatei::MaxZeile;
                z->text = m_puffer.mid(m_i, qMin<qsizetype>(nl - m_i, Wartedatei::MaxZeile));
                z->ende = m_basis + nl + 1;
                m_i = nl + 1;
                return true;
            }
            if (m_puffer.size() - m_i > Wartedatei::MaxZeile) {
                // Too long for a measurement line: keep its start, skip the rest.
                z->text = m_puffer.mid(m_i, Wartedatei::MaxZeile);
                z->zuLang = true;
                for (;;) {
                    m_basis += m_puffer.size();
                    m_puffer.clear();
                    m_i = 0;
                    if (!lies())
                        break;
                    const qsizetype e = m_puffer.indexOf('\n');
                    if (e >= 0) {
                        m_i = e + 1;
                        break;
                    }
                }
                z->ende = m_basis + m_i;
                return true;
            }
            m_puffer.remove(0, m_i);
            m_basis += m_i;
            m_i = 0;
            if (!lies()) {
                if (m_puffer.isEmpty())
                    return false;
                // The last line has no line end (a writer cut short).
                z->text = m_puffer;
                z->ende = m_basis + m_puffer.size();
                m_basis = z->ende;
                m_puffer.clear();
                return true;
            }
        }
    }

    bool fehler() const { return m_fehler != 0; }
    int fehlerNr() const { return m_fehler; }

private:
    bool lies()
    {
        const qint64 pos = m_basis + m_puffer.size();
        const qint64 n = qMin<qint64>(Wartedatei::StueckBytes, m_bis - pos);
        if (n <= 0)
            return false;
        const qsizetype alt = m_puffer.size();
        m_puffer.resize(alt + n);
        ssize_t r;
        do {
            r = ::pread(m_fd, m_puffer.data() + alt, size_t(n), off_t(pos));
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            if (r < 0)
                m_fehler = errno;
            m_puffer.truncate(alt);
            return false;
        }
        m_puffer.truncate(alt + r);
        return true;
    }

    int m_fd;
    qint64 m_basis; // file offset of m_puffer[0]
    qint64 m_bis;
    QByteArray m_puffer;
    qsizetype m_i = 0;
    int m_fehler = 0;
};

QString zahlen(const QMap<QString, qint64>& gruende)
{
    QStringList teile;
    for (auto it = gruende.cbegin(); it != gruende.cend(); ++it)
        teile << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    return teile.join(QStringLiteral(", "));
}

} // namespace

// ---- the progress mark --------------------------------------------------------------

struct Wartedatei::Stand {
    QString kennung;
    qint64 folge = 0;   // counts every writing of the mark: the newer of two places wins
    qint64 versatz = 0; // what lies before is in the day files
    bool absicht = false;
    qint64 ende = 0;    // the run: from versatz to ende ...
    qint64 groesse = 0; // ... into this day file, of this size before it
    QString tagesdatei;
};

struct Wartedatei::Sperre {
    std::unique_ptr<QLockFile> datei;
};

Wartedatei::Wartedatei(QString pfad, std::function<QString()> ausweichOrdner)
    : m_pfad(std::move(pfad))
    , m_ausweich(std::move(ausweichOrdner))
{
}

Wartedatei::~Wartedatei()
{
    synchronisieren();
}

void Wartedatei::setzePfad(const QString& pfad)
{
    if (pfad == m_pfad)
        return;
    synchronisieren();
    m_pfad = pfad;
}

QString Wartedatei::verworfenDatei() const
{
    return QFileInfo(m_pfad).absolutePath() + QStringLiteral("/Korvane-verworfen.txt");
}

QString Wartedatei::markeBeiDatei() const
{
    return m_pfad + QStringLiteral(".stand");
}

QString Wartedatei::markeAusweich() const
{
    const QString o = m_ausweich ? m_ausweich() : QString();
    return o.isEmpty() ? QString() : o + QStringLiteral("/Korvane-wartend.stand");
}

bool Wartedatei::vorhanden() const
{
    struct stat st {};
    return ::stat(QFile::encodeName(m_pfad).constData(), &st) == 0;
}

namespace {

// Held only for one append or one run: a lock of a process that is gone is
// taken over, a live one is waited for. A lock file without its holder's
// name (its maker was killed between making and filling it) counts as left
// behind once it is a second old.
bool sperreNehmen(std::unique_ptr<QLockFile>& datei, const QString& pfad, int warteMs)
{
    datei = std::make_unique<QLockFile>(pfad);
    datei->setStaleLockTime(0);
    QElapsedTimer uhr;
    uhr.start();
    for (;;) {
        if (datei->tryLock(qBound(0, warteMs - int(uhr.elapsed()), 100)))
            return true;
        if (datei->error() != QLockFile::LockFailedError)
            return false;
        qint64 pid = 0;
        QString rechner, programm;
        if (!datei->getLockInfo(&pid, &rechner, &programm)) {
            const QFileInfo info(pfad);
            if (info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) > 1000)
                QFile::remove(pfad);
        }
        if (uhr.elapsed() >= warteMs)
            return false;
    }
}

} // namespace

bool Wartedatei::sperren(Sperre& s, int warteMs, QString* fehler) const
{
    const QString neben = m_pfad + QStringLiteral(".lock");
    if (sperreNehmen(s.datei, neben, warteMs))
        return true;
    if (s.datei->error() == QLockFile::PermissionError) {
        const QString o = m_ausweich ? m_ausweich() : QString();
        if (!o.isEmpty() && sperreNehmen(s.datei, o + QStringLiteral("/Korvane-wartend.lock"), warteMs))
            return true;
    }
    qint64 pid = 0;
    QString rechner, programm;
    if (s.datei->error() == QLockFile::LockFailedError && s.datei->getLockInfo(&pid, &rechner, &programm))
        *fehler = QStringLiteral("%1: gesperrt von %2 (Prozess %3)")
                      .arg(nativ(s.datei->fileName()), programm.left(40))
                      .arg(pid);
    else
        *fehler = QStringLiteral("%1: Sperre nicht möglich").arg(nativ(s.datei->fileName()));
    s.datei.reset();
    return false;
}

bool Wartedatei::leseStand(const QString& kennung, Stand* stand) const
{
    bool gefunden = false;
    for (const QString& pfad : {markeBeiDatei(), markeAusweich()}) {
        if (pfad.isEmpty())
            continue;
        QFile f(pfad);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray zeile = f.read(70000).trimmed();
        const QList<QByteArray> t = zeile.split(';');
        if (t.size() < 4 || t[0] != kMarke || QString::fromLatin1(t[1]) != kennung)
            continue;
        Stand s;
        bool ok1 = false, ok2 = false;
        s.kennung = kennung;
        s.folge = t[2].toLongLong(&ok1);
        s.versatz = t[3].toLongLong(&ok2);
        if (!ok1 || !ok2 || s.versatz < 0)
            continue;
        if (t.size() >= 7) {
            bool ok3 = false, ok4 = false;
            s.absicht = true;
            s.ende = t[4].toLongLong(&ok3);
            s.groesse = t[5].toLongLong(&ok4);
            // The path is the rest of the line, ";" and all.
            qsizetype p = -1;
            for (int i = 0; i < 6; ++i)
                p = zeile.indexOf(';', p + 1);
            s.tagesdatei = QFile::decodeName(zeile.mid(p + 1));
            if (!ok3 || !ok4 || s.ende < s.versatz)
                continue;
        }
        if (!gefunden || s.folge > stand->folge) {
            *stand = s;
            gefunden = true;
        }
    }
    return gefunden;
}

bool Wartedatei::schreibeStand(const Stand& stand, QString* fehler) const
{
    QByteArray zeile = kMarke + ';' + stand.kennung.toLatin1() + ';' + QByteArray::number(stand.folge) + ';'
                       + QByteArray::number(stand.versatz);
    if (stand.absicht)
        zeile += ';' + QByteArray::number(stand.ende) + ';' + QByteArray::number(stand.groesse) + ';'
                 + QFile::encodeName(stand.tagesdatei);
    zeile += '\n';
    QString erster;
    for (const QString& pfad : {markeBeiDatei(), markeAusweich()}) {
        if (pfad.isEmpty())
            continue;
        QSaveFile f(pfad);
        // Written whole and to the disk before it replaces the old one.
        if (f.open(QIODevice::WriteOnly) && f.write(zeile) == zeile.size() && f.commit())
            return true;
        if (erster.isEmpty())
            erster = QStringLiteral("%1: %2").arg(nativ(pfad), f.errorString());
    }
    *fehler = QStringLiteral("Fortschritt nicht festzuhalten: ") + erster;
    return false;
}

void Wartedatei::entferneMarken() const
{
    for (const QString& pfad : {markeBeiDatei(), markeAusweich()})
        if (!pfad.isEmpty())
            QFile::remove(pfad);
}

// ---- appending ------------------------------------------------------------------------

bool Wartedatei::anhaengen(const std::deque<Zeile>& zeilen, int warteMs, QString* fehler)
{
    if (zeilen.empty())
        return true;
    const QString ordner = QFileInfo(m_pfad).absolutePath();
    if (!QDir().mkpath(ordner)) {
        *fehler = QStringLiteral("%1: Ordner %2 nicht anlegbar").arg(nativ(m_pfad), nativ(ordner));
        return false;
    }
    Sperre sperre;
    if (!sperren(sperre, warteMs, fehler))
        return false;

    bool neu = false;
    bool lesbar = true;
    Deskriptor d(oeffne(m_pfad, O_RDWR | O_APPEND));
    if (d.fd < 0 && errno == ENOENT) {
        // A mark without its file is left from a replay cut short after the
        // file went: it must not count for the new file.
        entferneMarken();
        d.fd = oeffne(m_pfad, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        neu = d.fd >= 0;
    }
    if (d.fd < 0 && errno == EACCES) {
        lesbar = false;
        d.fd = oeffne(m_pfad, O_WRONLY | O_APPEND);
    }
    if (d.fd < 0) {
        *fehler = systemGrund(m_pfad, "open");
        return false;
    }
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) {
        *fehler = systemGrund(m_pfad, "fstat");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *fehler = keineRegulaereDatei(m_pfad, st.st_mode);
        return false;
    }
    const qint64 vorher = st.st_size;
    QByteArray daten;
    if (neu) {
        daten = QByteArrayLiteral("# Korvane: Messzeilen, die noch in ihre Tagesdatei gehören.\r\n"
                                  "# Je Zeile: Tagesdatei;Messzeile. Der nächste Start schreibt sie dorthin.\r\n")
                + kKennung + QUuid::createUuid().toByteArray() + Messformat::Zeilenende;
    } else if (lesbar && vorher > 0) {
        char letztes = 0;
        if (::pread(d.fd, &letztes, 1, vorher - 1) == 1 && letztes != '\n')
            daten = Messformat::Zeilenende; // a fragment of a writer cut short stays on its own line
    }
    for (const Zeile& z : zeilen)
        daten += z.datei.toUtf8() + ';' + z.text;
    if (!schreibeAlles(d.fd, daten)) {
        *fehler = systemGrund(m_pfad, "write");
        const int nr = errno;
        if (neu)
            ::unlink(QFile::encodeName(m_pfad).constData());
        else
            while (::ftruncate(d.fd, off_t(vorher)) != 0 && errno == EINTR) {
            }
        errno = nr;
        return false;
    }
    // To the disk at once, unless that was less than a second ago: then
    // with the next append (or at the end).
    if (!m_letzteSync.isValid() || m_letzteSync.elapsed() >= 1000) {
        ::fdatasync(d.fd);
        m_letzteSync.start();
        m_syncOffen = false;
    } else {
        m_syncOffen = true;
    }
    return true;
}

void Wartedatei::synchronisieren(qint64 abMs)
{
    if (!m_syncOffen || (abMs > 0 && m_letzteSync.isValid() && m_letzteSync.elapsed() < abMs))
        return;
    m_syncOffen = false;
    Deskriptor d(oeffne(m_pfad, O_RDONLY));
    if (d.fd >= 0)
        ::fdatasync(d.fd);
    m_letzteSync.start();
}

// ---- which lines are replayed --------------------------------------------------------

namespace {

QString namensGrund(QByteArrayView name, const QDate& heute)
{
    const QString datei = QString::fromLatin1(name);
    if (!Messformat::istTagesdatei(datei))
        return QStringLiteral("kein Tagesdateiname");
    if (Messformat::tagAusDatei(datei) > heute)
        return QStringLiteral("Tag nach heute");
    return {};
}

QString zeilenGrund(QByteArrayView zeile)
{
    Messformat::Zeile gelesen;
    if (!Messformat::lesen(zeile.data(), zeile.data() + zeile.size(), gelesen))
        return QStringLiteral("keine Messzeile");
    return {};
}

// verwerfGrund for a file's lines, one look at each run of one name.
struct Pruefung {
    QDate heute;
    QByteArray name;
    QString grund;
    bool gesehen = false;
    QString operator()(QByteArrayView n, QByteArrayView zeile)
    {
        if (!gesehen || n != QByteArrayView(name)) {
            name = n.toByteArray();
            grund = namensGrund(n, heute);
            gesehen = true;
        }
        return grund.isEmpty() ? zeilenGrund(zeile) : grund;
    }
};

} // namespace

QString Wartedatei::verwerfGrund(QByteArrayView name, QByteArrayView zeile, const QDate& heute)
{
    const QString g = namensGrund(name, heute);
    return g.isEmpty() ? zeilenGrund(zeile) : g;
}

// ---- the replay ---------------------------------------------------------------------

namespace {

// One line of the recovery file, split into its day file name and its
// measurement line.
struct Geteilt {
    QByteArrayView name;
    QByteArrayView zeile;
    bool kommentar = false;
};

Geteilt teile(const QByteArray& roh)
{
    Geteilt g;
    QByteArrayView v(roh);
    if (v.endsWith('\r'))
        v.chop(1);
    if (v.isEmpty() || v.startsWith('#')) {
        g.kommentar = true;
        return g;
    }
    const qsizetype t = v.indexOf(';');
    if (t < 0) {
        g.name = v;
        return g;
    }
    g.name = v.first(t);
    g.zeile = v.sliced(t + 1);
    return g;
}

} // namespace

bool Wartedatei::loeseAbsicht(int fd, Stand* stand, const QDate& heute, QString* fehler)
{
    // The run the mark names: its lines as they were meant for the day file.
    const QByteArray name = QFile::encodeName(QFileInfo(stand->tagesdatei).fileName());
    std::vector<qint64> anfaenge;
    std::vector<QByteArray> zeilen;
    {
        Zeilenleser leser(fd, stand->versatz, stand->ende);
        Zeilenleser::Roh z;
        Pruefung pruefe{heute, {}, {}};
        while (leser.naechste(&z)) {
            const Geteilt g = teile(z.text);
            if (g.kommentar || z.zuLang || g.name != QByteArrayView(name) || !pruefe(g.name, g.zeile).isEmpty())
                continue;
            anfaenge.push_back(z.anfang);
            QByteArray l = g.zeile.toByteArray();
            if (l.endsWith('\r'))
                l.chop(1);
            zeilen.push_back(l + Messformat::Zeilenende);
        }
    }
    // What the day file holds after its size of then: the run (or a first
    // part of it), maybe after lines another program wrote in between, and
    // maybe a line cut short at the end.
    size_t k = 0;
    Deskriptor d(oeffne(stand->tagesdatei, O_RDWR));
    if (d.fd < 0)
        d.fd = oeffne(stand->tagesdatei, O_RDONLY);
    struct stat st {};
    if (!zeilen.empty() && d.fd >= 0 && ::fstat(d.fd, &st) == 0 && S_ISREG(st.st_mode)
        && st.st_size > stand->groesse) {
        qint64 gesamt = 0;
        for (const QByteArray& z : zeilen)
            gesamt += z.size();
        const qint64 lesen = qMin<qint64>(st.st_size - stand->groesse, 2 * gesamt + 4 * StueckBytes);
        QByteArray inhalt(lesen, Qt::Uninitialized);
        const ssize_t n = ::pread(d.fd, inhalt.data(), size_t(lesen), off_t(stand->groesse));
        if (n < 0) {
            *fehler = systemGrund(stand->tagesdatei, "pread");
            return false;
        }
        inhalt.truncate(n);
        qsizetype p = -1;
        for (qsizetype s = inhalt.indexOf(zeilen[0]); s >= 0; s = inhalt.indexOf(zeilen[0], s + 1))
            if (s == 0 || inhalt.at(s - 1) == '\n') {
                p = s;
                break;
            }
        qsizetype q = 0; // where what is ours ends
        if (p >= 0) {
            q = p;
            while (k < zeilen.size() && QByteArrayView(inhalt).sliced(q).startsWith(zeilen[k])) {
                q += zeilen[k].size();
                ++k;
            }
        } else {
            const qsizetype l = inhalt.lastIndexOf('\n');
            q = l + 1;
        }
        // A line cut short at the very end of the file goes.
        const QByteArrayView rest = QByteArrayView(inhalt).sliced(q);
        if (k < zeilen.size() && !rest.isEmpty() && n == st.st_size - stand->groesse
            && QByteArrayView(zeilen[k]).startsWith(rest)) {
            while (::ftruncate(d.fd, off_t(stand->groesse + q)) != 0 && errno == EINTR) {
            }
        }
    }
    stand->versatz = k >= zeilen.size() ? stand->ende : anfaenge[k];
    stand->absicht = false;
    return true;
}

bool Wartedatei::verwerfe(const QByteArray& zeilen, QString* fehler) const
{
    const QString pfad = verworfenDatei();
    Deskriptor d(oeffne(pfad, O_WRONLY | O_APPEND | O_CREAT));
    struct stat st {};
    if (d.fd < 0 || ::fstat(d.fd, &st) != 0) {
        *fehler = systemGrund(pfad, "open");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *fehler = keineRegulaereDatei(pfad, st.st_mode);
        return false;
    }
    QByteArray daten;
    if (st.st_size == 0)
        daten = QByteArrayLiteral("# Korvane: Zeilen der Sicherungsdatei, die keine Messzeilen eines vergangenen "
                                  "Tages sind; sie gingen in keine Tagesdatei.\r\n");
    daten += zeilen;
    if (!schreibeAlles(d.fd, daten)) {
        *fehler = systemGrund(pfad, "write");
        return false;
    }
    return true;
}

namespace {

// Can the day file be opened for appending (it is made when missing)?
bool tagesdateiOffen(const QString& tagesdatei, QString* fehler)
{
    struct stat ds {};
    if (::stat(QFile::encodeName(tagesdatei).constData(), &ds) == 0 && !S_ISREG(ds.st_mode)) {
        *fehler = keineRegulaereDatei(tagesdatei, ds.st_mode);
        return false;
    }
    Deskriptor probe(oeffne(tagesdatei, O_WRONLY | O_APPEND | O_CREAT));
    if (probe.fd < 0) {
        *fehler = systemGrund(tagesdatei, "open");
        return false;
    }
    return true;
}

} // namespace

Wartedatei::Nachtrag Wartedatei::nachtragen(const QString& ordner, const Schreiber& schreiber, const QDate& heute,
                                            int warteMs)
{
    Nachtrag n;
    QMap<QString, qint64> gruende;
    QString verworfenFehler;
    for (;;) {
        halt("Lauf");
        if (!vorhanden()) {
            n.fertig = true;
            break;
        }
        Sperre sperre;
        if (!sperren(sperre, warteMs, &n.fehler))
            break;
        Deskriptor d(oeffne(m_pfad, O_RDONLY));
        if (d.fd < 0) {
            if (errno == ENOENT) {
                entferneMarken();
                n.fertig = true;
            } else {
                n.fehler = systemGrund(m_pfad, "open");
            }
            break;
        }
        struct stat st {};
        if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            n.fehler = keineRegulaereDatei(m_pfad, st.st_mode);
            break;
        }
        Stand stand;
        if (!leseStand(kennungVon(d.fd, st), &stand)) {
            stand = Stand();
            stand.kennung = kennungVon(d.fd, st);
        }
        ++stand.folge;
        if (stand.versatz > st.st_size) {
            // The file is shorter than the mark says: not the one it was made for.
            stand.versatz = 0;
            stand.absicht = false;
        }
        // The run the mark names is looked up in its day file: after a
        // replay cut short, and after every good run (the next mark, or the
        // file's going, records it: one writing of the mark a run).
        const bool aufgeloest = stand.absicht;
        if (stand.absicht && !loeseAbsicht(d.fd, &stand, heute, &n.fehler))
            break;
        // Stopping before the next run: what the look-up found is kept.
        const auto halteFest = [&] {
            QString unbenutzt;
            if (aufgeloest)
                schreibeStand(stand, &unbenutzt);
        };
        if (stand.versatz >= st.st_size) {
            // All written: the file goes, then its mark. A file that cannot
            // go stays, with the mark at its end.
            if (::unlink(QFile::encodeName(m_pfad).constData()) == 0)
                entferneMarken();
            else if (!schreibeStand(stand, &n.fehler))
                break;
            n.fertig = true;
            break;
        }

        // One run: the next lines of one day file, and the lines that are
        // none on the way.
        Zeilenleser leser(d.fd, stand.versatz, st.st_size);
        Zeilenleser::Roh z;
        QByteArray lauf;
        QByteArray verworfen;
        QString tag;
        QByteArray tagName;
        std::vector<qint64> anfaenge;
        bool gesperrt = false;
        Pruefung pruefe{heute, {}, {}};
        qint64 pos = stand.versatz;
        while (leser.naechste(&z)) {
            const Geteilt g = teile(z.text);
            if (g.kommentar) {
                pos = z.ende;
                continue;
            }
            const QString grund = z.zuLang ? QStringLiteral("keine Messzeile") : pruefe(g.name, g.zeile);
            if (!grund.isEmpty()) {
                QByteArray roh = z.text;
                if (roh.endsWith('\r'))
                    roh.chop(1);
                verworfen += roh + Messformat::Zeilenende;
                ++gruende[grund];
                ++n.verworfen;
                pos = z.ende;
                if (verworfen.size() >= StueckBytes)
                    break;
                continue;
            }
            if (!anfaenge.empty() && g.name != QByteArrayView(tagName))
                break;
            if (anfaenge.empty()) {
                tagName = g.name.toByteArray();
                tag = QString::fromLatin1(tagName);
                // A day file that cannot be written is found out before
                // the run is read and the mark is touched: a save while the
                // folder stays shut costs little.
                if (!tagesdateiOffen(QDir(ordner).filePath(tag), &n.fehler)) {
                    gesperrt = true;
                    break;
                }
            }
            anfaenge.push_back(z.anfang);
            lauf += g.zeile;
            if (lauf.endsWith('\r'))
                lauf.chop(1);
            lauf += Messformat::Zeilenende;
            pos = z.ende;
            if (anfaenge.size() >= size_t(LaufZeilen) || lauf.size() >= StueckBytes)
                break;
        }
        if (gesperrt) {
            halteFest();
            break;
        }
        if (leser.fehler()) {
            errno = leser.fehlerNr();
            n.fehler = systemGrund(m_pfad, "pread");
            halteFest();
            break;
        }

        const QString tagesdatei = QDir(ordner).filePath(tag);
        if (!anfaenge.empty()) {
            struct stat ds {};
            const bool da = ::stat(QFile::encodeName(tagesdatei).constData(), &ds) == 0;
            stand.absicht = true;
            stand.ende = pos;
            stand.groesse = da && S_ISREG(ds.st_mode) ? qint64(ds.st_size) : 0;
            stand.tagesdatei = tagesdatei;
            if (!schreibeStand(stand, &n.fehler))
                break;
            ++stand.folge;
            halt("Absicht");
        }
        if (!verworfen.isEmpty() && !verwerfe(verworfen, &verworfenFehler)) {
            // dropped all the same: they never go into a day file
        }
        if (anfaenge.empty()) {
            // Only lines that are none: past them.
            stand.versatz = pos;
            stand.absicht = false;
            if (!schreibeStand(stand, &n.fehler))
                break;
            continue;
        }
        int geschrieben = 0;
        QString fehler;
        const bool ok = schreiber(tagesdatei, lauf, int(anfaenge.size()), &geschrieben, &fehler);
        halt("Tagesdatei");
        n.geschrieben += geschrieben;
        if (!ok) {
            stand.versatz = size_t(geschrieben) >= anfaenge.size() ? pos : anfaenge[size_t(geschrieben)];
            stand.absicht = false;
            QString markenFehler;
            schreibeStand(stand, &markenFehler); // else the next replay finds it out from the day file
            halt("Stand");
            n.fehler = fehler;
            break;
        }
    }
    if (!gruende.isEmpty()) {
        n.verworfenGrund = zahlen(gruende);
        n.verworfenGrund += verworfenFehler.isEmpty()
                                ? QStringLiteral("; in %1").arg(nativ(verworfenDatei()))
                                : QStringLiteral("; nicht aufbewahrt: %1").arg(verworfenFehler);
    }
    if (!n.fertig)
        n.wartend = zaehleWartende();
    return n;
}

qint64 Wartedatei::zaehleWartende()
{
    Deskriptor d(oeffne(m_pfad, O_RDONLY));
    struct stat st {};
    if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    Stand stand;
    if (!leseStand(kennungVon(d.fd, st), &stand) || stand.versatz > st.st_size)
        stand = Stand();
    Zeilenleser leser(d.fd, stand.versatz, st.st_size);
    Zeilenleser::Roh z;
    qint64 n = 0;
    while (leser.naechste(&z))
        if (!teile(z.text).kommentar)
            ++n;
    return n;
}
