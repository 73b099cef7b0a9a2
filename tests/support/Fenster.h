#pragma once
// Finding the windows a test opened through the main window, and what the
// main poll was doing when one of them showed.

#include "main/HauptPoll.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QWidget>

// The open top-level windows of class W.
template <class W>
QList<W*> offeneFenster()
{
    QList<W*> l;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<W*>(t))
            l << f;
    return l;
}

// Installed on the application, it counts how often a window of class W is
// shown and records whether the main poll was allowed at that moment.
// `anfangs` is the value before any show: pick the opposite of what the test
// expects, so that a window never shown fails the check.
template <class W>
class BeimZeigen : public QObject {
public:
    BeimZeigen(HauptPoll& haupt, bool anfangs) : aktualisierenBeimZeigen(anfangs), m_haupt(haupt) {}
    int gezeigt = 0;
    bool aktualisierenBeimZeigen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<W*>(o)) {
            ++gezeigt;
            aktualisierenBeimZeigen = m_haupt.Aktualisieren;
        }
        return false;
    }

private:
    HauptPoll& m_haupt;
};
