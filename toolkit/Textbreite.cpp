#include "toolkit/Textbreite.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>

void breitFuer(QLabel* label, const QString& text)
{
    const QString t = text.isEmpty() ? label->text() : text;
    const int rand = label->width() - label->contentsRect().width() + 2 * label->margin();
    // Text is laid out in fractions of a pixel; the part of a pixel counts.
    const int noetig = qCeil(QFontMetricsF(label->font()).horizontalAdvance(t)) + rand;
    if (noetig > label->width())
        label->resize(noetig, label->height());
}

void breitFuerTitel(QGroupBox* box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.textAlignment = box->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The style places the title (in the font it draws it with) and says
    // where it ends.
    const QRect titel = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    const int noetig = titel.right() + 1 + qMax(0, titel.left());
    if (noetig <= box->width())
        return;
    QRect g = box->geometry();
    g.setWidth(noetig);
    if (QWidget* p = box->parentWidget(); p && g.right() >= p->width())
        g.moveRight(p->width() - 1);
    box->setGeometry(g);
}
