// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery file of waiting lines: a replay writes every line into its
// day file exactly once and says so truly, whatever the file's size, when
// the file cannot be removed, when the day files fill up part-way, when the
// process is killed anywhere, and when two programs share the file. Only
// measurement lines of past days are replayed.

#include "messung/Analog.h"
#include "messung/Wartedatei.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/Messzeilen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const Anlagenzustand kZustand = beispielZustand();
const QDate kAnfang(2004, 1, 1);

// Line i of a generated recovery file: one a second from 1 January 2004,
// every one different.
struct Erzeugt {
    QByteArray datei;                   // the recovery file's bytes
    QMap<QString, QByteArray> erwartet; // day file name -> its content once replayed
    std::vector<qint64> bytes;          // the day file bytes of line i
};

Erzeugt erzeuge(int n, int vonSekunde = 0)
{
    Erzeugt e;
    e.datei.reserve(qsizetype(n) * 90 + 200);
    e.datei += "# Korvane: Messzeilen, die noch in ihre Tagesdatei gehören.\r\n";
    e.bytes.reserve(size_t(n));
    QString name;
    int tag = -1;
    char zeile[128];
    for (int i = 0; i < n; ++i) {
        const int s = vonSekunde + i;
        if (s / 86400 != tag) {
            tag = s / 86400;
            name = Messformat::tagesdatei(kAnfang.addDays(tag));
        }
        const int t = s % 86400;
        const int len = std::snprintf(zeile, sizeof zeile, "%02d:%02d:%02d;%d.%d;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;%s",
                                      t / 3600, t / 60 % 60, t % 60, i % 200, i % 10,
                                      i % 2 ? "0000000000000001" : "1000000001111100");
        const QByteArray z = QByteArray(zeile, len) + "\r\n";
        e.datei += name.toLatin1() + ';' + z;
        e.erwartet[name] += z;
        e.bytes.push_back(z.size());
    }
    return e;
}

bool schreibeDatei(const QString& pfad, const QByteArray& inhalt)
{
    QFile f(pfad);
    return f.open(QIODevice::WriteOnly) && f.write(inhalt) == inhalt.size();
}

// The day files of `ordner` are exactly the expected ones: every line once,
// in order, none else.
QString vergleiche(const QString& ordner, const QMap<QString, QByteArray>& erwartet)
{
    const QStringList da = QDir(ordner).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (da != QStringList(erwartet.keys()))
        return QStringLiteral("day files %1, expected %2").arg(da.join(QLatin1Char(' ')), erwartet.keys().join(QLatin1Char(' ')));
    for (auto it = erwartet.cbegin(); it != erwartet.cend(); ++it) {
        const QByteArray ist = lies(ordner + QLatin1Char('/') + it.key());
        if (ist != it.value())
            return QStringLiteral("%1: %2 bytes, %3 lines; expected %4 bytes, %5 lines")
                .arg(it.key())
                .arg(ist.size())
                .arg(ist.count('\n'))
                .arg(it.value().size())
                .arg(it.value().count('\n'));
    }
    return {};
}

// A folder made read-only (a read-only bind mount as root, the mode
// otherwise) for as long as it lives.
struct NurLesen {
    QByteArray pfad;
    bool gemountet = false;
    bool ok = false;
    explicit NurLesen(const QString& ordner)
        : pfad(QFile::encodeName(ordner))
    {
        if (::mount(pfad.constData(), pfad.constData(), nullptr, MS_BIND, nullptr) == 0) {
            gemountet = true;
            ok = ::mount(nullptr, pfad.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        } else {
            ::chmod(pfad.constData(), 0555);
            const QByteArray probe = pfad + "/probe";
            const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
            ok = fd < 0;
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probe.constData());
            }
        }
    }
    ~NurLesen()
    {
        if (gemountet)
            ::umount2(pfad.constData(), MNT_DETACH);
        else
            ::chmod(pfad.constData(), 0755);
    }
};

