// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-recorder: its options and the settings it checks (a table, and
// the built program's exit code 2 with one line), its journal lines, the
// orderly end on a signal; and against the simulated PLC over a
// pseudo-terminal: a line per interval, every line as the PLC served it, a
// port that is not there yet, and SIGTERM with lines waiting; the settings
// from --config with --state's folder, and SIGHUP reading them again.

#include "convert/KTY10.h"
#include "messformat/Messformat.h"
#include "convert/TemperaturText.h"
#include "messung/Analog.h"
#include "plc/ProtocolLog.h"
#include "recorder/Journal.h"
#include "recorder/Optionen.h"
#include "settings/Settings.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/SimProzess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace {
// The settings file of a recorder on `geraet` writing into `ordner`.
QString konfiguration(const QString& geraet, const QString& ordner, const QString& mehr = QString())
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside a path is not
    // replaced again. `mehr` is appended raw behind the Ordner line: keys without a section of
    // their own land in [Speicher].
    return QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n").arg(geraet, ordner) + mehr;
}

// The date is taken anew at each call, so a test that runs over midnight would look into a
// different file than the one its first lines went to. Tests that read this file through the
// recorder's running therefore ask nahMitternacht() first.
QString heute(const QString& ordner)
{
    return QDir(ordner).filePath(Messformat::tagesdatei(QDate::currentDate()));
}

// A service manager's notify socket: the datagrams the recorder sends.
class NotifySocket {
public:
    // Binding creates the socket file, so the object has to exist before the recorder that sends
    // to it starts. A failure does not throw; the caller asks gebunden().
    explicit NotifySocket(const QString& pfad)
        : m_pfad(pfad)
    {
        // SOCK_NONBLOCK lets nachrichten() empty the queue and return instead of waiting for the
        // next datagram. SOCK_CLOEXEC keeps the descriptor out of the programs this test starts.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(pfad);
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        // True only when the socket was made and bound; with m_fd at -1, bind is not tried.
        m_gebunden = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    // Closes the descriptor only. The socket file stays on disk until the folder holding it is
    // removed.
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool gebunden() const { return m_gebunden; }
    // The messages so far, each with its time of arrival.
    const QList<QPair<qint64, QByteArray>>& nachrichten()
    {
        // Each recv takes one whole datagram; one longer than this buffer would be cut to its
        // size.
        char puffer[4096];
        ssize_t n;
        // Runs until the queue is empty, when recv returns -1. The time stored is that of reading,
        // not of sending: a datagram that waited in the queue gets the time of the call that
        // fetched it.
        while ((n = ::recv(m_fd, puffer, sizeof puffer, 0)) > 0)
            m_nachrichten.append({m_uhr.elapsed(), QByteArray(puffer, qsizetype(n))});
        return m_nachrichten;
    }
    // Fetches what is waiting, then counts messages with a line exactly equal to `teil`:
    // "READY=1\nSTATUS=x" counts for "READY=1", while "READY=10" does not. A message counts once
    // even if the line stands in it twice. The history is kept, so without `abMs` the count covers
    // the whole life of the socket; a message stamped exactly `abMs` is included.
    int anzahl(const QByteArray& teil, qint64 abMs = 0)
    {
        int n = 0;
        for (const auto& m : nachrichten())
            if (m.first >= abMs && m.second.split('\n').contains(teil))
                ++n;
        return n;
    }
    // Same clock as the stamps in nachrichten(). To count only what is sent from now on, call
    // nachrichten() first, so that older datagrams are stamped, and then take this time as `abMs`
    // for anzahl().
    qint64 jetzt() const { return m_uhr.elapsed(); }

private:
    QString m_pfad;
    int m_fd = -1;
    bool m_gebunden = false;
    // Started by the initialiser, before the constructor's body binds the socket: elapsed() on a
    // timer that was never started has no defined value.
    QElapsedTimer m_uhr = [] { QElapsedTimer t; t.start(); return t; }();
    QList<QPair<qint64, QByteArray>> m_nachrichten;
};

// Guards tests that look for their lines in today's file. The window is open at both ends:
// 23:58:00 and 00:02:00 sharp still count as far enough away, so a test that passes the check has
// about two minutes before the date changes.
bool nahMitternacht()
{
    const QTime t = QTime::currentTime();
    return t < QTime(0, 2) || t > QTime(23, 58);
}


} // namespace

