#pragma once
// A circle or square drawn as a control, with a fill colour and a fill style:
// solid shows the fill colour, transparent shows only the black outline.
// A dashed outline marks a state that is no longer current (its fill stays).

#include <QColor>
#include <QWidget>

class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Form { Kreis, Quadrat };
    explicit Shape(Form form, QWidget* parent = nullptr);

    Form form() const { return m_form; }
    QColor FillColor() const { return m_fillColor; }
    void setFillColor(const QColor& colour);
    // true: solid fill; false: transparent.
    bool filled() const { return m_filled; }
    void setFilled(bool filled);
    // true: the outline is drawn dashed.
    bool gestrichelt() const { return m_gestrichelt; }
    void setGestrichelt(bool gestrichelt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Form m_form;
    QColor m_fillColor = Qt::black;
    bool m_filled = false;
    bool m_gestrichelt = false;
};
