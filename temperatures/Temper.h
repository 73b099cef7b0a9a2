#pragma once
// Temper, "Temperaturen/Analogwerte": the eight analogue channels of the PLC,
// one row each with a marker for the channel the PLC read last, the raw
// value and the temperature of its KTY10 sensor.
//
// While the window is open its timer reads DB 10 from DW 9, 10 words
// (request 1400), every 1200 ms counted from the end of the previous read.
// The main window pauses its own poll when it shows this window; closing
// this window resumes it. The window deletes itself when it is closed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class HauptPoll;
class PlcLink;
class QLabel;
class Shape;

class Temper : public QWidget {
    Q_OBJECT
public:
    static constexpr qint16 Nummer = 1400;        // this window's read
    static constexpr qint16 NummerHaupt = 1000;   // the main window's read of DB 10 from DW 9
    static constexpr int Intervall = 1200;        // ms between reads
    static constexpr int Kanaele = 8;

    Temper(PlcLink& link, HauptPoll& haupt, QWidget* parent = nullptr);
    ~Temper() override;

    // Marker colours.
    static QColor gruen();
    static QColor grau();
    // A temperature as a row shows it: one decimal with the system's
    // separators, then two blanks and "C" ("35.0  C", "-200.0  C").
    static QString TempText(float celsius);

    // ---- event handlers -----------------------------------------------------
    void Timer1_Timer();
    // Shows a read result. Only a result of this window's read or of the
    // main window's (the same words at the same places), starting with "0"
    // and long enough for all eight channels, is shown; false and nothing
    // changed otherwise. Another window's answer, handed back when two
    // requests overlap, is never shown as temperatures.
    bool Anzeigen(const QByteArray& r);

    // ---- state --------------------------------------------------------------
    bool TempLesen = false;   // true from load to close; ticks do nothing while false
    QTimer Timer1;            // the 1200 ms poll

    // ---- controls -----------------------------------------------------------
    QLabel* Label1 = nullptr;          // "gelesen"
    QLabel* LabWertNo = nullptr;       // number of the channel read last
    QList<Shape*> Shape1;              // markers, channel 0 to 7
    QList<QLabel*> LblDigTemp1;        // raw values
    QList<QLabel*> LabTemp;            // temperatures

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void anlegen();

    PlcLink& m_link;
    HauptPoll& m_haupt;
    bool m_geschlossen = false;
};
