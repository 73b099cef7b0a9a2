// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The orderly end of a program that polls the PLC and writes measurement
// files, the same for the desktop program and the recorder. Whatever asks
// for the end ("Ende", the main window's close box, SIGTERM, SIGINT,
// SIGHUP), it runs these steps once, in this order, without blocking the
// event loop:
//
//  1. anhalten: no new request is asked for (the poll stops);
//  2. the request that holds the link's slot finishes or times out: the
//     end waits for the link's `frei`, at most FristMs;
//  3. trennen: the line is closed (a request still running after the
//     wait is cut short as a time-out would end it);
//  4. the waiting measurement lines get a last attempt, and what still
//     cannot be written goes into the recovery file (Analog::sichereWartende);
//  5. melden: what became of them is said (a message on the desktop, the
//     log in the recorder), with meldungstext();
//  6. abmelden: others are told (MQTT "offline"); a step that may take a
//     while, it calls its `weiter` when done;
//  7. fertig: the event loop is left.
//
// Any step may be left empty.

#include "messung/Analog.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Link;

class Beendigung : public QObject {
    Q_OBJECT
public:
    // Who asked for the end: someone at a window, or a signal (nobody
    // may be there to read a message).
    enum class Anlass { Fenster, Signal };

    // The longest wait for the running request. The link's own time-out
    // ends a request long before: this only bounds the wait when new
    // requests keep coming.
    static constexpr int FristMs = 10000;

    struct Schritte {
        std::function<void()> anhalten;
        std::function<void()> trennen;
        std::function<void(const Analog::Sicherung&, Anlass)> melden;
        std::function<void(std::function<void()> weiter)> abmelden;
        std::function<void()> fertig;
    };

    Beendigung(Link& link, Analog& analog, Schritte schritte, QObject* parent = nullptr);

    // Starts the end; a second call while it runs changes nothing.
    void beenden(Anlass anlass);
    bool laeuft() const { return m_laeuft; }
    bool fertig() const { return m_fertig; }
    // What step 4 gave (empty before).
    const Analog::Sicherung& sicherung() const { return m_sicherung; }

    // The recovery file (default: Einstellungen::wartendDatei()), also
    // for the measurement writer's waiting lines from now on.
    void setzeSicherungsdatei(const QString& datei)
    {
        m_datei = datei;
        m_analog.setzeSicherungsdatei(datei);
    }
    void setzeFristMs(int ms) { m_frist.setInterval(ms); }

    // What became of the waiting lines, as the user and the log read it;
    // empty when no line was left waiting.
    static QString meldungstext(const Analog::Sicherung& s);

Q_SIGNALS:
    // Step 7 is done.
    void beendet();

private:
    void warteAufFrei();
    void linkFrei();
    void abschliessen();

    Link& m_link;
    Analog& m_analog;
    Schritte m_schritte;
    QString m_datei;
    QTimer m_frist;
    QMetaObject::Connection m_warten;
    Anlass m_anlass = Anlass::Fenster;
    bool m_laeuft = false;
    bool m_getrennt = false;
    bool m_fertig = false;
    Analog::Sicherung m_sicherung;
};
