// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmLaufzeit, "Laufzeiten": the daily run-time counters the PLC program
// keeps, for today and the six days before, in a grid.
//
// The PLC keeps one block a day: DB 20 today, DB 21 yesterday … DB 26 six
// days ago, 34 words from DW 0: the date in BCD (DL 0 day, DR 0 month,
// DL 1 year), then eight counters of seconds in DW 2 to DW 17, each a high
// and a low word worth high × 65535 + low. Day d (1 today … 7) is read with
// request number 1200 + 10·d and shown in column d.
//
// The window reads today's block once it has opened and on "heute holen",
// all seven on "alle Tage holen"; it has no timer. The reads go through the
// window's own client of the link, one after the other in the order they
// were clicked, taking turns with the other windows and the main poll.
// While "alle Tage holen" reads, the window shows a busy cursor, its two
// fetch buttons are disabled and a label says which day is being read
// ("Tag 3 von 7"); "Zurück" and the close box stay. Days whose last read
// failed are named under the grid with the reason, their columns grey;
// those that found no answer are read again once the link answers another
// asker or a few seconds later (up to three times until the next click). The window deletes
// itself when it is closed; reads still waiting are dropped.

#include "convert/Anlagenadressen.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>

class LinkClient;
class Link;
class QLabel;
class QPushButton;
class QTableWidget;

class frmLaufzeit : public QWidget {
    Q_OBJECT
public:
    static constexpr int Zeilen = 10;   // rows 0 and 1 are fixed: headers and dates
    static constexpr int Spalten = 8;   // column 0 is fixed: the counters' names
    static constexpr int Tage = Anlagenadressen::LaufzeitTage;
    static constexpr qint16 Worte = Anlagenadressen::Laufzeiten.worte();

    explicit frmLaufzeit(Link& link, QWidget* parent = nullptr);
    ~frmLaufzeit() override;

    // Data block and request number of day d (1 today … 7 six days ago).
    static qint16 TagDB(int d) { return Anlagenadressen::LaufzeitDB(d - 1); }
    static qint16 TagNummer(int d) { return static_cast<qint16>(1200 + 10 * d); }

    // ---- the day block ------------------------------------------------------
    // The date of a day block: its bytes 0, 1 and 2 as two hexadecimal
    // digits each, joined by "." (24 12 24 → "24.12.24").
    static QString DatumText(const QByteArray& tagesblock);
    // Counter k (1 to 8, bytes 4k to 4k + 3) of a day block in seconds.
    static qint64 Zaehler(const QByteArray& tagesblock, int k);
    // Seconds as hh:mm:ss, each part at least two digits; hours are not
    // limited to two (360000 s → "100:00:00").
    static QString ZeitText(qint64 sekunden);

    // ---- event handlers -----------------------------------------------------
    // Reads the blocks of days 1 to AnzahlTage one after the other and shows
    // each good read in its day's column. More than one day is a run with
    // its progress shown; a second run is not started while one goes on.
    void HoleLaufzeiten(qint16 AnzahlTage);
    // The day the current run reads (1 …), 0 when no run goes on.
    int holtTag() const { return m_holtTag; }
    // "Tag d von n" for day d of a run of n days.
    static QString FortschrittText(int d, int n);
    // Shows day d's block (68 bytes) in column d. False and nothing changed
    // for another day or a shorter block.
    bool Anzeigen(int d, const QByteArray& tagesblock);
    void Command1_Click();   // "heute holen"
    void Command3_Click();   // "alle Tage holen"
    void Command2_Click();   // "Zurück"

    // The text of a cell of the grid.
    QString Zelle(int zeile, int spalte) const;

    // ---- controls -----------------------------------------------------------
    QTableWidget* Flex = nullptr;
    QPushButton* Command1 = nullptr;   // "heute holen"
    QPushButton* Command3 = nullptr;   // "alle Tage holen"
    QPushButton* Command2 = nullptr;   // "Zurück"
    QLabel* lblFortschritt = nullptr;  // the progress of a run, empty otherwise
    QLabel* lblGrund = nullptr;        // the days not read and why, empty while all came

    // "Tag 4 nicht gelesen: keine Antwort der SPS", "Tage 5, 6 und 7 nicht
    // gelesen: …" for the days (1 …) whose last read failed, by reason.
    static QString FehlendeTageText(const QMap<int, QString>& fehlt);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void anlegen();
    void setzeZelle(int zeile, int spalte, const QString& text);
    void laufBeginnt(int tage);
    // Day d's read of the run has ended, good or failed.
    void laufTagEnde(int d);
    void zeigeFehlendeTage();
    // Reads day d's block; `lauf`: as a day of the run of "alle Tage holen".
    void leseTag(int d, bool lauf);

    LinkClient* m_sps;   // this window's client of the link
    int m_holtTag = 0;   // the day the run reads; 0: no run
    int m_laufTage = 0;  // the days of the run
    QMap<int, QString> m_fehlt; // day → why its last read failed
    QList<int> m_wiederLesen;   // days whose read found no answer: read at the link's next
    QMap<int, int> m_wiederVersuche; // day → reads made again since the last click
    static constexpr int WiederVersuche = 3;
    static constexpr int WiederLesenMs = 5000; // a read made again when nobody else's answer comes first
    QTimer m_wiederTakt;
};
