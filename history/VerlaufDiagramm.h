#pragma once
// The chart of one day in the "Verlauf" window, drawn with QPainter:
//  - a legend of the eight channels (a click shows or hides a channel),
//  - the temperatures as lines over 0–24 h, broken where the file has a gap
//    (program not running, PLC not answering) or a sensor outside its table,
//  - the seven status bits as on/off bands below, on the same time axis,
//  - under the mouse, a cursor with the time and values of the nearest line.
//
// The drawing is bounded by pixels: each curve is one point per pixel column
// (the column's mean) and, where the column's values spread, a bar from its
// lowest to its highest value; so a noisy day at a one-second interval draws
// as fast as a smooth one at a minute, and every peak stays visible. The
// chart is kept as a picture; the cursor under the mouse is drawn over it.

#include "history/KanalDiagramm.h"
#include "history/Messdatei.h"

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <QVector>

class VerlaufDiagramm : public KanalDiagramm {
    Q_OBJECT
public:
    static constexpr int kBaender = 7;

    explicit VerlaufDiagramm(QWidget* parent = nullptr);

    // The lines to show, sorted by time (Messdatei::zeilen()).
    void setZeilen(const QVector<Messzeile>& zeilen);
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

    // Geometry in widget coordinates, for hit tests and tests.
    QRectF bandRect(int bit) const;
    double xVonSekunde(double sekunde) const;

    // Two lines further apart than this are not joined (seconds).
    int luecke() const { return m_luecke; }
    int intervall() const { return m_intervall; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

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
    int naechsteZeile(double sekunde) const;

    QVector<Messzeile> m_zeilen;
    QString m_hinweis;
    int m_intervall = 60;
    int m_luecke = 160;

    // Layout, recomputed on resize and when the legend changes.
    QRectF m_baender;
    double m_bandHoehe = 16.0;
};
