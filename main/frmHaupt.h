#pragma once
// The main window: the drawing of the plant with seven temperatures and the
// burner, pump and fan symbols, refreshed by the poll of DB 10 every
// 1500 ms; the frame that sets the interval of the measurement file; the
// menus and buttons that open the other windows.
//
// Opening a window from here pauses the poll (Aktualisieren false); the
// window resumes it when it closes. A window that is open already is
// brought to the front instead of opened twice.

#include "messung/Analog.h"
#include "main/HauptPoll.h"

#include <QDateTime>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <set>

class Form1;
class PlcLink;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class Shape;
class frmAbout;
class frmComNummer;
class Form2;
class frmSchaltuhr;
class Temper;
class frmLaufzeit;

class frmHaupt : public QWidget, public HauptPoll {
    Q_OBJECT
public:
    explicit frmHaupt(Form1& form1, QWidget* parent = nullptr);
    ~frmHaupt() override;

    Form1& form1() { return m_form1; }
    PlcLink& link();

    // ---- state read by other windows and by the save step ------------------
    qint32 TimeOld = 0;   // seconds of the day of the last line written, 0 before the first
    qint32 TimeNew = 0;   // seconds of the day at the current poll
    qint64 speichsek = 0; // save interval from txtSpSek, 0 when it holds no number

    // ---- the poll ------------------------------------------------------------
    // One tick of Timer1: reads DB 10 DW 9–23 and shows it.
    void Timer1_Timer();
    // Shows a poll answer and runs the save step. False (and nothing
    // changed) unless it is 35 characters starting with "0".
    bool Auswerten(const QByteArray& r);
    // The save step: interval, label lblSpRestzeit, and the line when due.
    void Speichern(const QStringList& temperaturen, const QString& bits);
    // The interval text as the save step reads it: a number in the system's
    // format, rounded down; 0 when it is none.
    static qint64 intervallAusText(const QString& text);

    // ---- menu entries and buttons -------------------------------------------
    void Ende_Click();
    void Temperat_Click();      // also Cmd_Temp
    void Laufzeiten_Click();    // also Cmd_Laufzeit
    void SchaltuhrSoll_Click(); // also Cmd_Schaltuhr
    void Uhrzeit_Click();       // also Cmd_Uhr
    void ComNummer_Click();
    void DebugFenster_Click();
    void Info_Click();

    // When a window opened from here clears Aktualisieren: after it is shown
    // (its load may read from the PLC while the poll is still allowed), or
    // before (the clock window).
    enum class Pause { Danach, Davor };

    // Opens the window in `slot` or, when it is open, brings it to the front;
    // then pauses the poll. `make` builds the window (a top-level widget
    // without parent); it is deleted when it closes, and with the main
    // window at the end of the program.
    template <class W, class Make>
    W* showOrRaise(QPointer<W>& slot, Make&& make, Pause pause = Pause::Danach);

    // The clock of the save step (tests set another one).
    std::function<QDateTime()> jetzt = [] { return QDateTime::currentDateTime(); };
    // What closing the main window ends with (ProgrammEnde; tests replace it).
    std::function<void()> programmEnde;

    Analog& analog() { return m_analog; }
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

    // The labels of analogue channels 0 to 6, in channel order.
    QList<QLabel*> kanalLabels() const;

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

    Form1& m_form1;
    Analog m_analog;
    QPixmap m_bild;                 // the static picture, drawn once per pixel ratio
    QDateTime m_letzteZeile;        // when the last line was written (invalid before the first)
    bool m_imTick = false;          // a tick is waiting for its answer
    bool m_beendet = false;
    std::set<const void*> m_imAufbau; // slots whose window is being built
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
W* frmHaupt::showOrRaise(QPointer<W>& slot, Make&& make, Pause pause)
{
    if (pause == Pause::Davor)
        Aktualisieren = false;
    if (!slot) {
        // A window whose load is still waiting for the PLC is not built twice.
        if (m_imAufbau.count(&slot))
            return nullptr;
        m_imAufbau.insert(&slot);
        W* w = make();
        m_imAufbau.erase(&slot);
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
    if (pause == Pause::Danach)
        Aktualisieren = false;
    return slot.data();
}
