// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Verlaufsleser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace {

// Days gathered before they go to the window, and how often progress is told.
constexpr int kTakt = 100;  // ms
// A range up to this many days looks for each day's file; a longer one
// lists the folder once.
constexpr qint64 kTageEinzeln = 400;

} // namespace

Verlaufsleser::Verlaufsleser(const QString& cachePfad, Verlaufsspeicher::Protokoll protokoll, QObject* parent)
    : QObject(parent)
    , m_cachePfad(cachePfad.isEmpty() ? Verlaufsspeicher::standardPfad() : cachePfad)
    , m_protokoll(std::move(protokoll))
{
}

Verlaufsleser::~Verlaufsleser() = default;

void Verlaufsleser::lesen(const Verlaufsauftrag& a)
{
    if (abbrechen(a.nummer)) {
        emit fertig(a.nummer, true);  // overtaken before it began
        return;
    }

    if (!m_speicher)
        m_speicher = std::make_unique<Verlaufsspeicher>(m_cachePfad, m_protokoll);
    else
        m_speicher->wiederVersuchen();  // after a lock held by another program

    // The files of the range; the cache knows the folder by its absolute path,
    // however it was named.
    const QDir ordner(a.ordner);
    const QString ordnerName = QDir::cleanPath(ordner.absolutePath());
    struct Datei {
        QDate tag;
        QString name;
        Verlaufsspeicher::Schluessel schluessel;
    };
    QVector<Datei> dateien;
    QVector<QDate> tage;
    // No file can be later than today; a long range takes its days from the
    // folder's list instead of looking for each day's file.
    const QDate heute = QDate::currentDate();
    const QDate bis = std::min(a.bis, heute);
    const auto nehmen = [&](const QDate& d) {
        const QString name = Messformat::tagesdatei(d);
        const Verlaufsspeicher::Schluessel s = Verlaufsspeicher::Schluessel::von(ordner.filePath(name));
        if (s.groesse < 0)
            return;
        dateien.append({d, name, s});
        tage.append(d);
    };
    if (a.von.isValid() && bis.isValid() && a.von.daysTo(bis) > kTageEinzeln) {
        QVector<QDate> alle = Messdatei_Tage(a.ordner, false);
        std::reverse(alle.begin(), alle.end());
        for (const QDate& d : std::as_const(alle))
            if (d >= a.von && d <= bis)
                nehmen(d);
    } else {
        for (QDate d = a.von; d.isValid() && d <= bis; d = d.addDays(1))
            nehmen(d);
    }
    // Following: nothing to do when no file of the range changed.
    const QString fuer = ordnerName + QLatin1Char('|') + a.von.toString(Qt::ISODate) + QLatin1Char('|')
                       + a.bis.toString(Qt::ISODate) + (a.mitStunden ? QStringLiteral("|h") : QString())
                       // after midnight the day that was today is read again
                       + QLatin1Char('|') + heute.toString(Qt::ISODate);
    const bool folgen = a.nurGeaenderte && fuer == m_gemeldetFuer;
    if (folgen) {
        bool gleich = dateien.size() == m_gemeldet.size();
        for (int i = 0; gleich && i < dateien.size(); ++i) {
            const auto it = m_gemeldet.constFind(dateien[i].name);
            gleich = it != m_gemeldet.constEnd() && *it == dateien[i].schluessel;
        }
        if (gleich) {
            emit fertig(a.nummer, false);
            return;
        }
    }
    const QHash<QString, Dateischluessel> vorher = folgen ? m_gemeldet : QHash<QString, Dateischluessel>();
    m_gemeldetFuer.clear();  // until this job has passed everything on
    m_gemeldet.clear();
    for (const Datei& d : std::as_const(dateien))
        m_gemeldet.insert(d.name, d.schluessel);
    if (!folgen || vorher.size() != dateien.size() || !std::all_of(dateien.begin(), dateien.end(), [&](const Datei& d) {
            return vorher.contains(d.name);
        }))
        emit vorhanden(a.nummer, tage);

    // What the cache knows; rows of files now gone are dropped.
    QHash<QString, Verlaufsspeicher::Eintrag> bekannt = m_speicher->holen(ordnerName, a.von, a.bis, a.mitStunden);
    QVector<Tageswerte> fertigeTage;
    QVector<int> zuLesen;
    QVector<QString> zonen(dateien.size());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (int i = 0; i < dateien.size(); ++i) {
        // A row counts for the same file, the same offsets of the time zone
        // on that day, and unless the day was today when it was read and has
        // passed since.
        zonen[i] = Tagesuhr(dateien[i].tag, zone).schluessel();
        auto it = bekannt.find(dateien[i].name);
        if (it != bekannt.end() && it->schluessel == dateien[i].schluessel && it->zone == zonen[i]
            && !(it->werte.heute && dateien[i].tag < heute)) {
            // Following: a day already passed on with this file is not sent again.
            const auto alt = vorher.constFind(dateien[i].name);
            if (alt == vorher.constEnd() || *alt != dateien[i].schluessel)
                fertigeTage.append(it->werte);
        } else
            zuLesen.append(i);
        if (it != bekannt.end())
            bekannt.erase(it);
    }
    m_speicher->entfernen(ordnerName, bekannt.keys());
    if (!fertigeTage.isEmpty())
        emit gelesen(a.nummer, fertigeTage);
    fertigeTage.clear();

    // The rest from their files, newest last, passed on every kTakt ms.
    const auto halt = [this, &a] { return abbrechen(a.nummer); };
    QElapsedTimer takt;
    takt.start();
    bool abgebrochen = false;
    const int gesamt = int(zuLesen.size());
    emit fortschritt(a.nummer, 0, gesamt);
    for (int n = 0; n < gesamt; ++n) {
        if (halt()) {
            abgebrochen = true;
            break;
        }
        const Datei& d = dateien[zuLesen[n]];
        Tageswerte w;
        if (Tageswerte_lesen(ordner.filePath(d.name), d.tag, zone, true, w, halt)) {
            m_speicher->speichern(ordnerName, d.name, d.schluessel, zonen[zuLesen[n]], w);
            if (!a.mitStunden)
                w.stunden.clear();
            fertigeTage.append(std::move(w));
        } else if (halt()) {
            abgebrochen = true;
            break;
        }
        if (takt.elapsed() >= kTakt) {
            takt.restart();
            m_speicher->abschliessen();
            emit gelesen(a.nummer, fertigeTage);
            fertigeTage.clear();
            emit fortschritt(a.nummer, n + 1, gesamt);
        }
    }
    m_speicher->abschliessen();
    if (!fertigeTage.isEmpty())
        emit gelesen(a.nummer, fertigeTage);
    if (abgebrochen)
        m_gemeldetFuer.clear();
    else
        m_gemeldetFuer = fuer;
    if (!abgebrochen)
        emit fortschritt(a.nummer, gesamt, gesamt);
    emit fertig(a.nummer, abgebrochen);
}
