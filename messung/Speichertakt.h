// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save interval of the measurement files: whether a line is due at a
// poll, and the seconds since the last line for the main window's label.
//
// The interval counts on a monotonic clock, so a step of the wall clock
// (an NTP correction, a date set by hand, a PC booting with a wrong date)
// neither stops the lines nor crowds them: the next line comes at its
// interval after the last. The wall clock still names the line's time and
// its day file. Before the first line of a run the seconds since midnight
// count, so the first successful poll writes a line at once unless the day
// is younger than the interval.
//
// Each poll compares how far both clocks went since the poll before; a
// difference larger than the interval (at least one second) is a step of
// the wall clock and gives one log entry "Uhr sprang um <±n> s".

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

class Speichertakt {
public:
    using Monoton = std::function<qint64()>;    // milliseconds of a monotonic clock
    using Wanduhr = std::function<QDateTime()>; // local wall-clock time
    using Protokoll = std::function<void(const QString&)>;

    // One successful poll.
    struct Schritt {
        QDateTime zeit;       // wall-clock time of the poll: names the line and its day file
        qint64 sekunden = 0;  // seconds since the last line (before the first: since midnight), never negative
        bool faellig = false; // a line is due now; the takt counts it as written
        qint64 sprung = 0;    // a wall-clock step found at this poll, in seconds; 0 when none

        // The label text: " <sekunden> s".
        QString text() const { return restText(sekunden); }
    };

    // Defaults: QElapsedTimer's clock and QDateTime::currentDateTime().
    explicit Speichertakt(Protokoll protokoll = {}, Monoton monoton = {}, Wanduhr wanduhr = {});

    // Runs at every successful poll with the interval in whole seconds
    // (0 or less writes no line; the count goes on).
    Schritt schritt(qint64 intervallSek);

    // Whether a line was due in this run yet.
    bool hatZeile() const { return m_hatZeile; }

    static QString restText(qint64 sekunden);

private:
    Protokoll m_protokoll;
    Monoton m_monoton;
    Wanduhr m_wanduhr;
    bool m_hatZeile = false;
    qint64 m_letzteZeileMs = 0; // monotonic time of the last line
    bool m_hatPoll = false;
    qint64 m_vorigerPollMs = 0; // monotonic time of the poll before
    QDateTime m_vorigerPoll;    // wall-clock time of the poll before
};
