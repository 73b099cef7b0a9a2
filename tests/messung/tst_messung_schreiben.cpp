// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement files under a full disk, odd files in a day file's place
// and the end of the program with lines waiting: no line lost, none broken,
// none glued to a fragment.

#include "messung/Analog.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/Messzeilen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const Anlagenzustand kZustand = beispielZustand();

QDateTime um(int y, int m, int d, int hh, int mm, int ss)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

QByteArray zeile(const QDateTime& t)
{
    return beispielZeile(t.time()) + "\r\n";
}

// The lines of a file, each without its CR LF; the file must end in one.
QList<QByteArray> zeilenVon(const QByteArray& inhalt)
{
    QList<QByteArray> z = inhalt.split('\n');
    if (!z.isEmpty() && z.last().isEmpty())
        z.removeLast();
    for (QByteArray& l : z)
        l.chop(l.endsWith('\r') ? 1 : 0);
    return z;
}

// The recovery file's lines without its comments.
QList<QByteArray> gesicherteZeilen(const QByteArray& inhalt)
{
    QList<QByteArray> z;
    for (const QByteArray& l : zeilenVon(inhalt))
        if (!l.startsWith('#'))
            z << l;
    return z;
}

bool istMesszeile(const QByteArray& z)
{
    static const QRegularExpression muster(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d(;-?[0-9,]+\\.[0-9]){8};[01]{16}$"));
    return muster.match(QString::fromUtf8(z)).hasMatch();
}

// A write(2) that stops part-way: it takes at most `rest` bytes, then fails
// with ENOSPC until space is given again.
struct KnappeSchreibe {
    qint64 rest = -1; // -1: space without end
    int kuerzenFehler = 0; // errno of a failing ftruncate, 0: it works
    Analog::Dateizugriff zugriff()
    {
        return {[this](int fd, const char* d, qint64 n) -> qint64 {
                    if (rest == 0) {
                        errno = ENOSPC;
                        return -1;
                    }
                    const qint64 k = rest < 0 ? n : qMin(n, rest);
                    const qint64 w = ::write(fd, d, size_t(k));
                    if (rest > 0 && w > 0)
                        rest -= w;
                    return w;
                },
                [this](int fd, qint64 l) {
                    if (kuerzenFehler) {
                        errno = kuerzenFehler;
                        return -1;
                    }
                    return ::ftruncate(fd, off_t(l));
                }};
    }
};
} // namespace

