// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/Meldebremse.h"

// Limits log lines per key first, then over all keys, counting the two kinds of held-back lines
// separately. durchlassen() decides on each line; nochZuMelden() collects the overall count and
// opens a new window.
std::optional<int> Meldebremse::durchlassen(const QString& schluessel, qint64 jetztMs)
{
    if (jetztMs - m_fensterAnfang >= FensterMs && m_gesamtZurueck == 0) {
        m_fensterAnfang = jetztMs;
        m_zeilenImFenster = 0;
    }
    if (m_schluessel.size() >= GemerkteSchluessel) {
        for (auto it = m_schluessel.begin(); it != m_schluessel.end();)
            it = jetztMs - it->zuletzt >= FensterMs && it->zurueck == 0 ? m_schluessel.erase(it) : std::next(it);
    }
    auto it = m_schluessel.find(schluessel);
    const bool bekannt = it != m_schluessel.end();
    if (bekannt && jetztMs - it->zuletzt < FensterMs) {
        ++it->zurueck;
        return std::nullopt;
    }
    if (m_zeilenImFenster >= ZeilenJeFenster || m_gesamtZurueck > 0) {
        ++m_gesamtZurueck;
        return std::nullopt;
    }
    ++m_zeilenImFenster;
    // Read before insert() replaces the entry and resets its count.
    const int zurueck = bekannt ? it->zurueck : 0;
    m_schluessel.insert(schluessel, Eintrag{jetztMs, 0});
    return zurueck;
}

int Meldebremse::nochZuMelden(qint64 jetztMs, bool auchOffen)
{
    if (m_gesamtZurueck == 0 || (jetztMs - m_fensterAnfang < FensterMs && !auchOffen))
        return 0;
    const int n = m_gesamtZurueck;
    m_gesamtZurueck = 0;
    m_fensterAnfang = jetztMs;
    m_zeilenImFenster = 0;
    return n;
}
