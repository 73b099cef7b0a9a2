#pragma once
// What the other windows touch of the main window: its poll flag and its
// poll timer. frmHaupt is one; tests use one on its own.
//
//  - Aktualisieren: true while the main window may poll the PLC. Every menu
//    entry and button of the main window that opens another window clears it.
//  - Timer1: the main window's 1500 ms poll timer. The temperatures,
//    run-times, time-switch and clock windows set Aktualisieren true and
//    switch Timer1 on when they close (resume()); the time-switch window also
//    switches Timer1 off when it opens.

#include <QTimer>

class HauptPoll {
public:
    HauptPoll() { Timer1.setInterval(1500); }
    virtual ~HauptPoll() = default;

    bool Aktualisieren = true;
    QTimer Timer1;

    // What a polling window does when it closes.
    void resume()
    {
        Aktualisieren = true;
        Timer1.start();
    }
};
