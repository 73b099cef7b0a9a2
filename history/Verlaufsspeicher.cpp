// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Verlaufsspeicher.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <cstring>


namespace {

// Keeps the computed figures of day files in an SQLite table, one row per folder and file name.
// holen() fetches rows, speichern() gathers new ones in a transaction that abschliessen() commits,
// and entfernen() deletes rows. Their errors go to fehler(), which either stops the writing and
// leaves the file alone, or sets a damaged file aside and starts a new one. m_offen,
// m_schreibenAus and m_inTransaktion carry the state from call to call.
constexpr int kKanaele = Tageswerte::kKanaele;
constexpr int kBits = Tageswerte::kBits;

// The figure columns of a row, in the order they are bound and read.
QStringList wertSpalten()
{
    // These are 8 + 7 × kKanaele + kBits names. holen() and schreiben() go through the same order
    // by hand, so a change here needs both of them changed and a new kVersion, which makes
    // oeffnen() drop the old table.
    QStringList s{QStringLiteral("laenge"), QStringLiteral("zeilen"), QStringLiteral("fehlerhaft"),
                  QStringLiteral("intervall"), QStringLiteral("erfasst"), QStringLiteral("abgeschnitten"),
                  QStringLiteral("starts"), QStringLiteral("heute")};
    for (int k = 0; k < kKanaele; ++k)
        for (const char* teil : {"min", "max", "summe", "gewicht", "anzahl", "ueber", "unter"})
            s << QStringLiteral("k%1_%2").arg(k).arg(QLatin1String(teil));
    for (int b = 0; b < kBits; ++b)
        s << QStringLiteral("ein%1").arg(b);
    return s;
}

QVariant zahl(float f)
{
    // NaN is stored as NULL, which zahlLesen() turns back into NaN.
    return std::isnan(f) ? QVariant() : QVariant(double(f));
}

float zahlLesen(const QVariant& v)
{
    return v.isNull() ? std::numeric_limits<float>::quiet_NaN() : float(v.toDouble());
}

QByteArray stundenBlob(const QVector<Stundenwerte>& s)
{
    // The hours are stored as raw memory, without any description of their fields. A change to the
    // layout of Stundenwerte therefore needs a new kVersion, or old rows would be read wrongly.
    return QByteArray(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(Stundenwerte)));
}

QVector<Stundenwerte> stundenAusBlob(const QByteArray& b)
{
    // The count follows from the blob's size; the division drops an incomplete entry at the end.
    // NULL or an empty blob gives no hours.
    QVector<Stundenwerte> s(b.size() / qsizetype(sizeof(Stundenwerte)));
    if (!s.isEmpty())
        std::memcpy(s.data(), b.constData(), s.size() * sizeof(Stundenwerte));
    return s;
}

// SQLite's primary result code of a failed statement (its extended codes
// carry it in the low byte), 0 when there is none.
int sqliteCode(const QSqlError& e)
{
    bool gut = false;
    const int code = e.nativeErrorCode().toInt(&gut);
    // For example the extended code 267 is 256 + 11, and its low byte 11 is SQLITE_CORRUPT.
    return gut ? code & 0xff : 0;
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file is damaged or no database.
// Everything else (SQLITE_BUSY and SQLITE_LOCKED above all: another
// program holds the lock) leaves the file as it is.
bool istBeschaedigt(const QSqlError& e)
{
    const int code = sqliteCode(e);
    return code == 11 || code == 26;
}


} // namespace

QString Verlaufsspeicher::standardPfad()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Korvane/Korvane/verlauf.sqlite"));
}


Verlaufsspeicher::Verlaufsspeicher(const QString& pfad, Protokoll protokoll)
    : m_pfad(pfad)
    , m_protokoll(std::move(protokoll))
{
    // Qt knows connections by name across the whole process, so every object takes a number of its
    // own; atomic, because objects may be made in different threads.
    static std::atomic<int> zaehler{0};
    m_verbindung = QStringLiteral("verlauf-%1").arg(++zaehler);
    QSqlError e;
    if (!oeffnen(e))
        fehler(e);
}

bool Verlaufsspeicher::wiederVersuchen()
{
    // Lifts the stop on writing that fehler() set, also for a cache that stayed open all the time.
    m_schreibenAus = false;
    if (m_offen)
        return true;
    schliessen();
    QSqlError e;
    if (!oeffnen(e))
        fehler(e);
    return m_offen;
}

Verlaufsspeicher::~Verlaufsspeicher()
{
    // Rows not yet committed would be lost when the connection closes, so this comes first.
    abschliessen();
    schliessen();
}

