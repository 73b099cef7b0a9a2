// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real time of a day's lines. The files are written on the local wall
// clock; on the day the clocks change the day has 23 or 25 hours.

#include <QDate>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

// How the clock of a day maps to its real time: on the day the clocks go
// forward an hour of clock times does not exist, on the day they go back an
// hour comes twice and its lines are told apart by their order in the file
// (the clock going back within that hour is the change).
class Tagesuhr {
public:
    explicit Tagesuhr(const QDate& tag = {}, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Real seconds since the start of the day of a clock time (seconds since
    // midnight as written), given the lines before it (call in file order).
    qint32 laufzeit(qint32 uhr);
    // The same without taking the line in (for a line not finished yet).
    qint32 laufzeitVorschau(qint32 uhr) const;

    qint32 laenge() const { return m_laenge; }
    // The clock time (seconds since midnight) at a real second of the day.
    qint32 uhrzeit(qint32 lauf) const;
    // The hour that comes twice (its clock hour), or −1.
    int doppelteStunde() const { return m_sprung < 0 ? (m_wechsel + m_sprung) / 3600 : -1; }
    // The real second at which the clock changes, or −1.
    qint32 wechsel() const { return m_sprung ? m_wechsel : -1; }
    qint32 sprung() const { return m_sprung; }
    // What of the time zone shapes the day: its UTC offsets at the start and
    // at the end of the day and the change between. Equal texts give equal
    // real times for every line.
    QString schluessel() const;

private:
    qint32 m_laenge = 86400;
    int m_versatzAnfang = 0;  // UTC offset at the start of the day, s
    int m_versatzEnde = 0;    // at its last second
    // A change of the clock within the day: at real second m_wechsel the
    // clock shows m_wechsel + m_sprung (m_sprung −3600 in autumn, +3600 in
    // spring); 0 when the day has none.
    qint32 m_wechsel = 0;
    qint32 m_sprung = 0;
    bool m_nachWechsel = false;
    qint32 m_letzteUhr = -1;
};
