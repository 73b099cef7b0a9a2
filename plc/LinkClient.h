#pragma once
// LinkClient: how a window, or the measurement core, asks the PLC link.
//
// One client serves one asker. Its requests queue in the client in the order
// they were asked and go to the link one at a time, each only when the
// link's request slot is free: the client waits for the slot through the
// link's signal `frei`, never by a timer, and then calls FetchFromDB or
// WriteToDB itself. So it never makes a nested call, and the outcome it gets
// is always its own request's. Askers take turns: a client whose request has
// ended lets the others that wait go first before its next one.
//
// The client checks that its asker still exists, and that the asker's
// window has not closed (fensterZu), before it hands over an answer. A read
// whose asker has gone is dropped (not sent); a write still goes out,
// because what the user clicked is not to be lost. A client whose asker has
// gone deletes itself once nothing of it waits.
//
// A request never runs inside the handler that asks for it: it starts from
// the event loop. So no window waits inside its own handler, and nothing a
// window does after asking can find the window gone.
//
// It writes the level-3 log block of a request, reads a result in one
// function (pruefe: error digit, length, request number), and offers the
// periodic tick of a polling asker: its timer is off while a request of the
// client waits or runs and on again at the end, so the period is counted
// from the end of the last request.

#include "plc/Link.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

// Runs `weiter` once the link's request slot is free: at once when it is,
// otherwise after the request that holds it has ended and returned to its
// own caller (the connection is queued), looked at again then. Single-shot:
// nothing stays connected, and nothing runs once `kontext` has gone.
template <class F>
void wennFrei(Link& link, QObject* kontext, F weiter)
{
    if (!link.belegt()) {
        weiter();
        return;
    }
    QObject::connect(&link, &Link::frei, kontext,
                     [&link, kontext, weiter] { wennFrei(link, kontext, weiter); },
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

class LinkClient : public QObject {
    Q_OBJECT
public:
    // What the level-3 log shows of a request: the line `zeile`, then in
    // hexadecimal a read's result from character `ab` on (with `nurGueltig`
    // only for a good result), or a write's bytes. An empty line logs nothing.
    struct Protokoll {
        QString zeile;
        int ab = 0;
        bool nurGueltig = false;
    };

    // The outcome of one request as its asker takes it.
    struct Antwort {
        qint16 nummer = 0;   // the request number
        int fehlerNr = 0;    // 0 success; 1–5 the link's error number; NichtEigen
        QByteArray daten;    // a good read's data bytes, exactly 2 × words; empty otherwise
        QByteArray ergebnis; // the result as the link gave it (a write: error digit and number)
        bool ok() const { return fehlerNr == 0; }
    };
    // A result that is not this request's, or malformed: never taken.
    static constexpr int NichtEigen = -1;

    using Fertig = std::function<void(const Antwort&)>;

    // The one reading of a request result: a read of `worte` words with
    // request number `nummer` succeeded when the result is "0", exactly
    // 2 × worte data bytes and the number in at least four digits. A failure
    // is its error digit and the number; anything else is NichtEigen.
    // A write's result reads with worte 0 (see schreibErgebnis).
    static Antwort pruefe(const QByteArray& ergebnis, qint16 worte, qint16 nummer);
    // WriteToDB's value (FehlerNr + Nummer) as a result text: the error digit
    // and the number ("01320", "41320").
    static QByteArray schreibErgebnis(qint16 rueckgabe, qint16 nummer);

    // `frager` is the window (or core) the answers are for; `link` the
    // program's own line (PlcLink) or a recorder's (FernLink). The client is a
    // child of the link, so that it can outlive its window for a write.
    LinkClient(Link& link, QObject* frager);
    ~LinkClient() override;

    // ---- requests -------------------------------------------------------------
    // Reads `worte` words of DB `db` from DW `abDW`. The request starts from
    // the event loop once the handler that asked has returned (never inside
    // it) and it is the client's turn; `fertig` then gets the answer, if the
    // asker still exists.
    void lesen(qint16 db, qint16 abDW, qint16 worte, qint16 nummer, const Protokoll& protokoll, Fertig fertig);
    // Writes `daten` into DB `db` from DW `abDW`; it goes out even when the
    // asker has gone meanwhile (then `fertig` is not called).
    void schreiben(qint16 db, qint16 abDW, qint16 nummer, const QByteArray& daten, const Protokoll& protokoll,
                   Fertig fertig = {});

    // The asker's window closes: no more ticks, the reads that wait are
    // dropped, no answer is handed over any more; the writes that wait still
    // go out. (Until the window is deleted, which it is right after.)
    void fensterZu();

    // Requests of this client that wait or run.
    int offen() const { return int(m_schlange.size()) + (m_laeuft ? 1 : 0); }
    bool ruhig() const { return !m_laeuft && !m_wartet && m_schlange.empty(); }

    // ---- the periodic tick ----------------------------------------------------
    // `timer` (the asker's, with its period set) drives `tick`, which asks
    // for the periodic request. The client switches the timer off while one
    // of its requests waits or runs and on again at the end.
    void takt(QTimer& timer, std::function<void()> tick);
    // Ticks from now: the next one a period after the end of the request
    // that waits or runs, or a period from now.
    void taktStarten();
    // No more ticks; a request that waits or runs still ends.
    void taktAnhalten();
    bool taktLaeuft() const { return m_taktAn; }

    Link& link() { return m_link; }

private:
    enum class Art { Lesen, Schreiben };
    struct Auftrag {
        Art art = Art::Lesen;
        qint16 db = 0;
        qint16 abDW = 0;
        qint16 worte = 0;
        qint16 nummer = 0;
        QByteArray daten;
        Protokoll protokoll;
        Fertig fertig;
    };

    void einreihen(Auftrag auftrag);
    void anstossen();
    void naechster();
    void ausfuehren();
    void verwirfLesenOhneFrager();
    void leerlauf();
    void tickt();
    void fragerWeg();
    bool fragerDa() const { return m_frager && !m_zu; }

    Link& m_link;
    QPointer<QObject> m_frager;
    bool m_zu = false;      // the asker's window has closed
    std::deque<Auftrag> m_schlange;
    bool m_laeuft = false;  // a request of this client holds the slot, or its answer is being handed over
    bool m_wartet = false;  // the next request waits for its turn
    QPointer<QTimer> m_timer;
    std::function<void()> m_tick;
    bool m_taktAn = false;
};
