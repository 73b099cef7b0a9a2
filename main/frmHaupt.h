// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the drawing of the plant with seven temperatures and the
// burner, pump and fan symbols; the frame that sets the interval of the
// measurement file; the menus and buttons that open the other windows.
//
// It shows what the measurement core (Messkern) reports: each good poll's
// plant state in the labels and symbols, the seconds since the last line in
// lblSpRestzeit. Below the drawing a status line (lblStatus) says how the
// link fares and whether the measurement folder takes the lines
// (Verbindungszustand), changed at each outcome of the poll and when the
// link's reason for a port it cannot open changes; never by a timer of its
// own, never by a message box. When the last good answer is older than
// three poll periods, the drawing's values look stale: the temperature
// labels grey, the symbols' outlines dashed, until the next good answer.
// The box "Speichern alle ? s" hands the core the interval typed into it
// on Enter or when it loses the focus (whole seconds, 0 to stop); a text
// that is none keeps the last valid one, marks the box and says so in the
// status line (Speicherintervall). Through a recorder the box gives way to
// a note that the recorder writes the files.
// The core polls on whatever windows are open; each window asks the link
// through its own client and takes turns with the poll. A window that is
// open already is brought to the front instead of opened twice.

#include "messung/Anlagenzustand.h"
#include "messung/Verbindungszustand.h"

#include <QPixmap>
#include <QStringList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class Form1;
class Messkern;
class LinkDienst;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class Shape;
class Speicherintervall;
class frmAbout;
class frmComNummer;
class Form2;
class frmSchaltuhr;
class Temper;
class frmLaufzeit;

class frmHaupt : public QWidget {
    Q_OBJECT
public:
    // `kern` polls the plant; the window shows its answers and hands it the
    // save interval typed into txtSpSek.
    frmHaupt(Form1& form1, Messkern& kern, QWidget* parent = nullptr);
    ~frmHaupt() override;

    Form1& form1() { return m_form1; }
    Messkern& kern() { return m_kern; }
    LinkDienst& link();

    // Shows one poll's plant state: the temperatures in the labels of
    // channels 0 to 6, burner, pumps and fan from the status bits, and the
    // seconds since the last line.
    void zeige(const Anlagenzustand& z);
    // One poll has ended (0 good, else the link's error number): the status
    // line, and whether the values shown are stale, at the core's clock.
    void nachAbfrage(int fehlerNr);
    // The values shown are stale (grey labels, dashed symbols).
    bool veraltet() const { return m_veraltet; }
    const Verbindungszustand& verbindung() const { return m_verbindung; }
    Verbindungszustand& verbindung() { return m_verbindung; }
    // The save interval in force, as the box "Speichern alle ? s" left it.
    const Speicherintervall& intervall() const;
    // The parts of the status line, joined by "; ": the link and the
    // measurement folder, then the interval's note.
    QStringList statusTeile() const;
    // What is at a port's device path (tests replace it).
    std::function<Verbindungszustand::Geraet(const QString&)> geraetPruefen = &Verbindungszustand::pruefeGeraet;

    // ---- menu entries and buttons -------------------------------------------
    void Ende_Click();
    void Temperat_Click();      // also Cmd_Temp
    void Laufzeiten_Click();    // also Cmd_Laufzeit
    void SchaltuhrSoll_Click(); // also Cmd_Schaltuhr
    void Uhrzeit_Click();       // also Cmd_Uhr
    void ComNummer_Click();
    void DebugFenster_Click();
    void Info_Click();

    // Opens the window in `slot` or, when it is open, brings it to the front.
    // `make` builds the window (a top-level widget without parent); it is
    // deleted when it closes, and with the main window at the end of the
    // program.
    template <class W, class Make>
    W* zeigeVorn(QPointer<W>& slot, Make&& make);

    // What closing the main window ends with (ProgrammEnde; tests replace it).
    std::function<void()> programmEnde;

    const QPixmap& anlagenbild() const { return m_bild; }

    // ---- controls ------------------------------------------------------------
    QMenuBar* menuBar = nullptr;
    QMenu* Datei = nullptr;
    QMenu* Ansicht = nullptr;   // the history window adds "Verlauf" as its last entry
    QMenu* Einstellen = nullptr;
    QMenu* Hilfe = nullptr;
    QAction* Ende = nullptr;
    QAction* Temperat = nullptr;
    QAction* Laufzeiten = nullptr;
    QAction* SchaltuhrSoll = nullptr;
    QAction* Uhrzeit = nullptr;
    QAction* ComNummer = nullptr;
    QAction* DebugFenster = nullptr;
    QAction* Info = nullptr;

