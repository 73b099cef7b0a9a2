#pragma once
// Test scaffolding shared by the window tests: a serial line that ends in a
// simulated PLC in this process (and, from tests/support, a settings file
// of the test's own).

#include "tests/support/Einstellungen.h"
#include "tests/support/FakeTransport.h"
#include "plcsim/SimPlc.h"

#include <QTemporaryDir>
#include <memory>

// The line: every telegram goes to the simulated PLC, its reply comes back
// on the next pass of the event loop.
struct SimLeitung {
    SimPlc plc;
    FakeTransport* fake = nullptr;

    // The transport to hand to Form1 (or Main); `fake` stays valid while
    // its owner lives.
    std::unique_ptr<Transport> transport()
    {
        auto t = std::make_unique<FakeTransport>();
        fake = t.get();
        FakeTransport* f = fake;
        t->responder = [this, f](const QByteArray& telegram) { return plc.receive(telegram, f->opens); };
        return t;
    }
};
