// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Link: the PLC's line as its askers see it. Two kinds stand behind it:
// LinkDienst (plc/LinkDienst.h), the program's own serial line on a thread
// of its own, and FernLink (fern/), the line of a korvane-recorder reached
// through the MQTT broker.
//
// A request goes in (anfragen) and returns at once with the request's
// count; its Ergebnis comes later by the signal `ergebnis`, queued on the
// thread the link belongs to, never inside the call. Every result is
// announced there, whoever asked: an observer sees any asker's write.
// Which request goes next is decided in one place, by priority class and,
// within a class, by asker in the order asked (Warteschlange).

#include "plc/Anfrage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

// What the level-3 log shows of a request as it starts: the line `zeile`
// and the bytes `hex` (a write's data). Nothing when `zeile` is empty.
struct Protokollvorspann {
    QString zeile;
    QByteArray hex;
};

class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts `anfrage` in line; returns its count (Ergebnis::kennung, never 0).
    // The level-3 lines `vorspann` go into the log when it starts.
    virtual quint64 anfragen(const Anfrage& anfrage, const Protokollvorspann& vorspann = {}) = 0;
    // Drops the waiting reads of asker `wer` (its window has closed); its
    // writes still go out. Returns the counts of the reads dropped.
    virtual QVector<quint64> leseVerwerfen(const QString& wer) = 0;
    // True while a request is on its way (from its start to its result).
    virtual bool belegt() const = 0;
    // Ends the running request at its next step, as a time-out does (the
    // program's end uses it). Nothing while idle.
    virtual void abbrechen() = 0;

    // The protocol log the requests' lines go to, and its level (1, 2, 3, 10).
    virtual qint16 protokollStufe() const = 0;
    virtual void setzeProtokollStufe(qint16 stufe) = 0;
    virtual void Schreib_MyString(const QString& MyString) = 0;
    virtual void Schreib_MyHex(const QByteArray& MyString) = 0;

Q_SIGNALS:
    // A request has ended: news for every observer.
    void ergebnis(const Ergebnis& ergebnis);
    // The request on its way has ended (emitted right after its `ergebnis`).
    void frei();
};
