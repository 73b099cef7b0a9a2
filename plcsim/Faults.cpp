// SPDX-License-Identifier: GPL-3.0-or-later
#include "plcsim/Faults.h"

using namespace SimBytes;

// The generator starts from `seed`, so the same seed, rates and sequence of replies give the same
// faults again.
FaultInjector::FaultInjector(SimPlc& plc, FaultRates rates, quint32 seed)
    : m_plc(plc)
    , m_rates(rates)
    , m_rng(seed)
{
}

QString FaultInjector::name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::None: return QStringLiteral("none");
    case FaultKind::Nak: return QStringLiteral("nak");
    case FaultKind::Silence: return QStringLiteral("silence");
    case FaultKind::Garbage: return QStringLiteral("garbage");
    case FaultKind::Split: return QStringLiteral("split");
    case FaultKind::Extra: return QStringLiteral("extra");
    case FaultKind::Short: return QStringLiteral("short");
    }
    return QString();
}

// Searches through name(), so the spelling stands in one place, but a new kind must join this list
// as well. "none" and unknown texts both give None.
FaultKind FaultInjector::fromName(const QString& n)
{
    for (FaultKind k : {FaultKind::Nak, FaultKind::Silence, FaultKind::Garbage, FaultKind::Split, FaultKind::Extra,
                        FaultKind::Short})
        if (name(k) == n)
            return k;
    return FaultKind::None;
}

FaultKind FaultInjector::choose(bool dataReply)
{
    // A forced fault is used up by one reply. A forced Short waits for a data reply; until then
    // the rates decide for the replies that pass.
    if (m_forced != FaultKind::None && (m_forced != FaultKind::Short || dataReply)) {
        const FaultKind k = m_forced;
        m_forced = FaultKind::None;
        return k;
    }
    if (!m_rates.any())
        return FaultKind::None;
    const double u = std::uniform_real_distribution<double>(0, 1)(m_rng);
    double sum = 0;
    const std::pair<FaultKind, double> kinds[] = {
        {FaultKind::Nak, m_rates.nak},     {FaultKind::Silence, m_rates.silence}, {FaultKind::Garbage, m_rates.garbage},
        {FaultKind::Split, m_rates.split}, {FaultKind::Extra, m_rates.extra},
        {FaultKind::Short, dataReply ? m_rates.shortData : 0.0},
    };
    // One draw against running sums: with nak 0.1, silence 0.2 and the rest 0, u = 0.05 gives Nak,
    // 0.25 Silence and 0.5 None. Short stands last, so its 0 for other replies shifts no other
    // band. Sums above 1 cut off the later kinds.
    for (const auto& [kind, rate] : kinds) {
        sum += rate;
        if (u < sum)
            return kind;
    }
    return FaultKind::None;
}

QByteArray FaultInjector::garbage()
{
    // Never a DLE and never STX: garbage must not look like any reply the PC
    // waits for, nor end like a block address or data reply.
    std::uniform_int_distribution<int> len(1, 6), byte(0, 255);
    QByteArray g;
    // The length is drawn once; a refused byte is drawn again and does not shorten the result.
    for (int n = len(m_rng); g.size() < n;) {
        const int b = byte(m_rng);
        if (b != DLE && b != STX)
            g.append(static_cast<char>(b));
    }
    return g;
}

SimReply FaultInjector::receive(const QByteArray& bytesFromPc, int connection)
{
    SimReply r;
    r.bytes = m_plc.receive(bytesFromPc, connection);
    // Without a reply there is nothing to spoil: no number is drawn and a forced fault stays
    // pending.
    if (r.bytes.isEmpty())
        return r;
    const bool data = m_plc.lastReplyKind() == SimPlc::ReplyKind::Data;
    r.fault = choose(data);
    const QByteArray original = r.bytes;
    switch (r.fault) {
    case FaultKind::None:
        return r;
    case FaultKind::Nak:
        r.bytes = QByteArray("\x10\x15", 2);
        m_plc.reset();
        break;
    case FaultKind::Silence:
        r.bytes.clear();
        m_plc.reset();
        break;
    case FaultKind::Garbage:
        r.bytes = garbage();
        m_plc.reset();
        break;
    case FaultKind::Split:
        // The bytes stay whole; only the flag tells the sender to pass them singly.
        r.singleBytes = true;
        break;
    case FaultKind::Extra:
        r.bytes.append(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(m_rng)));
        m_plc.reset();
        break;
    case FaultKind::Short: {
        // A data reply that lost its last word (its last byte, for one word).
        QByteArray d = m_plc.lastReadData();
        // Six data bytes become four, two become one. The reply is then built anew around the
        // shorter data.
        d.chop(d.size() >= 4 ? 2 : 1);
        r.bytes = SimPlc::dataReply(d);
        break;
    }
    }
    // None has returned above, so only faults that were applied are counted and logged.
    ++m_counts[static_cast<int>(r.fault)];
    if (onLog)
        onLog(QStringLiteral("fault %1: reply [%2] sent as [%3]")
                  .arg(name(r.fault), hex(original), hex(r.bytes)));
    return r;
}
