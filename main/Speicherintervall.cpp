// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Speicherintervall.h"

// Parsing and state are kept apart: ausText judges a text without touching the object, setzeText
// stores its result or only raises the flag, and hinweis words both.
Speicherintervall::Speicherintervall(qint64 anfang)
    : m_sekunden(anfang)
{
}

qint64 Speicherintervall::ausText(const QString& text)
{
    const QString t = text.trimmed();
    // Digits only: no sign, no separators, no fraction; at most what a day
    // needs, so the number cannot overflow.
    if (t.isEmpty() || t.size() > 9)
        return -1;
    qint64 s = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // Leading zeros do no harm: "060" runs 0, 6, 60.
        s = 10 * s + (c.unicode() - '0');
    }
    return s <= Hoechstens ? s : -1;
}

bool Speicherintervall::setzeText(const QString& text)
{
    const qint64 s = ausText(text);
    // Zero counts as valid; after 60, the text "60a" gives -1 and m_sekunden stays 60.
    m_ungueltig = s < 0;
    if (!m_ungueltig)
        m_sekunden = s;
    return !m_ungueltig;
}

QString Speicherintervall::hinweis() const
{
    // Tested first, since a rejected text can follow a stored 0.
    if (m_ungueltig) {
        return m_sekunden > 0 ? QStringLiteral("Intervall ungültig, gespeichert wird weiter alle %1 s").arg(m_sekunden)
                              : QStringLiteral("Intervall ungültig, Speichern bleibt aus");
    }
    return m_sekunden > 0 ? QString() : QStringLiteral("Speichern aus");
}

QString Speicherintervall::erwartet()
{
    return QStringLiteral("ganze Sekunden, 0 = nicht speichern");
}
