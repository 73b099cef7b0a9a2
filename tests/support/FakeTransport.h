// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "plc/Transport.h"

#include <QList>
#include <functional>

// In-process stand-in for the serial line, for tests and fuzzing. It records
// every open, close and telegram, and hands out bytes that the test delivers.
// An optional responder answers each telegram as a PLC would.
class FakeTransport : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;

    bool open(int portNumber) override;
    QString openError() const override { return m_openError; }
    void close() override;
    bool isOpen() const override { return m_open; }
    void discardInput() override { m_input.clear(); }
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override { return m_input.size(); }
    QByteArray readAll() override;

    // Bytes arrive from the PLC; raises readyRead (at once, or queued so that
    // they arrive on the next pass of the event loop).
    void deliver(const QByteArray& bytes, bool queued = false);
    // Raises a line event.
    void raiseLineEvent(int code) { Q_EMIT lineEvent(code); }
    // The device disappears while open.
    void loseDevice();

    // Called for every telegram written; whatever it returns is delivered,
    // queued, as the PLC's reply (empty: no reply).
    std::function<QByteArray(const QByteArray& telegram)> responder;

    bool openFails = false;       // the next opens fail, for this reason:
    QString openFailure = QStringLiteral("/dev/fake: Permission denied");
    int lastPortNumber = 0;
    int opens = 0;
    int closes = 0;
    QList<QByteArray> written;    // every telegram, in order

private:
    bool m_open = false;
    QString m_openError;
    QByteArray m_input;
};
