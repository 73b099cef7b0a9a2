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

#include "history/DiagrammSkala.h"
#include "history/Messdatei.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QStringList>
#include <QVector>
#include <QWidget>

class VerlaufDiagramm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKanaele = 8;
    static constexpr int kBaender = 7;

    explicit VerlaufDiagramm(QWidget* parent = nullptr);

    // The lines to show, sorted by time (Messdatei::zeilen()).
    void setZeilen(const QVector<Messzeile>& zeilen);
    const QVector<Messzeile>& zeilen() const { return m_zeilen; }

    // Text shown in the empty chart ("Keine Messdatei …").
    void setHinweis(const QString& text);

    void setKanalSichtbar(int kanal, bool sichtbar);
    bool kanalSichtbar(int kanal) const { return m_sichtbar[kanal]; }

    // Channel names as the main window's drawing calls them; channel 7 has
    // no label there and is "Kanal 7".
    static QString kanalName(int kanal);
    static QColor kanalFarbe(int kanal);
    // Status bands, bit 0 (burner on) to bit 6 (cellar ventilation).
    static QString bandName(int bit);
    static QColor bandFarbe(int bit);

    // Geometry in widget coordinates, for hit tests and tests.
    QRectF plotRect() const;
    QRectF bandRect(int bit) const;
    QRectF legendenRect(int kanal) const;
    double xVonSekunde(double sekunde) const;
    double yVonTemperatur(double grad) const;
    // The temperature axis now shown.
    double yMin() const { return m_achse.min; }
    double yMax() const { return m_achse.max; }

    // Two lines further apart than this are not joined (seconds).
    int luecke() const { return m_luecke; }
    int intervall() const { return m_intervall; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void kanalUmgeschaltet(int kanal, bool sichtbar);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    void neuZeichnen();  // the kept picture is out of date
    void bildMalen();
    bool cursorLage(double& x, QRectF& box, QStringList& zeilen) const;
    QRect cursorBereich() const;
    void anordnen();
    void bereichBerechnen();
    void intervallBerechnen();
    void zeichneAchsen(class QPainter& p);
    void zeichneKurven(QPainter& p);
    void zeichneBaender(QPainter& p);
    void zeichneLegende(QPainter& p);
    void zeichneCursor(QPainter& p);
    int naechsteZeile(double sekunde) const;

    QVector<Messzeile> m_zeilen;
    QString m_hinweis;
    bool m_sichtbar[kKanaele];
    DiagrammSkala::Temperaturachse m_achse;
    int m_intervall = 60;
    int m_luecke = 160;

    // Layout, recomputed on resize and when the legend changes.
    QRectF m_plot;
    QRectF m_baender;
    double m_bandHoehe = 16.0;
    QRectF m_legende[kKanaele];
    double m_cursorX = -1.0;
    QPixmap m_bild;  // the chart without the cursor
};
