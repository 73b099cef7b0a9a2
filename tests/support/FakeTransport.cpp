// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FakeTransport.h"

#include <QMetaObject>

// Plays the serial line in memory: write records a telegram and queues the responder's reply,
// which reaches m_input when the event loop runs and waits there for readAll.
bool FakeTransport::open(int portNumber)
{
    lastPortNumber = portNumber;
    // A refused open still records the port number but does not count in opens.
    if (openFails) {
        m_openError = openFailure;
        return false;
    }
    m_openError.clear();
    m_open = true;
    ++opens;
    return true;
}

void FakeTransport::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_input.clear();
    ++closes;
}

void FakeTransport::write(const QByteArray& bytes)
{
    written.append(bytes);
    if (responder) {
        const QByteArray reply = responder(bytes);
        // Queued, so this reply raises readyRead only after write has returned to its caller.
        if (!reply.isEmpty())
            deliver(reply, true);
    }
}

QByteArray FakeTransport::readAll()
{
    QByteArray all;
    all.swap(m_input);
    return all;
}

void FakeTransport::deliver(const QByteArray& bytes, bool queued)
{
    if (!queued) {
        m_input += bytes;
        Q_EMIT readyRead();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
            if (!m_open)
                return; // a reply to a closed port is lost, as on a real line
            m_input += bytes;
            Q_EMIT readyRead();
        },
        Qt::QueuedConnection);
}

void FakeTransport::loseDevice()
{
    if (!m_open)
        return;
    // Set before the signal, so a slot that calls close returns early and closes stays unchanged.
    m_open = false;
    m_input.clear();
    Q_EMIT deviceLost();
}
