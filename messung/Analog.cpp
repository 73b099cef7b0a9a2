// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Analog.h"

#include "messformat/Messformat.h"
#include "messung/Dateiart.h"
#include "messung/Pfadtext.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemFehler(int fehlerNr)
{
    return qt_error_string(fehlerNr);
}

// Paths in log entries, which come again at every failed save.
QString nativ(const QString& pfad)
{
    return pfadImProtokoll(pfad);
}

// Makes the folder and the folders above it, with the system's reason when
// that fails.
bool legeOrdnerAn(const QString& pfad, QString* fehler)
{
    // A cleaned path has no trailing slash, so path() below yields the real parent: "a/b/" would
    // give "a/b" again, "a/b" gives "a".
    const QString sauber = QDir::cleanPath(pfad);
    const QByteArray name = QFile::encodeName(sauber);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *fehler = QStringLiteral("Ordner %1: %2").arg(nativ(sauber), systemFehler(ENOTDIR));
        return false;
    }
    // Only a missing entry leads on to mkdir. Other errors, such as a parent that may not be
    // searched, are reported as they are.
    if (errno != ENOENT) {
        *fehler = QStringLiteral("Ordner %1: %2").arg(nativ(sauber), systemFehler(errno));
        return false;
    }
    // Climbs until a folder exists, then makes the missing ones on the way back: with only /a
    // there, /a/b/c makes b, then c. The root is its own parent, which ends the climb.
    const QString oben = QFileInfo(sauber).path();
    if (oben != sauber && !legeOrdnerAn(oben, fehler))
        return false;
    // EEXIST counts as success, since another process may have made the folder after the stat
    // above.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) {
        *fehler = QStringLiteral("Ordner %1 nicht anlegbar: %2").arg(nativ(sauber), systemFehler(errno));
        return false;
    }
    return true;
}

// Closes the file descriptor at the end of a scope.
struct Deskriptor {
    int fd = -1;
    // A negative fd means nothing was opened, so a function can return early after a failed open.
    // A copy of the struct would close the same descriptor twice.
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
    // Fills both entries of m_zugriff with the system calls, so the write and cut-back code can
    // call them without checking for an empty function.
    setzeDateizugriff({});
}

