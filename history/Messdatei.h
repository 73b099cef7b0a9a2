// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the daily measurement files for the "Verlauf" window.
//
// A file holds one line per save of the main window (the format, its names
// and the reading of one line are in messformat/Messformat.h); lines end in
// CR LF (a bare LF is accepted too).
//
// The files are kept for years, copied between machines and now and then
// opened in an editor, so reading is tolerant: a line that does not have that
// shape is skipped and counted, and the rest of the file still shows. Reading
// works on raw bytes without building a QString per line, so a full day at a
// one-second interval (86,400 lines) is read in a few tens of milliseconds.
//
// Nothing here knows about windows; frmVerlauf and VerlaufDiagramm draw what
// Messdatei holds.

#include <QByteArray>
#include <QIODevice>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "messformat/Messformat.h"
#include "history/Tagesuhr.h"

#include <functional>

// One line of a measurement file.
struct Messzeile {
    qint32 sekunde = 0;  // time of day as written, 0 … 86399
    qint32 lauf = 0;     // real seconds since the start of the day (Messdatei; else as written)
    float temp[8] = {};  // channels 0 … 7 in °C as written (−200.0 / 200.0: sensor outside the table)
    quint16 bits = 0;    // field 10: bit 15 = its first character, bit 0 = its last (burner on)

    bool bit(int n) const { return (bits >> n) & 1u; }
};

// A temperature that stands for a real reading (not −200.0 / 200.0, the
// sensor table's edges).
using Messformat::istMesswert;

// Parses one line without its line end (a trailing CR is allowed), as the
// measurement files' format reads it. False, with `out` undefined, for
// anything that is not a line.
bool Messzeile_lesen(const char* begin, const char* end, Messzeile& out);

// The days that have a measurement file in `ordner`, newest first; with
// `nurLesbare` false also those the user may not read (no access() call for
// each file: the callers that look at each file anyway).
QVector<QDate> Messdatei_Tage(const QString& ordner, bool nurLesbare = true);

// Parses a block of complete lines into `zeilen`. `ersteZeile` is the line
// number of the block's first line (counted from 1); the numbers of malformed
// lines go to `fehlerZeilen`, blank lines are skipped without counting.
// Returns the number of lines read (blank lines included).
int Messzeilen_lesen(const char* begin, const char* end, int ersteZeile,
                     QVector<Messzeile>& zeilen, QVector<int>& fehlerZeilen);
// The same, handing each line on in file order: `gut` a valid line,
// `schlecht` the number of a malformed one.
int Messzeilen_lesen(const char* begin, const char* end, int ersteZeile,
                     const std::function<void(const Messzeile&)>& gut, const std::function<void(int)>& schlecht);

// A day's file is read up to this many bytes; what lies beyond is not read.
constexpr qint64 kMessdateiGrenze = qint64(64) << 20;
// A line is read in pieces of this size.
constexpr qint64 kMessdateiStueck = qint64(1) << 20;
// A line longer than this (the longest valid line has about 200 characters)
// is skipped as malformed without being kept in memory.
constexpr int kMesszeileMax = 4096;

// Where reading a file has got to: bytes and lines taken in, and whether it
// stopped inside an over-long line that is being skipped.
struct Zeilenstand {
    qint64 gelesen = 0;
    int zeilen = 0;
    bool ueberlang = false;
};

enum class Leseende { Fertig, Grenze, Abbruch };

// Reads the lines of `f` from its current position (which must be
// stand.gelesen) piece by piece up to the byte `grenze` of the file.
// `block(b, e, ersteZeile)` gets runs of complete lines, line ends included,
// and returns how many lines they were; `ueberlang(zeile)` is told of each
// line longer than kMesszeileMax, which is skipped. What follows the last
// line end goes to `rest` (an unfinished line, at most kMesszeileMax bytes)
// and is not counted in `stand`. `abbrechen`, when given, is asked between
// pieces and stops the reading when it says so.
Leseende Messzeilen_stroemen(QIODevice& f, Zeilenstand& stand, qint64 grenze,
                             const std::function<int(const char*, const char*, int)>& block,
                             const std::function<void(int)>& ueberlang, QByteArray& rest,
                             const std::function<bool()>& abbrechen = {});

