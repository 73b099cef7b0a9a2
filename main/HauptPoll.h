#pragma once
// What the other windows touch of the main window: its poll flag and its
// poll timer. frmHaupt is one; tests use one on its own.
//
//  - Aktualisieren: true while the main window may poll the PLC. Every menu
//    entry and button of the main window that opens another window clears it.
//  - Timer1: the main window's 1500 ms poll timer. The temperatures,
//    run-times, time-switch and clock windows set Aktualisieren true and
//    switch Timer1 on when they close (resume()); the time-switch window also
//    switches Timer1 off when it opens. The port dialog and the about box
//    resume it too.

#include <QTimer>

class HauptPoll {
public:
    static constexpr int PollIntervalMs = 1500;

    HauptPoll()
    {
        Timer1.setInterval(PollIntervalMs);
        // The poll period is counted from the end of a tick; a coarse timer
        // would let it wander by up to 5 %.
        Timer1.setTimerType(Qt::PreciseTimer);
    }
    virtual ~HauptPoll() = default;

    bool Aktualisieren = true;
    QTimer Timer1;

    // What a polling window does when it closes.
    void resume()
    {
        Aktualisieren = true;
        Timer1.start();
    }
    // What every menu entry and button that opens a window does.
    void pause() { Aktualisieren = false; }
};
