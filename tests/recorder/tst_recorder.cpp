// korvane-recorder: its options and the settings it checks (a table, and
// the built program's exit code 2 with one line), its journal lines, and
// the orderly end on a signal.

#include "plc/ProtocolLog.h"
#include "recorder/Journal.h"
#include "recorder/Optionen.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {
void setze(const QString& key, const QString& value)
{
    QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    if (value.isNull())
        s.remove(key);
    else
        s.setValue(key, value);
    s.sync();
}

// The built recorder with a settings folder of its own.
struct RekorderProzess {
    QTemporaryDir dir;
    QProcess prozess;
    QString stderrText;

    explicit RekorderProzess(const QString& conf)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Korvane")));
        QFile f(dir.filePath(QStringLiteral("Korvane/Korvane.conf")));
        if (f.open(QIODevice::WriteOnly))
            f.write(conf.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        prozess.setProcessEnvironment(env);
        prozess.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~RekorderProzess()
    {
        if (prozess.state() != QProcess::NotRunning) {
            prozess.kill();
            prozess.waitForFinished(5000);
        }
    }
    QString datei(const QString& name) const { return dir.filePath(QStringLiteral("Korvane/") + name); }
    void starten(const QStringList& args) { prozess.start(QStringLiteral(KORVANE_RECORDER), args); }
    // The journal's lines so far.
    QStringList zeilen()
    {
        stderrText += QString::fromUtf8(prozess.readAllStandardError());
        QStringList z = stderrText.split(QLatin1Char('\n'));
        z.removeLast();
        return z;
    }
    bool hat(const QString& teil)
    {
        for (const QString& z : zeilen())
            if (z.contains(teil))
                return true;
        return false;
    }
};
} // namespace

