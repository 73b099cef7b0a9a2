// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Signals that end the program (SIGTERM, SIGINT, SIGHUP) as events of the
// event loop. The handler only writes the signal's number into one end of a
// socket pair, which is all a signal handler may safely do; a
// QSocketNotifier on the other end reads it and emits `empfangen`, where any
// code may run. One catcher at a time in a process; its end restores the
// handlers it found.

#include <QList>
#include <QObject>
#include <memory>

class QSocketNotifier;

class Signalfang : public QObject {
    Q_OBJECT
public:
    // The signals an orderly end answers.
    static QList<int> endSignale();

    explicit Signalfang(QObject* parent = nullptr);
    ~Signalfang() override;

    // Catches `signale` from now on. False (and nothing changed) when
    // another catcher is active or the socket pair cannot be made.
    bool fangen(const QList<int>& signale = endSignale());
    bool aktiv() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // In the event loop, once per signal that came.
    void empfangen(int signalNummer);

private:
    void lesen();
    void loslassen();

    QSocketNotifier* m_notifier = nullptr;
    struct Alt;
    std::unique_ptr<Alt> m_alt; // the handlers found, given back at the end
};
