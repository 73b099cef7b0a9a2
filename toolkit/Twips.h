// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window positions and sizes are laid out in twips (1440 to the inch); the
// windows place their controls in device-independent pixels at 15 twips to
// one, so Qt's scaling keeps them right on high-DPI screens.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

constexpr int tw(int twips) { return (twips + 7) / 15; }
inline QPoint twPoint(int left, int top) { return {tw(left), tw(top)}; }
inline QSize twSize(int width, int height) { return {tw(width), tw(height)}; }
inline QRect twRect(int left, int top, int width, int height)
{
    return {tw(left), tw(top), tw(width), tw(height)};
}
// Places a control at a position and size given in twips.
inline void setTwipsGeometry(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twRect(left, top, width, height));
}
