// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker behind the week, month, year and free ranges of "Verlauf": it
// runs in a thread of its own, finds the day files of a range, takes the
// figures of unchanged files from the cache (Verlaufsspeicher) and reads the
// others, passing days on as they come.
//
// One job at a time. A new job or abbrechen() stops the running one at its
// next look, which comes at least every 1 MB of a file, so closing the
// window waits a few milliseconds at most.

#include "history/Tageswerte.h"
#include "history/Verlaufsspeicher.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

struct Verlaufsauftrag {
    int nummer = 0;
    QString ordner;
    QDate von;
    QDate bis;
    bool mitStunden = false;  // hourly figures (week view)
    // Following the range shown: only what changed since the last job of the
    // same range is passed on (no signal at all when nothing did).
    bool nurGeaenderte = false;
};

class Verlaufsleser : public QObject {
    Q_OBJECT
public:
    // `cachePfad` empty: the standard place. `protokoll` gets the cache's log entries.
    explicit Verlaufsleser(const QString& cachePfad = QString(), Verlaufsspeicher::Protokoll protokoll = {},
                           QObject* parent = nullptr);
    ~Verlaufsleser() override;

    // Thread-safe: the job with this number is the one wanted; any other
    // stops. 0 stops all.
    void setGewuenscht(int nummer) { m_gewuenscht.store(nummer); }

public slots:
    // Runs in the worker's thread.
    void lesen(const Verlaufsauftrag& auftrag);
    // Closes the cache; in the worker's thread, before it ends.
    void beenden() { m_speicher.reset(); }

signals:
    // The days of the range that have a file.
    void vorhanden(int nummer, const QVector<QDate>& tage);
    // Figures, from the cache or just read.
    void gelesen(int nummer, const QVector<Tageswerte>& tage);
    // Days read from their files so far, of how many need reading.
    void fortschritt(int nummer, int gelesen, int gesamt);
    void fertig(int nummer, bool abgebrochen);

private:
    bool abbrechen(int nummer) const { return m_gewuenscht.load() != nummer; }

    // The files of the range as the last job passed them on.
    QString m_gemeldetFuer;
    QHash<QString, Dateischluessel> m_gemeldet;

    QString m_cachePfad;
    Verlaufsspeicher::Protokoll m_protokoll;
    std::unique_ptr<Verlaufsspeicher> m_speicher;  // made in the worker's thread
    std::atomic<int> m_gewuenscht{0};
};

Q_DECLARE_METATYPE(Verlaufsauftrag)
