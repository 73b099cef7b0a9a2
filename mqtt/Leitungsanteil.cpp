// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/Leitungsanteil.h"

#include <algorithm>

Leitungsanteil::Leitungsanteil(int prozent)
{
    setzeProzent(prozent);
    m_uhr.start();
}

void Leitungsanteil::setzeProzent(int prozent)
{
    m_prozent = std::clamp(prozent, 1, 100);
}

void Leitungsanteil::vergessen(qint64 jetztMs)
{
    while (!m_eintraege.empty() && m_eintraege.front().ende <= jetztMs - FensterMs) {
        m_summe -= m_eintraege.front().dauer;
        m_eintraege.pop_front();
    }
}

void Leitungsanteil::belegt(qint64 jetztMs, qint64 dauerMs)
{
    if (dauerMs <= 0)
        return;
    // A request longer than the window counts as the whole window.
    m_eintraege.push_back({jetztMs, std::min(dauerMs, FensterMs)});
    m_summe += m_eintraege.back().dauer;
    vergessen(jetztMs);
}

qint64 Leitungsanteil::wartenMs(qint64 jetztMs)
{
    vergessen(jetztMs);
    const qint64 erlaubt = FensterMs * m_prozent / 100;
    if (m_summe < erlaubt || m_prozent >= 100)
        return 0;
    // The oldest requests leave the window until the sum is below the share.
    qint64 summe = m_summe;
    for (const Eintrag& e : m_eintraege) {
        summe -= e.dauer;
        if (summe < erlaubt)
            return std::max<qint64>(1, e.ende + FensterMs - jetztMs);
    }
    return 1;
}