// What tells whether a file changed: size, modification time, change time
// of the inode and the inode itself. A copy with its old modification time
// kept (`cp -p`, `rsync -a`) still has a new change time and inode.
struct Dateischluessel {
    qint64 groesse = -1;   // −1: no regular file
    qint64 geaendert = 0;  // modification time, ms since 1970
    qint64 ctime = 0;      // change time of the inode, ms since 1970
    qint64 inode = 0;
    bool operator==(const Dateischluessel& o) const
    {
        return groesse == o.groesse && geaendert == o.geaendert && ctime == o.ctime && inode == o.inode;
    }
    bool operator!=(const Dateischluessel& o) const { return !(*this == o); }
    // The key of the file at `pfad` now (a symbolic link counts by what it
    // points to).
    static Dateischluessel von(const QString& pfad);
};

// One day's file, read once and then followed as the main window appends to it.
class Messdatei {
public:
    // Reads the whole file. False when it cannot be opened (it then holds no
    // lines); a missing file is not an error of the lines.
    bool laden(const QString& pfad);

    // Reads what was appended since the last call. When the file shrank or
    // anything already read changed (replaced, restored from a copy, a value
    // edited in the middle, also in the same write as a new line) it is read
    // anew. Returns true when the lines changed.
    bool nachladen();

    void leeren();

    const QString& pfad() const { return m_pfad; }
    bool vorhanden() const { return m_vorhanden; }
    // The file is longer than kMessdateiGrenze; only its beginning is read.
    bool abgeschnitten() const { return m_abgeschnitten; }

    // Valid lines sorted by their real time in the day (stable: lines of
    // equal time keep their order in the file); on the day the clocks go
    // back the hour written twice comes twice, in the order of the file.
    const QVector<Messzeile>& zeilen() const { return m_zeilen; }
    // The day's clock (its length, the hour that comes twice or is left out),
    // from the file's name.
    const Tagesuhr& uhr() const { return m_uhrStart; }

    // Malformed lines skipped, and the line numbers of the first ones. The
    // last line of a file without its line end is not shown: in today's
    // file it is the line being written and counts once it is finished, in
    // a past day's file it is a malformed line.
    int fehlerhaft() const { return int(m_fehler.size()) + offenFehler(); }
    QVector<int> fehlerZeilen() const;

    // A running hash of the bytes of the complete lines taken in, to see
    // whether they are still what the file holds.
    struct Praefix {
        quint64 hash = 0x9E3779B97F4A7C15ull;
        quint64 wort = 0;
        int bytes = 0;  // in `wort`, not yet mixed in
        void nehmen(const char* p, qint64 n);
        bool operator==(const Praefix& o) const { return hash == o.hash && wort == o.wort && bytes == o.bytes; }
        bool operator!=(const Praefix& o) const { return !(*this == o); }
    };

private:
    bool einlesen(bool vonVorn);
    int offenFehler() const { return m_offenFehler && m_tag < QDate::currentDate() ? m_offenFehler : 0; }

    QString m_pfad;
    QDate m_tag;               // the day the file's name gives
    Tagesuhr m_uhrStart;       // its clock at the start of the day
    Tagesuhr m_uhr;            // after the complete lines taken in
    bool m_vorhanden = false;
    QVector<Messzeile> m_zeilen;
    QVector<int> m_fehler;     // line numbers of the malformed complete lines
    Zeilenstand m_stand;       // complete lines taken in
    bool m_abgeschnitten = false;
    Praefix m_praefix;         // of the bytes m_stand has taken in
    Dateischluessel m_schluessel;
    // 1 when the file ends in a line without its line end (being written, or
    // a file cut short): read again at the next call.
    int m_offenFehler = 0;
};
