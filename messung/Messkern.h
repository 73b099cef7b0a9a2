// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Messkern, the measurement core: the main poll and the measurement files,
// without any widget, so that the main window and a program without windows
// run the same code.
//
// It reads DB 10 from DW 9, 15 words (request 1000), through a LinkClient of
// its own in the plant's priority class (Vorrang::Anlage), at the start and
// then every 1500 ms counted from the end of the previous request. Each
// good answer becomes an Anlagenzustand, runs the save step (a line into the
// day's file once the interval has passed, with Analog) and is announced by
// `zustand`; every poll, good or failed, is announced by `abgefragt` with its
// error number. The poll never pauses and never waits behind other askers
// for more than the one request running.

#include "convert/Anlagenadressen.h"
#include "messung/Analog.h"
#include "messung/Anlagenzustand.h"
#include "messung/Speichertakt.h"
#include "plc/LinkClient.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class Link;

class Messkern : public QObject {
    Q_OBJECT
public:
    // The request of the main poll: DB 10, DW 9 to DW 23.
    static constexpr qint16 DB = Anlagenadressen::Hauptabfrage.dbVon;
    static constexpr qint16 AbDW = Anlagenadressen::Hauptabfrage.dwVon;
    static constexpr qint16 Worte = Anlagenadressen::Hauptabfrage.worte();
    static constexpr qint16 Nummer = 1000;
    // The main poll's request as the link takes it.
    static Anfrage abfrage();
    // What `abgefragt` says of a result that was not the poll's own.
    static constexpr int NichtEigen = -1;
    // Milliseconds from the end of one poll to the start of the next.
    static constexpr int TaktMs = 1500;
    // The save interval at start, seconds.
    static constexpr int IntervallAnfang = 60;

    explicit Messkern(Link& link, QObject* parent = nullptr);
    ~Messkern() override;

    // ---- the poll ------------------------------------------------------------
    // Polls from now on: the first poll now, then every period.
    void starten();
    void anhalten();
    bool laeuft() const;
    // One poll now (the timer's tick). A poll that waits or runs already
    // is not asked twice.
    void abfragen();
    // Takes a poll's result: a good one becomes the plant state, runs the
    // save step and is announced by `zustand`; then `abgefragt` for any.
    // A result that does not answer the poll's request (abfrage) is not
    // taken.
    void auswerten(const Ergebnis& ergebnis);

    // The 30 data bytes of a good answer (DW 9–23) as the plant state.
    static Anlagenzustand zustandAus(const QByteArray& daten, const QDateTime& gelesen);

    // ---- the save step -------------------------------------------------------
    // The interval as the main window's text box "Speichern alle ? s" holds
    // it; read at every good poll.
    void setzeIntervallText(const QString& text) { m_intervallText = text; }
    QString intervallText() const { return m_intervallText; }
    // A number in the system's format, rounded down; 0 when it is none.
    static qint64 intervallAusText(const QString& text);
    // The label text of the seconds since the last line (" 42 s"), as the
    // last good poll left it; empty before the first.
    QString restzeitText() const { return m_restzeit; }
    // The save step of one good poll: the interval, the label text, and the
    // line when it is due. The interval counts on the monotonic clock
    // (Speichertakt), so a step of the wall clock neither stops the lines
    // nor crowds them; the wall clock names the line and its day file.
    void Speichern(const Anlagenzustand& z);

    qint32 TimeOld = 0;   // seconds of the day of the last line written, 0 before the first
    qint32 TimeNew = 0;   // seconds of the day at the current poll
    qint64 speichsek = 0; // the interval read at the last good poll, 0 when it held no number

    // The clocks of the save step and of the plant state (tests set others):
    // the wall clock, and a monotonic one in milliseconds for the interval.
    std::function<QDateTime()> jetzt = [] { return QDateTime::currentDateTime(); };
    std::function<qint64()> monoton;

    // Where the core's own entries go (failed saves, the recovery file, a
    // step of the wall clock); default: the link's protocol log.
    std::function<void(const QString&)> meldung;

    Analog& analog() { return m_analog; }
    const QTimer& takt() const { return m_takt; }
    LinkClient& sps() { return *m_sps; }

Q_SIGNALS:
    // After each good poll, the save step done.
    void zustand(const Anlagenzustand& zustand);
    // After every poll: 0 for a good one, else the link's error number
    // (NichtEigen for a result that was not the poll's).
    void abgefragt(int fehlerNr);

private:
    void melde(const QString& eintrag);

    Link& m_link;
    LinkClient* m_sps;     // child of the link; goes when this core goes
    Analog m_analog;
    Speichertakt m_speichertakt;
    QTimer m_takt;
    QString m_intervallText = QString::number(IntervallAnfang);
    QString m_restzeit;
};
