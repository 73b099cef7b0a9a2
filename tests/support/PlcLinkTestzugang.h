// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tests' and the fuzzer's way into the engine: a request driven to its
// end on the caller's thread (the event loop runs meanwhile, as a test's
// wait does), the engine's state to read and set, its steps and time-out
// by hand.

#include "plc/PlcLink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QObject>

#include "plc/Link.h"

class PlcLinkTestzugang {
public:
    // Reads as the link's result text: error digit, data, number ("0" + data
    // + "1000"). A call while a request holds the slot starts nothing and
    // gives that request's outcome.
    static QByteArray FetchFromDB(PlcLink& l, qint16 db, qint16 dw, qint16 worte, qint16 nummer)
    {
        return bisFertig(l, Anfrage::lesen(db, dw, worte, nummer, QStringLiteral("Test"))).alsText();
    }
    // A write's outcome as error number + request number.
    static qint16 WriteToDB(PlcLink& l, qint16 db, qint16 dw, qint16 nummer, const QByteArray& daten)
    {
        const Ergebnis e = bisFertig(l, Anfrage::schreiben(db, dw, daten, nummer, QStringLiteral("Test")));
        return static_cast<qint16>(e.fehlerNr() + e.nummer);
    }
    static Ergebnis bisFertig(PlcLink& l, const Anfrage& a)
    {
        Ergebnis e;
        bool da = false;
        const QMetaObject::Connection c = QObject::connect(&l, &PlcLink::beendet, [&](const Ergebnis& r) {
            if (!da) {
                e = r;
                da = true;
            }
        });
        l.beginnen(a);
        while (!da)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        return e;
    }

    static int& State(PlcLink& l) { return l.State; }
    static qint16& ComNummer(PlcLink& l) { return l.ComNummer; }
    static qint16& DebugInfo(PlcLink& l) { return l.DebugInfo; }
    static qint16& Nummer_Akt(PlcLink& l) { return l.Nummer_Akt; }
    static bool as511(PlcLink& l, qint16 comNummer) { return l.as511(comNummer); }
    static qint16 Sende_Str(PlcLink& l, const QByteArray& s) { return l.Sende_Str(s); }
    static qint16 Warte_auf_Str(PlcLink& l, const QByteArray& s) { return l.Warte_auf_Str(s); }
    // Timer1 elapses now, as its own time-out does: the request that waits
    // for it steps on from the event loop.
    static void zeitlimitAblaufen(PlcLink& l)
    {
        l.Timer1_Timer();
        l.nachEreignis();
    }
    // The receive event's threshold, as the engine sets it in states 10 and 30.
    static void setzeRThreshold(PlcLink& l, int bytes) { l.m_platz.RThreshold = bytes; }
};

// Asks `link` and waits (the event loop runs) for the request's result, at
// most `ms`; a result with kennung 0 when none came.
inline Ergebnis frageUndWarte(Link& link, const Anfrage& a, int ms = 30000)
{
    Ergebnis e;
    quint64 kennung = 0;
    bool da = false;
    const QMetaObject::Connection c = QObject::connect(&link, &Link::ergebnis, [&](const Ergebnis& r) {
        if (r.kennung == kennung && !da) {
            e = r;
            da = true;
        }
    });
    // An event loop of its own that ends with the result or the deadline:
    // processEvents(WaitForMoreEvents) could take the result and then sleep
    // on until some other event comes.
    QEventLoop schleife;
    const QMetaObject::Connection ende = QObject::connect(&link, &Link::ergebnis, &schleife, [&](const Ergebnis& r) {
        if (r.kennung == kennung)
            schleife.quit();
    });
    QTimer::singleShot(ms, &schleife, &QEventLoop::quit);
    kennung = link.anfragen(a);
    if (kennung != 0)
        schleife.exec();
    QObject::disconnect(c);
    QObject::disconnect(ende);
    return e;
}
