// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The requests that wait for the line, and the one decision which goes
// next (naechste). Classes by priority: the plant's own poll (Anlage) first,
// so that it never waits for more than the one request running; then the
// windows and Home Assistant's commands (Fenster); then the remote askers
// (Fern), together within their share of the line's time over the last
// 10 s (default half), above it they wait. Within a class the askers (wer)
// take turns, each with its requests in the order asked; an asker whose
// request was just taken goes behind those that wait.
//
// Not thread-safe by itself: the link service guards it.

#include "plc/Anfrage.h"
#include "plc/Link.h"

#include <QString>
#include <QVector>
#include <array>
#include <deque>
#include <functional>
#include <optional>

class Warteschlange {
public:
    static constexpr qint64 AnteilFensterMs = 10000;
    static constexpr double StandardFernAnteil = 0.5;

    struct Eintrag {
        quint64 kennung = 0;
        Anfrage anfrage;
        Protokollvorspann vorspann;
    };

    // `uhr`: a monotonic clock in milliseconds (tests set their own).
    explicit Warteschlange(std::function<qint64()> uhr = {});

    void einreihen(Eintrag eintrag);
    // The request to go now, taken out of the queue; nothing when none waits
    // or only remote askers beyond their share (see fernWarteMs).
    std::optional<Eintrag> naechste();
    // A request of class `vorrang` held the line from `beginnMs` to `endeMs`
    // (the clock's time): it counts towards that class's share.
    void erledigt(Vorrang vorrang, qint64 beginnMs, qint64 endeMs);

    // Drops the waiting reads of `wer`, keeps its writes; their counts.
    QVector<quint64> leseVerwerfen(const QString& wer);
    // Everything that waits, taken out (the program ends).
    std::vector<Eintrag> alleNehmen();

    bool leer() const;
    int wartend() const;
    int wartend(Vorrang vorrang) const;

    // The remote askers' share of the line, 0–1 (MQTT/FernAnteil).
    void setzeFernAnteil(double anteil);
    double fernAnteil() const { return m_fernAnteil; }
    // The line time of class Fern over the last AnteilFensterMs, 0–1.
    double fernGenutzt() const;
    // In how many ms a remote request that waits may go (0: now); -1 when
    // none waits.
    qint64 fernWarteMs() const;

    qint64 jetzt() const { return m_uhr(); }

private:
    struct Frager {
        QString wer;
        std::deque<Eintrag> anfragen;
    };
    using Klasse = std::deque<Frager>; // in turn order
    struct Belegung {
        qint64 beginn;
        qint64 ende;
    };

    Klasse& klasse(Vorrang v) { return m_klassen[std::size_t(v)]; }
    std::optional<Eintrag> nimm(Klasse& k);
    void altesVergessen() const;
    qint64 fernMsSeit(qint64 ab) const;

    std::function<qint64()> m_uhr;
    std::array<Klasse, VorrangKlassen> m_klassen;
    double m_fernAnteil = StandardFernAnteil;
    mutable std::deque<Belegung> m_fernBelegung; // the remote requests' line time, oldest first
};
