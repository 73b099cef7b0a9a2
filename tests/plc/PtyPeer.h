// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The far end of a pseudo-terminal, answering with a ScriptedPlc: lets the
// real serial transport run without hardware.

#include "ScriptedPlc.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPeer : public QObject {
    Q_OBJECT
public:
    explicit PtyPeer(QObject* parent = nullptr) : QObject(parent)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_slave = QString::fromLocal8Bit(ptsname(m_master));
        // Raw on our side too, so that no byte is changed on the way.
        termios t{};
        tcgetattr(m_master, &t);
        cfmakeraw(&t);
        tcsetattr(m_master, TCSANOW, &t);
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
    }
    ~PtyPeer() override
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString slavePath() const { return m_slave; }
    // Bytes onto the line now, outside the script (a PLC that sends more).
    void sendNow(const QByteArray& bytes) { (void)!::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())); }

    ScriptedPlc plc;
    int replyDelayMs = 0;     // think time before every reply
    bool delayFirstOnly = false;
    int byteGapMs = -1;       // 0 or more: a reply leaves byte by byte, this far apart
    QByteArray received;      // everything the PC sent

private:
    void onReadable()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) {
                // The PC closed its end; wait until it opens again without
                // spinning on the hang-up.
                if (n < 0 && errno == EIO) {
                    m_notifier->setEnabled(false);
                    QTimer::singleShot(2, this, [this] { m_notifier->setEnabled(true); });
                }
                break;
            }
            m_pending.append(buf, n);
            received.append(buf, n);
        }
        // Telegrams may arrive merged; take them off one by one.
        while (!m_pending.isEmpty()) {
            const qsizetype before = m_pending.size();
            const QByteArray reply = plc.answerPrefix(m_pending);
            if (m_pending.size() == before)
                break;
            if (reply.isEmpty())
                continue;
            const int delay = (delayFirstOnly && m_replies > 0) ? 0 : replyDelayMs;
            ++m_replies;
            if (byteGapMs < 0) {
                QTimer::singleShot(delay, this, [this, reply] { (void)!::write(m_master, reply.constData(), reply.size()); });
                continue;
            }
            for (qsizetype i = 0; i < reply.size(); ++i) {
                const char b = reply[i];
                QTimer::singleShot(delay + int(i) * byteGapMs, Qt::PreciseTimer, this,
                                   [this, b] { (void)!::write(m_master, &b, 1); });
            }
        }
    }

    int m_master = -1;
    QString m_slave;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    int m_replies = 0;
};