void Verlaufsspeicher::schliessen()
{
    if (QSqlDatabase::contains(m_verbindung)) {
        {
            // The inner block ends the life of `db` before removeDatabase(), which needs a
            // connection that no handle or query still uses. The `false` keeps database() from
            // opening it just to close it.
            QSqlDatabase db = QSqlDatabase::database(m_verbindung, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_verbindung);
    }
    m_offen = false;
    m_inTransaktion = false;
}

bool Verlaufsspeicher::oeffnen(QSqlError& e)
{
    QDir().mkpath(QFileInfo(m_pfad).absolutePath());
    {
        // From here on the connection is registered, even if a later step fails. The callers clean
        // up through schliessen(), directly or by way of fehler().
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_verbindung);
        db.setDatabaseName(m_pfad);
        // Connection options take effect at open(), so they are set before it. The timeout is how
        // long SQLite waits for another program's lock before it reports busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kWarteMs));
        if (!db.open()) {
            e = db.lastError();
            return false;
        }
        QSqlQuery q(db);
        auto schief = [&] {
            e = q.lastError();
            return false;
        };
        // A cache: losing the last rows in a power cut costs a re-read, so the
        // journal is written ahead and not forced to disk at every commit.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            return schief();
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
            return schief();
        // quick_check reports damage as result rows and not as a failed statement, so the text
        // must be compared. The error is made by hand with code 11 so that istBeschaedigt()
        // recognises it.
        if (q.value(0).toString() != QLatin1String("ok")) {
            // Readable, but damaged inside.
            e = QSqlError(q.value(0).toString(), {}, QSqlError::StatementError, QStringLiteral("11"));
            return false;
        }
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return schief();
        const int version = q.value(0).toInt();
        q.finish();
        if (version == kVersion) {
            // Nothing to write: a cache another program holds locked opens.
            m_offen = true;
            return true;
        }
        // Figures computed another way (or none yet): made again from the files.
        if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS tage")))
            return schief();
    }
    m_offen = anlegen(e);
    return m_offen;
}

bool Verlaufsspeicher::anlegen(QSqlError& e)
{
    QSqlQuery q(QSqlDatabase::database(m_verbindung, false));
    QString spalten;
    // The type follows from the name: k3_max becomes REAL, k3_anzahl INTEGER. Each piece ends in a
    // comma, which the `stunden` column after them needs.
    for (const QString& s : wertSpalten())
        spalten += s + (s.contains(QLatin1String("_min")) || s.contains(QLatin1String("_max"))
                                || s.contains(QLatin1String("_summe"))
                            ? QStringLiteral(" REAL, ")
                            : QStringLiteral(" INTEGER, "));
    // The version is written last. If a step before it fails, the old number stays and the next
    // oeffnen() drops the table and starts again.
    const bool gut =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tage (ordner TEXT NOT NULL, datei TEXT NOT NULL, "
                              "groesse INTEGER NOT NULL, geaendert INTEGER NOT NULL, ctime INTEGER NOT NULL, "
                              "inode INTEGER NOT NULL, zone TEXT NOT NULL, tag TEXT NOT NULL, ")
               + spalten + QStringLiteral("stunden BLOB, PRIMARY KEY (ordner, datei))"))
        && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS tage_tag ON tage (ordner, tag)"))
        && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
    if (!gut)
        e = q.lastError();
    return gut;
}

void Verlaufsspeicher::melden(const QString& text)
{
    if (m_protokoll)
        m_protokoll(text);
    else
        qWarning().noquote() << text;
}

