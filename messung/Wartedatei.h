// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery file of waiting measurement lines (Korvane-wartend.txt
// beside the settings): a line that cannot go into its day file goes here
// at once, and is written into its day file later, by this program or by
// another one on the same settings, exactly once.
//
// The file: one line per waiting measurement line, "<day file name>;<line>"
// ended by CR LF; lines starting with "#" are comments, one of them names
// the file ("# Kennung: {…}"). It is only ever appended to; a line that was
// written into its day file stays in it until the whole file goes.
//
// Beside it:
//  - the lock Korvane-wartend.txt.lock (QLockFile), held by every program
//    while it appends to the file or writes a run of its lines into a day
//    file, never longer; so a program that ends while another replays adds
//    its lines between two runs, and the replay takes them too;
//  - the progress mark Korvane-wartend.txt.stand: how far the file has been
//    written into the day files, and before each run of lines into a day
//    file the run itself with that file's size before it. A replay cut
//    short anywhere (SIGKILL, power cut) is continued by the next one from
//    what the day file really holds, so no line goes in twice.
// When the file's folder cannot be written (no lock, no mark there), the
// lock and the mark go into the measurement folder instead
// (Korvane-wartend.lock, Korvane-wartend.stand).
//
// Only measurement lines are replayed (verwerfGrund()); anything else goes
// into Korvane-verworfen.txt beside the file.
//
// Qt Core and POSIX only; no event loop needed.

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <functional>

class QLockFile;

class Wartedatei {
public:
    struct Zeile {
        QString datei;   // day file name
        QByteArray text; // the measurement line with its CR LF
    };

    // Writes `anzahl` whole lines (`daten`, each ended by CR LF) into the
    // day file `pfad`, each whole or not at all, and to the disk before it
    // returns true; *geschrieben says how many went in, also on failure.
    using Schreiber = std::function<bool(const QString& pfad, const QByteArray& daten, int anzahl,
                                         int* geschrieben, QString* fehler)>;

    // What one replay did.
    struct Nachtrag {
        qint64 geschrieben = 0; // lines that went into their day files
        qint64 wartend = 0;     // lines still waiting in the file
        qint64 verworfen = 0;   // lines that are no measurement line of a past day
        QString verworfenGrund; // the kinds of them, with their counts
        bool fertig = false;    // nothing waits in the file (it is gone, or all is written)
        QString fehler;         // why it stopped before the end
    };

    // `pfad`: the recovery file; `ausweichOrdner`: where the lock and the
    // mark go when the file's folder cannot be written (the measurement
    // folder), read at each use.
    Wartedatei(QString pfad, std::function<QString()> ausweichOrdner);
    ~Wartedatei();
    Wartedatei(const Wartedatei&) = delete;
    Wartedatei& operator=(const Wartedatei&) = delete;

    const QString& pfad() const { return m_pfad; }
    void setzePfad(const QString& pfad);
    QString verworfenDatei() const;

    // Is there a recovery file at all (it may be written through already)?
    bool vorhanden() const;

    // Appends the lines in order, whole (a failure takes back what went in
    // of them) and flushed; to the disk (fsync) at most once a second,
    // the rest at the next append or synchronisieren(). `warteMs`: how long
    // to wait for the lock.
    bool anhaengen(const std::deque<Zeile>& zeilen, int warteMs, QString* fehler);
    // What was appended and is not yet on the disk, now, or only once
    // `abMs` have passed since the last time.
    void synchronisieren(qint64 abMs = 0);

    // Writes the file's waiting lines into their day files in the folder
    // `ordner`, in order, a day's run at a time, streaming (a few MB of
    // memory, whatever the size), until all are written or one run fails.
    // `heute`: a line of a later day is not replayed.
    Nachtrag nachtragen(const QString& ordner, const Schreiber& schreiber, const QDate& heute, int warteMs);

    // The lines still waiting in the file (read through once).
    qint64 zaehleWartende();

    // Why a line of the file is not replayed: empty for a measurement line
    // whose day file name is a real date no later than `heute`.
    static QString verwerfGrund(QByteArrayView name, QByteArrayView zeile, const QDate& heute);

    // Bytes read at a time, and the most lines in one run into a day file.
    static constexpr qint64 StueckBytes = 1024 * 1024;
    static constexpr int LaufZeilen = 16384;
    // A longer line is no measurement line; what goes into
    // Korvane-verworfen.txt of it is cut there.
    static constexpr qint64 MaxZeile = 64 * 1024;

    // Test hook: called at named points of a replay ("Lauf" before each
    // run, the lock not held, "Absicht" after the
    // mark names a run, "Tagesdatei" after the run went in, "Stand" after
    // the mark moved on past a run that failed); a test may end the
    // process there.
    std::function<void(const char* punkt)> haltepunkt;

private:
    struct Stand;
    struct Sperre;
    bool sperren(Sperre& s, int warteMs, QString* fehler) const;
    QString markeBeiDatei() const;
    QString markeAusweich() const;
    bool leseStand(const QString& kennung, Stand* stand) const;
    bool schreibeStand(const Stand& stand, QString* fehler) const;
    void entferneMarken() const;
    bool loeseAbsicht(int fd, Stand* stand, const QDate& heute, QString* fehler);
    bool verwerfe(const QByteArray& zeilen, QString* fehler) const;
    void halt(const char* punkt) const
    {
        if (haltepunkt)
            haltepunkt(punkt);
    }

    QString m_pfad;
    std::function<QString()> m_ausweich;
    QElapsedTimer m_letzteSync;
    bool m_syncOffen = false;
};
