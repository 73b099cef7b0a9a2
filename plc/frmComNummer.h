// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port choice: Com1 to Com16, and beside it the device the chosen
// port means (Ports/COMn of the settings). The device is picked among the
// serial devices present, by their stable /dev/serial/by-id/ names where
// they have one, or typed by hand.
//
// OK takes the chosen port into ComNummer of the link for the next request
// (a request running meanwhile keeps the port it opened)
// and stores each device that was changed under its port's key; Abbrechen
// keeps both. It asks the PLC nothing.
//
// Below, the kind of link (Verbindung/Art): the serial port, or a
// korvane-recorder through the MQTT broker: its host, prefix, port, TLS,
// user and password (MQTT/Host, Praefix, Port, TLS, Benutzer), checked as
// the settings file's keys are. The password field is masked and never
// shows the stored one; a password typed there goes into a file of its own
// that only this user may read (MQTT/PasswortDatei), never into the
// settings file. OK stores the choice; the program takes it at its next
// start.

#include "plc/SerielleGeraete.h"

#include <QMap>
#include <QWidget>

class LinkDienst;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmComNummer : public QWidget {
    Q_OBJECT
public:
    explicit frmComNummer(LinkDienst& link, QWidget* parent = nullptr);

    void Command1_Click(); // "OK"
    void Command2_Click(); // "Abbrechen"

    // Fills the device list (at opening: the devices present).
    void zeigeGeraete(const QList<SeriellesGeraet>& geraete);
    // The settings key of port n: "Ports/COMn".
    static QString schluessel(int port);
    // A port number 1–65535 as typed (digits only, blanks around); 0 for
    // any other text.
    static int portAusText(const QString& text);
    // Where a password typed here is kept: "mqtt-passwort" beside the
    // settings file, readable by this user only.
    static QString passwortDatei();

    QLabel* Label1 = nullptr;
    QComboBox* cboPort = nullptr;
    QLabel* LabGeraet = nullptr;
    QComboBox* cboGeraet = nullptr;   // editable: a path may be typed
    QLabel* LabBedeutung = nullptr;   // what the device text means
    QLabel* LabArt = nullptr;
    QComboBox* cboArt = nullptr;      // 0 the serial port, 1 the recorder through the broker
    QLabel* LabBroker = nullptr;
    QLineEdit* txtBroker = nullptr;   // MQTT/Host
    QLabel* LabPraefix = nullptr;
    QLineEdit* txtPraefix = nullptr;  // MQTT/Praefix
    QLabel* LabPort = nullptr;
    QLineEdit* txtPort = nullptr;     // MQTT/Port
    QCheckBox* chkTls = nullptr;      // MQTT/TLS
    QLabel* LabBenutzer = nullptr;
    QLineEdit* txtBenutzer = nullptr; // MQTT/Benutzer
    QLabel* LabPasswort = nullptr;
    QLineEdit* txtPasswort = nullptr; // masked; typed: replaces the stored password
    QLabel* LabArtHinweis = nullptr;  // when the choice differs from the running program's
    QPushButton* Command2 = nullptr;
    QPushButton* Command1 = nullptr;

private:
    void portGewaehlt(int index);
    void geraetGeaendert(const QString& text);
    QString geraetVon(int port) const;
    void artGewaehlt(int index);
    bool speicherePasswort(const QString& passwort);

    LinkDienst& m_link;
    QList<SeriellesGeraet> m_geraete;
    QMap<int, QString> m_geaendert;   // port → device typed or chosen, not yet stored
    int m_port = 0;                   // the port whose device the chooser shows
    int m_artBeimOeffnen = 0;
};
