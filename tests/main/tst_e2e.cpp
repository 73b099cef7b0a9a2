// SPDX-License-Identifier: GPL-3.0-or-later
// End to end over a real pseudo-terminal against the simulated PLC
// (korvane-plcsim, path in KORVANE_PLCSIM): the main window polls through
// the serial port of the settings, the labels follow the plant, lines
// appear in the measurement folder, also while every window is open. Once
// in process, once as the built program itself.

#include "clock/Form2.h"
#include "messformat/Messformat.h"
#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "messung/Analog.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "runtimes/frmLaufzeit.h"
#include "temperatures/Temper.h"
#include "tests/support/SimLeitung.h"
#include "tests/support/AlleFenster.h"
#include "tests/support/Einstellungen.h"
#include "timeswitch/frmSchaltuhr.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {
// Starts the simulated PLC, its plant running `speed` times faster than
// real time, and returns the device it serves (empty on failure).
QString starteSps(QProcess& sps, const QStringList& extra = {}, int speed = 600)
{
    const QString exe = qEnvironmentVariable("KORVANE_PLCSIM");
    if (exe.isEmpty())
        return {};
    sps.setProcessChannelMode(QProcess::SeparateChannels);
    sps.start(exe, QStringList{QStringLiteral("--speed"), QString::number(speed)} + extra);
    if (!sps.waitForStarted(5000))
        return {};
    QElapsedTimer t;
    t.start();
    while (!sps.canReadLine() && t.elapsed() < 5000)
        sps.waitForReadyRead(200);
    return QString::fromLocal8Bit(sps.readLine()).trimmed();
}

// The program's settings for a run against the simulator on `geraet`,
// measurement files into `ordner`.
void einstellen(const QString& geraet, const QString& ordner)
{
    setze(QStringLiteral("Ports/COM1"), geraet);
    setze(QStringLiteral("Speicher/Ordner"), ordner);
    setze(QStringLiteral("Debug/Level"), QStringLiteral("10"));
}

const QRegularExpression kZeile(QStringLiteral(
    R"(^\d\d:\d\d:\d\d(;-?\d+\.\d){8};[01]{16}$)"));

