// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement core on Qt Core alone: a poll answer as the plant state,
// the poll through its client with `zustand` and `abgefragt`, its timer,
// and the line it writes. Against the simulated PLC on the fake line.

#include "messformat/Messformat.h"
#include "messung/Messkern.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/Pruefstand.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plcsim/SimPlc.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Anlage : Pruefstand {
    Messkern kern{link};
    Anlage() { kern.setzeIntervallText(QStringLiteral("0")); }
};

// DW 9 to DW 23: DW 9 and 10, eight raw words, DW 19–22, DW 23.
QByteArray db10(const QList<int>& roh, quint8 hi, quint8 lo)
{
    QByteArray d = QByteArray::fromHex("0300aaaa");
    for (int w : roh) {
        d += char((w >> 8) & 0xFF);
        d += char(w & 0xFF);
    }
    return d + QByteArray(8, '\x55') + char(hi) + char(lo);
}
} // namespace

class TestMesskern : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
    }

    void zustandAusDaten()
    {
        const QDateTime t(QDate(2024, 12, 24), QTime(18, 30, 0));
        const Anlagenzustand z = Messkern::zustandAus(db10({384, 0, 985, 556, 0x8000, 0xFFFF, 681, 600}, 0xA5, 0x7D), t);
        QCOMPARE(z.gelesen, t);
        QCOMPARE(z.rohwort, (std::array<qint32, 8>{384, 0, 985, 556, 0x8000, 0xFFFF, 681, 600}));
        QStringList texte;
        for (float t : z.temperatur)
            texte << Messformat::temperaturText(t);
        QCOMPARE(texte, QStringList({"-50.0", "-200.0", "200.0", "0.0", "200.0", "200.0", "35.0", "12.4"}));
        QCOMPARE(z.hiByte, quint8(0xA5));
        QCOMPARE(z.loByte, quint8(0x7D));
        QVERIFY(z.bit(Anlagenzustand::BrennerEin) && !z.bit(Anlagenzustand::BrennerStoerung));
        QVERIFY(z.bit(Anlagenzustand::KellerLueftung) && z.bit(Anlagenzustand::BoilerLadepumpe));
        QCOMPARE(Messformat::bitText(z.hiByte, z.loByte), QStringLiteral("1010010101111101"));
    }

    void pollMeldetZustandUndFehler()
    {
        Anlage a;
        const QDateTime t(QDate(2004, 1, 5), QTime(8, 5, 9));
        a.kern.jetzt = [t] { return t; };
        a.plc.setWord(10, 11, 681);
        a.plc.setWord(10, 23, 0x0102);
        QSignalSpy zustand(&a.kern, &Messkern::zustand);
        QSignalSpy abgefragt(&a.kern, &Messkern::abgefragt);
        a.kern.abfragen();
        QVERIFY(zustand.isEmpty());   // the poll starts from the event loop
        QVERIFY(abgefragt.wait(5000));
        QCOMPARE(abgefragt.at(0).at(0).toInt(), 0);
        QCOMPARE(zustand.count(), 1);
        const auto z = zustand.at(0).at(0).value<Anlagenzustand>();
        QCOMPARE(z.rohwort[0], 681);
        QCOMPARE(z.hiByte, quint8(0x01));
        QCOMPARE(z.loByte, quint8(0x02));
        QCOMPARE(z.gelesen, t);
        QCOMPARE(a.kern.restzeitText(), QStringLiteral(" 29109 s"));

        // Failed polls: their error numbers, no state.
        a.fake.openFails = true;
        a.kern.abfragen();
        QVERIFY(abgefragt.wait(5000));
        QCOMPARE(abgefragt.at(1).at(0).toInt(), int(PlcLink::PortNichtOffen));
        a.fake.openFails = false;
        a.plc.removeBlock(10);
        a.kern.abfragen();
        QVERIFY(abgefragt.wait(5000));
        QCOMPARE(abgefragt.at(2).at(0).toInt(), int(PlcLink::ZeitUeberschritten));
        QCOMPARE(zustand.count(), 1);
    }

    void taktNachDemEnde()
    {
        // The poll every 1500 ms from the end of the last one, by its own
        // timer; stopped, it polls no more.
        Anlage a;
        QCOMPARE(a.kern.takt().interval(), Messkern::TaktMs);
        QCOMPARE(a.kern.takt().timerType(), Qt::PreciseTimer);
        QVERIFY(!a.kern.laeuft());
        QSignalSpy abgefragt(&a.kern, &Messkern::abgefragt);
        a.kern.starten();
        // The first poll is asked by the start itself, not by a tick.
        QVERIFY(a.kern.laeuft());
        QCOMPARE(a.kern.sps().offen(), 1);
        QVERIFY(!a.kern.takt().isActive());
        QVERIFY(abgefragt.wait(5000));
        QTRY_VERIFY(a.kern.takt().isActive());
        QVERIFY(abgefragt.wait(5000));
        a.kern.anhalten();
        QVERIFY(!a.kern.takt().isActive());
        const int n = int(abgefragt.count());
        QTest::qWait(1700);
        QCOMPARE(int(abgefragt.count()), n);
    }

    void zeileAusDemPoll()
    {
        // A good poll with the interval passed: one line of the plant state.
        Anlage a;
        QTemporaryDir ordner;
        QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
        s.setValue(QStringLiteral("Speicher/Ordner"), ordner.path());
        s.sync();
        a.kern.jetzt = [] { return QDateTime(QDate(2004, 1, 5), QTime(8, 5, 9)); };
        a.kern.setzeIntervallText(QStringLiteral("60"));
        a.plc.setWord(10, 11, 384);
        a.plc.setWord(10, 23, 0x0001);
        QSignalSpy abgefragt(&a.kern, &Messkern::abgefragt);
        a.kern.abfragen();
        QVERIFY(abgefragt.wait(5000));
        QFile f(QDir(ordner.path()).filePath(QStringLiteral("2004_01_5.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("08:05:09;-50.0;-200.0;-200.0;-200.0;-200.0;-200.0;-200.0;-200.0;"
                                         "0000000000000001\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestMesskern)
#include "tst_messkern.moc"
