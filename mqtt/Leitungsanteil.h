// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share of the PLC line that requests from outside the plant may take:
// remote askers (Fernzugriff) and Home Assistant's commands (MqttAnbindung).
// Their line time summed over the last FensterMs stays within `prozent` of
// it; once it is used up, the next such request waits until enough of the
// window has passed. The plant's own poll is never counted and never waits
// for it.
//
// A request's line time is counted from when it was handed to the link to
// its end, so a wait behind the poll counts too: the share is kept, never
// exceeded by more than the one request that was let go last.

#include <QElapsedTimer>
#include <QtGlobal>
#include <deque>

class Leitungsanteil {
public:
    static constexpr qint64 FensterMs = 10000;

    explicit Leitungsanteil(int prozent = 50);

    void setzeProzent(int prozent);
    int prozent() const { return m_prozent; }

    // A request from outside held the line `dauerMs` up to now.
    void belegt(qint64 dauerMs) { belegt(jetzt(), dauerMs); }
    // How long from now until the next request may go; 0: at once.
    qint64 wartenMs() { return wartenMs(jetzt()); }

    // The same at a time `jetztMs` of the object's clock (jetzt()).
    void belegt(qint64 jetztMs, qint64 dauerMs);
    qint64 wartenMs(qint64 jetztMs);
    qint64 jetzt() const { return m_uhr.elapsed(); }

private:
    void vergessen(qint64 jetztMs);

    struct Eintrag {
        qint64 ende = 0;
        qint64 dauer = 0;
    };
    int m_prozent = 50;
    std::deque<Eintrag> m_eintraege; // within the window, oldest first
    qint64 m_summe = 0;
    QElapsedTimer m_uhr;
};
