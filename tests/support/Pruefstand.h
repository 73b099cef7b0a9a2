// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tests' plant on the bench: a link of the test's own with its protocol
// log, on the in-process line to the simulated PLC (SimAntworten: `plc`,
// `stumm`, `beimTelegramm`, `halteAntwort`), and the number of every request
// that filled the link's slot. A test's own fixture derives from it and
// adds its window.

#include "tests/support/SimLeitung.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"

#include <QList>
#include <QTest>

struct Pruefstand : SimAntworten {
    FakeTransport fake;
    ProtocolLog log;
    LinkDienst link{fake, log};
    QList<int> nummern; // the request numbers that filled the slot, in order

    explicit Pruefstand(int zeitlimitMs = 200)
    {
        verbinde(fake);
        link.setzeZeitlimitMs(zeitlimitMs);
        QObject::connect(&link, &LinkDienst::auftragBegonnen, [this](int n) { nummern << n; });
    }
    Pruefstand(const Pruefstand&) = delete;
    Pruefstand& operator=(const Pruefstand&) = delete;

    // How often a request with this number filled the slot.
    int anzahl(int nummer) const { return int(nummern.count(nummer)); }

    // Waits until n requests have been made in all and the last has ended;
    // false when fewer came in time, or more.
    bool gelaufen(int n, int ms = 5000)
    {
        return QTest::qWaitFor([this, n] { return nummern.size() >= n && !link.belegt(); }, ms)
            && nummern.size() == n;
    }
};
