// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/KanalDiagramm.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

// Keeps a chart as a picture and repaints it only when it is out of date, with the cursor drawn
// over it. Changes to channels, size, font or palette recompute the axis and drop the picture; the
// next paintEvent has bildMalen build it anew through the derived chart's malen. As the widget is
// declared opaque, that picture has to fill all of it.
KanalDiagramm::KanalDiagramm(QWidget* parent)
    : QWidget(parent)
{
    std::fill(std::begin(m_sichtbar), std::end(m_sichtbar), true);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KanalDiagramm::setKanalSichtbar(int kanal, bool sichtbar)
{
    // An unchanged state ends here without a signal, so two charts that follow each other's
    // switching do not loop.
    if (kanal < 0 || kanal >= kKanaele || m_sichtbar[kanal] == sichtbar)
        return;
    m_sichtbar[kanal] = sichtbar;
    bereichBerechnen();
    neuZeichnen();
    emit kanalUmgeschaltet(kanal, sichtbar);
}

void KanalDiagramm::neuZeichnen()
{
    m_bild = QPixmap();
    update();
}

void KanalDiagramm::resizeEvent(QResizeEvent*)
{
    // Layout first: the axis may depend on the plot's height.
    anordnen();
    bereichBerechnen();
    m_bild = QPixmap();
}

void KanalDiagramm::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange) {
        anordnen();
        bereichBerechnen();
        m_bild = QPixmap();
    }
    QWidget::changeEvent(e);
}

void KanalDiagramm::bildMalen()
{
    const qreal dpr = devicePixelRatioF();
    m_bild = QPixmap(size() * dpr);
    // From here on the painter works in widget coordinates, though the picture has device pixels.
    m_bild.setDevicePixelRatio(dpr);
    QPainter p(&m_bild);
    p.fillRect(rect(), palette().window());
    malen(p);
}

void KanalDiagramm::paintEvent(QPaintEvent*)
{
    // The chart is drawn once into a kept picture; the cursor is drawn over
    // it, so moving the mouse costs a copy of the pixels it touches.
    if (m_bild.isNull() || m_bild.size() != size() * devicePixelRatioF())
        bildMalen();
    QPainter p(this);
    p.drawPixmap(0, 0, m_bild);  // clipped to the region to paint
    zeichneCursor(p);
}

void KanalDiagramm::cursorSetzen(double x)
{
    if (x != m_cursorX) {
        // The old area has to be fetched before m_cursorX changes, or the old cursor would stay on
        // screen.
        const QRect alt = cursorBereich();
        m_cursorX = x;
        update(alt.united(cursorBereich()));
    }
}

void KanalDiagramm::leaveEvent(QEvent*)
{
    if (m_cursorX >= 0.0)
        cursorSetzen(-1.0);
}

bool KanalDiagramm::legendeUmschalten(const QPointF& pos)
{
    for (int k = 0; k < kKanaele; ++k) {
        if (m_legende[k].contains(pos)) {
            setKanalSichtbar(k, !m_sichtbar[k]);
            return true;
        }
    }
    return false;
}

bool KanalDiagramm::ueberLegende(const QPointF& pos) const
{
    bool drauf = false;
    for (const QRectF& r : m_legende)
        drauf = drauf || r.contains(pos);
    return drauf;
}
