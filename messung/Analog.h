// SPDX-License-Identifier: GPL-3.0-or-later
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
// writable, disk full, no regular file) is not lost: it goes at once into
// the recovery file beside the settings (Wartedatei, shared with any other
// program on the same settings), and from there into its own day's file,
// in order, before the next line once the file can be written again. Only
// when the recovery file cannot be written either (its disk full too) do
// lines wait in memory, the newest MaxImSpeicher of them. Every failed save
// adds one entry to the protocol log, with the system's error text.
//
// At the end of the program the lines in memory get a last try into the
// recovery file; the next start (or any later save) writes the file's
// lines into their days' files before any new line.

#include "messung/Anlagenzustand.h"
#include "messung/Wartedatei.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <deque>
#include <functional>
#include <memory>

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
        QString datei;        // the recovery file
        qint64 zeilen = 0;    // end: lines waiting in it; start: lines it held
        qint64 offen = 0;     // end: lines lost (it could not be written); start: lines still waiting
        qint64 geschrieben = 0; // start: lines that went into their day files
        qint64 verworfen = 0;   // start: lines that were no measurement lines (Korvane-verworfen.txt)
        QString fehler;       // the system's error text when something failed
        bool ok() const { return fehler.isEmpty(); }
    };

    // Lines kept in memory while neither their day file nor the recovery
    // file can be written; beyond it the oldest go, which the log says.
    static constexpr int MaxImSpeicher = 100000;
    // How long a save waits for the recovery file's lock, and the end.
    static constexpr int SperreMs = 300;
    static constexpr int SperreEndeMs = 10000;

    // protokoll receives one entry per failed save; ordner gives the folder
    // (default: the setting Speicher/Ordner), read at every save.
    explicit Analog(Protokoll protokoll = {}, OrdnerQuelle ordner = {});

    // Writes the line of the state `z` at `zeit` (and every line waiting
    // before it) to the day's file: the time of `zeit`, the eight
    // temperatures, the status bytes. Returns true when nothing is left waiting.
    bool Analog_Speichern(const Anlagenzustand& z, const QDateTime& zeit = QDateTime::currentDateTime());

    // At the orderly end: one last attempt to write the waiting lines, then
    // the lines only in memory into the recovery file (default
    // Einstellungen::wartendDatei(), or `datei`), which is put to the disk.
    // One log entry when lines wait there or were lost.
    Sicherung sichereWartende(const QString& datei = QString());

    // At the start, before the first save: the recovery file's lines go
    // into their days' files, in order (Wartedatei::nachtragen). One log
    // entry with how many were written, are still waiting and were dropped.
    Sicherung wiederherstellen(const QString& datei = QString());

    // The recovery file (default: Einstellungen::wartendDatei()).
    void setzeSicherungsdatei(const QString& datei);
    Wartedatei& wartedatei();
    // Puts lines appended to the recovery file to the disk once a second
    // has passed since the last time (called at every poll).
    void synchronisiereFaellige();
    // Fewer lines kept in memory (tests).
    void setzeSpeichergrenze(int zeilen) { m_speichergrenze = zeilen; }

    // The folder the files go to: the setting with "~" expanded.
    QString ordner() const;
    // Lines waiting: in the recovery file (as far as this program knows)
    // and in memory.
    int wartend() const { return static_cast<int>(m_inDatei + qint64(m_speicher.size())); }
    // Of them, the lines in memory only (the recovery file cannot be written).
    int nurImSpeicher() const { return static_cast<int>(m_speicher.size()); }

    void setzeDateizugriff(Dateizugriff zugriff);

private:
    bool schreibeWartende(QString* fehler);
    // Writes `anzahl` lines (`daten`) into `pfad`, each whole or not at all;
    // *geschrieben counts the lines that went in. `sync`: to the disk before
    // it returns.
    bool schreibeInDatei(const QString& pfad, const QByteArray& daten, int anzahl, int* geschrieben, QString* fehler,
                         bool sync);
    bool schreibeGanz(int fd, const QByteArray& daten, QString* grund, qint64* weg);
    // The lines in memory into the recovery file.
    bool legeInDatei(int warteMs, QString* fehler);
    void begrenze();
    void meldeNachtrag(const Wartedatei::Nachtrag& n, const QString& wie);
    QDate heute() const;

    Protokoll m_protokoll;
    OrdnerQuelle m_ordner;
    Dateizugriff m_zugriff;
    std::unique_ptr<Wartedatei> m_datei; // made at the first use: the settings are read then
    QString m_dateiPfad;
    std::deque<Wartedatei::Zeile> m_speicher; // neither day file nor recovery file could take them
    qint64 m_inDatei = 0;                     // lines waiting in the recovery file, as last seen
    qint64 m_verworfen = 0;                   // dropped from memory since the last good save
    int m_speichergrenze = MaxImSpeicher;
    QDate m_letzterTag;                       // the day of the newest line
    QSet<QString> m_offenerRest; // files ending in a fragment that could not be cut off
};
