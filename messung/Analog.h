#pragma once
// The daily measurement files: one text file a day in the measurement folder
// (setting Speicher/Ordner), named by the date "yyyy_mm_d.txt", one line a
// save: "hh:mm:ss;T0;T1;...;T7;bits" ended by CR LF (the format is
// messformat/Messformat's).
//
// A line goes into its file whole or not at all. After a failed or short
// write the file is cut back to its size before the line (and the size read
// again to be sure); when that fails, the next line written there starts
// with a CR LF of its own, so a fragment never glues to a whole line. The
// same holds for a file that does not end in a line break when it is
// opened (a fragment of an earlier run).
//
// Only regular files are written: a day file that exists as a FIFO, a
// device, a folder or a socket is never opened, and counts as not writable.
// Files are opened without blocking.
//
// A line that cannot be written (folder missing and not creatable, not
// writable, disk full, no regular file) is not lost: it waits in memory, in
// order, and goes into its own day's file before the next line once the
// file can be written again. Every failed save adds one entry to the
// protocol log, with the system's error text.
//
// At the end of the program the lines still waiting go into a recovery file
// beside the settings (Einstellungen::wartendDatei()); the next start writes
// them into their days' files before any new line. One line of that file
// per waiting line: "<day file name>;<line>" with CR LF; lines starting
// with "#" are comments.

#include "messung/Anlagenzustand.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <deque>
#include <functional>

class Analog {
public:
    using Protokoll = std::function<void(const QString&)>;
    using OrdnerQuelle = std::function<QString()>;

    // The two calls that change a day file's content, replaceable so tests
    // can make a write stop part-way or a truncation fail. Both report a
    // failure as the system calls do: -1 and errno.
    struct Dateizugriff {
        std::function<qint64(int fd, const char* daten, qint64 laenge)> schreiben; // write(2)
        std::function<int(int fd, qint64 laenge)> kuerzen;                        // ftruncate(2)
    };

    // What became of the waiting lines at the end, or of the recovery file
    // at the start.
    struct Sicherung {
        QString datei;   // the recovery file
        int zeilen = 0;  // end: lines put into it; start: lines read from it
        int offen = 0;   // end: lines lost (it could not be written); start: lines still waiting
        QString fehler;  // the system's error text when something failed
        bool ok() const { return fehler.isEmpty(); }
    };

    // Lines kept while the files cannot be written: more than a day at a
    // save every second. Beyond it the oldest waiting line is dropped.
    static constexpr int MaxWartend = 100000;

    // protokoll receives one entry per failed save; ordner gives the folder
    // (default: the setting Speicher/Ordner), read at every save.
    explicit Analog(Protokoll protokoll = {}, OrdnerQuelle ordner = {});

    // Writes the line of the state `z` at `zeit` (and every line waiting
    // before it) to the day's file: the time of `zeit`, the eight
    // temperatures, the status bytes. Returns true when nothing is left waiting.
    bool Analog_Speichern(const Anlagenzustand& z, const QDateTime& zeit = QDateTime::currentDateTime());

    // At the orderly end: one last attempt to write the waiting lines, then
    // what is still waiting into the recovery file (default
    // Einstellungen::wartendDatei()). A recovery file this object did not
    // read keeps its lines, the new ones follow them. One log entry when
    // lines were put there or lost.
    Sicherung sichereWartende(const QString& datei = QString());

    // At the start, before the first save: the recovery file's lines go to
    // the front of the waiting lines and into their days' files, in order.
    // The file is removed once all of them are written, and holds the rest
    // meanwhile (so a crash loses none). Lines of it that do not read as
    // "<day file name>;<line>" are dropped with a log entry.
    Sicherung wiederherstellen(const QString& datei = QString());

    // The folder the files go to: the setting with "~" expanded.
    QString ordner() const;
    int wartend() const { return static_cast<int>(m_wartend.size()); }

    void setzeDateizugriff(Dateizugriff zugriff);

private:
    struct Zeile {
        QString datei;   // file name of the line's day
        QByteArray text; // the line with CR LF
    };
    bool schreibeWartende(QString* fehler);
    // Writes up to n waiting lines from the front into `pfad`, each whole or
    // not at all; *geschrieben counts the lines that went in.
    bool schreibeInDatei(const QString& pfad, size_t n, size_t* geschrieben, QString* fehler);
    bool schreibeGanz(int fd, const QByteArray& daten, QString* grund);
    void entferneVorne(size_t n);
    void begrenze();
    // Brings the recovery file in line with the recovered lines still waiting.
    void pflegeSicherung();
    bool schreibeSicherung(const QString& datei, const QByteArray& davor, size_t n, QString* fehler) const;

    Protokoll m_protokoll;
    OrdnerQuelle m_ordner;
    Dateizugriff m_zugriff;
    std::deque<Zeile> m_wartend;
    qint64 m_verworfen = 0;
    QSet<QString> m_offenerRest; // files ending in a fragment that could not be cut off
    QString m_sicherung;         // the recovery file whose lines lead the waiting ones
    size_t m_ausSicherung = 0;   // how many waiting lines, from the front, stand in it
    bool m_sicherungGeaendert = false;
};
