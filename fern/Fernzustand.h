// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window shows when the values come from a korvane-recorder
// through the broker (Verbindung/Art = mqtt): the plant state the recorder
// publishes on <Praefix>/zustand, and whether the values are live: the
// broker reached, the recorder there (<Praefix>/status), its PLC answering
// (<Praefix>/verbindung). It does not poll the PLC.
//
// Every TaktMs, and at each state that arrives, it says how things stand as
// a poll's outcome would (abgefragt): 0 live, 1 the broker or the recorder
// away (grund() says which), 4 the recorder's PLC does not answer. So the
// main window's status line and its grey values work as on a line of its
// own.

#include "messung/Anlagenzustand.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class FernLink;

class Fernzustand : public QObject {
    Q_OBJECT
public:
    static constexpr int TaktMs = 1500;

    explicit Fernzustand(FernLink& link, QObject* parent = nullptr);

    // Says how things stand from now on, every TaktMs.
    void starten();

    // The state's message as the recorder publishes it; nothing when it is
    // none. A temperature published as null (below or above the sensor
    // table) becomes the table's lower edge.
    static std::optional<Anlagenzustand> zustandAus(const QByteArray& json);

    // "über korvane-recorder auf <MQTT/Host>"
    QString herkunft() const;
    // Why no answer can come now; empty while it can.
    QString grund() const;
    // 0 live, 1 broker or recorder away, 4 the PLC does not answer.
    int lage() const;

Q_SIGNALS:
    void zustand(const Anlagenzustand& z);
    void abgefragt(int fehlerNr);

private:
    void beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained);
    void melden();

    FernLink& m_link;
    QTimer m_takt;
    bool m_versucht = false;  // a connection was made or failed
    bool m_spsDa = true;      // <Praefix>/verbindung is not "offline"
};
