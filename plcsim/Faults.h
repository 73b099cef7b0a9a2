// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Faults of a real line between the PC and the PLC, laid over the exact
// exchange core: each reply of the PLC can be replaced by a NAK, by silence,
// by garbage, sent as single bytes with pauses between them, sent with one
// byte too many, or (a data reply) sent with data missing. Every kind has its
// own rate per reply; one random stream, seeded, decides.

#include "plcsim/SimPlc.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <random>

enum class FaultKind { None, Nak, Silence, Garbage, Split, Extra, Short };

struct FaultRates {
    double nak = 0, silence = 0, garbage = 0, split = 0, extra = 0, shortData = 0;
    bool any() const { return nak > 0 || silence > 0 || garbage > 0 || split > 0 || extra > 0 || shortData > 0; }
};

// What goes back to the PC.
struct SimReply {
    QByteArray bytes;
    bool singleBytes = false;    // send byte by byte with pauses
    FaultKind fault = FaultKind::None;
};

class FaultInjector {
public:
    FaultInjector(SimPlc& plc, FaultRates rates = {}, quint32 seed = 1);

    // The PLC's reply to bytes from the PC on the `connection`-th opening of
    // the port, with at most one fault applied.
    SimReply receive(const QByteArray& bytesFromPc, int connection);

    // The next reply the kind applies to gets this fault, whatever the rates
    // (Short waits for the next data reply).
    void forceNext(FaultKind kind) { m_forced = kind; }
    void setRates(const FaultRates& rates) { m_rates = rates; }
    const FaultRates& rates() const { return m_rates; }
    int count(FaultKind kind) const { return m_counts[static_cast<int>(kind)]; }

    static QString name(FaultKind kind);
    // "nak", "silence", "garbage", "split", "extra", "short"; None if unknown.
    static FaultKind fromName(const QString& name);

    // Called with a line for every fault applied.
    std::function<void(const QString&)> onLog;

private:
    FaultKind choose(bool dataReply);
    QByteArray garbage();

    SimPlc& m_plc;
    FaultRates m_rates;
    std::mt19937 m_rng;
    FaultKind m_forced = FaultKind::None;
    int m_counts[7] = {};
};
