// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the values a window shows are still fresh: they go stale when the
// last good answer is older than three periods of the poll that reads them.
// The window asks at each outcome of its poll (good or failed), so no timer
// of its own is needed; a failed poll ends at the latest with the link's
// time-out.

#include <QDate>
#include <QDateTime>
#include <QString>

class Frische {
public:
    static constexpr int Perioden = 3;

    explicit Frische(int taktMs)
        : m_grenzeMs(qint64(Perioden) * taktMs)
    {
    }

    // A good answer came at `wann`.
    void gelesen(const QDateTime& wann) { m_gelesen = wann; }
    // The time of the last good answer; invalid before the first.
    const QDateTime& gelesen() const { return m_gelesen; }
    // More than three periods since the last good answer. Before the first
    // there is nothing to be stale.
    bool veraltet(const QDateTime& jetzt) const
    {
        return m_gelesen.isValid() && m_gelesen.msecsTo(jetzt) > m_grenzeMs;
    }
    qint64 grenzeMs() const { return m_grenzeMs; }

    // "gelesen hh:mm:ss" (with the date "dd.MM.yyyy " before the time when
    // it is not `heute`), "noch nicht gelesen" for an invalid time: the
    // tooltip line of a value.
    static QString gelesenText(const QDateTime& gelesen, const QDate& heute);

private:
    qint64 m_grenzeMs;
    QDateTime m_gelesen;
};
