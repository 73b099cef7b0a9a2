// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated PLC at the end of a test's in-process line (FakeTransport):
// every telegram goes to the PLC, its reply comes back on the next pass of
// the event loop. A test can silence the PLC, watch the telegrams, and make
// the PLC take its time over a reply while something else happens.
//
// SimAntworten is the PLC's side alone; SimLeitung makes the line for a
// program that owns it (Form1, Main); Pruefstand (Pruefstand.h) adds a link
// of the test's own.

#include "tests/support/Einstellungen.h"
#include "tests/support/FakeTransport.h"
#include "plcsim/SimPlc.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

struct SimAntworten {
    SimPlc plc;
    bool stumm = false; // the PLC answers nothing
    // Called for every telegram before the PLC answers it.
    std::function<void(const QByteArray&)> beimTelegramm;

    // From now on the PLC holds back its reply to each telegram that `wann`
    // accepts for `ms` milliseconds, and `waehrend` runs from the event loop
    // (after `waehrendNachMs`) while the request waits for it. `wann` keeps
    // its own count if it should hold only some; an empty `wann` ends the
    // holding.
    void halteAntwort(std::function<bool(const QByteArray&)> wann, std::function<void()> waehrend = {},
                      int ms = 50, int waehrendNachMs = 0)
    {
        m_haltWann = std::move(wann);
        m_haltWaehrend = std::move(waehrend);
        m_haltMs = ms;
        m_haltWaehrendNachMs = waehrendNachMs;
    }

    // Answers the telegrams written to `f`.
    void verbinde(FakeTransport& f)
    {
        f.responder = [this, &f](const QByteArray& t) { return antworte(f, t); };
    }

    QByteArray antworte(FakeTransport& f, const QByteArray& t)
    {
        if (beimTelegramm)
            beimTelegramm(t);
        if (stumm)
            return {};
        // A new opening of the port starts the PLC afresh, as on a real line.
        const QByteArray r = plc.receive(t, f.opens);
        if (m_haltWann && m_haltWann(t)) {
            if (m_haltWaehrend)
                QTimer::singleShot(m_haltWaehrendNachMs, &f, m_haltWaehrend);
            QTimer::singleShot(m_haltMs, &f, [&f, r] { f.deliver(r); });
            return {};
        }
        return r;
    }

private:
    std::function<bool(const QByteArray&)> m_haltWann;
    std::function<void()> m_haltWaehrend;
    int m_haltMs = 50;
    int m_haltWaehrendNachMs = 0;
};

// The line for a program that owns its transport.
struct SimLeitung : SimAntworten {
    FakeTransport* fake = nullptr;

    // The transport to hand to Form1 (or Main); `fake` stays valid while
    // its owner lives.
    std::unique_ptr<Transport> transport()
    {
        auto t = std::make_unique<FakeTransport>();
        fake = t.get();
        verbinde(*t);
        return t;
    }
};
