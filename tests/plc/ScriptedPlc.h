// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PLC that follows a script of (telegram the PC must send, reply to give).
// Any telegram off the script is recorded and left unanswered.

#include "convert/ModBasis.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace script {
inline QByteArray h(const char* hexText) { return QByteArray::fromHex(hexText); }

// Block address reply for a DB at `start` whose reported length is `words`.
inline QByteArray blockReply(quint16 start, quint16 words)
{
    QByteArray u;
    u.append('\0');
    u.append(char(start >> 8)).append(char(start & 0xFF));
    u.append(QByteArray(8, '\x00'));
    u.append(char(words >> 8)).append(char(words & 0xFF));
    return DLE_Verdoppeln(u) + h("1003");
}

inline QByteArray dataReply(const QByteArray& data)
{
    return h("0000000000") + DLE_Verdoppeln(data) + h("1003");
}

using Step = QPair<QByteArray, QByteArray>; // telegram, reply

inline QList<Step> addressPhase(quint8 db, quint16 start, quint16 words)
{
    return {
        {h("02"), h("1006")},
        {h("1a"), h("02")},
        {h("1006"), h("161003")},
        {h("100601") + QByteArray(1, char(db)) + h("1004"), h("100602")},
        {h("1006"), blockReply(start, words)},
        {h("1006"), h("02")},
        {h("1006"), h("121003")},
        {h("1006"), QByteArray()}, // state 150: no reply
    };
}

inline QByteArray address(quint32 a) { return QByteArray(1, char((a >> 8) & 0xFF)) + QByteArray(1, char(a & 0xFF)); }

inline QList<Step> readScript(quint8 db, quint16 start, quint16 words, int dw, const QByteArray& data)
{
    const quint32 a = start + 2 * dw;
    const quint32 e = a + data.size() - 1;
    QList<Step> s = addressPhase(db, start, words);
    s += {
        {h("02"), h("1006")},
        {h("04"), h("02")},
        {h("1006"), h("161003")},
        {h("1006") + address(a) + address(e) + h("1004"), h("100602")},
        {h("1006"), dataReply(data)},
        {h("1006"), h("02")},
        {h("1006"), h("121003")},
        {h("1006"), QByteArray()},
    };
    return s;
}

inline QList<Step> writeScript(quint8 db, quint16 start, quint16 words, int dw, const QByteArray& data)
{
    QList<Step> s = addressPhase(db, start, words);
    s += {
        {h("02"), h("1006")},
        {h("03"), h("02")},
        {h("1006"), h("161003")},
        {h("1006") + address(start + 2 * dw) + DLE_Verdoppeln(data) + h("1004"), h("100602")},
        {h("1006"), QByteArray()},
    };
    return s;
}
} // namespace script

class ScriptedPlc {
public:
    explicit ScriptedPlc(QList<script::Step> steps = {}) : m_steps(std::move(steps)) {}
    void setScript(QList<script::Step> steps) { m_steps = std::move(steps); m_pos = 0; offScript.clear(); }

    QByteArray answer(const QByteArray& telegram)
    {
        if (m_pos >= m_steps.size() || m_steps[m_pos].first != telegram) {
            offScript.append(telegram);
            return {};
        }
        return m_steps[m_pos++].second;
    }
    // Takes the next expected telegram off the front of `pending` when it is
    // all there, and returns its reply.
    QByteArray answerPrefix(QByteArray& pending)
    {
        if (m_pos >= m_steps.size())
            return {};
        const QByteArray& expected = m_steps[m_pos].first;
        if (!pending.startsWith(expected))
            return {};
        pending.remove(0, expected.size());
        return m_steps[m_pos++].second;
    }
    bool done() const { return m_pos == m_steps.size(); }
    int position() const { return int(m_pos); }
    QList<QByteArray> offScript;

private:
    QList<script::Step> m_steps;
    qsizetype m_pos = 0;
};
