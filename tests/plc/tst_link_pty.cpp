#include "PtyPeer.h"

#include "plc/PlcLink.h"
#include "plc/SerialTransport.h"

#include <QElapsedTimer>
#include <QTest>

#include <time.h>

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

QByteArray someData(int words)
{
    QByteArray d;
    for (int i = 0; i < 2 * words; ++i)
        d.append(char(0x10 + i % 3)); // plenty of DLEs
    return d;
}
} // namespace

// The real QSerialPort on a pseudo-terminal.
class TestLinkPty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readAndWriteOverPty()
    {
        PtyPeer peer;
        QVERIFY(!peer.slavePath().isEmpty());
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);

        const QByteArray data = someData(15);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        QCOMPARE(link.FetchFromDB(10, 9, 15, 1000), "0" + data + "1000");
        QTRY_VERIFY(peer.plc.done());
        QVERIFY(!serial.isOpen());

        peer.plc.setScript(script::writeScript(5, 0x1000, 40, 10, QByteArray(39, ' ')));
        QCOMPARE(link.WriteToDB(5, 10, 201, QByteArray(39, ' ')), qint16(201));
        // The final acknowledgement left before the port closed.
        QTRY_VERIFY(peer.plc.done());
        QVERIFY(!serial.isOpen());
    }

    void missingDeviceGivesErrorOne()
    {
        SerialTransport serial([](int) { return QStringLiteral("/nonexistent/tty"); });
        ProtocolLog log;
        PlcLink link(serial, log);
        QCOMPARE(link.FetchFromDB(10, 9, 15, 1000), QByteArray("11000"));
    }

    void waitingCostsNoCpu()
    {
        // The PLC thinks for a second before it answers: the link must sleep
        // meanwhile, not spin.
        PtyPeer peer;
        peer.replyDelayMs = 1000;
        peer.delayFirstOnly = true;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        link.setTimeoutMs(5000);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, someData(15)));
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        const QByteArray result = link.FetchFromDB(10, 9, 15, 1000);
        const double cpu = cpuSeconds() - cpu0;
        QCOMPARE(result.left(1), QByteArray("0"));
        qInfo("one read, PLC answering after 1 s: wall %lld ms, CPU %.1f ms", wall.elapsed(), cpu * 1000);
        // A busy wait would burn about the whole wall time.
        QVERIFY2(cpu < 0.1 * wall.elapsed() / 1000.0, qPrintable(QString::number(cpu)));
    }
};

QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