// A failed QVERIFY or QCOMPARE returns from the slot at once, so the tests that start programs
// keep folders, simulator and recorder as locals: they are destroyed in reverse order of
// declaration on each way out, and RekorderProzess kills a recorder that still runs. Declare a
// folder before the processes that use it.
class TestRekorder : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    // Qt Test calls this once before the first test and runs none of them if it fails. The folder
    // is handed over here so that it is in place before optionen() stores settings from within the
    // test's own process.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
    }

    // ---- options and settings --------------------------------------------------

    void optionen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("gespeichert"); // Speicher/Intervall; null: not set
        QTest::addColumn<QString>("fehler");      // part of the one line; empty: accepted
        // The three expected values are compared only for accepted rows; the zeros in refused rows
        // are fillers that optionen() never reads.
        QTest::addColumn<int>("port");
        QTest::addColumn<qint64>("intervall");
        QTest::addColumn<int>("verbose");

        // A null string, as opposed to an empty one: the row leaves Speicher/Intervall unset.
        const QString kein;
        QTest::newRow("defaults") << QStringList{} << kein << QString() << 1 << qint64(60) << 0;
        // Together with the rows for 0 and 17 this pins the accepted ports to 1 through 16, both
        // ends included.
        QTest::newRow("port 16") << QStringList{"--port", "16"} << kein << QString() << 16 << qint64(60) << 0;
        QTest::newRow("port=3") << QStringList{"--port=3"} << kein << QString() << 3 << qint64(60) << 0;
        QTest::newRow("port 0") << QStringList{"--port", "0"} << kein << "unbekannter Port" << 0 << qint64(0) << 0;
        QTest::newRow("port 17") << QStringList{"--port", "17"} << kein << "unbekannter Port" << 0 << qint64(0) << 0;
        QTest::newRow("port COM1") << QStringList{"--port", "COM1"} << kein << "unbekannter Port" << 0 << qint64(0)
                                   << 0;
        QTest::newRow("port missing value") << QStringList{"--port"} << kein << "--port" << 0 << qint64(0) << 0;
        QTest::newRow("setting 300") << QStringList{} << "300" << QString() << 1 << qint64(300) << 0;
        // Blanks around a stored number are tolerated: " 30 " gives 30 seconds.
        QTest::newRow("setting with blanks") << QStringList{} << " 30 " << QString() << 1 << qint64(30) << 0;
        QTest::newRow("setting abc") << QStringList{} << "abc" << "Speicher/Intervall = \"abc\"" << 0 << qint64(0)
                                     << 0;
        // Zero is refused although it is a whole number, and the next row refuses a fraction.
        QTest::newRow("setting 0") << QStringList{} << "0" << "Speicher/Intervall = \"0\"" << 0 << qint64(0) << 0;
        QTest::newRow("setting 1.5") << QStringList{} << "1.5" << "Speicher/Intervall" << 0 << qint64(0) << 0;
        // The command line wins: 5 from --interval, not the stored 300.
        QTest::newRow("interval over setting") << QStringList{"--interval", "5"} << "300" << QString() << 1
                                               << qint64(5) << 0;
        // The file is checked as a whole, whatever the options take from it.
        QTest::newRow("interval over bad setting") << QStringList{"--interval", "5"} << "abc"
                                                   << "Speicher/Intervall = \"abc\"" << 0 << qint64(0) << 0;
        QTest::newRow("interval abc") << QStringList{"--interval", "abc"} << kein << "--interval \"abc\"" << 0
                                      << qint64(0) << 0;
        // The "-5" must be taken as the value of --interval and refused as such, not be mistaken
        // for an option of its own; the quoted value in the message tells the two apart.
        QTest::newRow("interval -5") << QStringList{"--interval", "-5"} << kein << "--interval \"-5\"" << 0
                                     << qint64(0) << 0;
        // The levels are not one unbroken range: 2 and 10 are taken while 5, which lies between
        // them, is refused.
        QTest::newRow("verbose 2") << QStringList{"--verbose", "2"} << kein << QString() << 1 << qint64(60) << 2;
        QTest::newRow("verbose 10") << QStringList{"--verbose", "10"} << kein << QString() << 1 << qint64(60) << 10;
        QTest::newRow("verbose 5") << QStringList{"--verbose", "5"} << kein << "--verbose \"5\"" << 0 << qint64(0)
                                   << 0;
        QTest::newRow("unknown option") << QStringList{"--farbe", "rot"} << kein << "farbe" << 0 << qint64(0) << 0;
        // A word that belongs to no option is an error, so a port given without --port does not
        // quietly start the recorder on the default one.
        QTest::newRow("stray argument") << QStringList{"COM1"} << kein << "\"COM1\"" << 0 << qint64(0) << 0;
    }
    // Calls the parser directly, without a process, which makes a large table cheap. The same
    // outcome as seen from outside is checked on a few rows in falscheOptionenEndenMitZwei().
    void optionen()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, gespeichert);
        QFETCH(QString, fehler);
        // Set in every row, also with the null string, so that the value of the row before does
        // not reach this one.
        setze(QStringLiteral("Speicher/Intervall"), gespeichert);
        QString text;
        // The first element stands for the program's name, as in an argument list from main(); the
        // options begin behind it.
        const std::optional<Optionen> o = Optionen::lesen(QStringList{"korvane-recorder"} + args, &text);
        if (!fehler.isEmpty()) {
            QVERIFY(!o);
            QVERIFY2(text.contains(fehler), qPrintable(text));
            // The message becomes one journal line, so it must not bring a line break of its own.
            QVERIFY(!text.contains(QLatin1Char('\n')));
            return;
        }
        QVERIFY2(o, qPrintable(text));
        QTEST(o->port, "port");
        QTEST(o->intervall, "intervall");
        QTEST(o->verbose, "verbose");
        QVERIFY(!o->hilfe);
    }

    // Only a sample of the table above: one row for each way a fault can come in, namely a value
    // out of range, text for a number, a bad setting in the file and an option that does not
    // exist.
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
        // A recorder that started in spite of the fault would run on; the wait then fails with its
        // journal as the message, and the destructor of `r` kills it.
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        // Checked before the code, since QProcess gives a meaningful exitCode() only after a
        // normal exit.
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 2);
        const QStringList z = r.zeilen();
        // zeilen() drops whatever follows the last line break, so this asks for exactly one line
        // that was also ended: a message without its line break would count as none.
        QCOMPARE(z.size(), 1);
        QVERIFY2(z.first().startsWith(QLatin1String("<3>korvane-recorder: ")), qPrintable(z.first()));
    }

    // A settings file that cannot be what was meant: one line and 2, never
    // a recorder on defaults (nor one hanging on a FIFO).
    void unbrauchbareEinstellungsdatei_data()
    {
        // `art` picks what is put in the place of the file or folder; `fehler` is the part of the
        // message that must name the reason.
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("fehler");
        QTest::newRow("--config missing") << "fehlt" << "gibt es nicht";
        QTest::newRow("--config a FIFO") << "fifo" << "keine gewöhnliche Datei";
        QTest::newRow("--config a folder") << "ordner" << "keine gewöhnliche Datei";
        QTest::newRow("own file a FIFO") << "eigene fifo" << "keine gewöhnliche Datei";
        QTest::newRow("--state missing") << "zustand fehlt" << "--state";
    }
    // Builds the unusable file, starts the recorder on it and expects exit code 2 with a single
    // error line. For "fehlt" there is no branch: the default arguments name a file in `etc` that
    // nobody has created.
    void unbrauchbareEinstellungsdatei()
    {
        QFETCH(QString, art);
        QFETCH(QString, fehler);
        RekorderProzess r{QString()};
        QTemporaryDir etc;
        const QString datei = etc.filePath(QStringLiteral("korvane-recorder.conf"));
        QStringList args{QStringLiteral("--config"), datei};
        if (art == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally blocks until somebody opens it for writing,
            // which nobody does here. A recorder that just opened the path would hang and run into
            // the 30 second limit below.
            QCOMPARE(::mkfifo(QFile::encodeName(datei).constData(), 0600), 0);
        } else if (art == QLatin1String("ordner")) {
            QVERIFY(QDir().mkdir(datei));
        } else if (art == QLatin1String("eigene fifo")) {
            // The constructor of `r` has already written a regular file there, and mkfifo fails on
            // a path that exists.
            QVERIFY(QFile::remove(r.datei(QStringLiteral("Korvane.conf"))));
            QCOMPARE(::mkfifo(QFile::encodeName(r.datei(QStringLiteral("Korvane.conf"))).constData(), 0600), 0);
            // Without --config the recorder looks for its own file, which it finds through the
            // XDG_CONFIG_HOME set by RekorderProzess.
            args.clear();
        } else if (art == QLatin1String("zustand fehlt")) {
            args = QStringList{QStringLiteral("--state"), etc.filePath(QStringLiteral("nirgends"))};
        }
        r.starten(args);
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 2);
        const QStringList z = r.zeilen();
        QCOMPARE(z.size(), 1);
        QVERIFY2(z.first().startsWith(QLatin1String("<3>korvane-recorder: ")), qPrintable(z.first()));
        QVERIFY2(z.first().contains(fehler), qPrintable(z.first()));
    }

    // Help is an answer, not a fault: exit code 0, the text on standard output and nothing on
    // standard error. The two can be told apart because RekorderProzess keeps the channels
    // separate.
    void hilfe()
    {
        RekorderProzess r{QString()};
        r.starten({QStringLiteral("--help")});
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        const QString text = QString::fromUtf8(r.prozess.readAllStandardOutput());
        for (const char* option : {"--port N", "--interval S", "--verbose L", "--help"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        QVERIFY(r.zeilen().isEmpty());
    }

    // ---- the journal -------------------------------------------------------------

    void journalZeilen()
    {
        // The prefix belongs to a line, not to a message, because the journal reads the stream
        // line by line: "a\r\nb" becomes two lines with a "<4>" each and loses its CR. An empty
        // text still gives one line holding the bare prefix.
        QCOMPARE(Journal::zeile(Journal::Stufe::Fehler, QStringLiteral("a")), QStringLiteral("<3>a"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Warnung, QStringLiteral("a\r\nb")), QStringLiteral("<4>a\n<4>b"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Info, QStringLiteral("a\nb")), QStringLiteral("<6>a\n<6>b"));
        QCOMPARE(Journal::zeile(Journal::Stufe::Debug, QString()), QStringLiteral("<7>"));
    }

    // Feeds pieces into a ProtocolLog and checks the lines that come out in the file: a piece
    // starting with CR LF begins a new line, one without continues the line before.
    void protokollAlsDebugZeilen()
    {
        // Stands in for the stream the journal writes to, so that the exact bytes can be read
        // back.
        std::FILE* f = std::tmpfile();
        QVERIFY(f);
        Journal journal(f);
        ProtocolLog log;
        {
            // Lives in a block of its own because its end is part of the test: the file is read
            // only after the connection between log and journal is gone.
            ProtokollNachJournal nach(log, journal);
            // A caption and its hexadecimal dump, appended apart: one line.
            log.append(QStringLiteral("\r\nState : 0 Sende Hex:"));
            log.append(QStringLiteral("02 ; "));
            log.append(QStringLiteral("\r\nState : 20 Empfange"));
            // One turn of the event loop, as the running program would have between pieces.
            QCoreApplication::processEvents();
            // No event loop turn follows this piece. It must nevertheless be in the file when the
            // block has ended, or the last words before a program's end would be lost.
            log.append(QStringLiteral("\r\nState : 30 zuletzt"));
        }
        // C requires a repositioning between writing to a stream and reading from it; this also
        // moves back to the start.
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
    // Uses a device that does not exist, which shows two things at once: the recorder stays up
    // without a PLC, and a signal in that state still ends it in order.
    void signalBeendetGeordnet()
    {
        QFETCH(bool, sigint);
        RekorderProzess r(QStringLiteral("[Ports]\nCOM1=/nonexistent/korvane-tty\n"));
        r.starten({});
        QVERIFY(r.prozess.waitForStarted(5000));
        // The signal is sent only once the program has announced itself, so that it does not hit a
        // process that is still starting.
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<6>korvane-recorder ")), 10000);
        QVERIFY(r.hat(QStringLiteral("COM1 (/nonexistent/korvane-tty)")));
        // QProcess offers terminate() for SIGTERM but nothing for SIGINT, hence the direct call
        // with the process id.
        if (sigint)
            ::kill(pid_t(r.prozess.processId()), SIGINT);
        else
            r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        // A process that dies of a signal is reported as CrashExit; NormalExit proves that the
        // signal was caught and the program left by itself.
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 0);
        QVERIFY(r.hat(sigint ? QStringLiteral("<6>SIGINT: Ende") : QStringLiteral("<6>SIGTERM: Ende")));
        // Nothing may be logged after this line, so a journal that ends otherwise shows an end
        // that was not orderly.
        QCOMPARE(r.zeilen().last(), QStringLiteral("<6>Beendet"));
    }

    // ---- against the simulated PLC ------------------------------------------------

    void zeileJeIntervall()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        SimProzess sps;
        // The extra parentheses keep the commas inside the braces from splitting the list into
        // several macro arguments.
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("600")}));
        QTemporaryDir speicher;
        // Only the path is made up here; the folder itself does not exist yet and the recorder has
        // to create it.
        const QString ordner = speicher.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(sps.geraet, ordner));
        constexpr int kIntervall = 3;
        r.starten({QStringLiteral("--interval"), QString::number(kIntervall)});
        // Five lines span four intervals, about 12 seconds at 3 seconds each; the limit is
        // generous for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= 5, 60000);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);

        // Read again after the process has ended, so that the lines checked below are the final
        // content and not a state in the middle of a write.
        const QStringList z = messzeilen(heute(ordner));
        // Invalid until the first line has been seen, so that line is checked for its form only.
        QTime vorige;
        for (const QString& zeile : z) {
            QVERIFY2(messzeilenForm().match(zeile).hasMatch(), qPrintable(zeile));
            const QTime t = QTime::fromString(zeile.left(8), QStringLiteral("hh:mm:ss"));
            if (vorige.isValid()) {
                // One line an interval: never sooner, and none left out (a
                // missing one would leave a gap of two intervals).
                const int abstand = vorige.secsTo(t);
                // The times have whole seconds, so with an interval of 3 the gaps 3, 4 and 5 pass.
                // A gap of 2 means a line too early and 6 means one was left out.
                QVERIFY2(abstand >= kIntervall && abstand < 2 * kIntervall, qPrintable(zeile));
            }
            vorige = t;
        }
        // The plant runs: the lines are not all the same.
        QVERIFY(z.first().mid(9) != z.last().mid(9));
        // The "<6>" line is the first contact with the PLC. The two checks after it ask for a run
        // without any warning and without lines left waiting in the recovery file.
        QVERIFY(r.hat(QStringLiteral("<6>SPS antwortet auf COM1 (") + sps.geraet + QLatin1Char(')')));
        QVERIFY(!r.hat(QStringLiteral("<4>")));
        QVERIFY(!QFile::exists(r.datei(QStringLiteral("Korvane-wartend.txt"))));
    }

    void zeilenWieGedient()
    {
        // A PLC whose memory only the PC changes, with words of our own in
        // DB 10: every line holds exactly what it served.
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--no-plant")}));
        // The raw words of the eight temperatures in the order of the line's columns. Two lie
        // outside the conversion table, so both of its ends are covered.
        const QList<int> roh = {384, 556, 681, 600, 40000, 750, 627, 0}; // 40000: above the table; 0: below
        // Two words come before the temperatures. Written from DW 9 on, the 30 bytes fill DW 9 to
        // 23: these two in DW 9 and 10, the temperatures in DW 11 to 18, the filler in DW 19 to 22
        // and the bits in DW 23.
        QByteArray db10 = QByteArray::fromHex("0300aaaa");
        for (int w : roh) {
            // High byte first: 384 is 0x0180 and goes out as 01 80.
            db10 += char((w >> 8) & 0xFF);
            db10 += char(w & 0xFF);
        }
        db10 += QByteArray(8, '\x10'); // DLE bytes, doubled on the line
        db10 += QByteArray::fromHex("a55a");
        // Done before the recorder starts, so that its very first line already shows these words.
        // The transport used for it is local to spsSchreiben() and gone on return.
        QVERIFY(spsSchreiben(sps.geraet, 10, 9, db10));
        // The expected text goes through the same conversion functions, so this test checks the
        // way from the PLC's memory to the file, not the table itself. Only the two clamped ends
        // below are pinned to fixed values.
        QStringList temperaturen;
        for (int w : roh)
            temperaturen << TemperaturText(KTY10_Temperatur(KTY10_Rohwert(w)));
        QCOMPARE(temperaturen.at(4), QStringLiteral("200.0"));
        QCOMPARE(temperaturen.at(7), QStringLiteral("-200.0"));
        // The last word a5 5a appears with its highest bit first: 10100101 and then 01011010.
        const QString erwartet = temperaturen.join(QLatin1Char(';')) + QStringLiteral(";1010010101011010");

        QTemporaryDir speicher;
        const QString ordner = speicher.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(sps.geraet, ordner));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= 3, 30000);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        for (const QString& zeile : messzeilen(heute(ordner)))
            QCOMPARE(zeile.mid(9), erwartet);
    }

    void portErstSpaeterDa()
    {
        // The port's device is not there: the recorder keeps trying and
        // says so once, not at every poll; once the device appears it says
        // that once and writes lines.
        QTemporaryDir arbeit;
        // Only a path for now: the recorder gets it as its port, and the simulator puts its device
        // there later through --link.
        const QString geraet = arbeit.filePath(QStringLiteral("plc"));
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(geraet, ordner));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--verbose"), QStringLiteral("3")});
        // The level-3 block of each poll shows that it polls.
        QTRY_VERIFY_WITH_TIMEOUT(r.mit(QStringLiteral("<7>")).join(QLatin1Char('\n')).count(QStringLiteral("Gelesene Temperaturen")) >= 3, 30000);
        // At least three polls have failed by now. The recorder must still run, and the next check
        // finds a single message for all of them.
        QCOMPARE(r.prozess.state(), QProcess::Running);
        QCOMPARE(r.mit(QStringLiteral("lässt sich nicht öffnen")).size(), 1);
        // With the link's reason: the device and the system's words.
        const QString gesagt = r.mit(QStringLiteral("lässt sich nicht öffnen")).first();
        QVERIFY2(gesagt.startsWith(QStringLiteral("<4>COM1 lässt sich nicht öffnen: ") + geraet + QLatin1String(": ")),
                 qPrintable(gesagt));

        // Checked only here, because the part before writes no line and does not depend on the
        // date.
        if (nahMitternacht())
            QSKIP("too close to midnight for the first line");
        SimProzess sps;
        // The device appears under a recorder that is already running, which has to pick it up
        // without a restart.
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--link"), geraet}));
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() >= 1, 30000);
        // The journal says it right after the line is written.
        QTRY_COMPARE_WITH_TIMEOUT(r.mit(QStringLiteral("<6>SPS antwortet wieder auf COM1")).size(), 1, 10000);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
    }

    // Reads no day file, so unlike most tests against the simulator it needs no midnight check.
    // The journal alone tells how the port's state changes.
    void portVonAnderemProgrammBelegt()
    {
        // Another program (here: this test) has the port open, as the
        // desktop program has it during each of its requests: the reason
        // says who holds it; once it lets go, the recorder polls again.
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ());
        // The lambda refers to `sps`, so this object must not outlive it; being declared later, it
        // is destroyed first.
        SerialTransport halter([&sps](int) { return sps.geraet; });
        // Taken before the recorder starts, so that already its first poll finds the port in use.
        QVERIFY(halter.open(1));
        QTemporaryDir speicher;
        RekorderProzess r(konfiguration(sps.geraet, speicher.filePath(QStringLiteral("Messungen"))));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("lässt sich nicht öffnen")), 30000);
        const QString gesagt = r.mit(QStringLiteral("lässt sich nicht öffnen")).first();
        // The name in the message is that of this test's own executable: if the test program is
        // renamed, this text has to follow.
        QVERIFY2(gesagt.contains(QStringLiteral("belegt von tst_recorder (Prozess %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(gesagt));
        halter.close();
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("<6>SPS antwortet wieder auf COM1")), 30000);
        // Still one after the recovery: the failed polls in between were not reported again.
        QCOMPARE(r.mit(QStringLiteral("lässt sich nicht öffnen")).size(), 1);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
    }

    void sigtermMitWartendenZeilen()
    {
        // The measurement folder cannot be made (a file stands in its
        // place): the lines wait, SIGTERM puts them into the recovery file
        // and the journal says how many and where; the next start writes
        // them into today's file before any new line.
        if (nahMitternacht())
            QSKIP("too close to midnight for the first line");
        QTemporaryDir arbeit;
        const QString mitschrift = arbeit.filePath(QStringLiteral("transcript.txt"));
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60"), QStringLiteral("--transcript"), mitschrift}));
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        // An empty regular file at the folder's path. No folder can be made there, for root as
        // little as for anyone else, which a folder without write permission would not ensure.
        QFile sperre(ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        RekorderProzess r(konfiguration(sps.geraet, ordner));
        // Lies in the recorder's own settings folder, not in the measurement folder, so it can be
        // written while that one cannot be made.
        const QString sicherung = r.datei(QStringLiteral("Korvane-wartend.txt"));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        // A request's answer is taken (and its line made) before the
        // recorder looks at a signal.
        QTRY_VERIFY_WITH_TIMEOUT(spsAnfragen(mitschrift) >= 3, 30000);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.prozess.exitCode(), 0);

        const QStringList gesagt = r.mit(QStringLiteral("Messzeilen konnten nicht in ihre Tagesdateien"));
        QCOMPARE(gesagt.size(), 1);
        QVERIFY2(gesagt.first().startsWith(QLatin1String("<4>")), qPrintable(gesagt.first()));
        QVERIFY2(gesagt.first().contains(sicherung), qPrintable(gesagt.first()));
        // Takes the number in front: "<4>5 Messzeilen ..." loses its three-character prefix, and
        // the part before the first blank gives 5. Text that is no number gives 0 and fails the
        // next check.
        const int n = gesagt.first().mid(3).section(QLatin1Char(' '), 0, 0).toInt();
        // Each of the three requests counted above has left a line, so fewer than three here means
        // that one was lost on the way to the recovery file.
        QVERIFY(n >= 3);
        QVERIFY(r.hat(QStringLiteral("<6>SIGTERM: Ende")));
        const QStringList wartend = gesicherteZeilen(sicherung);
        QCOMPARE(wartend.size(), n);
        // In the recovery file each line carries the name of its day file and a semicolon in
        // front, which tells the next start where it belongs.
        const QString tag = Messformat::tagesdatei(QDate::currentDate()) + QLatin1Char(';');
        for (const QString& l : wartend) {
            QVERIFY2(l.startsWith(tag), qPrintable(l));
            QVERIFY2(messzeilenForm().match(l.mid(tag.size())).hasMatch(), qPrintable(l));
        }

        // Clears the way for the folder. The settings are unchanged, so the second start differs
        // from the first only in this.
        QVERIFY(QFile::remove(ordner));
        r.starten({QStringLiteral("--interval"), QStringLiteral("1")});
        // The recovery file goes away once its lines are written; if it stayed, a further start
        // could write them again.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(sicherung), 10000);
        // More than `n` lines means that at least one new line follows the waiting ones, and it
        // makes the access by index below valid.
        QTRY_VERIFY_WITH_TIMEOUT(messzeilen(heute(ordner)).size() > n, 15000);
        const QStringList geschrieben = messzeilen(heute(ordner));
        // The first `n` lines must be the waiting ones, in their order and without the file name
        // in front.
        for (int i = 0; i < n; ++i)
            QCOMPARE(geschrieben.at(i), wartend.at(i).mid(tag.size()));
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
    }

    void sicherungsdateiBeimStart()
    {
        // 150,000 waiting lines of 2004 and two that are none: the start
        // writes each line once into its day file and the journal says how
        // many went, wait and were dropped; no PLC is needed for it.
        QTemporaryDir arbeit;
        const QString ordner = arbeit.filePath(QStringLiteral("Messungen"));
        RekorderProzess r(konfiguration(arbeit.filePath(QStringLiteral("ttyKeins")), ordner));
        QByteArray datei = "# Korvane\r\n";
        QMap<QString, QByteArray> erwartet;
        // Fixed dates in the past: the result does not depend on the day the test runs, and no
        // midnight check is needed.
        const QDateTime t0(QDate(2004, 1, 5), QTime(0, 0, 0));
        // A line every 2 seconds makes 43,200 a day, so 150,000 lines fill three day files and
        // 20,400 lines of a fourth, from 5 to 8 January.
        for (int i = 0; i < 150000; ++i) {
            const QDateTime t = t0.addSecs(2 * i);
            const QString name = Messformat::tagesdatei(t.date());
            const QByteArray z = Messformat::zeileMitEnde(t.time(), {float(i % 1000) / 10.0f}, quint16(i));
            datei += name.toLatin1() + ';' + z;
            // Collects the bytes each day file must hold, built from the same text that goes into
            // the recovery file.
            erwartet[name] += z;
            // Placed in the middle, so that good lines both before and after must survive them.
            // One has a usable file name but no measurement line behind it, the other a proper
            // line behind a date that does not exist.
            if (i == 70000)
                datei += "2004_01_6.txt;<b>kein</b>\r\n9999_99_99.txt;" + z;
        }
        QFile f(r.datei(QStringLiteral("Korvane-wartend.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(datei), datei.size());
        f.close();
        r.starten();
        QTRY_VERIFY_WITH_TIMEOUT(r.hat(QStringLiteral("Gesicherte Messzeilen aus ")), 30000);
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        const QString gesagt = r.mit(QStringLiteral("Gesicherte Messzeilen aus ")).value(0);
        // The sum must come out: 150,000 written and 2 dropped, one for each of the two reasons,
        // with none left waiting.
        QVERIFY2(gesagt.contains(QStringLiteral(": 150000 geschrieben, 0 warten, 2 verworfen (kein Tagesdateiname: 1, "
                                                "keine Messzeile: 1; in ")),
                 qPrintable(gesagt));
        QVERIFY(!QFile::exists(r.datei(QStringLiteral("Korvane-wartend.txt"))));
        // Dropped lines are not thrown away: they are kept in a file of their own next to the
        // settings.
        QCOMPARE(gesicherteZeilen(r.datei(QStringLiteral("Korvane-verworfen.txt"))).size(), 2);
        // Both lists are sorted by name, so they can be compared directly. This also shows that
        // the impossible date created no file.
        QCOMPARE(QDir(ordner).entryList(QDir::Files), QStringList(erwartet.keys()));
        // Compared byte for byte, so a line written twice, left out or out of order fails here.
        for (auto it = erwartet.cbegin(); it != erwartet.cend(); ++it)
            QVERIFY2(lies(QDir(ordner).filePath(it.key())) == it.value(), qPrintable(it.key()));
    }

    // As the service runs it: the settings from --config (the user's own
    // file says otherwise and is not read), its own files in --state's
    // folder and the lines in <state>/Speicher/. SIGHUP then reads the
    // file again: a new interval and a new folder take effect at once, the
    // recorder goes on (no restart, no end).
    void konfigurationUndSighup()
    {
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60")}));
        QTemporaryDir etc;
        QTemporaryDir zustand;
        const QString datei = etc.filePath(QStringLiteral("korvane-recorder.conf"));
        // Overwrites the file in place, so the path given with --config stays the same for the
        // reading at SIGHUP. The QVERIFYs leave only the lambda, not the test.
        auto schreibe = [&datei](const QString& text) {
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8());
        };
        // Names no folder, so the lines have to go to the default below --state. The hour between
        // lines makes sure that any quick line later on comes from the new interval.
        schreibe(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nIntervall=3600\n").arg(sps.geraet));
        // The user's own file is spoilt on purpose: read, its interval would be refused and its
        // device would turn up in the journal.
        RekorderProzess r(QStringLiteral("[Ports]\nCOM1=/nonexistent/eigene\n[Speicher]\nIntervall=abc\n"));
        r.starten({QStringLiteral("--config"), datei, QStringLiteral("--state"), zustand.path()});
        const QString erster = zustand.filePath(QStringLiteral("Speicher"));
        // The first poll writes a line at once; the next would be an hour later.
        QTRY_VERIFY2_WITH_TIMEOUT(messzeilen(heute(erster)).size() == 1, qPrintable(r.journal()), 30000);
        QVERIFY2(r.hat(QStringLiteral("Ordner %1/, Intervall 3600 s").arg(erster)), qPrintable(r.journal()));

        // The new file says just "Ordner=Tage". A relative folder is expected beside the settings
        // file, not in the working directory or below --state.
        const QString zweiter = etc.filePath(QStringLiteral("Tage"));
        schreibe(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nIntervall=1\nOrdner=Tage\n").arg(sps.geraet));
        ::kill(pid_t(r.prozess.processId()), SIGHUP);
        // Three lines within 30 seconds are possible only with the new interval of 1 second; under
        // the old one the next line would be an hour away.
        QTRY_VERIFY2_WITH_TIMEOUT(messzeilen(heute(zweiter)).size() >= 3, qPrintable(r.journal()), 30000);
        QCOMPARE(r.prozess.state(), QProcess::Running);
        QVERIFY2(r.hat(QStringLiteral("<6>SIGHUP: Einstellungen neu aus %1").arg(datei)), qPrintable(r.journal()));
        QVERIFY2(r.hat(QStringLiteral("Ordner %1, Intervall 1 s").arg(zweiter)), qPrintable(r.journal()));
        // The old folder keeps its single line: after the change nothing more was written there.
        QCOMPARE(messzeilen(heute(erster)).size(), 1);

        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        QVERIFY2(!r.hat(QStringLiteral("/nonexistent/eigene")), qPrintable(r.journal()));
        QVERIFY(!r.hat(QStringLiteral("<3>")));
    }

    // Under a service manager's notify socket with a watchdog of 2 s: READY
    // once, when the line answered; a sign of life while polls end, also
    // when the PLC is silent and each poll times out; none while the
    // recorder is held; STOPPING at the end.
    void dienstUndWachhund()
    {
        // Plays the service manager's side: it binds the socket, starts the recorder with the two
        // variables such a manager sets and counts the messages in each state. The PLC and then
        // the recorder are frozen with SIGSTOP and woken with SIGCONT.
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60")}));
        QTemporaryDir dir;
        NotifySocket manager(dir.filePath(QStringLiteral("notify")));
        QVERIFY(manager.gebunden());
        RekorderProzess r(konfiguration(sps.geraet, dir.filePath(QStringLiteral("Speicher"))));
        // Extends the environment prepared by RekorderProzess instead of starting a new one, so
        // that its settings and home folder stay in force. It has to be set before starten().
        QProcessEnvironment env = r.prozess.processEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
        // In microseconds: 2,000,000 is the 2 seconds of the watchdog.
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("2000000"));
        r.prozess.setProcessEnvironment(env);
        // With a minute between lines, several signs of life within the 30 seconds cannot come
        // from written lines; they have to come from the polls.
        r.starten({QStringLiteral("--interval"), QStringLiteral("60")});
        // Must match the whole status line, since anzahl() compares for equality.
        const QByteArray antwortet = "STATUS=SPS antwortet auf COM1 (" + QFile::encodeName(sps.geraet) + ")";
        QTRY_VERIFY2_WITH_TIMEOUT(manager.anzahl("WATCHDOG=1") >= 3 && manager.anzahl(antwortet) >= 1,
                                  qPrintable(r.journal()), 30000);
        QCOMPARE(manager.anzahl("READY=1"), 1);

        // The PLC silent: the polls time out, as they should.
        ::kill(pid_t(sps.prozess.processId()), SIGSTOP);
        manager.nachrichten(); // what came before is taken with its time
        qint64 ab = manager.jetzt();
        // Only messages read after `ab` count, so the signs from the time when the PLC still
        // answered do not help. The limit is longer because a poll that times out takes longer
        // than an answered one.
        QTRY_VERIFY2_WITH_TIMEOUT(manager.anzahl("WATCHDOG=1", ab) >= 3, qPrintable(r.journal()), 60000);
        ::kill(pid_t(sps.prozess.processId()), SIGCONT);

        // Held: nothing, however long.
        ::kill(pid_t(r.prozess.processId()), SIGSTOP);
        // Gives the stop time to take effect. What was sent just before is then read and stamped,
        // and so lies before the new `ab`.
        QTest::qWait(50);
        manager.nachrichten();
        ab = manager.jetzt();
        // Longer than the watchdog's 2 seconds, so a manager would by now have noticed the missing
        // sign.
        QTest::qWait(3000);
        QCOMPARE(manager.anzahl("WATCHDOG=1", ab), 0);
        ::kill(pid_t(r.prozess.processId()), SIGCONT);
        // The same order as before, read first and then take the time, so that the sign awaited
        // next is a fresh one from the woken recorder.
        manager.nachrichten();
        ab = manager.jetzt();
        QTRY_VERIFY2_WITH_TIMEOUT(manager.anzahl("WATCHDOG=1", ab) >= 1, qPrintable(r.journal()), 30000);

        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(15000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        // Still one: neither the silent PLC nor the pause made the recorder announce itself a
        // second time.
        QCOMPARE(manager.anzahl("READY=1"), 1);
        QCOMPARE(manager.anzahl("STOPPING=1"), 1);
    }

    // A settings file with a fault, each fault said with its line and key:
    // at start exit 2; at SIGHUP every running setting stays (port, folder,
    // interval: the faulty file names others) and the lines go on.
    void falscheEinstellungsdatei_data()
    {
        QTest::addColumn<QString>("art");   // how the file is spoilt
        QTest::addColumn<QString>("zeile"); // the faulty line, after the file's five
        QTest::addColumn<QString>("fehler");
        QTest::newRow("missing") << "fehlt" << QString() << "gibt es nicht";
        QTest::newRow("unreadable") << "unlesbar" << QString() << "ist nicht lesbar: ";
        QTest::newRow("a FIFO") << "fifo" << QString() << "keine gewöhnliche Datei";
        QTest::newRow("a folder") << "ordner" << QString() << "keine gewöhnliche Datei";
        QTest::newRow("bad port") << "" << "[MQTT]\nHost=127.0.0.1\nPort=70000"
                                  << "Zeile 8: Einstellung MQTT/Port = \"70000\" ist keine ganze Zahl von 1 bis 65535";
        QTest::newRow("wrong type") << "" << "[MQTT]\nTLS=vielleicht"
                                    << "Zeile 7: Einstellung MQTT/TLS = \"vielleicht\" ist weder true noch false";
        QTest::newRow("unknown key") << "" << "[MQTT]\nHots=127.0.0.1"
                                     << "Zeile 7: unbekannte Einstellung MQTT/Hots (gemeint ist wohl MQTT/Host)";
        QTest::newRow("line without =") << "" << "Intervall 5" << "Zeile 6: keine Zeile Schlüssel=Wert";
    }
    // Runs each fault twice, first at the start and then at SIGHUP on a running recorder. The
    // message from the first round is kept and must come back word for word in the second.
    void falscheEinstellungsdatei()
    {
        QFETCH(QString, art);
        QFETCH(QString, zeile);
        QFETCH(QString, fehler);
        if (nahMitternacht())
            QSKIP("too close to midnight: the lines would go into two files");
        // Root reads any file: the recorder runs without that power, so
        // that a file of mode 000 is unreadable to it as to a service user.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (art == QLatin1String("unlesbar") && ::geteuid() == 0 && setpriv.isEmpty())
            QSKIP("root without setpriv: every file is readable");
        QStringList vorweg;
        // setpriv takes from root the two capabilities that pass over file permissions; the "--"
        // ends its own options. It then replaces itself with the recorder, so the process id still
        // is the one the signals must go to. For an ordinary user the list stays empty and the
        // recorder is started directly.
        if (::geteuid() == 0 && !setpriv.isEmpty())
            vorweg = {setpriv, QStringLiteral("--bounding-set"), QStringLiteral("-dac_override,-dac_read_search"),
                      QStringLiteral("--")};
        QTemporaryDir etc;
        QTemporaryDir zustand;
        const QString datei = etc.filePath(QStringLiteral("korvane-recorder.conf"));
        const QString erster = zustand.filePath(QStringLiteral("Speicher"));
        // Named only in the faulty file. If this folder ever appears, a setting from that file was
        // used.
        const QString zweiter = etc.filePath(QStringLiteral("Tage"));
        auto schreibe = [&datei](const QString& text) {
            // Begins with a new file each time, so it does not depend on the permissions of the
            // one before.
            QFile::remove(datei);
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        };
        // Spoils the file in the way `art` names. It expects a regular file at the path, because
        // three of the cases remove it and one changes its mode. In the last case each setting is
        // valid by itself and differs from the running one, and only `zeile` is wrong.
        auto verderbe = [&] {
            const QByteArray pfad = QFile::encodeName(datei);
            if (art == QLatin1String("fehlt")) {
                QVERIFY(QFile::remove(datei));
            } else if (art == QLatin1String("unlesbar")) {
                QCOMPARE(::chmod(pfad.constData(), 0), 0);
            } else if (art == QLatin1String("fifo")) {
                QVERIFY(QFile::remove(datei));
                QCOMPARE(::mkfifo(pfad.constData(), 0600), 0);
            } else if (art == QLatin1String("ordner")) {
                QVERIFY(QFile::remove(datei));
                QVERIFY(QDir().mkdir(datei));
            } else {
                schreibe(QStringLiteral("[Ports]\nCOM1=/nonexistent/korvane-tty\n[Speicher]\nIntervall=3600\n"
                                        "Ordner=%1\n%2\n")
                             .arg(zweiter, zeile));
            }
        };
        // Undoes any of the cases without asking which one it was: the mode is given back, a
        // folder is removed with its content, and a file or FIFO is deleted. The steps that do not
        // fit have no effect.
        auto aufraeumen = [&] {
            ::chmod(QFile::encodeName(datei).constData(), 0600);
            QDir(datei).removeRecursively();
            QFile::remove(datei);
        };
        const QStringList args{QStringLiteral("--config"), datei, QStringLiteral("--state"), zustand.path()};

        // At start: exit 2, the fault on a line of its own.
        schreibe(QString());
        // The empty file written just before is there for the cases that remove the file or change
        // its mode.
        verderbe();
        QString problem;
        {
            RekorderProzess r{QString()};
            r.vorweg = vorweg;
            r.starten(args);
            QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
            QCOMPARE(r.prozess.exitStatus(), QProcess::NormalExit);
            QCOMPARE(r.prozess.exitCode(), 2);
            const QStringList z = r.mit(fehler);
            QVERIFY2(z.size() == 1, qPrintable(r.journal()));
            const QString anfang = QStringLiteral("<3>korvane-recorder: ");
            QVERIFY2(z.first().startsWith(anfang), qPrintable(z.first()));
            // Without the prefix of the start, so that the words can be looked for behind
            // "<4>SIGHUP: " further down.
            problem = z.first().mid(anfang.size());
            QVERIFY2(problem.contains(datei), qPrintable(problem));
        }

        // At SIGHUP: the same words, and nothing changes.
        aufraeumen();
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({QStringLiteral("--speed"), QStringLiteral("60")}));
        schreibe(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nIntervall=1\nOrdner=%2\n").arg(sps.geraet, erster));
        RekorderProzess r{QString()};
        r.vorweg = vorweg;
        r.starten(args);
        QTRY_VERIFY2_WITH_TIMEOUT(messzeilen(heute(erster)).size() >= 1, qPrintable(r.journal()), 30000);
        // Only after a line has been written, so the good settings are known to be at work when
        // the file is spoilt.
        verderbe();
        ::kill(pid_t(r.prozess.processId()), SIGHUP);
        QTRY_VERIFY2_WITH_TIMEOUT(r.hat(QStringLiteral("<4>SIGHUP: Einstellungen nicht übernommen")),
                                  qPrintable(r.journal()), 10000);
        // The same text as at the start, but as a warning and not as an error, since the recorder
        // goes on.
        QVERIFY2(r.hat(QStringLiteral("<4>SIGHUP: ") + problem), qPrintable(r.journal()));
        // Counted after the refusal was logged; the next check asks for two lines beyond it.
        const int jetzt = int(messzeilen(heute(erster)).size());
        // The faulty file asks for 3600 seconds, so two more lines within 15 seconds show that the
        // interval of 1 second, the port and the folder are all still the old ones.
        QTRY_VERIFY2_WITH_TIMEOUT(messzeilen(heute(erster)).size() >= jetzt + 2, qPrintable(r.journal()), 15000);
        QVERIFY(!QFileInfo::exists(zweiter));
        QVERIFY2(!r.hat(QStringLiteral("Es gilt")) && !r.hat(QStringLiteral("/nonexistent/")),
                 qPrintable(r.journal()));
        r.prozess.terminate();
        QVERIFY2(r.prozess.waitForFinished(30000), qPrintable(r.journal()));
        QCOMPARE(r.prozess.exitCode(), 0);
        // Leaves the temporary folder in an ordinary state before it is removed at the end of the
        // test.
        aufraeumen();
    }
};

// Runs the slots under a QCoreApplication, so the test needs no display. The include that follows
// brings in the moc code, which a class with Q_OBJECT defined in a .cpp file needs in the same
// file.
QTEST_GUILESS_MAIN(TestRekorder)
#include "tst_recorder.moc"
