// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Tagesuhr.h"

#include <QDateTime>

#include <algorithm>

Tagesuhr::Tagesuhr(const QDate& tag, const QTimeZone& zone)
{
    if (!tag.isValid() || !zone.isValid())
        return;
    const QDateTime anfang = tag.startOfDay(zone);
    const QDateTime ende = tag.addDays(1).startOfDay(zone);
    if (!anfang.isValid() || !ende.isValid())
        return;
    m_laenge = qint32(anfang.secsTo(ende));
    const int vorher = zone.offsetFromUtc(anfang);
    const int nachher = zone.offsetFromUtc(ende.addSecs(-1));
    m_versatzAnfang = vorher;
    m_versatzEnde = nachher;
    if (vorher != nachher) {
        const QTimeZone::OffsetData wechsel = zone.nextTransition(anfang);
        if (wechsel.atUtc.isValid() && wechsel.atUtc < ende) {
            m_wechsel = qint32(anfang.secsTo(wechsel.atUtc));
            m_sprung = nachher - vorher;
        }
    }
}

QString Tagesuhr::schluessel() const
{
    return QStringLiteral("%1 %2 %3 %4 %5").arg(m_versatzAnfang).arg(m_versatzEnde).arg(m_laenge).arg(m_wechsel).arg(m_sprung);
}

qint32 Tagesuhr::laufzeitVorschau(qint32 uhr) const
{
    Tagesuhr kopie = *this;
    return kopie.laufzeit(uhr);
}

qint32 Tagesuhr::laufzeit(qint32 uhr)
{
    qint32 lauf = uhr;
    if (m_sprung > 0) {
        // Spring: the clock jumped from m_wechsel to m_wechsel + m_sprung.
        if (uhr >= m_wechsel + m_sprung)
            lauf = uhr - m_sprung;
    } else if (m_sprung < 0) {
        // Autumn: the clock went back from m_wechsel to m_wechsel + m_sprung;
        // the times in between come twice, the second time after the change.
        const qint32 doppeltAb = m_wechsel + m_sprung;
        if (uhr >= m_wechsel) {
            m_nachWechsel = true;
        } else if (uhr >= doppeltAb && !m_nachWechsel && m_letzteUhr >= doppeltAb && uhr < m_letzteUhr) {
            m_nachWechsel = true;  // the clock went back within the hour that repeats
        }
        if (m_nachWechsel && uhr >= doppeltAb)
            lauf = uhr - m_sprung;
    }
    m_letzteUhr = uhr;
    return std::clamp(lauf, 0, m_laenge - 1);
}

qint32 Tagesuhr::uhrzeit(qint32 lauf) const
{
    if (m_sprung != 0 && lauf >= m_wechsel)
        lauf += m_sprung;
    return ((lauf % 86400) + 86400) % 86400;
}
