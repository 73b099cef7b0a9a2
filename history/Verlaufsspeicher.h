// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cache of daily figures for "Verlauf": an SQLite database (Qt SQL,
// driver "QSQLITE") in the user's cache folder, never in the measurement
// folder. It is never the record: every row is made from a measurement file
// and is keyed by the file's folder, name, size, modification time, change
// time and inode, so a changed file is read again (also one copied over it
// with its old modification time kept, as `cp -p` and `rsync -a` do), a
// deleted file's row is dropped, and a missing cache is simply built anew.
// A row also holds what of the time zone shaped its day (Tagesuhr::
// schluessel) and whether the day was today when it was read: the worker
// reads a day again when the zone's offsets for it differ now, or when it
// has passed since.
//
// A database that SQLite finds damaged or not a database at all is set
// aside as "<name>.defekt" (with its journal files) and a new one is
// started, with one entry in the log. A database locked by another program
// (another window, `korvane-verlauf`) is waited for some seconds and then
// left alone: the figures come from the files, and the cache is tried again
// later. A cache folder that cannot be written leaves the window working
// from the files alone.
//
// One Verlaufsspeicher is one database connection and belongs to the thread
// that made it (the worker thread of the window).

#include "history/Tageswerte.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

class QSqlError;

class Verlaufsspeicher {
public:
    using Protokoll = std::function<void(const QString&)>;

    // Raised when the figures are computed differently: older rows are then
    // thrown away.
    static constexpr int kVersion = 3;
    // How long a statement waits for a lock held by another connection.
    static constexpr int kWarteMs = 3000;

    // <user's cache folder>/Korvane/Korvane/verlauf.sqlite, whichever
    // program asks (the window, korvane-verlauf).
    static QString standardPfad();

    explicit Verlaufsspeicher(const QString& pfad = standardPfad(), Protokoll protokoll = {});
    ~Verlaufsspeicher();
    Verlaufsspeicher(const Verlaufsspeicher&) = delete;
    Verlaufsspeicher& operator=(const Verlaufsspeicher&) = delete;

    // False when no database could be opened or made; every call is then a
    // no-op that finds nothing.
    bool offen() const { return m_offen; }
    // After a lock held by another program or a failed opening: opens the
    // cache again if needed and writes again. True when open.
    bool wiederVersuchen();
    const QString& pfad() const { return m_pfad; }

    // What identifies a measurement file's contents.
    using Schluessel = Dateischluessel;
    struct Eintrag {
        Schluessel schluessel;
        QString zone;  // Tagesuhr::schluessel() of the day when it was read
        Tageswerte werte;
    };

    // The rows of `ordner` for the days from `von` to `bis`, by file name.
    QHash<QString, Eintrag> holen(const QString& ordner, const QDate& von, const QDate& bis, bool mitStunden);

    // Writes (or replaces) a file's row. Rows are gathered in a transaction
    // that `abschliessen` ends.
    void speichern(const QString& ordner, const QString& datei, const Schluessel& s, const QString& zone,
                   const Tageswerte& w);
    void abschliessen();

    // Drops the rows of these files (deleted from the folder).
    void entfernen(const QString& ordner, const QStringList& dateien);

private:
    bool oeffnen(QSqlError& e);
    bool anlegen(QSqlError& e);
    QSqlError holen(const QString& ordner, const QDate& von, const QDate& bis, bool mitStunden,
                    QHash<QString, Eintrag>& ergebnis);
    QSqlError schreiben(const QString& ordner, const QString& datei, const Schluessel& s, const QString& zone,
                        const Tageswerte& w);
    void schliessen();
    // A failed statement: a damaged database is set aside and made anew.
    void fehler(const QSqlError& e);
    void melden(const QString& text);

    QString m_pfad;
    QString m_verbindung;
    bool m_schreibenAus = false;  // a write failed (locked): none until wiederVersuchen()
    bool m_gemeldet = false;      // "not usable" told once
    Protokoll m_protokoll;
    bool m_offen = false;
    bool m_inTransaktion = false;
};
