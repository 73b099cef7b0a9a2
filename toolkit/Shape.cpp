// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Shape.h"

#include <QPainter>

Shape::Shape(Form form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void Shape::setFillColor(const QColor& colour)
{
    if (colour == m_fillColor)
        return;
    m_fillColor = colour;
    update();
}

void Shape::setFilled(bool filled)
{
    if (filled == m_filled)
        return;
    m_filled = filled;
    update();
}

void Shape::setDashed(bool dashed)
{
    if (dashed == m_dashed)
        return;
    m_dashed = dashed;
    update();
}

void Shape::setUnbekannt(bool unbekannt)
{
    if (unbekannt == m_unbekannt)
        return;
    m_unbekannt = unbekannt;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_unbekannt ? unbekanntFarbe() : QColor(Qt::black), 1);
    if (m_dashed)
        pen.setDashPattern({3, 2}); // short enough to show on the smallest symbol
    p.setPen(pen);
    // A stale "on" must not look like a current one: grey, not green.
    if (m_unbekannt)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(m_filled ? QBrush(m_dashed ? staleFillColor() : m_fillColor) : QBrush(Qt::NoBrush));
    // A circle keeps round in a control that is taller than wide: it sits
    // centred in the control with the smaller side as its diameter.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal side = qMin(r.width(), r.height());
    const QRectF sq(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    if (m_form == Form::Circle)
        p.drawEllipse(sq);
    else
        p.drawRect(sq);
}
