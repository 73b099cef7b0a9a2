// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A circle or square drawn as a control, with a fill colour and a fill style:
// solid shows the fill colour, transparent shows only the black outline.
// A state that is no longer current is drawn without its colour: a grey fill
// where it is filled, and a dashed outline; its fill colour and style stay
// as they were, for when it is current again. A state never read is drawn
// hollow with a grey outline: unknown, which is not "off".

#include <QColor>
#include <QWidget>

class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Form { Circle, Square };
    explicit Shape(Form form, QWidget* parent = nullptr);

    Form form() const { return m_form; }
    QColor FillColor() const { return m_fillColor; }
    void setFillColor(const QColor& colour);
    // true: solid fill; false: transparent.
    bool filled() const { return m_filled; }
    void setFilled(bool filled);
    // true: drawn as no longer current (grey fill, dashed outline).
    bool dashed() const { return m_dashed; }
    // The fill a symbol shows while it is no longer current.
    static QColor staleFillColor() { return QColor(150, 150, 150); }
    void setDashed(bool dashed);
    // true: no state known (hollow, grey outline), whatever fill is set.
    bool unbekannt() const { return m_unbekannt; }
    void setUnbekannt(bool unbekannt);
    static QColor unbekanntFarbe() { return QColor(150, 150, 150); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Form m_form;
    QColor m_fillColor = Qt::black;
    bool m_filled = false;
    bool m_dashed = false;
    bool m_unbekannt = false;
};
