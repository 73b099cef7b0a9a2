// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Feldmarke.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace Feldmarke {

namespace {
// Keeps the mark of a field in its palette: setzen writes the Base colour, and gesetzt finds the
// mark by comparing that colour with blau(), so no other flag exists. loesenWennGueltig ties a
// check to the text-change signal; it can clear a mark but not set one, which is left to callers
// of setzen.
void faerben(QWidget* w, bool ungueltig)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, ungueltig ? blau() : weiss());
    // White on blue; unmarked, the text colour of the program's palette
    // (dark on the white field).
    p.setColor(QPalette::Text, ungueltig ? QColor(Qt::white) : QApplication::palette(w).color(QPalette::Text));
    w->setPalette(p);
}
} // namespace

void setzen(QWidget* feld, bool ungueltig, const QString& erwartet)
{
    faerben(feld, ungueltig);
    feld->setToolTip(ungueltig ? erwartet : QString());
    if (auto* combo = qobject_cast<QComboBox*>(feld); combo && combo->lineEdit()) {
        faerben(combo->lineEdit(), ungueltig);
        combo->lineEdit()->setToolTip(ungueltig ? erwartet : QString());
    }
}

bool gesetzt(const QWidget* feld)
{
    return feld->palette().color(QPalette::Base) == blau();
}

void loesenWennGueltig(QWidget* feld, std::function<bool(const QString&)> gueltig)
{
    auto pruefen = [feld, gueltig = std::move(gueltig)](const QString& text) {
        // The mark is tested first, so gueltig does not run for an unmarked field.
        if (gesetzt(feld) && gueltig(text))
            setzen(feld, false, QString());
    };
    // The control is its own context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    if (auto* combo = qobject_cast<QComboBox*>(feld))
        QObject::connect(combo, &QComboBox::currentTextChanged, combo, pruefen);
    else if (auto* edit = qobject_cast<QLineEdit*>(feld))
        QObject::connect(edit, &QLineEdit::textChanged, edit, pruefen);
}

QString uhrzeitErwartet()
{
    return QStringLiteral("hh:mm:ss, 00:00:00–23:59:59");
}

QString datumErwartet()
{
    return QStringLiteral("tt.mm.jj oder tt.mm.jjjj");
}

} // namespace Feldmarke
