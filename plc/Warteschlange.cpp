// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Warteschlange.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {
// Counts from its first call in the process. The static timer is started once, inside its
// initializer, because elapsed() means nothing on a timer that was not started. Queues without a
// clock of their own share it.
qint64 monotonMs()
{
    static QElapsedTimer uhr = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return uhr.elapsed();
}
} // namespace

// An empty `uhr` falls back to monotonMs, so m_uhr can be called without a test; calling an empty
// std::function would throw.
Warteschlange::Warteschlange(std::function<qint64()> uhr)
    : m_uhr(uhr ? std::move(uhr) : std::function<qint64()>(monotonMs))
{
}

void Warteschlange::einreihen(Eintrag eintrag)
{
    Klasse& k = klasse(eintrag.anfrage.vorrang);
    const QString wer = eintrag.anfrage.wer;
    for (Frager& f : k) {
        if (f.wer == wer) {
            f.anfragen.push_back(std::move(eintrag));
            return;
        }
    }
    // A new asker joins behind the others. Its list is filled at once, because nimm takes the
    // front request unasked: no asker may stay in a class with an empty list.
    k.push_back({wer, {}});
    k.back().anfragen.push_back(std::move(eintrag));
}

std::optional<Warteschlange::Eintrag> Warteschlange::nimm(Klasse& k)
{
    if (k.empty())
        return std::nullopt;
    Frager f = std::move(k.front());
    k.pop_front();
    Eintrag e = std::move(f.anfragen.front());
    f.anfragen.pop_front();
    // Its next request after the turns of the others that wait.
    if (!f.anfragen.empty())
        k.push_back(std::move(f));
    return e;
}

std::optional<Warteschlange::Eintrag> Warteschlange::naechste()
{
    if (auto e = nimm(klasse(Vorrang::Anlage)))
        return e;
    if (auto e = nimm(klasse(Vorrang::Fenster)))
        return e;
    if (!klasse(Vorrang::Fern).empty() && fernWarteMs() == 0)
        return nimm(klasse(Vorrang::Fern));
    return std::nullopt;
}

void Warteschlange::erledigt(Vorrang vorrang, qint64 beginnMs, qint64 endeMs)
{
    if (vorrang != Vorrang::Fern || endeMs <= beginnMs)
        return;
    m_fernBelegung.push_back({beginnMs, endeMs});
    altesVergessen();
}

void Warteschlange::altesVergessen() const
{
    const qint64 ab = m_uhr() - AnteilFensterMs;
    // Stops at the first stretch that ends inside the window, which relies on the oldest-first
    // order. At 12000 the window starts at 2000: {0, 2000} goes, {1000, 3000} stays and fernMsSeit
    // counts 1000 ms of it.
    while (!m_fernBelegung.empty() && m_fernBelegung.front().ende <= ab)
        m_fernBelegung.pop_front();
}

qint64 Warteschlange::fernMsSeit(qint64 ab) const
{
    qint64 ms = 0;
    for (const Belegung& b : m_fernBelegung)
        if (b.ende > ab)
            ms += b.ende - std::max(b.beginn, ab);
    return ms;
}

double Warteschlange::fernGenutzt() const
{
    altesVergessen();
    return double(fernMsSeit(m_uhr() - AnteilFensterMs)) / double(AnteilFensterMs);
}

qint64 Warteschlange::fernWarteMs() const
{
    if (m_klassen[std::size_t(Vorrang::Fern)].empty())
        return -1;
    altesVergessen();
    const qint64 jetzt = m_uhr();
    // 5000 ms at the default share: with 4999 ms used a request may go, with 5000 it waits. A
    // share of 0 never passes the test, nor the one in the loop, so the full window length comes
    // back.
    const qint64 erlaubt = qint64(m_fernAnteil * double(AnteilFensterMs));
    if (fernMsSeit(jetzt - AnteilFensterMs) < erlaubt)
        return 0;
    // The window slides on: the first moment at which the time counted in it
    // is below the share again.
    for (const Belegung& b : m_fernBelegung) {
        // Stretches {0, 3000} and {4000, 7000}, asked at 8000: 6000 ms are used. For the first one
        // t is 3000 + 10000 - 8000 = 5000, and after 3000 only 3000 ms count, so the answer is
        // 5000.
        const qint64 t = b.ende + AnteilFensterMs - jetzt; // when b has left the window
        if (t > 0 && fernMsSeit(b.ende) < erlaubt)
            return t;
    }
    return AnteilFensterMs;
}

QVector<quint64> Warteschlange::leseVerwerfen(const QString& wer)
{
    QVector<quint64> weg;
    for (Klasse& k : m_klassen) {
        for (auto f = k.begin(); f != k.end();) {
            if (f->wer != wer) {
                ++f;
                continue;
            }
            std::deque<Eintrag> bleibt;
            for (Eintrag& e : f->anfragen) {
                if (e.anfrage.istLesen())
                    weg.push_back(e.kennung);
                else
                    bleibt.push_back(std::move(e));
            }
            f->anfragen.swap(bleibt);
            // An asker left without requests must go, since nimm and leer rely on that; erase
            // returns the next one to look at.
            f = f->anfragen.empty() ? k.erase(f) : f + 1;
        }
    }
    return weg;
}

std::vector<Warteschlange::Eintrag> Warteschlange::alleNehmen()
{
    // Ordered by class, then asker, then request, not by the turns naechste would give.
    std::vector<Eintrag> alle;
    for (Klasse& k : m_klassen) {
        for (Frager& f : k)
            for (Eintrag& e : f.anfragen)
                alle.push_back(std::move(e));
        k.clear();
    }
    return alle;
}

bool Warteschlange::leer() const
{
    return std::all_of(m_klassen.begin(), m_klassen.end(), [](const Klasse& k) { return k.empty(); });
}

int Warteschlange::wartend(Vorrang vorrang) const
{
    int n = 0;
    for (const Frager& f : m_klassen[std::size_t(vorrang)])
        n += int(f.anfragen.size());
    return n;
}

int Warteschlange::wartend() const
{
    return wartend(Vorrang::Anlage) + wartend(Vorrang::Fenster) + wartend(Vorrang::Fern);
}

void Warteschlange::setzeFernAnteil(double anteil)
{
    m_fernAnteil = std::clamp(anteil, 0.0, 1.0);
}