    QWidget* zeichnung = nullptr; // the client area below the menu bar
    QLabel* labTempKollektor = nullptr;
    QLabel* LabTempAussen = nullptr;
    QLabel* labTempBuffOben = nullptr;
    QLabel* labTempBuffUnten = nullptr;
    QLabel* labTempKessel = nullptr;
    QLabel* LabTempFussboden = nullptr;
    QLabel* LabTempKeller = nullptr;
    Shape* ShpSolar = nullptr;
    Shape* ShpBoilLade = nullptr;
    Shape* ShpHeizkörper = nullptr;
    Shape* ShpFussboden = nullptr;
    Shape* ShpKellerLüftung = nullptr;
    Shape* ShpBrenner = nullptr;
    QGroupBox* frameSpeichern = nullptr;
    QLineEdit* txtSpSek = nullptr;
    QLabel* lblSpRestzeit = nullptr;
    QPushButton* Cmd_Temp = nullptr;
    QPushButton* Cmd_Laufzeit = nullptr;
    QPushButton* Cmd_Schaltuhr = nullptr;
    QPushButton* Cmd_Uhr = nullptr;
    QLabel* lblStatus = nullptr; // the status line below the drawing

    // The labels of analogue channels 0 to 6, in channel order.
    QList<QLabel*> kanalLabels() const;
    // The burner, pump and fan symbols.
    QList<Shape*> symbole() const;

    // Tooltips from what the drawing shows: each symbol's name and state,
    // each temperature label's channel, and the time `gelesen` the values
    // were read (invalid: none read yet). Called whenever the display is
    // updated.
    void zeigeHinweise(const QDateTime& gelesen);

    // The static picture (pipes, tanks, radiators, floor-heating panels),
    // drawn in device-independent pixels.
    static void zeichneAnlage(QPainter& p);
    // Client area below the menu bar, and the window's background.
    static QSize zeichnungsGroesse();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void baueMenue();
    void baueZeichnung();
    void behalteFenster(QWidget* w);
    void baueStatuszeile();
    void zeigeVerbindung();
    void intervallGeaendert(const QString& text);
    // Through a recorder (Verbindung/Art = mqtt) the recorder writes the
    // measurement files: the interval box gives way to a note saying so.
    bool fernbetrieb() const;
    void zeigeRecorderSchreibt();
    // The measurement lines the status line names as waiting for the folder.
    int wartendeZeilen();
    void zeigeVeraltet(bool veraltet);
    void portFehlerGeaendert(const QString& grund);
    // The port the link uses, with its device, the link's reason and what
    // is at the device's path.
    Verbindungszustand::Port portAngaben();

    Form1& m_form1;
    Messkern& m_kern;
    QPixmap m_bild;                 // the static picture, drawn once per pixel ratio
    bool m_beendet = false;
    Verbindungszustand m_verbindung;
    bool m_veraltet = false;
    std::unique_ptr<Speicherintervall> m_intervall;
    bool m_ordnerWarGesperrt = false; // lines wait since the folder could not be written
    QList<QPointer<QWidget>> m_fenster; // every window opened from here
    // Windows of this subsystem opened from here.
    QPointer<frmComNummer> m_comNummer;
    QPointer<frmAbout> m_about;
    QPointer<Form2> m_form2;        // the clock window
    QPointer<frmSchaltuhr> m_schaltuhr; // the time-switch window
    QPointer<Temper> m_temper;      // the temperatures window
    QPointer<frmLaufzeit> m_laufzeit; // the run-times window
};

template <class W, class Make>
W* frmHaupt::zeigeVorn(QPointer<W>& slot, Make&& make)
{
    if (!slot) {
        W* w = make();
        if (!w)
            return nullptr;
        w->setAttribute(Qt::WA_DeleteOnClose);
        slot = w;
        behalteFenster(w);
        w->show();
    } else {
        if (slot->isMinimized())
            slot->showNormal();
        else
            slot->show();
        slot->raise();
        slot->activateWindow();
    }
    return slot.data();
}
