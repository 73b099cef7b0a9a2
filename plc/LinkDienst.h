// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LinkDienst: the program's own PLC link as a service. The program (Main,
// the recorder) creates it and keeps it as long as it runs; the debug window
// only shows and drives it. It holds the serial transport, the engine
// (PlcLink), the protocol log and the requests that wait (Warteschlange).
//
// The engine and the transport live on the link's own thread: whatever the
// window thread does, the line goes on at its pace. Requests come in from
// the owner's thread (anfragen), wait in the queue, and the link thread
// takes the next one as soon as the running one has ended, never waiting
// for the owner. Results, the engine's steps and the log's lines travel
// back queued and are announced on the owner's thread in the order they
// happened.
//
// Tests and tools may run the same service on their own thread, on their
// own transport and log.

#include "plc/Link.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plc/Transport.h"
#include "plc/Warteschlange.h"

#include <QMutex>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class Linkmotor;

class LinkDienst : public Link {
    Q_OBJECT
public:
    // Makes the transport on the link's thread (a transport's timers and
    // notifiers belong to the thread that makes them).
    using Transportmacher = std::function<std::unique_ptr<Transport>()>;

    // On a thread of its own, with the transport `machen` makes there
    // (default: the serial device of the settings).
    explicit LinkDienst(Transportmacher machen = {}, QObject* parent = nullptr);
    // Where the engine runs: on a thread of its own, or on the owner's (a
    // test's line, whose stand-in PLC answers on the test's thread).
    enum class Faden { Eigener, Hier };
    // With `leitung`: moved to a thread of its own (a transport whose
    // QObjects are all its children, as the tests' stand-ins), or here.
    explicit LinkDienst(std::unique_ptr<Transport> leitung, Faden faden = Faden::Eigener, QObject* parent = nullptr);
    // On this thread, on the caller's transport and log.
    LinkDienst(Transport& leitung, ProtocolLog& protokoll, QObject* parent = nullptr);
    ~LinkDienst() override;

    // ---- Link -----------------------------------------------------------------
    quint64 anfragen(const Anfrage& anfrage, const Protokollvorspann& vorspann = {}) override;
    QVector<quint64> leseVerwerfen(const QString& wer) override;
    bool belegt() const override { return m_laufend > 0; }
    void abbrechen() override;
    qint16 protokollStufe() const override { return m_stufe; }
    void setzeProtokollStufe(qint16 stufe) override;
    void Schreib_MyString(const QString& MyString) override;
    void Schreib_MyHex(const QByteArray& MyString) override;

    // The program ends: what waits is dropped, a running request ends as at
    // a time-out, the port closes; no request is taken after it.
    void beenden();

    // ---- settings -------------------------------------------------------------
    qint16 comNummer() const { return m_comNummer; }
    void setzeComNummer(qint16 nummer);
    void setzeZeitlimitMs(int ms);
    // The remote askers' share of the line's time (0–1; MQTT/FernAnteil).
    void setzeFernAnteil(double anteil);
    double fernAnteil() const;

    // ---- what the debug window shows ----------------------------------------
    ProtocolLog& protokoll() { return *m_protokoll; }
    int zustand() const { return m_zustand; }
    int fehlerNr() const { return m_fehlerNr; }
    qint16 nummerAkt() const { return m_nummerAkt; }
    QString portFehler() const { return m_portFehler; }
    int wartend() const;

    // The thread the engine runs on (this object's own for a service on the
    // caller's thread).
    QThread* linkFaden() const;
    // The engine and its transport, for tests of a service on their own
    // thread.
    PlcLink& motor();
    Transport& leitung();

    // Whether somebody shows the engine's steps as they come (the debug
    // window, while it is shown). On its own thread the engine's steps then
    // reach the owner's thread at most every SchrittAbstandMs (a person reads
    // none faster); otherwise only the last of each request, before its
    // result: each wake-up of the owner's thread costs the line's thread
    // more than a step.
    void schritteZeigen(bool live);
    static constexpr int SchrittAbstandMs = 40;

Q_SIGNALS:
    // After engine steps (the newest, at least the last of a request).
    void schritt(int zustand, int fehlerNr);
    // A request has filled the engine's slot: its number.
    void auftragBegonnen(int nummer);
    // The port's reason has changed: a new one, or empty when it opens again.
    void portFehlerGeaendert(const QString& grund);

private:
    friend class Linkmotor;
    void aufbauen(Transportmacher machen, std::unique_ptr<Transport> leitung);
    void amLinkfaden(std::function<void()> tun);
    void fertig(const Ergebnis& e);
    // The engine's newest step shown on the owner's thread: at once, then
    // again after each SchrittAbstandMs while it moves on.
    void schrittZeigen();
    // True when it was shown (it had changed, or `auchUnveraendert`).
    bool neuestenSchrittZeigen(bool auchUnveraendert = false);

    std::unique_ptr<ProtocolLog> m_eigenesProtokoll;
    ProtocolLog* m_protokoll = nullptr;
    QThread m_faden;
    bool m_eigenerFaden = false;
    Linkmotor* m_motor = nullptr;     // lives on the link's thread

    mutable QMutex m_sperre;          // guards m_schlange and m_naechsteKennung
    Warteschlange m_schlange;
    quint64 m_naechsteKennung = 1;

    QTimer m_schrittRuhe;             // the owner's pause between two looks at the engine's steps

    bool m_beendet = false;
    int m_laufend = 0;
    qint16 m_stufe = 10;
    qint16 m_comNummer = 1;
    int m_zustand = PlcLink::Ruhe;
    int m_fehlerNr = 0;
    qint16 m_nummerAkt = 0;
    QString m_portFehler;
};
