// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LinkClient: how a window, or the measurement core, asks the PLC link.
//
// One client serves one asker, under a name of its own (wer) and in a
// priority class (Vorrang). Its requests go to the link's queue as they are
// asked; which goes when is the link's one decision (Warteschlange): by
// class, and within a class by asker in turn, each asker's requests in the
// order asked. The answer of each comes back queued, never inside the
// handler that asked, and goes to the request's own `fertig`.
//
// The client checks that its asker still exists, and that the asker's
// window has not closed (fensterZu), before it hands over an answer. A read
// whose asker has gone is dropped (not sent); a write still goes out,
// because what the user clicked is not to be lost. A client whose asker has
// gone deletes itself once nothing of it waits.
//
// It writes the level-3 log block of a request (where a result shows as
// the digit text, Ergebnis::alsText), and offers the periodic tick of a
// polling asker: its timer is off while a request of the client waits or
// runs and on again at the end, so the period is counted from the end of
// the last request.

#include "plc/Link.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>

class LinkClient : public QObject {
    Q_OBJECT
public:
    // What the level-3 log shows of a request: the line `zeile`, then in
    // hexadecimal a read's result text from character `ab` on (with
    // `nurGueltig` only for a good result), or a write's bytes. An empty
    // line logs nothing.
    struct Protokoll {
        QString zeile;
        int ab = 0;
        bool nurGueltig = false;
    };

    // Each request's own answer: the link's typed result (Ergebnis), the
    // error with its reason in words, a good read's data as bytes and
    // words, the request number and the time it ended.
    using Fertig = std::function<void(const Ergebnis&)>;

    // `frager` is the window (or core) the answers are for; `link` the
    // program's own line (LinkDienst) or a recorder's (FernLink). The client
    // is a child of the link, so that it can outlive its window for a write.
    // Its name in the queue is `wer`, or one made from the asker's class.
    LinkClient(Link& link, QObject* frager, Vorrang vorrang = Vorrang::Fenster, const QString& wer = {});
    ~LinkClient() override;

    // ---- requests -------------------------------------------------------------
    // Reads `worte` words of DB `db` from DW `abDW`. The request goes to the
    // link's queue; `fertig` gets the answer, queued, if the asker still
    // exists.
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
    int offen() const { return int(m_offen.size()); }
    bool ruhig() const { return m_offen.empty(); }
    const QString& wer() const { return m_wer; }
    Vorrang vorrang() const { return m_vorrang; }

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
    struct Offen {
        bool lesen = true;
        Protokoll protokoll;
        Fertig fertig;
    };

    void einreihen(const Anfrage& anfrage, const Protokoll& protokoll, Fertig fertig);
    void ergebnisDa(const Ergebnis& e);
    void verwirfLesenOhneFrager();
    void leerlauf();
    void tickt();
    void fragerWeg();
    bool fragerDa() const { return m_frager && !m_zu; }

    Link& m_link;
    QPointer<QObject> m_frager;
    Vorrang m_vorrang;
    QString m_wer;
    bool m_zu = false;      // the asker's window has closed
    std::map<quint64, Offen> m_offen; // requests in the link's queue or on the line, by count
    QPointer<QTimer> m_timer;
    std::function<void()> m_tick;
    bool m_taktAn = false;
};