void Verlaufsspeicher::fehler(const QSqlError& e)
{
    if (!istBeschaedigt(e)) {
        // Locked by another program, a folder that cannot be written, a
        // full disk: the file stays as it is. An open cache stays open but
        // writes nothing more until wiederVersuchen() (the rows not written
        // are read from their files again next time); one that could not be
        // opened is tried again then.
        if (m_inTransaktion) {
            // Gives up the rows since the last commit and releases the write lock, so that other
            // programs can go on.
            QSqlDatabase db = QSqlDatabase::database(m_verbindung, false);
            db.rollback();
            m_inTransaktion = false;
        }
        // Stops speichern() and entfernen() only; holen() still reads from an open cache.
        m_schreibenAus = true;
        if (!m_offen) {
            schliessen();
            // Told once per object, or every failed wiederVersuchen() would repeat it.
            if (!m_gemeldet) {
                m_gemeldet = true;
                melden(QStringLiteral("Verlauf: Zwischenspeicher %1 nicht nutzbar (%2); die Tage werden aus den "
                                      "Messdateien gelesen")
                           .arg(QDir::toNativeSeparators(m_pfad), e.text()));
            }
        }
        return;
    }
    // Set the damaged file aside with its journal files (replacing those set
    // aside earlier) and start anew. The journal files are moved, never
    // deleted: a program still holding the old database keeps its own.
    schliessen();
    const QString beiseite = m_pfad + QStringLiteral(".defekt");
    // QFile::rename() does not overwrite, so the file set aside earlier has to go first.
    QFile::remove(beiseite);
    const bool verschoben = QFile::rename(m_pfad, beiseite);
    // If the file cannot be moved it is deleted, as oeffnen() would otherwise meet the same damage
    // again.
    if (!verschoben)
        QFile::remove(m_pfad);
    // SQLite finds these files by the database's name plus the ending; left in place, they would
    // lie beside the new database.
    for (const QString& teil : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_pfad + teil)) {
            QFile::remove(beiseite + teil);
            QFile::rename(m_pfad + teil, beiseite + teil);
        }
    }
    // This second error is kept here and not passed to fehler(), so the repair is tried once and
    // cannot call itself again.
    QSqlError wieder;
    const bool neu = oeffnen(wieder);
    if (!neu)
        schliessen();
    const QString text =
        QStringLiteral("Verlauf: Zwischenspeicher %1 war beschädigt (%2), %3; %4")
            .arg(QDir::toNativeSeparators(m_pfad), e.text().isEmpty() ? QStringLiteral("nicht lesbar") : e.text(),
                 verschoben ? QStringLiteral("beiseitegelegt als ") + QDir::toNativeSeparators(beiseite)
                            : QStringLiteral("gelöscht"),
                 neu ? QStringLiteral("wird neu aufgebaut") : QStringLiteral("kein neuer angelegt"));
    melden(text);
}

QHash<QString, Verlaufsspeicher::Eintrag> Verlaufsspeicher::holen(const QString& ordner, const QDate& von,
                                                                  const QDate& bis, bool mitStunden)
{
    QHash<QString, Eintrag> ergebnis;
    if (!m_offen)
        return ergebnis;
    // The query lives inside the inner holen() and is gone when fehler() runs, which may remove
    // the connection. Rows read before an error are thrown away, so the caller gets all or none.
    const QSqlError e = holen(ordner, von, bis, mitStunden, ergebnis);
    if (e.isValid()) {
        fehler(e);
        return {};
    }
    return ergebnis;
}

