// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Form2, "Datum/Uhrzeit": the PLC's clock and cycle time beside the PC's
// clock, and setting the PLC clock.
//
// While the window is open and active it reads the PLC clock image (DB 9,
// DW 39–44, request 1100) every 900 ms counted from the end of the previous
// request; another window of the program becoming the active one stops the
// poll, this window becoming the active one again restarts it. The PC's
// clock runs on meanwhile; the PLC's values turn grey and the window says
// "angehalten – Fenster anklicken" until it is the active one again.
// The PLC's values also grey, and the window says "keine Antwort seit
// hh:mm:ss" and why, once the last good read is older than two polls;
// before the first they show "–". The request numbers are not shown; they
// are in the protocol log. "SPS Uhr
// stellen" writes the clock setting record StellZeit (DB 9, DW 33–37,
// request 1110), from where the PLC program takes it over; "PC Uhrzeit
// übernehmen" fills the edit fields from the PC clock.
//
// All requests go through the window's own client of the link and take
// turns with the other windows' and the main poll's. A record clicked while
// the link is busy waits its turn and goes out even if the window is closed
// meanwhile. The window deletes itself when it is closed.

#include "convert/Anlagenadressen.h"
#include "toolkit/Feldmarke.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class LinkClient;
class Link;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Form2 : public QWidget {
    Q_OBJECT
public:
    // Requests of this window, both in DB 9.
    static constexpr qint16 DB = Anlagenadressen::UhrDB;
    static constexpr qint16 UhrDW = Anlagenadressen::UhrBild.dwVon; // the clock image
    static constexpr qint16 UhrWorte = Anlagenadressen::UhrBild.worte();
    static constexpr qint16 NummerLesen = 1100;
    static constexpr qint16 StellDW = Anlagenadressen::UhrStellen.dwVon; // the setting record
    static constexpr qint16 NummerStellen = 1110;
    static constexpr int Intervall = 900;           // ms from the end of a request to the next read
    // The PLC's values grey when the last good read is older than two
    // polls, each its interval and up to a second for the request.
    static constexpr int VeraltetMs = 2 * (Intervall + 1000);

    explicit Form2(Link& link, QWidget* parent = nullptr);
    ~Form2() override;

    // The weekday list: position = weekday number in the PLC (0 "keinTag",
    // 1 "Sonntag" … 7 "Samstag").
    static const QStringList& Wochentage();

    // True for a date text dd.mm.yy or dd.mm.yyyy that names a real calendar
    // day (a two-digit year counts as 20yy). Other forms, such as 1.1.2024,
    // would put wrong bytes into the PLC clock.
    static bool IstDatum(const QString& text);
    // The 10-byte clock setting record: "EE", 02, weekday, day, month, year,
    // hours, minutes, seconds, each a BCD byte. The date and time texts are
    // expected to have passed IstDatum and IstUhrzeit.
    static QByteArray StellZeit(int wochentag, const QString& datum, const QString& uhrzeit);
    // A BCD byte as shown: its two digits ("05", "24"); a byte with a nibble
    // above 9 shows as its two hexadecimal digits ("1A").
    static QString BCD_Anzeige(quint8 byte);
    // The PLC clock field colours.
    static QColor blau() { return Feldmarke::blau(); }
    static QColor weiss() { return Feldmarke::weiss(); }
    // The background colour of an edit field (text box or combo box).
    static QColor Hintergrund(const QWidget* feld);

    // ---- event handlers -----------------------------------------------------
    void Timer1_Timer();     // clock poll
    void Command1_Click();   // "SPS Uhr stellen"
    void Command2_Click();   // "PC Uhrzeit übernehmen"
    void Command3_Click();   // "Zurück"
    // Shows the 12 bytes of a good clock read in the PLC fields and the
    // request number in LabFehler; fewer bytes change nothing.
    void Antwort_anzeigen(const QByteArray& uhr);
    // The PLC's values are not read yet or older than two polls.
    bool veraltet() const;

    // The PC clock (tests set a fixed time).
    std::function<QDateTime()> Jetzt = [] { return QDateTime::currentDateTime(); };

    // ---- state --------------------------------------------------------------
    bool UhrLesen = false;   // true while the PLC clock is to be polled
    QTimer Timer1;           // the 900 ms clock poll
    QTimer PcTakt;           // the PC clock's fields, whether the poll runs or not

    // ---- controls -----------------------------------------------------------
    QGroupBox* FramePC = nullptr;               // "PC Uhrzeit"
    QGroupBox* FrameSPS = nullptr;              // "SPS Uhrzeit"
    QLabel* LabWochentag = nullptr;
    QLabel* LabPCWochentag = nullptr;
    QLabel* LabPcDatum = nullptr;
    QLabel* LabPCDatum_anz = nullptr;
    QLabel* LabPCUhrzeit = nullptr;
    QLabel* labPCUhrzeit_anzeig = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabSPS_Wochentag = nullptr;
    QLabel* LabSPSDatum = nullptr;
    QLabel* LabSPSDatum_anzeigen = nullptr;
    QLabel* LabSPSUhrzeit = nullptr;
    QLabel* labSPS_Uhrzeit_anzeigen = nullptr;
    QLabel* LabSPSZyklusZeit = nullptr;
    QLabel* LabSPS_ZyklusZeit = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* CmbWochentag = nullptr;
    QLabel* LabSPSDatumstell = nullptr;
    QLineEdit* TextDatum = nullptr;
    QLabel* LabSPSUhzeitstellen = nullptr;
    QLineEdit* TextUhr = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabFehler = nullptr;
    QLabel* lblAngehalten = nullptr;            // "angehalten – Fenster anklicken" while the poll is stopped
    QLabel* lblStand = nullptr;                 // "keine Antwort seit 06:55:14: …", the last setting's outcome
    QPushButton* Command2 = nullptr;            // "PC Uhrzeit übernehmen"
    QPushButton* Command1 = nullptr;            // "SPS Uhr stellen"
    QPushButton* Command3 = nullptr;            // "Zurück"

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void anlegen();
    void aktivieren();
    void deaktivieren();
    void aktivesFensterGeaendert();
    void zeigePcUhr();
    // The PLC's values grey while they are not read yet, older than two
    // polls or the poll is stopped; lblStand says since when no answer came
    // and why, and how the last setting of the clock went.
    void zeigeStand();
    // Blue marks a field that failed its check (white text, a tooltip with
    // what it expects); white clears the mark.
    void faerben(QWidget* feld, const QColor& farbe);
    QString erwartet(const QWidget* feld) const;

    LinkClient* m_sps;                // this window's client of the link
    QDateTime m_gelesen;              // the last good read (PC clock); invalid before the first
    QString m_grund;                  // why the last read failed, in words; empty after a good one
    QString m_schreibText;            // the outcome of the last setting of the clock
    std::optional<bool> m_grau;       // the PLC's values shown grey; unset before the first look
    bool m_warAktiv = false;          // this window was the program's active one
};
