// SPDX-License-Identifier: GPL-3.0-or-later
// Inputs the fuzzer found (fuzz/corpus/fuzz_link/*-after-last-ack): the
// time-out, or the loss of the adapter, lands between the engine's last
// acknowledgement and the step that ends the request. The exchange is
// complete by then; the request must still end with one consistent outcome,
// and a read that reports a failure must not carry its data.

#include "tests/support/FakeTransport.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/PlcLink.h"
#include "tests/plc/ScriptedPlc.h"

#include <QMetaObject>
#include <QTest>

namespace {
QByteArray someData(int words)
{
    QByteArray d;
    for (int i = 0; i < 2 * words; ++i)
        d.append(char(0x10 + i % 3));
    return d;
}
} // namespace

class TestLinkEdges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lateEventAfterLastAck_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("lose");
        QTest::newRow("read, time-out") << false << false;
        QTest::newRow("read, adapter pulled") << false << true;
        QTest::newRow("write, time-out") << true << false;
        QTest::newRow("write, adapter pulled") << true << true;
    }
    void lateEventAfterLastAck()
    {
        QFETCH(bool, write);
        QFETCH(bool, lose);
        FakeTransport fake;
        ProtocolLog log;
        PlcLink link(fake, log);
        ScriptedPlc plc;
        fake.responder = [&](const QByteArray& t) { return plc.answer(t); };
        const QByteArray data = someData(15);
        plc.setScript(write ? script::writeScript(10, 0x2000, 29, 9, data) : script::readScript(10, 0x2000, 29, 9, data));

        // Right after the last acknowledgement went out (state 300 or 580
        // moved to -1), before the ending step.
        int previous = 0;
        connect(&link, &PlcLink::schritt, this, [&](int state, int) {
            if (state == -1 && (previous == 300 || previous == 580)) {
                if (lose)
                    fake.loseDevice();
                else if (link.zeitlimitLaeuft())
                    PlcLinkTestzugang::zeitlimitAblaufen(link);
            }
            previous = state;
        });

        if (write) {
            const qint16 r = PlcLinkTestzugang::WriteToDB(link, 10, 9, 1310, data);
            QVERIFY(r == 1310 || r == 1310 + PlcLink::ZeitUeberschritten);
            // The PLC has acknowledged the data: the write did happen.
            QCOMPARE(r, qint16(1310));
        } else {
            const QByteArray r = PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000);
            QVERIFY2(r == "0" + data + "1000" || r == "41000", r.toHex(' ').constData());
            QCOMPARE(r, "0" + data + "1000");
        }
        QVERIFY(plc.done());
        QVERIFY(!fake.isOpen());
        QCOMPARE(PlcLinkTestzugang::State(link), 0);
        QVERIFY(!link.zeitlimitLaeuft());
    }

    void failedReadCarriesNoData()
    {
        // The data reply has come, then the line goes quiet: the request
        // times out in state 290 with its data already taken.
        FakeTransport fake;
        ProtocolLog log;
        PlcLink link(fake, log);
        link.setzeZeitlimitMs(50);
        ScriptedPlc plc;
        fake.responder = [&](const QByteArray& t) { return plc.answer(t); };
        QList<script::Step> s = script::readScript(10, 0x2000, 29, 9, someData(15));
        s[s.size() - 2].second.clear(); // no 12 10 03
        plc.setScript(s);
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
    }
};

QTEST_GUILESS_MAIN(TestLinkEdges)
#include "tst_link_edges.moc"
