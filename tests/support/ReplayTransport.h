// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PLC's side of a recorded protocol log, played back to the link: a
// Transport that answers each telegram the link sends with the bytes the
// PLC sent after that telegram in the log, chunk by chunk, with the pauses
// the log's time stamps show. A user's log of a fault becomes a test this
// way: the link meets the same bytes at the same moments again.
//
// The log is the debug window's text at level 1 (or below), where every
// telegram sent and every receipt is an entry:
//   State : 10 Sende      Zeit:             Hex:2 ;
//   State : 20 Empfange Zeit 1234567 Hex:10 ; 6 ;
//   State  20 Timer         Zeit: 1236567
// A receipt shows the whole receive buffer, which the link empties at each
// telegram it sends: the PLC's new bytes are what the buffer gained since
// the entry before (all of it, when it was emptied meanwhile). Other entries
// are passed over, so a log with the levels' other lines in it still plays.
//
// Timing: a chunk comes as long after the chunk before it as in the log.
// The log's time is when the link took the bytes, which for a reply shorter
// than the link waits for is the moment of its time-out: played back, such
// bytes come with the time-out again, as they did.
// The first chunk after a telegram comes as long after the PLC's last chunk
// before that telegram (the PC's own step takes no measurable time); after
// the first telegram of a request (state 10: the log has no earlier time
// of the request) after `ersteAntwortMs`.
//
// The replay keeps to the log: a telegram other than the log's next one is
// a deviation (`abweichungen`) and is not answered, nor is anything after
// it, so the link ends with a time-out as it would with a PLC that does
// not understand it.

#include "plc/Transport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ReplayTransport : public Transport {
    Q_OBJECT
public:
    // What the PLC sent: bytes, and how long after the event before.
    struct Stueck {
        qint64 nachMs = 0;
        QByteArray bytes;
    };
    // One telegram of the link and what the PLC sent until the next one.
    struct Schritt {
        int zustand = 0;       // the link's state when it sent the telegram
        QByteArray telegramm;
        QList<Stueck> antwort; // nothing: the PLC stayed silent
        bool zeitUeberschritten = false; // the log has the link's time-out after it
    };

    // Reads a protocol log's text. Nothing, and the reason in `fehler`,
    // when it holds no telegram (a log at a level above 1, say).
    static std::optional<QList<Schritt>> lesen(const QString& protokoll, QString* fehler = nullptr);
    // The same from a file.
    static std::optional<QList<Schritt>> ausDatei(const QString& pfad, QString* fehler = nullptr);

    explicit ReplayTransport(QList<Schritt> schritte, QObject* parent = nullptr);

    // Transport.
    bool open(int portNumber) override;
    QString openError() const override { return {}; }
    void close() override;
    bool isOpen() const override { return m_offen; }
    void discardInput() override { m_eingang.clear(); }
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override { return m_eingang.size(); }
    QByteArray readAll() override;

    // The wait before the reply to a request's first telegram.
    int ersteAntwortMs = 2;

    const QList<Schritt>& schritte() const { return m_schritte; }
    // Telegrams the link sent that the log had, in order.
    int gespielt() const { return m_naechster; }
    // Every telegram of the log has been sent.
    bool amEnde() const { return m_naechster == m_schritte.size(); }
    // Telegrams that were not the log's next one, described.
    QStringList abweichungen;
    int oeffnungen = 0;

private:
    void liefere(quint64 generation, const QByteArray& bytes);

    QList<Schritt> m_schritte;
    int m_naechster = 0;
    bool m_offen = false;
    bool m_abgewichen = false;
    quint64 m_generation = 0; // a closed port drops what was still on its way
    QByteArray m_eingang;
};