void Analog::setzeDateizugriff(Dateizugriff zugriff)
{
    // Each call left empty in `zugriff` gets its system call, so a test can replace one and keep
    // the other real.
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

void Analog::setzeSicherungsdatei(const QString& datei)
{
    // Kept even while no Wartedatei exists, because wartedatei() reads it when it makes one. An
    // empty path selects the default there, but leaves an existing object's path as it is.
    m_dateiPfad = datei;
    if (m_datei && !datei.isEmpty())
        m_datei->setzePfad(datei);
}

Wartedatei& Analog::wartedatei()
{
    // The folder lambda holds `this`, so this object must stay at its address as long as m_datei
    // lives.
    if (!m_datei)
        m_datei = std::make_unique<Wartedatei>(m_dateiPfad.isEmpty() ? Einstellungen::wartendDatei() : m_dateiPfad,
                                               [this] { return ordner(); });
    return *m_datei;
}

void Analog::synchronisiereFaellige()
{
    // Without the object this program has appended nothing yet, so none is made just to
    // synchronise.
    if (m_datei)
        m_datei->synchronisieren(1000);
}

QDate Analog::heute() const
{
    // A line this program made for a day is not of a later day than today,
    // whatever the clock says now.
    const QDate jetzt = QDate::currentDate();
    // After a line for 5 May and a clock set back to 4 May this still gives 5 May.
    return m_letzterTag.isValid() && m_letzterTag > jetzt ? m_letzterTag : jetzt;
}

bool Analog::Analog_Speichern(const Anlagenzustand& z, const QDateTime& zeit)
{
    // Moves only forward, and before schreibeWartende, which passes heute() on to the recovery
    // file's run.
    if (!m_letzterTag.isValid() || zeit.date() > m_letzterTag)
        m_letzterTag = zeit.date();
    Wartedatei::Zeile zeile{Messformat::tagesdatei(zeit.date()),
                            Messformat::zeileMitEnde(zeit.time(), z.temperatur, Messformat::bitsAus(z.hiByte, z.loByte))};
    QString fehler;
    // The waiting lines first: the order in a file is the measurement's.
    if (schreibeWartende(&fehler)) {
        int geschrieben = 0;
        // The folder needs no check here because schreibeWartende has just made sure of it. This
        // line is not forced to the disk.
        if (schreibeInDatei(QDir(ordner()).filePath(zeile.datei), zeile.text, 1, &geschrieben, &fehler, false)) {
            m_verworfen = 0;
            return true;
        }
    }
    // Goes behind the older lines in memory, so the order holds when legeInDatei or a later save
    // takes them from the front.
    m_speicher.push_back(std::move(zeile));
    QString dateiFehler;
    legeInDatei(SperreMs, &dateiFehler);
    if (m_protokoll) {
        QString eintrag = QStringLiteral("Messdatei nicht geschrieben: %1; %2 Zeilen warten").arg(fehler).arg(wartend());
        // The result of legeInDatei shows in m_speicher: success empties it, so lines still here
        // mean that dateiFehler is set.
        if (!m_speicher.empty())
            eintrag += QStringLiteral(", %1 davon nur im Speicher (Sicherungsdatei nicht beschreibbar: %2)")
                           .arg(m_speicher.size())
                           .arg(dateiFehler);
        if (m_verworfen > 0)
            eintrag += QStringLiteral(", %1 älteste verworfen").arg(m_verworfen);
        m_protokoll(eintrag);
    }
    return false;
}

bool Analog::legeInDatei(int warteMs, QString* fehler)
{
    if (m_speicher.empty())
        return true;
    // All or nothing: memory is cleared only after the whole batch was appended. Trimming happens
    // only on failure, so no line is dropped while the recovery file takes them.
    if (!wartedatei().anhaengen(m_speicher, warteMs, fehler)) {
        begrenze();
        return false;
    }
    // A running count until the next run of nachtragen or the count at the end replaces it.
    m_inDatei += qint64(m_speicher.size());
    m_speicher.clear();
    return true;
}

void Analog::begrenze()
{
    const size_t grenze = size_t(qMax(1, m_speichergrenze));
    if (m_speicher.size() <= grenze)
        return;
    // The front holds the oldest lines. With a limit of 3 and 5 lines, the first 2 go and
    // m_verworfen grows by 2. The limit is at least 1, so the newest line stays.
    const size_t zuViel = m_speicher.size() - grenze;
    m_speicher.erase(m_speicher.begin(), m_speicher.begin() + std::ptrdiff_t(zuViel));
    m_verworfen += qint64(zuViel);
}

void Analog::meldeNachtrag(const Wartedatei::Nachtrag& n, const QString& wie)
{
    if (!m_protokoll)
        return;
    QString eintrag = QStringLiteral("Gesicherte Messzeilen aus %1%2: %3 geschrieben, %4 warten")
                          .arg(nativ(wartedatei().pfad()), wie)
                          .arg(n.geschrieben)
                          .arg(n.wartend);
    // The error is named only while lines wait, and the reason for dropping only when lines were
    // dropped.
    if (n.wartend > 0 && !n.fehler.isEmpty())
        eintrag += QStringLiteral(" (%1)").arg(n.fehler);
    eintrag += QStringLiteral(", %1 verworfen").arg(n.verworfen);
    if (n.verworfen > 0)
        eintrag += QStringLiteral(" (%1)").arg(n.verworfenGrund);
    m_protokoll(eintrag);
}

// Works from old to new: the recovery file first, then memory. The first failure ends it with
// false, which keeps Analog_Speichern from putting a newer line ahead of those still waiting.
bool Analog::schreibeWartende(QString* fehler)
{
    const QString pfad = ordner();
    if (!legeOrdnerAn(pfad, fehler))
        return false;
    Wartedatei& datei = wartedatei();
    if (datei.vorhanden()) {
        const Wartedatei::Nachtrag n = datei.nachtragen(
            pfad,
            [this](const QString& p, const QByteArray& daten, int anzahl, int* geschrieben, QString* f) {
                // With sync set, the lines are flushed before the callback reports them as
                // written.
                return schreibeInDatei(p, daten, anzahl, geschrieben, f, true);
            },
            heute(), SperreMs);
        // Replaced, not added to: the run's own count also covers lines another program put into
        // the shared file.
        m_inDatei = n.wartend;
        if (n.geschrieben > 0 || n.verworfen > 0)
            meldeNachtrag(n, QStringLiteral(" nachgetragen"));
        if (!n.fertig) {
            *fehler = n.fehler;
            return false;
        }
    }
    // Then the lines only memory holds, a day's at a time.
    const QDir dir(pfad);
    while (!m_speicher.empty()) {
        const QString name = m_speicher.front().datei;
        QByteArray daten;
        int n = 0;
        // Joins neighbouring lines of one day into one write: two lines of Monday and one of
        // Tuesday give a call with n = 2, then one with n = 1.
        while (size_t(n) < m_speicher.size() && m_speicher[size_t(n)].datei == name)
            daten += m_speicher[size_t(n++)].text;
        int geschrieben = 0;
        const bool ok = schreibeInDatei(dir.filePath(name), daten, n, &geschrieben, fehler, false);
        // Erased even after a failure, because lines that went in before it must not be written
        // twice. With 1 of 2 written, the second becomes the front.
        m_speicher.erase(m_speicher.begin(), m_speicher.begin() + geschrieben);
        if (!ok)
            return false;
    }
    return true;
}

bool Analog::schreibeInDatei(const QString& pfad, const QByteArray& daten, int anzahl, int* geschrieben,
                             QString* fehler, bool sync)
{
    *geschrieben = 0;
    const QByteArray name = QFile::encodeName(pfad);
    // Reads errno, so it must be called directly after the system call that failed.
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
    // O_APPEND puts each write at the current end of the file, also when another program has
    // written to it meanwhile.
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

    // The remembered state counts only when the last byte cannot be read. A byte that was read
    // overrules it, and an empty file needs no line break in front.
    bool neueZeile = m_offenerRest.contains(pfad);
    if (lesbar && st.st_size > 0) {
        char letztes = 0;
        if (::pread(d.fd, &letztes, 1, st.st_size - 1) == 1)
            neueZeile = letztes != '\n';
    } else if (st.st_size == 0) {
        neueZeile = false;
    }

    // All the lines in one write; what went in of a line that did not go in
    // whole is taken back.
    const qint64 vorher = st.st_size;
    // Bytes of the extra line break ahead of the data. They are part of `weg` but belong to no
    // line, so the sums below take them off.
    const qint64 vorne = neueZeile ? Messformat::Zeilenende.size() : 0;
    qint64 weg = 0;
    QString grund;
    if (schreibeGanz(d.fd, neueZeile ? Messformat::Zeilenende + daten : daten, &grund, &weg)) {
        m_offenerRest.remove(pfad);
        *geschrieben = anzahl;
        if (sync)
            ::fdatasync(d.fd);
        return true;
    }
    *fehler = QStringLiteral("%1: %2").arg(nativ(pfad), grund);
    qint64 ganz = 0; // bytes of the whole lines that went in
    // Example: two lines of 50 bytes, `vorne` 2 and `weg` 80. Of the data 78 bytes went in, the
    // last '\n' among them is at index 49, so `ganz` is 50 and one line counts as written.
    if (weg > vorne) {
        const qsizetype letzte = daten.lastIndexOf('\n', weg - vorne - 1);
        if (letzte >= 0) {
            ganz = letzte + 1;
            *geschrieben = int(daten.left(ganz).count('\n'));
        }
    }
    // With `vorher` 1000 that example keeps 1052 of 1080 bytes. When no whole line went in, the
    // extra line break goes too.
    const qint64 behalten = ganz > 0 ? vorher + vorne + ganz : vorher;
    QString rest;
    if (::fstat(d.fd, &st) != 0 || st.st_size != behalten) {
        int r;
        do {
            r = m_zugriff.kuerzen(d.fd, behalten);
        } while (r != 0 && errno == EINTR);
        if (r != 0)
            rest = QStringLiteral("%1 (ftruncate)").arg(systemFehler(errno));
        else if (::fstat(d.fd, &st) != 0)
            rest = QStringLiteral("%1 (fstat)").arg(systemFehler(errno));
        else if (st.st_size != behalten)
            rest = QStringLiteral("%1 statt %2 Bytes").arg(st.st_size).arg(behalten);
    }
    if (!rest.isEmpty()) {
        // Makes the next write to this path begin with a line break even if the file cannot be
        // read then.
        m_offenerRest.insert(pfad);
        *fehler += QStringLiteral("; Zeilenrest nicht entfernt: ") + rest;
    } else if (ganz > 0) {
        // The file now ends in a whole line. With `ganz` 0 it is as it was before, so an older
        // entry stays.
        m_offenerRest.remove(pfad);
    }
    // The caller takes these lines as written, so they are flushed like a full batch.
    if (sync && *geschrieben > 0)
        ::fdatasync(d.fd);
    return false;
}

bool Analog::schreibeGanz(int fd, const QByteArray& daten, QString* grund, qint64* weg)
{
    *weg = 0;
    // `weg` holds the bytes written so far and stays valid on failure, when schreibeInDatei uses
    // it to find the last whole line. A short write just continues from there.
    while (*weg < daten.size()) {
        const qint64 n = m_zugriff.schreiben(fd, daten.constData() + *weg, daten.size() - *weg);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *grund = QStringLiteral("%1 (write)").arg(systemFehler(errno));
            return false;
        }
        // Without this a write that keeps returning 0 would loop forever.
        if (n == 0) {
            *grund = QStringLiteral("write schrieb nach %1 von %2 Bytes nichts mehr").arg(*weg).arg(daten.size());
            return false;
        }
        *weg += n;
    }
    return true;
}

