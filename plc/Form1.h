// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Form1, the debug and protocol window. It shows and drives the program's
// link service (LinkDienst, which the program owns): its protocol log, the
// engine's state, error and request number, the debug level. The log
// routines are forwarded to the service under their names.
//
// It lives as long as the program, shown or hidden: closing it by its close
// box only hides it. Its own test read and write ask the link through a
// client of their own, as every window does.

#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class LinkClient;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(LinkDienst& dienst, QWidget* parent = nullptr);
    ~Form1() override;

    // Load: reads the stored level (Debug/Level, default " 10"), shows the
    // window for levels below 10 and hides it otherwise, sets ComNummer to 1.
    // Showing the main window is the start-up's next step (Main).
    void Form_Load();

    // The program ends: a request still running is cut short as a time-out
    // would end it, the port is closed, and the window goes away for good.
    void beenden();

    LinkDienst& link() { return m_link; }
    // The link the windows ask: this window's own serial line, or the line of
    // a recorder through the broker (set once at start, before any window
    // asks). The test read and write go there too.
    Link& anfrageLink() { return *m_anfrageLink; }
    void setzeAnfrageLink(Link& link);
    ProtocolLog& protokoll() { return m_protokoll; }

    // ---- forwarded to the link ----------------------------------------------
    void Schreib_MyString(const QString& MyString) { m_link.Schreib_MyString(MyString); }
    void Schreib_MyHex(const QByteArray& MyString) { m_link.Schreib_MyHex(MyString); }

    // ---- handlers ------------------------------------------------------------
    void cboDebug_Click();    // a level chosen in the list
    void Command1_Click();    // "Löschen"
    void bu_Holse_Click();    // "Holen": test read of DB 5
    void Command2_Click();    // "Schreiben": test write into DB 5

    // Through a recorder (Verbindung/Art = mqtt): the labels of the engine's
    // state, error and number give way to the recorder's link's state in
    // words ("Verbunden über korvane-recorder auf keller, …").
    void zeigeFernzustand(const QString& text);

    // ---- controls ------------------------------------------------------------
    QComboBox* cboDebug = nullptr;
    QPushButton* bu_Holse = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lab_State = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabERR = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Lab_Num = nullptr;

    // The numeric value at the start of a level text, as the stored level is
    // read: leading blanks skipped, rounded down, 0 when it is no number.
    static qint16 levelAusText(const QString& text);

    // The view shows a line up to this many characters, then CutMark; the
    // log keeps the line whole.
    static constexpr int GezeigteZeichen = 300;
    static const QString Schnittmarke;
    // The view takes new log text on the next pass of the event loop, but
    // not more often than this (ms): a line that babbles would otherwise
    // have it laid out and painted a thousand times a second.
    static constexpr int MinNachfuehrAbstandMs = 40;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void protokollAngehaengt(const QString& text);
    void protokollGeleert();
    void ansichtNachfuehren();
    void ansichtNeuAufbauen();
    QString gezeigteZeilen(QStringView text);
    void zustandZeigen(int state, int fehlerNr);
    void stufeSetzen(qint16 stufe);

    LinkDienst& m_link;
    ProtocolLog& m_protokoll;
    Link* m_anfrageLink = &m_link;
    LinkClient* m_sps = nullptr;  // the test read and write; a child of the link
    bool m_beendet = false;
    // The log's text since the view was last fed; fed in one batch,
    // however many entries came.
    QString m_fuerAnsicht;
    QTimer m_nachfuehrTakt;
    QElapsedTimer m_seitNachfuehren;
    bool m_ansichtNeu = false;          // more came than the log keeps: the view starts afresh
    qsizetype m_letzteZeileZeichen = 0;   // the view's last line as logged; the view may show it cut
    std::optional<std::pair<int, int>> m_gezeigterZustand; // the last step's State and FehlerNr

};