QStringList zeilen(const QString& ordner)
{
    QFile f(QDir(ordner).filePath(QDate::currentDate().toString(QStringLiteral("yyyy_MM_")) +
                                  QString::number(QDate::currentDate().day()) + QStringLiteral(".txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.endsWith(QLatin1String("\r\n")))
        return {QStringLiteral("<line not ended by CR LF>")};
    QStringList l = text.split(QStringLiteral("\r\n"));
    l.removeLast();
    return l;
}
} // namespace

class TestEndeZuEnde : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
        if (qEnvironmentVariableIsEmpty("KORVANE_PLCSIM"))
            QSKIP("KORVANE_PLCSIM is not set");
    }

    void hauptfensterPolltUeberPty()
    {
        QProcess sps;
        const QString device = starteSps(sps);
        QVERIFY2(!device.isEmpty(), "the simulated PLC did not start");
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Speicher"));
        einstellen(device, ordner);

        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        p->haupt->txtSpSek->setText(QStringLiteral("2"));
        QLabel* kessel = p->haupt->labTempKessel;
        QTRY_VERIFY_WITH_TIMEOUT(kessel->text().endsWith(QStringLiteral(" °C"))
                                     && kessel->text() != QStringLiteral("–"), 10000);
        const QString erst = p->haupt->labTempKollektor->text();
        // The plant runs 600 times faster: the collector's temperature moves.
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->labTempKollektor->text() != erst, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(zeilen(ordner).size() >= 2, 15000);
        for (const QString& z : zeilen(ordner))
            QVERIFY2(kZeile.match(z).hasMatch(), qPrintable(z));
        QCOMPARE(p->form1->lab_State->text(), QStringLiteral(" 0"));
        QCOMPARE(p->form1->LabERR->text(), QStringLiteral(" 0"));
        p.reset();
        sps.terminate();
        sps.waitForFinished(5000);
    }

    void messzeilenMitAllenFenstern()
    {
        // Every window open, the line at 9600 baud, the plant's day running
        // 1200 times faster: the measurement lines go on beside the
        // windows' own requests while hours pass in the plant.
        QProcess sps;
        const QString device = starteSps(sps, {QStringLiteral("--pace"), QStringLiteral("--burner-faults"), QStringLiteral("0")}, 1200);
        QVERIFY2(!device.isEmpty(), "the simulated PLC did not start");
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Speicher"));
        einstellen(device, ordner);
        if (QTime::currentTime() > QTime(23, 59, 0))
            QSKIP("too close to midnight: the lines would go into two files");

        std::unique_ptr<Programm> p = Main();
        frmHaupt& h = *p->haupt;
        h.programmEnde = nullptr;
        h.txtSpSek->setText(QStringLiteral("1"));
        alleFensterOeffnen(h);
        auto eins = [](auto* muster) {
            using W = std::remove_pointer_t<decltype(muster)>;
            QList<W*> l;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<W*>(w); f && f->isVisible())
                    l << f;
            return l.size() == 1 ? l.first() : nullptr;
        };
        QPointer<Form2> uhr = eins(static_cast<Form2*>(nullptr));
        QPointer<Temper> temper = eins(static_cast<Temper*>(nullptr));
        QPointer<frmLaufzeit> laufzeit = eins(static_cast<frmLaufzeit*>(nullptr));
        QPointer<frmSchaltuhr> schaltuhr = eins(static_cast<frmSchaltuhr*>(nullptr));
        QVERIFY(uhr && temper && laufzeit && schaltuhr && p->form1->isVisible());
        laufzeit->Command3->click();   // all seven days as well

        auto plcZeit = [&] {
            return QDateTime(QDate::fromString(uhr->LabSPSDatum_anzeigen->text(), QStringLiteral("dd.MM.yy")).addYears(100),
                             QTime::fromString(uhr->labSPS_Uhrzeit_anzeigen->text(), QStringLiteral("HH:mm:ss")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(plcZeit().isValid(), 10000);
        const QDateTime ersteZeit = plcZeit();
        QTRY_VERIFY_WITH_TIMEOUT(zeilen(ordner).size() >= 8, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(plcZeit().isValid() && ersteZeit.secsTo(plcZeit()) >= 2 * 3600, 20000);

        for (const QString& z : zeilen(ordner))
            QVERIFY2(kZeile.match(z).hasMatch(), qPrintable(z));
        QVERIFY(uhr && temper && laufzeit && schaltuhr);
        QVERIFY(temper->LblDigTemp1[0]->text() != QStringLiteral("Dig0"));   // its own poll ran
        QCOMPARE(laufzeit->Zelle(1, 7).size(), 8);                           // and all days were read
        QVERIFY(p->kern->laeuft());
        p.reset();
        sps.terminate();
        sps.waitForFinished(5000);
    }

    void programmLaeuftOhneFenster()
    {
        // The built program, headless, with a prepared settings file.
        QProcess sps;
        const QString device = starteSps(sps);
        QVERIFY2(!device.isEmpty(), "the simulated PLC did not start");
        QTemporaryDir config;
        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Messungen/"));
        QDir().mkpath(config.filePath(QStringLiteral("Korvane")));
        QFile conf(config.filePath(QStringLiteral("Korvane/Korvane.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[Debug]\nLevel=\" 10\"\n[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n")
                       .arg(device, ordner)
                       .toUtf8());
        conf.close();

        QProcess korvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        korvane.setProcessEnvironment(env);
        korvane.start(QStringLiteral(KORVANE_EXE), {});
        QVERIFY(korvane.waitForStarted(5000));
        // The first line is written at the first good poll (unless the test
        // runs in the first minute after midnight).
        if (QTime::currentTime() < QTime(0, 1, 30))
            QSKIP("too close to midnight for the first line");
        QTRY_VERIFY_WITH_TIMEOUT(zeilen(ordner).size() >= 1, 15000);
        QVERIFY2(kZeile.match(zeilen(ordner).first()).hasMatch(), qPrintable(zeilen(ordner).first()));
        QCOMPARE(korvane.state(), QProcess::Running);
        korvane.terminate();
        korvane.waitForFinished(5000);
        sps.terminate();
        sps.waitForFinished(5000);
    }


    void sigtermMitWartendenZeilen()
    {
        // The built program with its measurement folder blocked (a file
        // stands in its place): SIGTERM after the first poll leaves that
        // poll's line in the recovery file, and the next start writes it.
        if (QTime::currentTime() < QTime(0, 2) || QTime::currentTime() > QTime(23, 58))
            QSKIP("too close to midnight for the first line");
        QTemporaryDir arbeit;
        const QString mitschrift = arbeit.filePath(QStringLiteral("transcript.txt"));
        QProcess sps;
        const QString device = starteSps(sps, {QStringLiteral("--transcript"), mitschrift});
        QVERIFY2(!device.isEmpty(), "the simulated PLC did not start");
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        QFile sperre(ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        QDir().mkpath(arbeit.filePath(QStringLiteral("config/Korvane")));
        QFile conf(arbeit.filePath(QStringLiteral("config/Korvane/Korvane.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n").arg(device, ordner).toUtf8());
        conf.close();
        const QString sicherung = arbeit.filePath(QStringLiteral("config/Korvane/Korvane-wartend.txt"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), arbeit.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess korvane;
        korvane.setProcessEnvironment(env);
        korvane.start(QStringLiteral(KORVANE_EXE), {});
        QVERIFY(korvane.waitForStarted(5000));
        // The port closes at the end of each request; the answer is taken
        // (and its line made) before the program looks at a signal.
        auto anfragen = [&mitschrift] {
            QFile f(mitschrift);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count("close\n") : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(anfragen() >= 1, 15000);
        korvane.terminate();
        QVERIFY(korvane.waitForFinished(15000));
        QCOMPARE(korvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvane.exitCode(), 0);
        const QString fehlerAusgabe = QString::fromLocal8Bit(korvane.readAllStandardError());
        QVERIFY2(fehlerAusgabe.contains(QStringLiteral("nicht in ihre Tagesdatei")), qPrintable(fehlerAusgabe));
        QVERIFY2(fehlerAusgabe.contains(sicherung), qPrintable(fehlerAusgabe));

        QFile gesichert(sicherung);
        QVERIFY(gesichert.open(QIODevice::ReadOnly));
        QStringList wartend;
        for (const QString& l : QString::fromUtf8(gesichert.readAll()).split(QStringLiteral("\r\n")))
            if (!l.isEmpty() && !l.startsWith(QLatin1Char('#')))
                wartend << l;
        gesichert.close();
        QVERIFY(!wartend.isEmpty());
        const QString tag = Messformat::tagesdatei(QDate::currentDate());
        for (const QString& l : std::as_const(wartend)) {
            QVERIFY2(l.startsWith(tag + QLatin1Char(';')), qPrintable(l));
            QVERIFY2(kZeile.match(l.mid(tag.size() + 1)).hasMatch(), qPrintable(l));
        }

        // The next start, the folder free: the waiting lines come first.
        QVERIFY(QFile::remove(ordner));
        korvane.start(QStringLiteral(KORVANE_EXE), {});
        QVERIFY(korvane.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(sicherung), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(zeilen(ordner).size() >= wartend.size(), 10000);
        const QStringList geschrieben = zeilen(ordner);
        for (int i = 0; i < wartend.size(); ++i)
            QCOMPARE(geschrieben[i], wartend[i].mid(tag.size() + 1));
        korvane.terminate();
        QVERIFY(korvane.waitForFinished(15000));
        QCOMPARE(korvane.exitCode(), 0);
        sps.terminate();
        sps.waitForFinished(5000);
    }
};

QTEST_MAIN(TestEndeZuEnde)
#include "tst_e2e.moc"