Analog::Sicherung Analog::sichereWartende(const QString& datei)
{
    if (!datei.isEmpty())
        setzeSicherungsdatei(datei);
    Wartedatei& w = wartedatei();
    Sicherung s;
    s.datei = w.pfad();
    QString unbenutzt;
    // Its error is not reported: what counts at the end is whether the remaining lines reach the
    // recovery file.
    schreibeWartende(&unbenutzt);
    // Another program may be writing the file's lines into their days'
    // files: the lock is free between two runs.
    const int imSpeicher = nurImSpeicher();
    if (!legeInDatei(SperreEndeMs, &s.fehler)) {
        // Counted before legeInDatei, whose failure may trim m_speicher; the lines dropped there
        // are lost as well.
        s.offen = imSpeicher;
        if (m_protokoll)
            m_protokoll(QStringLiteral("%1 Messzeilen verloren: %2").arg(s.offen).arg(s.fehler));
        return s;
    }
    s.fehler.clear();
    w.synchronisieren();
    // Counted from the file itself, since other programs may have added or taken lines.
    s.zeilen = w.vorhanden() ? w.zaehleWartende() : 0;
    m_inDatei = s.zeilen;
    if (s.zeilen > 0 && m_protokoll)
        m_protokoll(QStringLiteral("%1 Messzeilen warten in %2").arg(s.zeilen).arg(nativ(s.datei)));
    return s;
}