QSqlError Verlaufsspeicher::holen(const QString& ordner, const QDate& von, const QDate& bis, bool mitStunden,
                                  QHash<QString, Eintrag>& ergebnis)
{
    const QStringList spalten = wertSpalten();
    QSqlQuery q(QSqlDatabase::database(m_verbindung, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT datei, groesse, geaendert, ctime, inode, zone, tag, ") + spalten.join(QStringLiteral(", "))
              + (mitStunden ? QStringLiteral(", stunden") : QString())
              + QStringLiteral(" FROM tage WHERE ordner = ? AND tag BETWEEN ? AND ?"));
    q.addBindValue(ordner);
    // ISO dates sort as text just as they do as days ("09-30" before "10-01"), so BETWEEN works on
    // the column; both ends are included.
    q.addBindValue(von.toString(Qt::ISODate));
    q.addBindValue(bis.toString(Qt::ISODate));
    if (!q.exec())
        return q.lastError();
    while (q.next()) {
        Eintrag e;
        e.schluessel.groesse = q.value(1).toLongLong();
        e.schluessel.geaendert = q.value(2).toLongLong();
        e.schluessel.ctime = q.value(3).toLongLong();
        e.schluessel.inode = q.value(4).toLongLong();
        Tageswerte& w = e.werte;
        e.zone = q.value(5).toString();
        w.tag = QDate::fromString(q.value(6).toString(), Qt::ISODate);
        // Columns 0 to 6 are the file name, key, zone and day. The eight day figures take 7 to 14,
        // so the first channel begins at 15 and the second at 22.
        int i = 7;
        w.laenge = q.value(i++).toInt();
        w.zeilen = q.value(i++).toInt();
        w.fehlerhaft = q.value(i++).toInt();
        w.intervall = q.value(i++).toInt();
        w.erfasst = q.value(i++).toInt();
        w.abgeschnitten = q.value(i++).toBool();
        w.starts = q.value(i++).toInt();
        w.heute = q.value(i++).toBool();
        for (int k = 0; k < kKanaele; ++k) {
            w.kanal[k].min = zahlLesen(q.value(i++));
            w.kanal[k].max = zahlLesen(q.value(i++));
            w.kanal[k].summe = q.value(i++).toDouble();
            w.kanal[k].gewicht = q.value(i++).toLongLong();
            w.kanal[k].anzahl = q.value(i++).toInt();
            w.kanal[k].ueber = q.value(i++).toInt();
            w.kanal[k].unter = q.value(i++).toInt();
        }
        for (int b = 0; b < kBits; ++b)
            w.ein[b] = q.value(i++).toInt();
        // Without mitStunden the column is not in the SELECT, and the hours stay empty.
        if (mitStunden)
            w.stunden = stundenAusBlob(q.value(i++).toByteArray());
        ergebnis.insert(q.value(0).toString(), e);
    }
    // next() returns false at the end and on an error alike; only lastError() tells them apart.
    return q.lastError();
}

void Verlaufsspeicher::speichern(const QString& ordner, const QString& datei, const Schluessel& s,
                                 const QString& zone, const Tageswerte& w)
{
    if (!m_offen || m_schreibenAus)
        return;
    const QSqlError e = schreiben(ordner, datei, s, zone, w);
    if (e.isValid())
        fehler(e);
}

QSqlError Verlaufsspeicher::schreiben(const QString& ordner, const QString& datei, const Schluessel& s,
                                      const QString& zone, const Tageswerte& w)
{
    QSqlDatabase db = QSqlDatabase::database(m_verbindung, false);
    // Begun with the first row and kept open until abschliessen(), so many rows share one commit.
    // If it cannot begin, the row commits by itself and the next call tries again.
    if (!m_inTransaktion)
        m_inTransaktion = db.transaction();
    const QStringList spalten = wertSpalten();
    QSqlQuery q(db);
    // Eight fixed placeholders, one per figure column and one for the hours. The primary key is
    // folder and file name, so a changed file replaces its old row.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO tage (ordner, datei, groesse, geaendert, ctime, inode, zone, tag, ")
              + spalten.join(QStringLiteral(", ")) + QStringLiteral(", stunden) VALUES (?, ?, ?, ?, ?, ?, ?, ?")
              + QStringLiteral(", ?").repeated(spalten.size()) + QStringLiteral(", ?)"));
    q.addBindValue(ordner);
    q.addBindValue(datei);
    q.addBindValue(s.groesse);
    q.addBindValue(s.geaendert);
    q.addBindValue(s.ctime);
    q.addBindValue(s.inode);
    q.addBindValue(zone);
    q.addBindValue(w.tag.toString(Qt::ISODate));
    // Values are bound by position: from here to the hours the order must be that of
    // wertSpalten().
    q.addBindValue(w.laenge);
    q.addBindValue(w.zeilen);
    q.addBindValue(w.fehlerhaft);
    q.addBindValue(w.intervall);
    q.addBindValue(w.erfasst);
    q.addBindValue(w.abgeschnitten ? 1 : 0);
    q.addBindValue(w.starts);
    q.addBindValue(w.heute ? 1 : 0);
    for (int k = 0; k < kKanaele; ++k) {
        q.addBindValue(zahl(w.kanal[k].min));
        q.addBindValue(zahl(w.kanal[k].max));
        q.addBindValue(w.kanal[k].summe);
        q.addBindValue(w.kanal[k].gewicht);
        q.addBindValue(w.kanal[k].anzahl);
        q.addBindValue(w.kanal[k].ueber);
        q.addBindValue(w.kanal[k].unter);
    }
    for (int b = 0; b < kBits; ++b)
        q.addBindValue(w.ein[b]);
    // Verlaufsleser clears hours it was not asked for only after saving, so a later request with
    // hours can be met from this row.
    q.addBindValue(stundenBlob(w.stunden));
    return q.exec() ? QSqlError() : q.lastError();
}

void Verlaufsspeicher::abschliessen()
{
    if (!m_offen || !m_inTransaktion)
        return;
    // Cleared before the commit: a failed one is rolled back right here, and fehler() must not do
    // it a second time.
    m_inTransaktion = false;
    QSqlError e;
    {
        QSqlDatabase db = QSqlDatabase::database(m_verbindung, false);
        if (!db.commit()) {
            e = db.lastError();
            db.rollback();
        }
    }
    if (e.isValid())
        fehler(e);
}

void Verlaufsspeicher::entfernen(const QString& ordner, const QStringList& dateien)
{
    if (!m_offen || m_schreibenAus || dateien.isEmpty())
        return;
    QSqlError e;
    {
        // Query and handle end with this block, before fehler() may remove the connection.
        QSqlQuery q(QSqlDatabase::database(m_verbindung, false));
        q.prepare(QStringLiteral("DELETE FROM tage WHERE ordner = ? AND datei = ?"));
        // Each deletion commits by itself unless a transaction of speichern() is open. After an
        // error the remaining rows stay, and the next holen() of their range finds them again.
        for (const QString& d : dateien) {
            q.addBindValue(ordner);
            q.addBindValue(d);
            if (!q.exec()) {
                e = q.lastError();
                break;
            }
        }
    }
    if (e.isValid())
        fehler(e);
}