class TestRekorder : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    // ---- options and settings --------------------------------------------------

    void optionen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("gespeichert"); // Speicher/Intervall; null: not set
        QTest::addColumn<QString>("fehler");      // part of the one line; empty: accepted
        QTest::addColumn<int>("port");
        QTest::addColumn<qint64>("intervall");
        QTest::addColumn<int>("verbose");

        const QString kein;
        QTest::newRow("defaults") << QStringList{} << kein << QString() << 1 << qint64(60) << 0;
        QTest::newRow("port 16") << QStringList{"--port", "16"} << kein << QString() << 16 << qint64(60) << 0;
        QTest::newRow("port=3") << QStringList{"--port=3"} << kein << QString() << 3 << qint64(60) << 0;
        QTest::newRow("port 0") << QStringList{"--port", "0"} << kein << "unbekannter Port" << 0 << qint64(0) << 0;
        QTest::newRow("port 17") << QStringList{"--port", "17"} << kein << "unbekannter Port" << 0 << qint64(0) << 0;
        QTest::newRow("port COM1") << QStringList{"--port", "COM1"} << kein << "unbekannter Port" << 0 << qint64(0)
                                   << 0;
        QTest::newRow("port missing value") << QStringList{"--port"} << kein << "--port" << 0 << qint64(0) << 0;
        QTest::newRow("setting 300") << QStringList{} << "300" << QString() << 1 << qint64(300) << 0;
        QTest::newRow("setting with blanks") << QStringList{} << " 30 " << QString() << 1 << qint64(30) << 0;
        QTest::newRow("setting abc") << QStringList{} << "abc" << "Speicher/Intervall = \"abc\"" << 0 << qint64(0)
                                     << 0;
        QTest::newRow("setting 0") << QStringList{} << "0" << "Speicher/Intervall = \"0\"" << 0 << qint64(0) << 0;
        QTest::newRow("setting 1.5") << QStringList{} << "1.5" << "Speicher/Intervall" << 0 << qint64(0) << 0;
        QTest::newRow("interval over setting") << QStringList{"--interval", "5"} << "300" << QString() << 1
                                               << qint64(5) << 0;
        QTest::newRow("interval over bad setting") << QStringList{"--interval", "5"} << "abc" << QString() << 1
                                                   << qint64(5) << 0;
        QTest::newRow("interval abc") << QStringList{"--interval", "abc"} << kein << "--interval \"abc\"" << 0
                                      << qint64(0) << 0;
        QTest::newRow("interval -5") << QStringList{"--interval", "-5"} << kein << "--interval \"-5\"" << 0
                                     << qint64(0) << 0;
        QTest::newRow("verbose 2") << QStringList{"--verbose", "2"} << kein << QString() << 1 << qint64(60) << 2;
        QTest::newRow("verbose 10") << QStringList{"--verbose", "10"} << kein << QString() << 1 << qint64(60) << 10;
        QTest::newRow("verbose 5") << QStringList{"--verbose", "5"} << kein << "--verbose \"5\"" << 0 << qint64(0)
                                   << 0;
        QTest::newRow("unknown option") << QStringList{"--farbe", "rot"} << kein << "farbe" << 0 << qint64(0) << 0;
        QTest::newRow("stray argument") << QStringList{"COM1"} << kein << "\"COM1\"" << 0 << qint64(0) << 0;
    }
    void optionen()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, gespeichert);
        QFETCH(QString, fehler);
        setze(QStringLiteral("Speicher/Intervall"), gespeichert);
        QString text;
        const std::optional<Optionen> o = Optionen::lesen(QStringList{"korvane-recorder"} + args, &text);
        if (!fehler.isEmpty()) {
            QVERIFY(!o);
            QVERIFY2(text.contains(fehler), qPrintable(text));
            QVERIFY(!text.contains(QLatin1Char('\n')));
            return;
        }
        QVERIFY2(o, qPrintable(text));
        QTEST(o->port, "port");
        QTEST(o->intervall, "intervall");
        QTEST(o->verbose, "verbose");
        QVERIFY(!o->hilfe);
    }

    void falscheOptionenEndenMitZwei_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("conf");
        QTest::newRow("port 17") << QStringList{"--port", "17"} << QString();
        QTest::newRow("interval abc") << QStringList{"--interval", "abc"} << QString();
        QTest::newRow("setting abc") << QStringList{} << "[Speicher]\nIntervall=abc\n";
        QTest::newRow("unknown option") << QStringList{"--farbe"} << QString();
    }
    void falscheOptionenEndenMitZwei()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, conf);
        RekorderProzess r(conf);
        r.starten(args);
        QVERIFY(r.prozess.waitForFinished(10000));
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 2);
        const QStringList z = r.zeilen();
        QCOMPARE(z.size(), 1);
        QVERIFY2(z.first().startsWith(QLatin1String("<3>korvane-recorder: ")), qPrintable(z.first()));
    }

    void hilfe()
    {
        RekorderProzess r{QString()};
        r.starten({QStringLiteral("--help")});
        QVERIFY(r.prozess.waitForFinished(10000));
        QCOMPARE(r.prozess.exitCode(), 0);
        const QString text = QString::fromUtf8(r.prozess.readAllStandardOutput());
        for (const char* option : {"--port N", "--interval S", "--verbose L", "--help"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        QVERIFY(r.zeilen().isEmpty());
    }

    // ---- the journal -------------------------------------------------------------

    void journalZeilen()
    {
        QCOMPARE(Journal::zeile(Journal::Stufe::Fehler, QStringLiteral("a")), QStringLiteral("<3>a"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Warnung, QStringLiteral("a\r\nb")), QStringLiteral("<4>a\n<4>b"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Info, QStringLiteral("a\nb")), QStringLiteral("<6>a\n<6>b"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Debug, QString()), QStringLiteral("<7>"));
    }

    void protokollAlsDebugZeilen()
    {
        std::FILE* f = std::tmpfile();
        QVERIFY(f);
        Journal journal(f);
        ProtocolLog log;
        {
            ProtokollNachJournal nach(log, journal);
            // A caption and its hexadecimal dump, appended apart: one line.
            log.append(QStringLiteral("\r\nState : 0 Sende Hex:"));
            log.append(QStringLiteral("02 ; "));
            log.append(QStringLiteral("\r\nState : 20 Empfange"));
            QCoreApplication::processEvents();
            log.append(QStringLiteral("\r\nState : 30 zuletzt"));
        }
        std::rewind(f);
        QByteArray inhalt(4096, '\0');
        inhalt.resize(qsizetype(std::fread(inhalt.data(), 1, size_t(inhalt.size()), f)));
        std::fclose(f);
        QCOMPARE(inhalt, QByteArray("<7>State : 0 Sende Hex:02 ; \n<7>State : 20 Empfange\n<7>State : 30 zuletzt\n"));
    }

    // ---- the end -------------------------------------------------------------------

    void signalBeendetGeordnet_data()
    {
        QTest::addColumn<bool>("sigint");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("SIGINT") << true;
    }
    void signalBeendetGeordnet()
    {
        QFETCH(bool, sigint);
        RekorderProzess r(QStringLiteral("[Ports]\nCOM1=/nonexistent/korvane-tty\n"));
        r.starten({});
        QVERIFY(r.prozess.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<6>korvane-recorder ")), 10000);
        QVERIFY(r.hat(QStringLiteral("COM1 (/nonexistent/korvane-tty)")));
        if (sigint)
            ::kill(pid_t(r.prozess.processId()), SIGINT);
        else
            r.prozess.terminate();
        QVERIFY(r.prozess.waitForFinished(15000));
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 0);
        QVERIFY(r.hat(sigint ? QStringLiteral("<6>SIGINT: Ende") : QStringLiteral("<6>SIGTERM: Ende")));
        QCOMPARE(r.zeilen().last(), QStringLiteral("<6>Beendet"));
    }
};

QTEST_GUILESS_MAIN(TestRekorder)
#include "tst_recorder.moc"
