// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temper, "Temperaturen/Analogwerte": the eight analogue channels of the PLC,
// one row each with a marker for the channel the PLC read last, the raw
// value and the temperature of its KTY10 sensor.
//
// While the window is open its timer reads DB 10 from DW 9, 10 words
// (request 1400), every 1200 ms counted from the end of the previous read,
// through the window's own client of the link; the main window's poll goes
// on beside it. When its last good read is older than three intervals, the
// values look stale (grey, the markers' outlines dashed) until the next
// good read, and a line says since when no answer came and why; before
// the first read the values show "–" and the markers are hollow. Each
// value's tooltip gives the time it was read. The window
// deletes itself when it is closed.

#include "convert/Anlagenadressen.h"
#include "messung/Frische.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class LinkClient;
class Link;
class QLabel;
class Shape;

class Temper : public QWidget {
    Q_OBJECT
public:
    // The read: DB 10 from DW 9 (the channel read last), 10 words (to the
    // raw value of channel 7 in DW 18).
    static constexpr qint16 DB = Anlagenadressen::Analogwerte.dbVon;
    static constexpr qint16 AbDW = Anlagenadressen::Analogwerte.dwVon;
    static constexpr qint16 Worte = Anlagenadressen::Analogwerte.worte();
    static constexpr qint16 Nummer = 1400;        // this window's read
    static constexpr int Intervall = 1200;        // ms from the end of a read to the next
    static constexpr int Kanaele = 8;
    // Outer size in twips: the rows with the channels' names, and the line
    // that says why no answer comes.
    static constexpr int Breite = 5700;
    static constexpr int Hoehe = 3885;

    explicit Temper(Link& link, QWidget* parent = nullptr);
    ~Temper() override;

    // Marker colours.
    static QColor gruen();
    static QColor grau();
    // A temperature as a row shows it: German, one decimal ("35,0 °C",
    // "-200,0 °C").
    static QString TempText(float celsius);

    // ---- event handlers -----------------------------------------------------
    void Timer1_Timer();
    // Shows the data of a good read: DW 9 to DW 18, 20 bytes (the channel
    // read last in the first, the raw value of channel i in bytes 4 + 2i and
    // 5 + 2i). False and nothing changed for fewer bytes.
    bool Anzeigen(const QByteArray& daten);
    // One read has ended: a good one is shown and read at `jetzt()`; then,
    // good or failed, whether the values are stale.
    void nachLesen(bool ok, const QByteArray& daten);
    // The values shown are stale.
    bool veraltet() const { return m_veraltet; }

    // The clock of the reads (tests set another).
    std::function<QDateTime()> jetzt = [] { return QDateTime::currentDateTime(); };

    // ---- state --------------------------------------------------------------
    bool TempLesen = false;   // true from load to close; ticks do nothing while false
    QTimer Timer1;            // the 1200 ms poll

    // ---- controls -----------------------------------------------------------
    QLabel* Label1 = nullptr;          // "gelesen"
    QLabel* LabWertNo = nullptr;       // number of the channel read last
    QList<Shape*> Shape1;              // markers, channel 0 to 7
    QList<QLabel*> LblDigTemp1;        // raw values
    QList<QLabel*> LabTemp;            // temperatures
    QList<QLabel*> LabName;            // what each channel measures
    QLabel* lblStand = nullptr;        // "keine Antwort seit 14:03:21: keine Antwort der SPS"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void anlegen();
    void zeigeVeraltet(bool veraltet);

    LinkClient* m_sps;   // this window's client of the link
    Frische m_frische{Intervall};
    QString m_grund;     // why the last read failed, in words; empty after a good one
    bool m_veraltet = false;
};
