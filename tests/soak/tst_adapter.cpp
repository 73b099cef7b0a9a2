// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter goes and comes back: the main window polls the simulated PLC
// through the real serial port on a pseudo-terminal reached by a fixed link
// path (as a USB adapter's /dev/serial/by-id name). During a request the
// pseudo-terminal is taken away and the link removed; some seconds later a
// new pseudo-terminal appears at the same path. The request under way ends
// with an error, the polls while the device is gone report error 1, and the
// measurement core's own timer brings the poll back once the device is there,
// without anything hanging.

#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "plc/SerialTransport.h"
#include "plcsim/PtyPlc.h"
#include "tests/support/SimLeitung.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The error number of every request that ended, in order, and where the
// engine stood when the device went.
struct Outcomes {
    QList<int> fehler;
    bool wasFertig = true;
    void watch(PlcLink& link)
    {
        QObject::connect(&link, &PlcLink::schritt, &link, [this, &link](int, int fehlerNr) {
            if (link.platz().Fertig && !wasFertig)
                fehler.append(fehlerNr);
            wasFertig = link.platz().Fertig;
        });
    }
    int count(int f) const { return static_cast<int>(fehler.count(f)); }
};
} // namespace

class TestAdapter : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        eigeneEinstellungen(m_dir);
        QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
        s.setValue(QStringLiteral("Speicher/Ordner"), m_dir.filePath(QStringLiteral("Speicher")));
    }

    void goneDuringRequestAndBack()
    {
        const QString device = m_dir.filePath(QStringLiteral("ttyKorvane"));
        PtyPlc::Options o;
        o.link = device;
        o.vanishMs = 4000; // gone for more than two poll periods
        PtyPlc sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.error()));

        LinkDienst dienst(std::make_unique<SerialTransport>([device](int) { return device; }), LinkDienst::Faden::Hier);
        Form1 form1(dienst);
        form1.link().setzeZeitlimitMs(1000);
        Messkern kern(form1.link());
        frmHaupt haupt(form1, kern);
        haupt.txtSpSek->setText(QStringLiteral("0")); // no measurement lines here
        haupt.show();
        kern.starten();
        PlcLink& link = dienst.motor();
        Outcomes out;
        out.watch(link);

        // Polling: two good polls.
        QTRY_VERIFY_WITH_TIMEOUT(out.count(0) >= 2, 10000);

        // Pull the adapter while the engine waits for the data reply of the
        // next poll (queued: it happens between two engine steps, before the
        // PLC has read the acknowledgement).
        bool pulled = false;
        qsizetype atPull = -1;
        QElapsedTimer sincePull;
        QObject::connect(&link, &PlcLink::schritt, &sim, [&](int state, int) {
            if (state == 250 && !pulled) {
                pulled = true;
                atPull = out.fehler.size();
                sincePull.start();
                QMetaObject::invokeMethod(&sim, [&] { sim.vanish(); }, Qt::QueuedConnection);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(pulled, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out.fehler.size() > atPull, 5000);
        qInfo("the request under way had ended %lld ms after the device went", sincePull.elapsed());
        QVERIFY2(out.fehler.at(atPull) != 0, "the request under way succeeded without its device");
        QVERIFY(!QFileInfo::exists(device));
        QVERIFY(!dienst.leitung().isOpen());

        // While it is gone: error 1, the port cannot be opened.
        QTRY_VERIFY_WITH_TIMEOUT(out.fehler.size() > atPull + 1, 5000);
        QCOMPARE(out.fehler.at(atPull + 1), int(PlcLink::PortNichtOffen));

        // Back at the same path: the poll resumes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(device), 10000);
        const qsizetype atBack = out.fehler.size();
        QTRY_VERIFY_WITH_TIMEOUT(out.fehler.mid(atBack).count(0) >= 2, 10000);

        // In all: good polls, one failed request when the device went, polls
        // that could not open the port, good polls again.
        const QList<int> seen = out.fehler;
        QString list;
        for (int f : seen)
            list += QString::number(f) + QLatin1Char(' ');
        qInfo("outcomes: %s (device went at %d)", qPrintable(list), int(atPull));
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const int expected = i < atPull ? 0 : i == atPull ? seen.at(atPull) : -1;
            if (expected >= 0)
                QCOMPARE(seen.at(i), expected);
            else
                QVERIFY2(seen.at(i) == 0 || seen.at(i) == 1, qPrintable(QStringLiteral("poll %1 ended with error %2").arg(i).arg(seen.at(i))));
        }
        const qsizetype firstBack = seen.indexOf(0, atPull);
        QVERIFY(firstBack > atPull + 1);
        QVERIFY2(!seen.mid(firstBack).contains(1), "error 1 after the device was back");
        QVERIFY(kern.takt().isActive() || link.belegt());
    }
};

QTEST_MAIN(TestAdapter)
#include "tst_adapter.moc"
