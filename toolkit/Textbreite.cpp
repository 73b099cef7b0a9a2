// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Textbreite.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

// Grows controls until their text fits in the font they have, and never shrinks them. The
// functions measure the text or ask the style where it goes, subtract the room inside frame and
// margins, and add what is lacking; the height versions leave that last step to hoeher. Nothing
// listens for later changes, so a new text or font needs another call.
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
    // right() is the last pixel inside, hence the + 1; the left inset is repeated on the right. A
    // title at 8 with width 60 needs 67 + 1 + 8 = 76.
    const int noetig = titel.right() + 1 + qMax(0, titel.left());
    if (noetig <= box->width())
        return;
    QRect g = box->geometry();
    g.setWidth(noetig);
    if (QWidget* p = box->parentWidget(); p && g.right() >= p->width())
        g.moveRight(p->width() - 1);
    box->setGeometry(g);
}

namespace {
// Grows `w` by `mehr` pixels in height about its middle.
void hoeher(QWidget* w, int mehr)
{
    if (mehr <= 0)
        return;
    QRect g = w->geometry();
    // setTop moves the top edge alone and so changes the height of g; setHeight then sets it from
    // the widget's old height. With mehr 5, the top rises by 2 and the bottom sinks by 3; at the
    // parent's top the bottom takes more.
    g.setTop(qMax(0, g.top() - mehr / 2));
    g.setHeight(w->height() + mehr);
    w->setGeometry(g);
}
} // namespace

void breitFuer(QComboBox* combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    const QRect feld = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    // The line edit's or the label's own margins inside the field.
    const int rand = combo->isEditable() ? 4 : 2;
    const QFontMetricsF fm(combo->font());
    qreal breiteste = 0;
    for (int i = 0; i < combo->count(); ++i)
        breiteste = qMax(breiteste, fm.horizontalAdvance(combo->itemText(i)));
    // The growth is the field's shortfall, as frame and arrow keep their share of the width.
    const int mehr = qCeil(breiteste) + rand - feld.width();
    if (mehr > 0)
        combo->resize(combo->width() + mehr, combo->height());
}

void hochFuer(QLabel* label)
{
    const QFontMetricsF fm(label->font());
    // Line breaks in the text are counted, not wrapped lines; an empty text counts as one line.
    const int zeilen = int(label->text().count(QLatin1Char('\n'))) + 1;
    const int innen = label->contentsRect().height() - 2 * label->margin();
    hoeher(label, qCeil(fm.height() * zeilen) - innen);
}

void hochFuer(QAbstractButton* knopf)
{
    QStyleOptionButton opt;
    opt.initFrom(knopf);
    opt.text = knopf->text();
    const QStyle::SubElement teil =
        qobject_cast<QCheckBox*>(knopf) ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents;
    const QRect feld = knopf->style()->subElementRect(teil, &opt, knopf);
    hoeher(knopf, qCeil(QFontMetricsF(knopf->font()).height()) - feld.height());
}
