// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the day chart and the range chart are alike as widgets: the eight
// channels that a click in the legend shows or hides, the temperature axis
// over the visible ones, the chart kept as a picture and the cursor under
// the mouse drawn over it. Each chart lays itself out, finds its axis,
// paints its picture and places its cursor.

#include "history/DiagrammSkala.h"

#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

class KanalDiagramm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKanaele = 8;

    void setKanalSichtbar(int kanal, bool sichtbar);
    bool kanalSichtbar(int kanal) const { return m_sichtbar[kanal]; }

    // Geometry in widget coordinates, for hit tests and tests.
    QRectF plotRect() const { return m_plot; }
    QRectF legendenRect(int kanal) const { return m_legende[kanal]; }
    double yVonTemperatur(double grad) const { return m_achse.y(grad, m_plot); }
    // The temperature axis now shown.
    double yMin() const { return m_achse.min; }
    double yMax() const { return m_achse.max; }

signals:
    void kanalUmgeschaltet(int kanal, bool sichtbar);

protected:
    explicit KanalDiagramm(QWidget* parent);

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void leaveEvent(QEvent*) override;

    // The chart's own parts.
    virtual void anordnen() = 0;          // layout for the size and font
    virtual void bereichBerechnen() = 0;  // the axes for the figures shown
    virtual void malen(QPainter& p) = 0;  // the picture, over the window colour
    virtual QRect cursorBereich() const = 0;
    virtual void zeichneCursor(QPainter& p) = 0;

    void neuZeichnen();  // the kept picture is out of date
    // The cursor to x (-1: none), repainting what it leaves and enters.
    void cursorSetzen(double x);
    // Shows or hides the channel whose legend entry is at `pos`; false if none.
    bool legendeUmschalten(const QPointF& pos);
    bool ueberLegende(const QPointF& pos) const;

    bool m_sichtbar[kKanaele];
    QRectF m_legende[kKanaele];
    QRectF m_plot;
    DiagrammSkala::Temperaturachse m_achse;
    double m_cursorX = -1.0;

private:
    void bildMalen();

    QPixmap m_bild;  // the chart without the cursor
};
