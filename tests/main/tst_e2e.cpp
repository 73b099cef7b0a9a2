// End to end over a real pseudo-terminal against the simulated PLC
// (korvane-plcsim, path in KORVANE_PLCSIM): the main window polls through
// the serial port of the settings, the labels follow the plant, lines
// appear in the measurement folder. Once in process, once as the built
// program itself.

#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "plc/Form1.h"
#include "tests/plcwin/SimLeitung.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {
// Starts the simulated PLC, its plant running `speed` times faster than
// real time, and returns the device it serves (empty on failure).
QString starteSps(QProcess& sps, const QStringList& extra = {})
{
    const QString exe = qEnvironmentVariable("KORVANE_PLCSIM");
    if (exe.isEmpty())
        return {};
    sps.setProcessChannelMode(QProcess::SeparateChannels);
    sps.start(exe, QStringList{QStringLiteral("--speed"), QStringLiteral("600")} + extra);
    if (!sps.waitForStarted(5000))
        return {};
    QElapsedTimer t;
    t.start();
    while (!sps.canReadLine() && t.elapsed() < 5000)
        sps.waitForReadyRead(200);
    return QString::fromLocal8Bit(sps.readLine()).trimmed();
}

void setze(const QString& key, const QString& value)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    s.setValue(key, value);
    s.sync();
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
        setze(QStringLiteral("Ports/COM1"), device);
        setze(QStringLiteral("Speicher/Ordner"), ordner);
        setze(QStringLiteral("Debug/Level"), QStringLiteral("10"));

        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        p->haupt->txtSpSek->setText(QStringLiteral("2"));
        QLabel* kessel = p->haupt->labTempKessel;
        QTRY_VERIFY_WITH_TIMEOUT(kessel->text().endsWith(QLatin1String("  C"))
                                     && kessel->text() != QStringLiteral("       C"), 10000);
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
};

QTEST_MAIN(TestEndeZuEnde)
#include "tst_e2e.moc"
