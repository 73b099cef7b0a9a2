// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Speichertakt.h"

#include <QElapsedTimer>
#include <cmath>
#include <memory>

// Decides at each poll whether a measurement line is due. The monotonic clock measures the
// interval, while the wall clock supplies the timestamp and, until a line has been due, the
// seconds since midnight. schritt() compares each call with the one before, so it must run once
// per poll. Empty clock functions are replaced here; an empty log function only silences the
// entry.
Speichertakt::Speichertakt(Protokoll protokoll, Monoton monoton, Wanduhr wanduhr)
    : m_protokoll(std::move(protokoll))
    , m_monoton(std::move(monoton))
    , m_wanduhr(std::move(wanduhr))
{
    if (!m_monoton) {
        auto uhr = std::make_shared<QElapsedTimer>();
        uhr->start();
        m_monoton = [uhr] { return uhr->elapsed(); };
    }
    if (!m_wanduhr)
        m_wanduhr = [] { return QDateTime::currentDateTime(); };
}

QString Speichertakt::restText(qint64 sekunden)
{
    return QLatin1Char(' ') + QString::number(qMax<qint64>(0, sekunden)) + QStringLiteral(" s");
}

Speichertakt::Schritt Speichertakt::schritt(qint64 intervallSek)
{
    Schritt s;
    const qint64 jetztMs = m_monoton();
    s.zeit = m_wanduhr();

    if (m_hatPoll) {
        // How much further the wall clock went than the monotonic one.
        const qint64 abweichungMs = m_vorigerPoll.msecsTo(s.zeit) - (jetztMs - m_vorigerPollMs);
        const qint64 schwelleMs = qMax<qint64>(intervallSek, 1) * 1000;
        if (qAbs(abweichungMs) > schwelleMs) {
            // With a 10 s interval, a wall clock that went 3605 s while the monotonic one went 5 s
            // gives +3600 here.
            s.sprung = std::llround(double(abweichungMs) / 1000.0);
            if (m_protokoll)
                m_protokoll(QStringLiteral("Uhr sprang um %1%2 s")
                                .arg(s.sprung > 0 ? QStringLiteral("+") : QString())
                                .arg(s.sprung));
        }
    }
    m_hatPoll = true;
    m_vorigerPollMs = jetztMs;
    m_vorigerPoll = s.zeit;

    s.sekunden = m_hatZeile ? (jetztMs - m_letzteZeileMs) / 1000 : s.zeit.time().msecsSinceStartOfDay() / 1000;
    s.sekunden = qMax<qint64>(0, s.sekunden);
    s.faellig = intervallSek > 0 && s.sekunden >= intervallSek;
    if (s.faellig) {
        m_hatZeile = true;
        // Takes the poll's own time, so lateness isn't caught up: due at 60 s but polled at 63 s,
        // the next comes from 123 s.
        m_letzteZeileMs = jetztMs;
    }
    return s;
}
