// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chart of one day in the "Verlauf" window, drawn with QPainter:
//  - a legend of the eight channels (a click shows or hides a channel),
//  - the temperatures as lines over the day's real time (23 or 25 hours on
//    the days the clocks change, the hour that comes twice labelled
//    "02:00 A" and "02:00 B"), broken where the file has a gap (program not
//    running, PLC not answering) or a sensor outside its table; readings
//    outside the table as marks at the chart's top (above) or bottom
//    (below) edge in the channel's colour,
//  - the seven status bits as on/off bands below, on the same time axis,
//  - under the mouse, a cursor with the time, the values and the on/off
//    states of the nearest line,
//  - dragging over the chart zooms into that time; a double click, the
//    right button or ganzerTag() shows the whole day again.
//
// The drawing is bounded by pixels: each curve is one point per pixel column
// (the column's mean) and, where the column's values spread, a bar from its
// lowest to its highest value; so a noisy day at a one-second interval draws
// as fast as a smooth one at a minute, and every peak stays visible. The
// chart is kept as a picture; the cursor under the mouse is drawn over it.

#include "history/KanalDiagramm.h"
#include "history/Messdatei.h"
#include "history/Tagesuhr.h"

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <QVector>

class VerlaufDiagramm : public KanalDiagramm {
    Q_OBJECT
public:
    static constexpr int kBaender = 7;

    explicit VerlaufDiagramm(QWidget* parent = nullptr);

    // The lines to show, sorted by their real time (Messdatei::zeilen()),
    // and the day's clock (Messdatei::uhr()).
    void setZeilen(const QVector<Messzeile>& zeilen, const Tagesuhr& uhr = Tagesuhr());
    const QVector<Messzeile>& zeilen() const { return m_zeilen; }

    // Text shown in the empty chart ("Keine Messdatei …").
    void setHinweis(const QString& text);

    // Channel names as the main window's drawing calls them; channel 7 has
    // no label there and is "Kanal 7".
    static QString kanalName(int kanal);
    static QColor kanalFarbe(int kanal);
    // Status bands, bit 0 (burner on) to bit 6 (cellar ventilation).
    static QString bandName(int bit);
    static QColor bandFarbe(int bit);

    // Geometry in widget coordinates, for hit tests and tests. Seconds are
    // the day's real seconds since its start (Messzeile::lauf).
    QRectF bandRect(int bit) const;
    double xVonSekunde(double sekunde) const;
    double sekundeBei(double x) const;
    // The seconds the day has (the axis's length when not zoomed).
    int laenge() const { return m_uhr.laenge(); }

    // The part of the day shown: from, to (real seconds).
    void setSicht(double von, double bis);
    void ganzerTag();
    double sichtVon() const { return m_sichtVon; }
    double sichtBis() const { return m_sichtBis; }
    bool gezoomt() const { return m_sichtVon > 0.0 || m_sichtBis < m_uhr.laenge(); }

    // The hour lines of the axis: the real second of each hour and its label
    // ("02:00 A", "02:00 B" for the hour that comes twice).
    struct Stundenmarke {
        int sekunde;
        QString text;
    };
    QVector<Stundenmarke> stundenmarken() const;
    // The texts of the box under the mouse at real second `sekunde` (empty:
    // no line near enough).
    QStringList cursorTexte(double sekunde) const;

    // Two lines further apart than this are not joined (seconds).
    int luecke() const { return m_luecke; }
    int intervall() const { return m_intervall; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The part of the day shown changed (zoomed in, or the whole day again).
    void sichtGeaendert(bool gezoomt);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void anordnen() override;
    void bereichBerechnen() override;
    void malen(QPainter& p) override;
    QRect cursorBereich() const override;
    void zeichneCursor(QPainter& p) override;
    bool cursorLage(double& x, QRectF& box, QStringList& zeilen) const;
    void intervallBerechnen();
    void zeichneAchsen(QPainter& p);
    void zeichneKurven(QPainter& p);
    void zeichneBaender(QPainter& p);
    void zeichneLegende(QPainter& p);
    void zeichneRandmarken(QPainter& p);
    int naechsteZeile(double sekunde) const;
    QString uhrzeitText(const Messzeile& z) const;

    QVector<Messzeile> m_zeilen;
    Tagesuhr m_uhr;
    double m_sichtVon = 0.0;
    double m_sichtBis = 86400.0;
    double m_ziehenAb = -1.0;  // x where a drag began, −1: none
    double m_ziehenBis = -1.0;
    QString m_hinweis;
    int m_intervall = 60;
    int m_luecke = 160;

    // Layout, recomputed on resize and when the legend changes.
    QRectF m_baender;
    double m_bandHoehe = 16.0;
};
