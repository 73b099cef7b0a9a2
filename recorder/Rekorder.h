// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// korvane-recorder without a window: the measurement core (Messkern: the
// main poll every 1500 ms, the measurement files, their recovery file) on
// the link over the serial port of the settings, and the orderly end on
// SIGTERM, SIGINT or SIGHUP (ende/Beendigung), every word of it in the
// journal. The poll's outcome is said once per change, not once per poll;
// a port that cannot be opened once per change of the link's reason (the
// device missing, no permission, held by another program).
// With MQTT/Host set it publishes the plant (MqttAnbindung), and its end
// says "offline" there; with MQTT/Fernzugriff true as well it lends its link
// to other Korvane programs through the broker (Fernzugriff); their
// requests and Home Assistant's commands share MQTT/FernAnteil of the line,
// and a remote asker's good write is published at once (the track's
// state, the clock).
// SIGHUP reads the settings again (neuLesen) and ends nothing.
// Under systemd (Type=notify) it says READY once the first settings are
// applied and the first poll reached the line, its state on every change,
// and gives the watchdog a sign of life after each poll that ended as a
// poll should (an answer, a time-out, a port that will not open): a poll
// loop that hangs gives none, and systemd restarts the service.

#include "ende/Beendigung.h"
#include "ende/Signalfang.h"
#include "fern/Fernzugriff.h"
#include "messung/Messkern.h"
#include "mqtt/MqttAnbindung.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plc/Transport.h"
#include "recorder/Dienstmeldung.h"
#include "recorder/Journal.h"
#include "recorder/Optionen.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class Rekorder : public QObject {
    Q_OBJECT
public:
    // Without a transport the serial device of the settings is used.
    Rekorder(const Optionen& optionen, Journal& journal, std::unique_ptr<Transport> transport = nullptr,
             QObject* parent = nullptr);
    ~Rekorder() override;

    // Writes the lines an earlier run left, catches the end signals and
    // starts the poll.
    void starten();
    void beenden(Beendigung::Anlass anlass);
    // Reads and checks the whole settings file again and applies it without
    // a restart: the interval (unless --interval set it), MQTT (a changed
    // connection or topic: the old one says "offline", the new one
    // connects), the measurement folder at the next save and the port's
    // device at the next request. A file missing, unreadable, not a regular
    // file or with any fault changes nothing: each fault is said with its
    // line and key, then "Einstellungen nicht übernommen".
    void neuLesen();

    // The exit code once ended: 0, or 1 when measurement lines were lost.
    int rueckgabewert() const { return m_rueckgabewert; }

    LinkDienst& link() { return m_link; }
    Messkern& kern() { return m_kern; }
    MqttAnbindung* mqtt() { return m_mqtt.get(); } // none without MQTT/Host
    Fernzugriff* fern() { return m_fern.get(); }    // none without MQTT/Fernzugriff
    Beendigung& ende() { return *m_ende; }

Q_SIGNALS:
    // The end is done; leave the event loop with `rueckgabewert`.
    void beendet(int rueckgabewert);

private:
    Beendigung::Schritte schritte();
    void abgefragt(int fehlerNr);
    void lebenszeichen(int fehlerNr, const QString& zustand);
    void wacheHalten();
    void portFehler(const QString& grund);
    void mqttVerbinden(const MqttEinstellungen& einstellungen);
    // After SIGHUP: the connection of the settings read, once the old one
    // has gone (nothing while it is still saying "offline").
    void mqttNachDerAlten();
    QString portText() const;

    Optionen m_optionen;
    Journal& m_journal;
    std::unique_ptr<LinkDienst> m_linkDienst;
    LinkDienst& m_link;
    std::unique_ptr<ProtokollNachJournal> m_protokoll;
    Messkern m_kern;
    // The share of the line that remote askers and Home Assistant's
    // commands take together.
    Leitungsanteil m_fremdanteil;
    std::unique_ptr<MqttAnbindung> m_mqtt;
    std::unique_ptr<Fernzugriff> m_fern;
    MqttEinstellungen m_mqttEinstellungen;
    QPointer<MqttAnbindung> m_mqttGehend; // the connection of the settings before SIGHUP, while it ends
    std::unique_ptr<Beendigung> m_ende;
    Signalfang m_signale;
    int m_rueckgabewert = 0;
    Dienstmeldung m_dienst;
    QElapsedTimer m_seitAbfrage;  // since the last poll ended
    QElapsedTimer m_seitLebenszeichen;
    QTimer m_wache;               // notices a poll loop that hangs
    bool m_bereit = false;
    bool m_haengt = false;
    bool m_hatAbfrage = false;
    int m_letzterFehler = 0;
};
