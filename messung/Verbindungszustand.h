// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main poll's outcomes say about the link to the PLC and about the
// measurement files, as one line of text (the main window's status line; a
// program without windows can log the same text). No widget, no timer: it
// changes only when it is told of an outcome.
//
// The link's part, by the last poll's outcome:
//   none yet          "Noch keine Antwort von Com1 (/dev/ttyS0)"
//   a good answer     "Verbunden, letzte Antwort 14:03:21"
//   port not opened   "Keine Verbindung: Com1 (/dev/ttyUSB0): Permission denied –
//                      Benutzer in der Gruppe dialout?"  (the link's reason, the
//                      device's path not repeated; "Gerät fehlt" where nothing
//                      is at the path)
//   time-outs         "Zeitüberschreitungen seit 14:03:24: 3" (since the first
//                      of an unbroken run, and how many)
//   other failures    the same with their own name ("Datenbaustein zu kurz",
//                      "Fehler 3", "Fremde Antworten")
// Until the first good answer, a failure names the port it tried ("… an
// Com1 (/dev/ttyS0)"), and a time-out points to the port dialog ("… –
// Schnittstelle wählen: Einstellen → ComNummer").
// then, while measurement lines wait for their file,
//   "; Messordner nicht beschreibbar, 3 Zeilen warten", and while some of
// them are in memory only (the recovery file's disk full too)
//   "; Sicherungsdatei nicht beschreibbar, 2 Zeilen nur im Speicher".

#include "messung/Frische.h"

#include <QDateTime>
#include <QString>

class Verbindungszustand {
public:
    // What is at a port's device path.
    enum class Geraet {
        Da,          // something that may be opened
        Fehlt,       // nothing there (or a link that leads nowhere)
        KeinZugriff, // there, but this user may not read and write it
    };
    // The port the link could not open.
    struct Port {
        int nummer = 0;  // 1–16
        QString geraet;  // the device path of Ports/COMn
        QString grund;   // the link's reason, "<device>: <the system's words>"; may be empty
        Geraet zustand = Geraet::Da;
    };

    // `taktMs`: the poll's period, for when its values go stale.
    explicit Verbindungszustand(int taktMs);

    // A poll ended at `jetzt`: 0 a good answer, else the link's error number
    // (Messkern::NichtEigen for a result not the poll's).
    void abgefragt(int fehlerNr, const QDateTime& jetzt);
    // The port the poll uses: before an outcome that may name it, and when
    // the link's reason for a port it cannot open changes.
    void setzePort(const Port& port) { m_port = port; }
    // "Com1 (/dev/ttyS0)"; empty before a port is given.
    QString anschlussText() const;
    // The measurement lines waiting for their file.
    void setzeWartend(int zeilen) { m_wartend = zeilen; }
    // The values come from a korvane-recorder through the broker, not from
    // a port: `herkunft` ("über korvane-recorder auf keller") is named in
    // every text, and `grund` is why no answer can come while the outcome
    // is 1 (the broker or the recorder away).
    void setzeFern(const QString& herkunft, const QString& grund)
    {
        m_herkunft = herkunft;
        m_fernGrund = grund;
    }
    // Of them, the lines only in memory (the recovery file cannot be
    // written either): said even when the folder's note is not.
    void setzeNurImSpeicher(int zeilen) { m_nurImSpeicher = zeilen; }

    QString text() const;
    // The link's part alone, and the measurement folder's (empty while
    // nothing waits).
    QString verbindungsText() const;
    QString ordnerText() const;
    // Something is wrong: the last poll failed, or lines wait.
    bool gestoert() const { return (m_abgefragt && m_fehlerNr != 0) || m_wartend > 0 || m_nurImSpeicher > 0; }

    int fehlerNr() const { return m_fehlerNr; }
    const Frische& frische() const { return m_frische; }

    // What is at `pfad` now.
    static Geraet pruefeGeraet(const QString& pfad);
    // Whether lines could go into the folder `pfad` now, by a look rather
    // than a write: a folder this user may write into, or a missing one
    // whose nearest existing parent is such a folder (it is made at the
    // next save).
    static bool ordnerBeschreibbar(const QString& pfad);

private:
    Frische m_frische;
    bool m_abgefragt = false; // an outcome has come
    int m_fehlerNr = 0;       // the last outcome
    QDateTime m_seit;         // the first failure of the current run
    int m_anzahl = 0;         // failures in the current run
    Port m_port;
    int m_wartend = 0;
    QString m_herkunft;
    QString m_fernGrund;
    int m_nurImSpeicher = 0;
};
