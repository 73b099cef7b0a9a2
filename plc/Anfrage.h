// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A request to the PLC link and its result, as typed values. An asker hands
// an Anfrage to the link service (or to a recorder's link through the
// broker); the Ergebnis comes back queued on the asker's thread and is
// announced to every observer. The digit text of old ("0" + data + "1000")
// is made only where the debug window and the protocol log show it
// (Ergebnis::alsText).

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVector>

// Why a request failed. The numbers 0–5 are the link's error numbers, as the
// log, the debug window and the remote answers carry them.
enum class Linkfehler : int {
    Keiner = 0,
    PortNichtOffen = 1,     // the serial port could not be opened
    DBZuKurz = 2,           // the data block is shorter than the words asked for
    FalscherAuftrag = 3,    // job kind neither read nor write after the address phase
    ZeitUeberschritten = 4, // an awaited reply did not come, or did not match
    UngueltigerAuftrag = 5, // unknown job kind found while idle
    // A korvane-recorder refused the request before it reached its line
    // (not served, not understood, too many askers, beyond the share); it
    // travels as error 2 or 5 with the recorder's reason.
    Abgelehnt = 6,
};

// The link's error number of `f` (0–5); a refusal counts as 2, as it
// travels between a recorder and its askers.
int linkfehlerNummer(Linkfehler f);
// The error of number `nummer`; a number outside 0–5 as a time-out, the
// answer being unusable.
Linkfehler linkfehlerAus(int nummer);
// The error in words, for a window or the log: "keine Antwort der SPS".
QString linkfehlerText(Linkfehler f);

// Who goes first. The plant's own poll (main window, recorder) never waits
// for more than the one request running; then windows and Home Assistant's
// commands; then remote askers within their share of the line.
enum class Vorrang { Anlage = 0, Fenster = 1, Fern = 2 };
constexpr int VorrangKlassen = 3;

struct Anfrage {
    enum class Art { Lesen, Schreiben };
    Art art = Art::Lesen;
    qint16 db = 0;
    qint16 dw = 0;       // first data word
    qint16 worte = 0;    // a read's word count
    QByteArray daten;    // a write's bytes (high byte first in each word)
    qint16 nummer = 0;   // the request number the log and the debug window show
    QString wer;         // who asks: a window's, the core's or a remote asker's name
    Vorrang vorrang = Vorrang::Fenster;

    static Anfrage lesen(qint16 db, qint16 dw, qint16 worte, qint16 nummer, const QString& wer,
                         Vorrang vorrang = Vorrang::Fenster);
    static Anfrage schreiben(qint16 db, qint16 dw, const QByteArray& daten, qint16 nummer, const QString& wer,
                             Vorrang vorrang = Vorrang::Fenster);

    bool istLesen() const { return art == Art::Lesen; }
    // The words the request touches: a read's count, a write's bytes rounded up.
    int wortzahl() const { return art == Art::Lesen ? worte : int((daten.size() + 1) / 2); }
};

struct Ergebnis {
    Linkfehler fehler = Linkfehler::Keiner;
    QString grund;           // the failure in words (empty on success)
    QByteArray daten;        // a good read's bytes, exactly 2 × worte; empty otherwise
    QVector<quint16> worte;  // the same as words, high byte first
    qint16 nummer = 0;       // the request number
    quint64 kennung = 0;     // the service's own count of the request, unique in a run
    QDateTime zeit;          // when the request ended (UTC)
    Anfrage anfrage;         // what was asked

    bool ok() const { return fehler == Linkfehler::Keiner; }
    int fehlerNr() const { return linkfehlerNummer(fehler); }

    // A result for `a`: success with `daten` (words filled from them), or the
    // failure `f` with its words (`grund`, or linkfehlerText when empty).
    static Ergebnis gut(const Anfrage& a, const QByteArray& daten);
    static Ergebnis fehlgeschlagen(const Anfrage& a, Linkfehler f, const QString& grund = {});

    // Whether this is the result of a request like `a`: the same kind,
    // block, first word, words and number, and a good read with exactly its
    // 2 × worte bytes, a failure or a write with none. (Who asked and in
    // which class does not count.)
    bool beantwortet(const Anfrage& a) const;

    // The result as the debug window and the protocol log show it: the
    // error digit, a good read's data bytes, the request number in at
    // least four digits ("0" + data + "1000"). A write's: "01320".
    QByteArray alsText() const;
};

// The bytes as words, high byte first (an odd last byte as the high byte).
QVector<quint16> alsWorte(const QByteArray& daten);

Q_DECLARE_METATYPE(Anfrage)
Q_DECLARE_METATYPE(Ergebnis)