// Peak memory of this process from now on (Linux: VmHWM, reset here).
struct Spitze {
    bool ok = false;
    qint64 vorher = 0;
    static qint64 wert(const char* feld)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& z : f.readAll().split('\n'))
            if (z.startsWith(feld))
                return z.mid(qstrlen(feld)).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
    Spitze()
    {
        QFile c(QStringLiteral("/proc/self/clear_refs"));
        ok = c.open(QIODevice::WriteOnly) && c.write("5") == 1;
        c.close();
        vorher = wert("VmRSS:");
        ok = ok && vorher > 0;
    }
    qint64 zuwachsKiB() const { return wert("VmHWM:") - vorher; }
};

constexpr bool unterSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The child of a fork ends here, without the parent's cleanup.
[[noreturn]] void kindEnde(bool ok)
{
    ::_exit(ok ? 0 : 1);
}
} // namespace

// The files in memory where the system has a tmpfs for it: the replay puts
// each run to the disk (fsync), and the table's 1.8 million lines would
// wait seconds for a busy disk without testing anything more.
QString tmpVorlage()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? QStringLiteral("/dev/shm/tst_wartedatei-XXXXXX")
                                              : QDir::tempPath() + QStringLiteral("/tst_wartedatei-XXXXXX");
}

class TestWartedatei : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp{tmpVorlage()};
    QString m_ordner;  // the measurement folder
    QString m_config;  // the settings folder, the recovery file in it
    QStringList m_protokoll;

    QString sicherung() const { return m_config + QStringLiteral("/Korvane-wartend.txt"); }
    std::unique_ptr<Analog> neu()
    {
        auto a = std::make_unique<Analog>([this](const QString& e) { m_protokoll << e; }, [this] { return m_ordner; });
        a->setzeSicherungsdatei(sicherung());
        return a;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        eigeneEinstellungen(m_tmp);
    }
    void init()
    {
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                             + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        m_ordner = m_tmp.filePath(name + QStringLiteral("/Speicher"));
        m_config = m_tmp.filePath(name + QStringLiteral("/config"));
        QVERIFY(QDir().mkpath(m_ordner));
        QVERIFY(QDir().mkpath(m_config));
        m_protokoll.clear();
    }

    void nachtragen_data()
    {
        QTest::addColumn<int>("zeilen");
        QTest::addColumn<QString>("fall");
        for (int n : {99999, 100000, 100003, 300000})
            for (const char* fall : {"removable", "not removable", "writer fails"})
                QTest::addRow("%d lines, %s", n, fall) << n << QString::fromLatin1(fall);
    }
    void nachtragen()
    {
        QFETCH(int, zeilen);
        QFETCH(QString, fall);
        const Erzeugt e = erzeuge(zeilen);
        QVERIFY(schreibeDatei(sicherung(), e.datei));

        if (fall == QLatin1String("writer fails")) {
            // The day files' disk is full after k lines and a bit of the
            // next; the second start has room again.
            const int k = zeilen / 2 + 17;
            qint64 platz = 10;
            for (int i = 0; i < k; ++i)
                platz += e.bytes[size_t(i)];
            {
                auto a = neu();
                a->setzeDateizugriff({[&platz](int fd, const char* d, qint64 n) -> qint64 {
                                          if (platz <= 0) {
                                              errno = ENOSPC;
                                              return -1;
                                          }
                                          const qint64 w = ::write(fd, d, size_t(qMin(n, platz)));
                                          if (w > 0)
                                              platz -= w;
                                          return w;
                                      },
                                      {}});
                const Analog::Sicherung s = a->wiederherstellen();
                QCOMPARE(s.geschrieben, k);
                QCOMPARE(s.offen, zeilen - k);
                QVERIFY(s.fehler.contains(qt_error_string(ENOSPC)));
                QVERIFY2(m_protokoll.last().contains(QStringLiteral(": %1 geschrieben, %2 warten (").arg(k).arg(zeilen - k)),
                         qPrintable(m_protokoll.last()));
            }
            m_protokoll.clear();
            const Analog::Sicherung s = neu()->wiederherstellen();
            QVERIFY2(s.ok(), qPrintable(s.fehler));
            QCOMPARE(s.geschrieben, zeilen - k);
            QCOMPARE(s.offen, 0);
            QCOMPARE(s.verworfen, 0);
            QVERIFY(!QFile::exists(sicherung()));
            QVERIFY2(m_protokoll.last().endsWith(QStringLiteral(": %1 geschrieben, 0 warten, 0 verworfen").arg(zeilen - k)),
                     qPrintable(m_protokoll.last()));
        } else if (fall == QLatin1String("not removable")) {
            NurLesen nurLesen(m_config);
            if (!nurLesen.ok)
                QSKIP("no read-only folder here");
            for (int start = 0; start < 3; ++start) {
                m_protokoll.clear();
                const Analog::Sicherung s = neu()->wiederherstellen();
                QVERIFY2(s.ok(), qPrintable(s.fehler));
                QCOMPARE(s.geschrieben, start == 0 ? zeilen : 0);
                QCOMPARE(s.offen, 0);
                QVERIFY(QFile::exists(sicherung()));
                QCOMPARE(vergleiche(m_ordner, e.erwartet), QString());
            }
        } else {
            Spitze spitze;
            const Analog::Sicherung s = neu()->wiederherstellen();
            QVERIFY2(s.ok(), qPrintable(s.fehler));
            QCOMPARE(s.geschrieben, zeilen);
            QCOMPARE(s.zeilen, zeilen);
            QCOMPARE(s.offen, 0);
            QVERIFY(!QFile::exists(sicherung()));
            QVERIFY(!QFile::exists(sicherung() + QStringLiteral(".stand")));
            QVERIFY(!QFile::exists(sicherung() + QStringLiteral(".lock")));
            QCOMPARE(m_protokoll.size(), 1);
            QVERIFY2(m_protokoll[0].endsWith(QStringLiteral(": %1 geschrieben, 0 warten, 0 verworfen").arg(zeilen)),
                     qPrintable(m_protokoll[0]));
            // Streamed: a few MB, not the file's size (25 MB at 300,000 lines).
            // (AddressSanitizer keeps freed memory aside: no figure there.)
            if (spitze.ok && !unterSanitizer())
                QVERIFY2(spitze.zuwachsKiB() < 8 * 1024, qPrintable(QString::number(spitze.zuwachsKiB())));
        }
        QCOMPARE(vergleiche(m_ordner, e.erwartet), QString());
    }

    void abgebrochenerLauf_data()
    {
        QTest::addColumn<QByteArray>("punkt");
        QTest::addColumn<int>("mal"); // killed at the punkt's mal-th coming
        QTest::newRow("run named in the mark") << QByteArray("Absicht") << 3;
        QTest::newRow("run in the day file, mark not moved on") << QByteArray("Tagesdatei") << 3;
        QTest::newRow("first run named in the mark") << QByteArray("Absicht") << 1;
        QTest::newRow("half a run in the day file") << QByteArray("halb") << 2;
        QTest::newRow("first run in the day file") << QByteArray("Tagesdatei") << 1;
    }
    void abgebrochenerLauf()
    {
        // A replay killed at a given point (in a child process), then the
        // next start: every line once.
        QFETCH(QByteArray, punkt);
        QFETCH(int, mal);
        const Erzeugt e = erzeuge(100000);
        QVERIFY(schreibeDatei(sicherung(), e.datei));
        const pid_t kind = ::fork();
        QVERIFY(kind >= 0);
        if (kind == 0) {
            auto a = neu();
            int gesehen = 0;
            a->wartedatei().haltepunkt = [&](const char* p) {
                if (punkt == p && ++gesehen == mal)
                    ::raise(SIGKILL);
            };
            if (punkt == "halb")
                a->setzeDateizugriff({[&](int fd, const char* d, qint64 n) -> qint64 {
                                          if (++gesehen == mal) {
                                              (void)::write(fd, d, size_t(n / 2 + 1));
                                              ::raise(SIGKILL);
                                          }
                                          return ::write(fd, d, size_t(n));
                                      },
                                      {}});
            a->wiederherstellen();
            kindEnde(false);
        }
        int status = 0;
        QCOMPARE(::waitpid(kind, &status, 0), kind);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QVERIFY(QFile::exists(sicherung()));

        const Analog::Sicherung s = neu()->wiederherstellen();
        QVERIFY2(s.ok(), qPrintable(s.fehler));
        QCOMPARE(s.offen, 0);
        QVERIFY(!QFile::exists(sicherung()));
        QCOMPARE(vergleiche(m_ordner, e.erwartet), QString());
    }

    void neueDateiNachAbbruch()
    {
        // A replay of a file without a name of its own is killed; then the
        // file and the day files are deleted by hand (not the mark) and the
        // same file is made again, perhaps on the same inode: the old mark
        // does not count for it, every line is written.
        const Erzeugt e = erzeuge(100000);
        QVERIFY(schreibeDatei(sicherung(), e.datei));
        const pid_t kind = ::fork();
        QVERIFY(kind >= 0);
        if (kind == 0) {
            auto a = neu();
            int gesehen = 0;
            a->wartedatei().haltepunkt = [&](const char* p) {
                if (qstrcmp(p, "Tagesdatei") == 0 && ++gesehen == 3)
                    ::raise(SIGKILL);
            };
            a->wiederherstellen();
            kindEnde(false);
        }
        int status = 0;
        QCOMPARE(::waitpid(kind, &status, 0), kind);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(QFile::exists(sicherung() + QStringLiteral(".stand")));
        QVERIFY(QDir(m_ordner).removeRecursively());
        QVERIFY(QFile::remove(sicherung()));
        QVERIFY(schreibeDatei(sicherung(), e.datei));

        const Analog::Sicherung s = neu()->wiederherstellen();
        QVERIFY2(s.ok(), qPrintable(s.fehler));
        QCOMPARE(s.geschrieben, 100000);
        QCOMPARE(vergleiche(m_ordner, e.erwartet), QString());
    }

    void getoeteteNachtraege()
    {
        // SIGKILL at times the test does not choose, again and again, until
        // a replay gets through: every line once.
        const Erzeugt e = erzeuge(100000);
        QVERIFY(schreibeDatei(sicherung(), e.datei));
        int getoetet = 0;
        for (int versuch = 0; versuch < 40 && QFile::exists(sicherung()); ++versuch) {
            const pid_t kind = ::fork();
            QVERIFY(kind >= 0);
            if (kind == 0) {
                neu()->wiederherstellen();
                kindEnde(true);
            }
            ::usleep(useconds_t(1000 + (versuch * 7919) % 40000));
            ::kill(kind, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(kind, &status, 0), kind);
            if (WIFSIGNALED(status))
                ++getoetet;
        }
        QVERIFY(getoetet > 0);
        const Analog::Sicherung s = neu()->wiederherstellen();
        QVERIFY2(s.ok(), qPrintable(s.fehler));
        QCOMPARE(vergleiche(m_ordner, e.erwartet), QString());
    }

    void absturzWaehrendZeilenWarten()
    {
        // The folder cannot be written (a file in its place), lines wait,
        // the process is killed: the next start writes every line it had
        // measured, once, into its day file.
        QVERIFY(QDir(m_ordner).removeRecursively());
        QVERIFY(schreibeDatei(m_ordner, "kein Ordner"));
        int rohr[2];
        QCOMPARE(::pipe(rohr), 0);
        const QDateTime t0(QDate(2004, 1, 5), QTime(23, 59, 0));
        const pid_t kind = ::fork();
        QVERIFY(kind >= 0);
        if (kind == 0) {
            ::close(rohr[0]);
            auto a = neu();
            for (int i = 0;; ++i) {
                if (a->Analog_Speichern(kZustand, t0.addSecs(i)))
                    kindEnde(false);
                // Measured: said only once Analog_Speichern is back.
                if (::write(rohr[1], &i, sizeof i) != sizeof i)
                    kindEnde(false);
            }
        }
        ::close(rohr[1]);
        int gemessen = -1;
        for (int i; gemessen < 300 && ::read(rohr[0], &i, sizeof i) == sizeof i;)
            gemessen = i;
        ::kill(kind, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(kind, &status, 0), kind);
        // What the child measured after the last one it said.
        for (int i; ::read(rohr[0], &i, sizeof i) == sizeof i;)
            gemessen = i;
        ::close(rohr[0]);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(gemessen >= 300);

        QVERIFY(QFile::remove(m_ordner));
        const Analog::Sicherung s = neu()->wiederherstellen();
        QVERIFY2(s.ok(), qPrintable(s.fehler));
        QMap<QString, QByteArray> erwartet;
        for (int i = 0; i <= gemessen; ++i) {
            const QDateTime t = t0.addSecs(i);
            erwartet[Messformat::tagesdatei(t.date())] += beispielZeile(t.time()) + "\r\n";
        }
        // A line written to the recovery file but not yet said may follow.
        const QDateTime naechste = t0.addSecs(gemessen + 1);
        const QString name = Messformat::tagesdatei(naechste.date());
        if (lies(m_ordner + QLatin1Char('/') + name).size() > erwartet.value(name).size())
            erwartet[name] += beispielZeile(naechste.time()) + "\r\n";
        QCOMPARE(vergleiche(m_ordner, erwartet), QString());
    }

    void zweiProgramme()
    {
        // One program replays a large recovery file; between two of its
        // runs another program on the same settings, whose folder cannot be
        // written, saves lines and ends. Its lines go into the file, and
        // the replay takes them too: every line arrives once, the second
        // program's in their order.
        const Erzeugt e = erzeuge(300000);
        QVERIFY(schreibeDatei(sicherung(), e.datei));
        int bereit[2], weiter[2];
        QCOMPARE(::pipe(bereit), 0);
        QCOMPARE(::pipe(weiter), 0);
        const pid_t kind = ::fork();
        QVERIFY(kind >= 0);
        if (kind == 0) {
            auto b = neu();
            int laeufe = 0;
            b->wartedatei().haltepunkt = [&](const char* p) {
                if (qstrcmp(p, "Lauf") != 0 || ++laeufe != 3)
                    return;
                char c = 1;
                if (::write(bereit[1], &c, 1) != 1 || ::read(weiter[0], &c, 1) != 1)
                    kindEnde(false);
            };
            const Analog::Sicherung s = b->wiederherstellen();
            kindEnde(s.ok() && s.geschrieben > 300000);
        }
        char c = 0;
        QCOMPARE(::read(bereit[0], &c, 1), ssize_t(1));

        // The second program, its measurement folder a file.
        const QString ordnerB = m_ordner;
        m_ordner = m_tmp.filePath(QStringLiteral("zweiProgramme-gesperrt"));
        QVERIFY(schreibeDatei(m_ordner, "kein Ordner"));
        QMap<QString, QByteArray> eigene;
        {
            auto a = neu();
            const QDateTime t0(QDate(2005, 3, 1), QTime(12, 0, 0));
            for (int i = 0; i < 50; ++i) {
                const QDateTime t = t0.addSecs(i);
                QVERIFY(!a->Analog_Speichern(kZustand, t));
                eigene[Messformat::tagesdatei(t.date())] += beispielZeile(t.time()) + "\r\n";
            }
            QCOMPARE(a->nurImSpeicher(), 0);
            const Analog::Sicherung ende = a->sichereWartende();
            QVERIFY2(ende.ok(), qPrintable(ende.fehler));
            QVERIFY(ende.zeilen > 50);
            int status = 0;
            QCOMPARE(::waitpid(kind, &status, WNOHANG), pid_t(0)); // the replay still runs
        }
        QCOMPARE(::write(weiter[1], &c, 1), ssize_t(1));
        int status = 0;
        QCOMPARE(::waitpid(kind, &status, 0), kind);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {bereit[0], bereit[1], weiter[0], weiter[1]})
            ::close(fd);
        QVERIFY(!QFile::exists(sicherung()));

        QMap<QString, QByteArray> erwartet = e.erwartet;
        for (auto it = eigene.cbegin(); it != eigene.cend(); ++it)
            erwartet[it.key()] = it.value();
        QCOMPARE(vergleiche(ordnerB, erwartet), QString());
    }

    void nurMesszeilen_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("zeile");
        QTest::addColumn<QString>("grund"); // empty: replayed
        const QByteArray gut = "08:05:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001";
        QTest::newRow("a measurement line") << QByteArray("2004_01_5.txt") << gut << "";
        QTest::newRow("decimal comma") << QByteArray("2004_01_5.txt")
                                       << QByteArray("08:05:09;-50,0;12,5;48,0;31,9;200,0;-200,0;27,3;0,0;0000000000000001") << "";
        QTest::newRow("today") << Messformat::tagesdatei(QDate::currentDate()).toLatin1() << gut << "";
        QTest::newRow("tomorrow") << Messformat::tagesdatei(QDate::currentDate().addDays(1)).toLatin1() << gut
                                  << "Tag nach heute";
        QTest::newRow("month 13") << QByteArray("2026_13_99.txt") << gut << "kein Tagesdateiname";
        QTest::newRow("9999_99_99") << QByteArray("9999_99_99.txt") << gut << "kein Tagesdateiname";
        QTest::newRow("30 February") << QByteArray("2004_02_30.txt") << gut << "kein Tagesdateiname";
        QTest::newRow("leading zero") << QByteArray("2004_01_05.txt") << gut << "kein Tagesdateiname";
        QTest::newRow("a path") << QByteArray("../2004_01_5.txt") << gut << "kein Tagesdateiname";
        QTest::newRow("text") << QByteArray("2004_01_5.txt") << QByteArray("Hallo Welt") << "keine Messzeile";
        QTest::newRow("binary") << QByteArray("2004_01_5.txt") << QByteArray("\x01\x02\xff\x00;;;;;;;;;", 13) << "keine Messzeile";
        QTest::newRow("hour 24") << QByteArray("2004_01_5.txt") << QByteArray(gut).replace(0, 2, "24") << "keine Messzeile";
        QTest::newRow("nine fields") << QByteArray("2004_01_5.txt") << gut.left(gut.lastIndexOf(';')) << "keine Messzeile";
        QTest::newRow("eleven fields") << QByteArray("2004_01_5.txt") << gut + ";1" << "keine Messzeile";
        QTest::newRow("15 bits") << QByteArray("2004_01_5.txt") << gut.chopped(1) << "keine Messzeile";
        QTest::newRow("bit 2") << QByteArray("2004_01_5.txt") << gut.chopped(1) + "2" << "keine Messzeile";
        QTest::newRow("no temperature") << QByteArray("2004_01_5.txt") << QByteArray(gut).replace("12.5", "warm") << "keine Messzeile";
        QTest::newRow("200 kB") << QByteArray("2004_01_5.txt") << gut + QByteArray(200000, 'x') << "keine Messzeile";
    }
    void nurMesszeilen()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, zeile);
        QFETCH(QString, grund);
        QCOMPARE(Wartedatei::verwerfGrund(name, zeile, QDate::currentDate()), grund);
    }

    void verworfeneZeilen()
    {
        // A file with junk among its lines: the measurement lines go into
        // their day files, the rest into Korvane-verworfen.txt beside the
        // file, never into a day file, with the count in the log.
        const QByteArray gut1 = "08:05:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n";
        const QByteArray gut2 = "08:06:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n";
        const QByteArray lang = "2004_01_5.txt;" + QByteArray(200000, 'x');
        QVERIFY(schreibeDatei(sicherung(), "# Kommentar\r\n2004_01_5.txt;" + gut1 + "2004_01_5.txt;Hallo\r\n" + lang
                                               + "\r\n9999_99_99.txt;" + gut1 + "2026_13_99.txt;" + gut1
                                               + "2004_01_5.txt;" + gut2 + QByteArray("\x01\x02\xff\r\n", 5)));
        const Analog::Sicherung s = neu()->wiederherstellen();
        QVERIFY2(s.ok(), qPrintable(s.fehler));
        QCOMPARE(s.geschrieben, 2);
        QCOMPARE(s.verworfen, 5);
        QCOMPARE(QDir(m_ordner).entryList(QDir::Files), QStringList{QStringLiteral("2004_01_5.txt")});
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_5.txt")), gut1 + gut2);
        const QString verworfen = m_config + QStringLiteral("/Korvane-verworfen.txt");
        const QList<QByteArray> z = gesichert(verworfen);
        QCOMPARE(z.size(), 5);
        QCOMPARE(z[0], QByteArray("2004_01_5.txt;Hallo"));
        QCOMPARE(z[1].size(), Wartedatei::MaxZeile);
        QCOMPARE(z[2], "9999_99_99.txt;" + gut1.chopped(2));
        QCOMPARE(m_protokoll.size(), 1);
        QVERIFY2(m_protokoll[0].contains(
                     QStringLiteral("2 geschrieben, 0 warten, 5 verworfen (kein Tagesdateiname: 3, keine Messzeile: 2; in ")),
                 qPrintable(m_protokoll[0]));
    }
};

QTEST_GUILESS_MAIN(TestWartedatei)
#include "tst_wartedatei.moc"