class TestMessungSchreiben : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_ordner;
    QStringList m_protokoll;

    // A writer into the test's folder, its recovery file beside the folder.
    Analog neu(const QString& sicherung = QString())
    {
        Analog a([this](const QString& e) { m_protokoll << e; }, [this] { return m_ordner; });
        a.setzeSicherungsdatei(sicherung.isEmpty() ? m_ordner + QStringLiteral("-Korvane-wartend.txt") : sicherung);
        return a;
    }
    QStringList fehlschlaegeImProtokoll() const
    {
        return m_protokoll.filter(QStringLiteral("Messdatei nicht geschrieben: "));
    }
    QString tag(const QString& name) const { return m_ordner + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        eigeneEinstellungen(m_tmp);
    }
    void init()
    {
        m_ordner = m_tmp.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                                  + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY(QDir().mkpath(m_ordner));
        m_protokoll.clear();
    }

    void schreibenBrichtAb_data()
    {
        QTest::addColumn<int>("kuerzenFehler");
        QTest::newRow("the fragment is cut off") << 0;
        QTest::newRow("the fragment stays") << EIO;
    }
    void schreibenBrichtAb()
    {
        // Every third line the disk is full after 25 bytes of it; the next
        // save has space again.
        QFETCH(int, kuerzenFehler);
        KnappeSchreibe knapp;
        knapp.kuerzenFehler = kuerzenFehler;
        Analog a = neu();
        a.setzeDateizugriff(knapp.zugriff());
        QList<QByteArray> gespeichert;
        const QDateTime t0 = um(2004, 1, 5, 8, 0, 0);
        int fehlschlaege = 0;
        for (int i = 0; i < 29; ++i) {
            knapp.rest = i % 3 == 1 ? 25 : -1;
            const QDateTime t = t0.addSecs(i);
            gespeichert << zeile(t).chopped(2);
            if (!a.Analog_Speichern(kZustand, t))
                ++fehlschlaege;
        }
        QCOMPARE(fehlschlaege, 10);
        QCOMPARE(a.wartend(), 1); // the last save failed
        knapp.rest = -1;
        QVERIFY(a.Analog_Speichern(kZustand, t0.addSecs(29)));
        gespeichert << zeile(t0.addSecs(29)).chopped(2);

        const QByteArray inhalt = lies(tag(QStringLiteral("2004_01_5.txt")));
        QVERIFY(inhalt.endsWith("\r\n"));
        const QList<QByteArray> zeilen = zeilenVon(inhalt);
        QList<QByteArray> ganze;
        for (const QByteArray& z : zeilen) {
            if (istMesszeile(z)) {
                ganze << z;
            } else {
                // A fragment that could not be cut off stands on its own line.
                QVERIFY2(kuerzenFehler != 0, z.constData());
                QCOMPARE(z.size(), 25);
                QVERIFY(std::any_of(gespeichert.begin(), gespeichert.end(),
                                    [&z](const QByteArray& g) { return g.startsWith(z); }));
            }
        }
        // Every line once, in order.
        QCOMPARE(ganze, gespeichert);
        QCOMPARE(zeilen.size(), gespeichert.size() + (kuerzenFehler ? fehlschlaege : 0));

        // The system's reason, never an unknown one.
        QCOMPARE(fehlschlaegeImProtokoll().size(), fehlschlaege);
        for (const QString& e : fehlschlaegeImProtokoll()) {
            QVERIFY2(e.contains(qt_error_string(ENOSPC)), qPrintable(e));
            QVERIFY(!e.contains(QStringLiteral("Unknown error")));
            QCOMPARE(e.contains(qt_error_string(EIO)), kuerzenFehler != 0);
        }
    }

    void fragmentEinesFrueherenLaufs()
    {
        // A file left ending in a fragment (the power failed mid-line): the
        // next line starts on a line of its own.
        {
            QFile f(tag(QStringLiteral("2004_01_5.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("07:59:00;-50.0;12.5;4");
        }
        Analog a = neu();
        QVERIFY(a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 0, 0)));
        QVERIFY(a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 1, 0)));
        QCOMPARE(lies(tag(QStringLiteral("2004_01_5.txt"))),
                 "07:59:00;-50.0;12.5;4\r\n" + zeile(um(2004, 1, 5, 8, 0, 0)) + zeile(um(2004, 1, 5, 8, 1, 0)));
    }

    void kleinesDateisystem()
    {
        // A 64 KiB tmpfs, full, and freed a page at a time whenever a save
        // fails: the lines that straddle the end of the space are written
        // part-way by the system itself.
        const QString mnt = m_tmp.filePath(QStringLiteral("tmpfs"));
        QVERIFY(QDir().mkpath(mnt));
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs here: ") + qt_error_string(errno)));
        struct Aushaengen {
            QByteArray pfad;
            ~Aushaengen() { ::umount2(pfad.constData(), MNT_DETACH); }
        } aushaengen{QFile::encodeName(mnt)};

        m_ordner = mnt + QStringLiteral("/Speicher");
        QVERIFY(QDir().mkpath(m_ordner));
        const QByteArray fuellerName = QFile::encodeName(mnt + QStringLiteral("/fueller"));
        const int fueller = ::open(fuellerName.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fueller >= 0);
        const QByteArray block(1000, 'x');
        while (::write(fueller, block.constData(), size_t(block.size())) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        // A little space, not page aligned: the fs gives out part-way.
        struct stat st {};
        QCOMPARE(::fstat(fueller, &st), 0);
        QCOMPARE(::ftruncate(fueller, st.st_size - 100), 0);

        Analog a = neu();
        const QDateTime t0 = um(2004, 1, 5, 0, 0, 0);
        QList<QByteArray> gespeichert;
        int fehlschlaege = 0;
        for (int i = 0; i < 400; ++i) {
            const QDateTime t = t0.addSecs(i);
            gespeichert << zeile(t).chopped(2);
            if (!a.Analog_Speichern(kZustand, t)) {
                ++fehlschlaege;
                QCOMPARE(::fstat(fueller, &st), 0);
                QCOMPARE(::ftruncate(fueller, qMax<off_t>(0, st.st_size - 4096)), 0);
            }
        }
        ::close(fueller);
        ::unlink(fuellerName.constData());
        QVERIFY(a.Analog_Speichern(kZustand, t0.addSecs(400)));
        gespeichert << zeile(t0.addSecs(400)).chopped(2);
        QVERIFY2(fehlschlaege >= 3, qPrintable(QString::number(fehlschlaege)));
        QVERIFY(m_protokoll.first().contains(qt_error_string(ENOSPC)));

        const QByteArray inhalt = lies(tag(QStringLiteral("2004_01_5.txt")));
        const QList<QByteArray> zeilen = zeilenVon(inhalt);
        for (const QByteArray& z : zeilen)
            QVERIFY2(istMesszeile(z), z.constData());
        QCOMPARE(zeilen, gespeichert);
        QVERIFY(inhalt.endsWith("\r\n"));
    }

    void keineRegulaereDatei_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("text"); // in the log entry, empty: writable
        QTest::newRow("FIFO") << "fifo" << "keine reguläre Datei (FIFO)";
        QTest::newRow("folder") << "ordner" << "keine reguläre Datei (Ordner)";
        QTest::newRow("link to a device") << "geraet" << "keine reguläre Datei (Gerät)";
        QTest::newRow("socket") << "socket" << "keine reguläre Datei (Socket)";
        QTest::newRow("link to a regular file") << "link" << "";
    }
    void keineRegulaereDatei()
    {
        // Something other than a regular file in today's place: nothing
        // opens it (a FIFO without a reader would block the save), the
        // lines wait, and go out in order once it is gone.
        QFETCH(QString, art);
        QFETCH(QString, text);
        const QString heute = tag(QStringLiteral("2004_01_5.txt"));
        const QByteArray pfad = QFile::encodeName(heute);
        const QString ziel = m_ordner + QStringLiteral("/ziel.txt");
        int sock = -1;
        int leser = -1;
        if (art == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(pfad.constData(), 0644), 0);
            // With a reader on the other end an opening would not even
            // block, and the lines would vanish into the pipe.
            leser = ::open(pfad.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(leser >= 0);
        } else if (art == QLatin1String("ordner")) {
            QVERIFY(QDir().mkpath(heute));
        } else if (art == QLatin1String("geraet")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), heute));
        } else if (art == QLatin1String("socket")) {
            sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un adr{};
            adr.sun_family = AF_UNIX;
            if (size_t(pfad.size()) >= sizeof adr.sun_path)
                QSKIP("path too long for a socket");
            qstrcpy(adr.sun_path, pfad.constData());
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
        } else {
            QVERIFY(QFile::link(ziel, heute));
        }

        Analog a = neu();
        const bool ok1 = a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 0, 0));
        const bool ok2 = a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 1, 0));
        if (sock >= 0)
            ::close(sock);
        if (leser >= 0) {
            char c;
            QCOMPARE(::read(leser, &c, 1), ssize_t(0));
            ::close(leser);
        }
        if (text.isEmpty()) {
            QVERIFY(ok1 && ok2);
            QCOMPARE(lies(ziel), zeile(um(2004, 1, 5, 8, 0, 0)) + zeile(um(2004, 1, 5, 8, 1, 0)));
            return;
        }
        QVERIFY(!ok1 && !ok2);
        QCOMPARE(a.wartend(), 2);
        QCOMPARE(m_protokoll.size(), 2);
        QVERIFY2(m_protokoll[0].contains(text), qPrintable(m_protokoll[0]));
        QVERIFY(m_protokoll[1].endsWith(QStringLiteral("2 Zeilen warten")));

        QVERIFY(art == QLatin1String("ordner") ? QDir(heute).removeRecursively() : QFile::remove(heute));
        QVERIFY(a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 2, 0)));
        QCOMPARE(lies(heute), zeile(um(2004, 1, 5, 8, 0, 0)) + zeile(um(2004, 1, 5, 8, 1, 0))
                                  + zeile(um(2004, 1, 5, 8, 2, 0)));
    }

    // ---- the end with lines waiting, and the next start -----------------------------

    void endeUndNeustart_data()
    {
        QTest::addColumn<bool>("nochGesperrt"); // the folder still cannot be written at the next start
        QTest::newRow("written at the next start") << false;
        QTest::newRow("still waiting at the next start") << true;
    }
    void endeUndNeustart()
    {
        QFETCH(bool, nochGesperrt);
        const QString sicherung = m_tmp.filePath(QStringLiteral("config-%1/Korvane-wartend.txt").arg(nochGesperrt));
        // The folder's place is taken by a file: nothing can be written.
        QVERIFY(QDir(m_ordner).removeRecursively());
        QFile sperre(m_ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();

        const QList<QDateTime> zeiten = {um(2004, 12, 25, 23, 58, 0), um(2004, 12, 25, 23, 59, 0),
                                         um(2004, 12, 26, 0, 0, 0)};
        {
            Analog a = neu(sicherung);
            for (const QDateTime& t : zeiten)
                QVERIFY(!a.Analog_Speichern(kZustand, t));
            // On disk at once, not only at the end.
            QCOMPARE(gesicherteZeilen(lies(sicherung)).size(), 3);
            m_protokoll.clear();
            const Analog::Sicherung s = a.sichereWartende(sicherung);
            QVERIFY2(s.ok(), qPrintable(s.fehler));
            QCOMPARE(s.datei, sicherung);
            QCOMPARE(s.zeilen, 3);
            QCOMPARE(s.offen, 0);
            QCOMPARE(a.wartend(), 3);
            QCOMPARE(a.nurImSpeicher(), 0);
            QCOMPARE(m_protokoll, QStringList{QStringLiteral("3 Messzeilen warten in %1").arg(sicherung)});
        }
        const QByteArray gesichert = lies(sicherung);
        QVERIFY(gesichert.contains("\r\n2004_12_25.txt;" + zeile(zeiten[0]) + "2004_12_25.txt;" + zeile(zeiten[1])
                                   + "2004_12_26.txt;" + zeile(zeiten[2])));

        if (!nochGesperrt)
            QVERIFY(QFile::remove(m_ordner));
        m_protokoll.clear();
        Analog b = neu(sicherung);
        const Analog::Sicherung s = b.wiederherstellen(sicherung);
        QCOMPARE(s.zeilen, 3);
        QCOMPARE(s.offen, nochGesperrt ? 3 : 0);
        QCOMPARE(s.ok(), !nochGesperrt);
        QCOMPARE(QFile::exists(sicherung), nochGesperrt);
        QCOMPARE(m_protokoll.size(), 1);
        QVERIFY2(m_protokoll[0].contains(nochGesperrt ? QStringLiteral(": 0 geschrieben, 3 warten (")
                                                      : QStringLiteral(": 3 geschrieben, 0 warten, 0 verworfen")),
                 qPrintable(m_protokoll[0]));
        if (nochGesperrt) {
            // The file keeps them until they are written; then it goes.
            QCOMPARE(lies(sicherung), gesichert);
            QVERIFY(QFile::remove(m_ordner));
        }
        // Before any new line.
        QVERIFY(b.Analog_Speichern(kZustand, um(2004, 12, 26, 8, 0, 0)));
        QVERIFY(!QFile::exists(sicherung));
        QCOMPARE(lies(tag(QStringLiteral("2004_12_25.txt"))), zeile(zeiten[0]) + zeile(zeiten[1]));
        QCOMPARE(lies(tag(QStringLiteral("2004_12_26.txt"))), zeile(zeiten[2]) + zeile(um(2004, 12, 26, 8, 0, 0)));
    }

    void wiederherstellenTeilweise()
    {
        // The second day's file is a FIFO: the first day's lines go, the
        // recovery file keeps the rest; a name that is no day file's is
        // dropped and nothing is written outside the folder.
        const QString sicherung = m_ordner + QStringLiteral("-Korvane-wartend.txt");
        {
            QFile f(sicherung);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# comment\r\n2004_12_25.txt;" + zeile(um(2004, 12, 25, 23, 59, 0)) + "../../boese.txt;x\r\n"
                    + "2004_12_26.txt;" + zeile(um(2004, 12, 26, 0, 0, 0)) + "2004_12_26.txt;"
                    + zeile(um(2004, 12, 26, 0, 1, 0)));
        }
        QCOMPARE(::mkfifo(QFile::encodeName(tag(QStringLiteral("2004_12_26.txt"))).constData(), 0644), 0);
        Analog a = neu(sicherung);
        const Analog::Sicherung s = a.wiederherstellen(sicherung);
        QCOMPARE(s.zeilen, 3);
        QCOMPARE(s.geschrieben, 1);
        QCOMPARE(s.offen, 2);
        QCOMPARE(s.verworfen, 1);
        QVERIFY2(s.fehler.contains(QStringLiteral("FIFO")), qPrintable(s.fehler));
        QCOMPARE(m_protokoll.size(), 1);
        QVERIFY2(m_protokoll[0].contains(QStringLiteral(": 1 geschrieben, 2 warten (")), qPrintable(m_protokoll[0]));
        QVERIFY2(m_protokoll[0].contains(QStringLiteral("1 verworfen (kein Tagesdateiname: 1; in ")), qPrintable(m_protokoll[0]));
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("boese.txt"))));
        QVERIFY(lies(a.wartedatei().verworfenDatei()).endsWith("\r\n../../boese.txt;x\r\n"));
        QCOMPARE(lies(tag(QStringLiteral("2004_12_25.txt"))), zeile(um(2004, 12, 25, 23, 59, 0)));
        QCOMPARE(a.wartedatei().zaehleWartende(), 2);

        // Ended again before the FIFO went: the new line waits behind the
        // two; the next start writes each of them once.
        QVERIFY(!a.Analog_Speichern(kZustand, um(2004, 12, 26, 0, 2, 0)));
        QCOMPARE(a.sichereWartende(sicherung).zeilen, 3);
        QVERIFY(QFile::remove(tag(QStringLiteral("2004_12_26.txt"))));
        m_protokoll.clear();
        const Analog::Sicherung s2 = neu(sicherung).wiederherstellen(sicherung);
        QVERIFY2(s2.ok(), qPrintable(s2.fehler));
        QCOMPARE(s2.geschrieben, 3);
        QCOMPARE(s2.verworfen, 0);
        QVERIFY(!QFile::exists(sicherung));
        QCOMPARE(lies(tag(QStringLiteral("2004_12_25.txt"))), zeile(um(2004, 12, 25, 23, 59, 0)));
        QCOMPARE(lies(tag(QStringLiteral("2004_12_26.txt"))),
                 zeile(um(2004, 12, 26, 0, 0, 0)) + zeile(um(2004, 12, 26, 0, 1, 0)) + zeile(um(2004, 12, 26, 0, 2, 0)));
    }

    void fremdeSicherungZuerst()
    {
        // A recovery file another program left (of an older kind, without
        // a name of its own): its line goes into its day file before ours,
        // ours waits behind it while its day file is a FIFO.
        const QString sicherung = m_ordner + QStringLiteral("-Korvane-wartend.txt");
        const QByteArray alt = "2004_01_4.txt;" + zeile(um(2004, 1, 4, 12, 0, 0));
        {
            QFile f(sicherung);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(alt);
        }
        QCOMPARE(::mkfifo(QFile::encodeName(tag(QStringLiteral("2004_01_5.txt"))).constData(), 0644), 0);
        Analog a = neu(sicherung);
        QVERIFY(!a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 0, 0)));
        QCOMPARE(lies(tag(QStringLiteral("2004_01_4.txt"))), zeile(um(2004, 1, 4, 12, 0, 0)));
        QCOMPARE(a.sichereWartende(sicherung).zeilen, 1);
        // The old file went once written through; ours is a new one.
        QCOMPARE(gesicherteZeilen(lies(sicherung)),
                 QList<QByteArray>{"2004_01_5.txt;" + zeile(um(2004, 1, 5, 8, 0, 0)).chopped(2)});
    }

    void sicherungNichtSchreibbar()
    {
        // The recovery file's folder is a file: the lines are lost, and
        // that is said, with the count.
        QFile sperre(m_ordner + QStringLiteral("-config"));
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        QCOMPARE(::mkfifo(QFile::encodeName(tag(QStringLiteral("2004_01_5.txt"))).constData(), 0644), 0);
        const QString sicherung = sperre.fileName() + QStringLiteral("/Korvane-wartend.txt");
        Analog a = neu(sicherung);
        QVERIFY(!a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 0, 0)));
        QVERIFY(!a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 1, 0)));
        QCOMPARE(a.nurImSpeicher(), 2);
        const Analog::Sicherung s = a.sichereWartende(sicherung);
        QVERIFY(!s.ok());
        QCOMPARE(s.zeilen, 0);
        QCOMPARE(s.offen, 2);
        QVERIFY(m_protokoll.last().startsWith(QStringLiteral("2 Messzeilen verloren: ")));
    }

    void nichtsWartetKeineSicherung()
    {
        const QString sicherung = m_ordner + QStringLiteral("-Korvane-wartend.txt");
        Analog a = neu();
        QVERIFY(a.Analog_Speichern(kZustand, um(2004, 1, 5, 8, 0, 0)));
        const Analog::Sicherung s = a.sichereWartende(sicherung);
        QVERIFY(s.ok());
        QCOMPARE(s.zeilen, 0);
        QVERIFY(!QFile::exists(sicherung));
        QVERIFY(m_protokoll.isEmpty());
        // A start without a recovery file does nothing.
        QCOMPARE(neu().wiederherstellen(sicherung).zeilen, 0);
    }
};

QTEST_GUILESS_MAIN(TestMessungSchreiben)
#include "tst_messung_schreiben.moc"