Analog::Sicherung Analog::wiederherstellen(const QString& datei)
{
    if (!datei.isEmpty())
        setzeSicherungsdatei(datei);
    Wartedatei& w = wartedatei();
    Sicherung s;
    s.datei = w.pfad();
    if (!w.vorhanden())
        return s;
    const QString pfad = ordner();
    Wartedatei::Nachtrag n;
    if (legeOrdnerAn(pfad, &n.fehler)) {
        n = w.nachtragen(
            pfad,
            [this](const QString& p, const QByteArray& daten, int anzahl, int* geschrieben, QString* f) {
                return schreibeInDatei(p, daten, anzahl, geschrieben, f, true);
            },
            heute(), SperreEndeMs);
    } else {
        // Without the folder nothing can be written, so every line in the file is still waiting.
        n.wartend = w.zaehleWartende();
    }
    s.geschrieben = n.geschrieben;
    s.offen = n.wartend;
    s.verworfen = n.verworfen;
    // Dropped lines are not included: 7 written, 3 waiting and 2 dropped give 10 here and 2 in
    // `verworfen`.
    s.zeilen = n.geschrieben + n.wartend;
    if (!n.fertig)
        s.fehler = n.fehler;
    m_inDatei = n.wartend;
    if (n.geschrieben > 0 || n.wartend > 0 || n.verworfen > 0 || !n.fertig)
        meldeNachtrag(n, QString());
    return s;
}
