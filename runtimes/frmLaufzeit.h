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
// all seven on "alle Tage holen"; it has no timer. The main window pauses
// its own poll when it shows this window; closing resumes it. The window
// deletes itself when it is closed.

#include <QByteArray>
#include <QString>
#include <QWidget>

class HauptPoll;
class PlcLink;
class QPushButton;
class QTableWidget;

class frmLaufzeit : public QWidget {
    Q_OBJECT
public:
    static constexpr int Zeilen = 10;   // rows 0 and 1 are fixed: headers and dates
    static constexpr int Spalten = 8;   // column 0 is fixed: the counters' names
    static constexpr int Tage = 7;
    static constexpr qint16 Worte = 34;

    frmLaufzeit(PlcLink& link, HauptPoll& haupt, QWidget* parent = nullptr);
    ~frmLaufzeit() override;

    // Data block and request number of day d (1 today … 7 six days ago).
    static qint16 TagDB(int d) { return static_cast<qint16>(19 + d); }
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
    // True for the answer of day d's read: exactly 73 characters
    // (1 + 68 + 4), "0" first, and day d's request number last.
    static bool Gueltig(const QByteArray& antwort, int d);
    // The day (1 to 7) whose read an answer carries the number of; 0 for
    // another request's number.
    static int TagAusNummer(const QByteArray& antwort);

    // ---- event handlers -----------------------------------------------------
    // Reads the blocks of days 1 to AnzahlTage one after the other and shows
    // each valid answer in its day's column.
    void HoleLaufzeiten(qint16 AnzahlTage);
    // Shows an answer in the column of the day whose request number it
    // carries, when it is valid for that day. Returns that day (1 to 7), or
    // 0 and nothing changed.
    int Anzeigen(const QByteArray& antwort);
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void anlegen();
    void setzeZelle(int zeile, int spalte, const QString& text);
    void protokollieren(const QByteArray& antwort);

    PlcLink& m_link;
    HauptPoll& m_haupt;
    bool m_geschlossen = false;
};
