// SPDX-License-Identifier: GPL-3.0-or-later
// The cache of daily figures and the worker that fills it: files read once
// and then taken from the cache, a changed file read again, a deleted
// file's day gone, a damaged or deleted database set aside and built anew.

#include "history/Verlaufsleser.h"
#include "history/Verlaufsspeicher.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <thread>

namespace {

QByteArray z(const char* zeit, double t0, bool brenner)
{
    return QByteArray(zeit) + ';' + QByteArray::number(t0, 'f', 1).replace('.', ',')
         + ";12,0;55,5;30,0;40,0;61,2;28,0;20,0;000000000000000" + (brenner ? "1" : "0") + "\r\n";
}

void schreiben(const QString& pfad, const QByteArray& inhalt, QIODevice::OpenMode modus = QIODevice::WriteOnly)
{
    QFile f(pfad);
    QVERIFY(f.open(modus));
    QCOMPARE(f.write(inhalt), inhalt.size());
}

// One job of the worker, run here; what it passed on.
struct Lauf {
    QVector<QDate> vorhanden;
    QHash<QDate, Tageswerte> werte;
    int zuLesen = -1;
    bool abgebrochen = false;
};

Lauf lesen(Verlaufsleser& leser, const QString& ordner, const QDate& von, const QDate& bis)
{
    static int nummer = 0;
    Lauf l;
    QObject kontext;
    QObject::connect(&leser, &Verlaufsleser::vorhanden, &kontext, [&](int, const QVector<QDate>& t) { l.vorhanden = t; });
    QObject::connect(&leser, &Verlaufsleser::gelesen, &kontext, [&](int, const QVector<Tageswerte>& t) {
        for (const Tageswerte& w : t)
            l.werte.insert(w.tag, w);
    });
    QObject::connect(&leser, &Verlaufsleser::fortschritt, &kontext, [&](int, int n, int gesamt) {
        if (n == 0)
            l.zuLesen = gesamt;
    });
    QObject::connect(&leser, &Verlaufsleser::fertig, &kontext, [&](int, bool a) { l.abgebrochen = a; });
    Verlaufsauftrag a;
    a.nummer = ++nummer;
    a.ordner = ordner;
    a.von = von;
    a.bis = bis;
    leser.setGewuenscht(a.nummer);
    leser.lesen(a);
    return l;
}

const QDate d1(2004, 1, 5), d2(2004, 1, 6), d3(2004, 1, 7);

} // namespace

class TstVerlaufsspeicher : public QObject {
    Q_OBJECT
private slots:
    void init();
    void einmalGelesenDannAusDemSpeicher();
    void geaenderteDateiNeuGelesen();
    void geloeschteDateiVerschwindet();
    void geloeschterSpeicherNeuAufgebaut();
    void beschaedigterSpeicher_data();
    void beschaedigterSpeicher();
    void speicherNichtNutzbar();
    void abbrechenInEinemAnderenThread();
    void kopieMitAlterZeit();
    void gesperrterSpeicher();
    void alteVersionNeuBerechnet();
    void heuteGelesenNunVergangen();

private:
    QString datei(const QDate& d) const { return m_ordner->filePath(Messformat::tagesdatei(d)); }
    QString cache() const { return m_cache->filePath(QStringLiteral("verlauf.sqlite")); }

    std::unique_ptr<QTemporaryDir> m_ordner;
    std::unique_ptr<QTemporaryDir> m_cache;
};

void TstVerlaufsspeicher::init()
{
    m_ordner = std::make_unique<QTemporaryDir>();
    m_cache = std::make_unique<QTemporaryDir>();
    schreiben(datei(d1), z("10:00:00", 1, true) + z("10:01:00", 2, true) + z("10:02:00", 3, false));
    schreiben(datei(d2), z("10:00:00", 4, false) + z("10:01:00", 5, true));
    schreiben(datei(d3), z("10:00:00", 6, false));
}

void TstVerlaufsspeicher::einmalGelesenDannAusDemSpeicher()
{
    Verlaufsleser leser(cache());
    const Lauf erst = lesen(leser, m_ordner->path(), QDate(2004, 1, 1), QDate(2004, 1, 31));
    QCOMPARE(erst.vorhanden, (QVector<QDate>{d1, d2, d3}));
    QCOMPARE(erst.zuLesen, 3);
    QVERIFY(!erst.abgebrochen);
    QCOMPARE(erst.werte.size(), 3);
    QCOMPARE(erst.werte[d1].ein[0], 120);
    QCOMPARE(erst.werte[d1].kanal[0].max, 3.0f);
    QVERIFY(erst.werte[d1].stunden.isEmpty());  // not asked for

    // Another worker on the same cache (the window opened again): nothing to read,
    // and the same figures.
    Verlaufsleser wieder(cache());
    const Lauf dann = lesen(wieder, m_ordner->path(), QDate(2004, 1, 1), QDate(2004, 1, 31));
    QCOMPARE(dann.zuLesen, 0);
    QCOMPARE(dann.werte.size(), 3);
    for (const QDate& d : {d1, d2, d3}) {
        QCOMPARE(dann.werte[d].zeilen, erst.werte[d].zeilen);
        QCOMPARE(dann.werte[d].ein[0], erst.werte[d].ein[0]);
        QCOMPARE(dann.werte[d].kanal[0].mittel(), erst.werte[d].kanal[0].mittel());
        QVERIFY(std::isnan(dann.werte[d].kanal[0].min) == std::isnan(erst.werte[d].kanal[0].min));
    }

    // The hours come from the cache too.
    Verlaufsspeicher s(cache());
    const auto zeilen = s.holen(m_ordner->path(), d1, d1, true);
    QCOMPARE(zeilen.size(), 1);
    QCOMPARE(zeilen.begin()->werte.stunden.size(), 24);
    QCOMPARE(zeilen.begin()->werte.stunden[10].mittel[0], 2.0f);
    QVERIFY(std::isnan(zeilen.begin()->werte.stunden[9].mittel[0]));

    // A folder of its own: the same file names elsewhere are other days.
    QTemporaryDir anderer;
    schreiben(anderer.filePath(Messformat::tagesdatei(d1)), z("10:00:00", 9, false));
    const Lauf fremd = lesen(wieder, anderer.path(), d1, d3);
    QCOMPARE(fremd.zuLesen, 1);
    QCOMPARE(fremd.werte[d1].kanal[0].max, 9.0f);
}

void TstVerlaufsspeicher::geaenderteDateiNeuGelesen()
{
    Verlaufsleser leser(cache());
    lesen(leser, m_ordner->path(), d1, d3);

    schreiben(datei(d2), z("10:02:00", 50, true), QIODevice::Append);
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.zuLesen, 1);
    QCOMPARE(l.werte[d2].zeilen, 3);
    QCOMPARE(l.werte[d2].kanal[0].max, 50.0f);

    // Same size, other contents and time (restored from a copy): read again.
    QTest::qWait(20);
    schreiben(datei(d3), z("10:00:00", 7, false));
    QFile f(datei(d3));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    const Lauf m = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(m.zuLesen, 1);
    QCOMPARE(m.werte[d3].kanal[0].max, 7.0f);
}

void TstVerlaufsspeicher::geloeschteDateiVerschwindet()
{
    Verlaufsleser leser(cache());
    lesen(leser, m_ordner->path(), d1, d3);
    QVERIFY(QFile::remove(datei(d2)));
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.vorhanden, (QVector<QDate>{d1, d3}));
    QVERIFY(!l.werte.contains(d2));
    QCOMPARE(l.zuLesen, 0);

    Verlaufsspeicher s(cache());
    const auto zeilen = s.holen(m_ordner->path(), d1, d3, false);
    QCOMPARE(zeilen.size(), 2);
    QVERIFY(!zeilen.contains(Messformat::tagesdatei(d2)));
}

void TstVerlaufsspeicher::geloeschterSpeicherNeuAufgebaut()
{
    QStringList log;
    {
        Verlaufsleser leser(cache(), [&log](const QString& s) { log << s; });
        lesen(leser, m_ordner->path(), d1, d3);
    }
    QVERIFY(QFile::remove(cache()));
    Verlaufsleser leser(cache(), [&log](const QString& s) { log << s; });
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.zuLesen, 3);
    QCOMPARE(l.werte.size(), 3);
    QVERIFY(QFile::exists(cache()));
    QVERIFY(log.isEmpty());  // nothing was wrong
}

void TstVerlaufsspeicher::beschaedigterSpeicher_data()
{
    QTest::addColumn<QByteArray>("schaden");  // written over the file
    QTest::addColumn<int>("ab");              // at this byte; −1: the file replaced by it
    QTest::newRow("keine Datenbank") << QByteArray("Das ist kein Zwischenspeicher.\n").repeated(50) << -1;
    QTest::newRow("leerer Kopf") << QByteArray(100, '\0') << 0;
    QTest::newRow("Seiten zerstört") << QByteArray(3000, '\xA5') << 4096;
}

void TstVerlaufsspeicher::beschaedigterSpeicher()
{
    QFETCH(QByteArray, schaden);
    QFETCH(int, ab);
    {
        Verlaufsleser leser(cache());
        lesen(leser, m_ordner->path(), d1, d3);
    }
    QFile::remove(cache() + QStringLiteral("-wal"));
    QFile::remove(cache() + QStringLiteral("-shm"));
    {
        QFile f(cache());
        QVERIFY(f.open(ab < 0 ? QIODevice::WriteOnly : QIODevice::ReadWrite));
        QVERIFY(f.size() > ab + schaden.size() || ab < 0);
        if (ab > 0)
            QVERIFY(f.seek(ab));
        QCOMPARE(f.write(schaden), schaden.size());
    }

    QStringList log;
    Verlaufsleser leser(cache(), [&log](const QString& s) { log << s; });
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains(QStringLiteral("beschädigt")), qPrintable(log[0]));
    QVERIFY(QFile::exists(cache() + QStringLiteral(".defekt")));
    QCOMPARE(l.zuLesen, 3);  // built anew from the files
    QCOMPARE(l.werte.size(), 3);
    QCOMPARE(l.werte[d1].ein[0], 120);

    // The new cache works.
    const Lauf dann = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(dann.zuLesen, 0);
    QCOMPARE(dann.werte.size(), 3);
    QCOMPARE(log.size(), 1);
}

void TstVerlaufsspeicher::speicherNichtNutzbar()
{
    // The cache folder cannot be made (a file stands in its place): the
    // figures still come, from the files, with one log entry.
    const QString versperrt = m_cache->filePath(QStringLiteral("Datei"));
    schreiben(versperrt, "x");
    QStringList log;
    Verlaufsleser leser(versperrt + QStringLiteral("/verlauf.sqlite"), [&log](const QString& s) { log << s; });
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.werte.size(), 3);
    QCOMPARE(l.zuLesen, 3);
    const Lauf wieder = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(wieder.zuLesen, 3);
    QCOMPARE(log.size(), 1);
}

void TstVerlaufsspeicher::abbrechenInEinemAnderenThread()
{
    // Many days in the worker's own thread; stopped from here at once.
    for (int i = 0; i < 400; ++i)
        schreiben(m_ordner->filePath(Messformat::tagesdatei(QDate(2005, 1, 1).addDays(i))),
                  z("10:00:00", i, true).repeated(200));
    QThread thread;
    auto* leser = new Verlaufsleser(cache());
    leser->moveToThread(&thread);
    thread.start();
    QSignalSpy fertig(leser, &Verlaufsleser::fertig);
    QSignalSpy fortschritt(leser, &Verlaufsleser::fortschritt);
    Verlaufsauftrag a{7, m_ordner->path(), QDate(2005, 1, 1), QDate(2006, 12, 31), false};
    leser->setGewuenscht(7);
    QMetaObject::invokeMethod(leser, [leser, a] { leser->lesen(a); }, Qt::QueuedConnection);
    QTRY_VERIFY(!fortschritt.isEmpty());
    leser->setGewuenscht(0);
    QTRY_COMPARE(fertig.size(), 1);
    QCOMPARE(fertig[0][0].toInt(), 7);
    QMetaObject::invokeMethod(leser, &Verlaufsleser::beenden, Qt::BlockingQueuedConnection);
    thread.quit();
    QVERIFY(thread.wait(5000));
    delete leser;
}

void TstVerlaufsspeicher::kopieMitAlterZeit()
{
    // A file replaced by one of the same size whose old modification time
    // was kept (rsync -a writes a new file and renames it; cp -p writes over
    // the old one): read again, by its inode or its change time.
    Verlaufsleser leser(cache());
    lesen(leser, m_ordner->path(), d1, d3);
    const QDateTime alt = QFileInfo(datei(d1)).lastModified();

    const QString neu = m_ordner->filePath(QStringLiteral(".2004_01_5.txt.tmp"));
    schreiben(neu, z("10:00:00", 7, true) + z("10:01:00", 8, true) + z("10:02:00", 9, false));
    {
        QFile f(neu);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(alt, QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::remove(datei(d1)));
    QVERIFY(QFile::rename(neu, datei(d1)));
    QCOMPARE(QFileInfo(datei(d1)).lastModified(), alt);
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.zuLesen, 1);
    QCOMPARE(l.werte[d1].kanal[0].max, 9.0f);

    // In place: the inode stays, its change time moves on. The file
    // system's clock for it may be coarse (a few ms), so let it move.
    QThread::msleep(30);
    const QDateTime alt2 = QFileInfo(datei(d2)).lastModified();
    schreiben(datei(d2), z("10:00:00", 6, false) + z("10:01:00", 3, true));
    {
        QFile f(datei(d2));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(alt2, QFileDevice::FileModificationTime));
    }
    const Lauf m = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(m.zuLesen, 1);
    QCOMPARE(m.werte[d2].kanal[0].max, 6.0f);
}

void TstVerlaufsspeicher::gesperrterSpeicher()
{
    // Another program holds the cache with BEGIN IMMEDIATE for 3 s while the
    // worker reads and wants to write: it waits, then goes on from the
    // files; nothing is set aside, no row is lost, and once the lock is gone
    // the cache is written again.
    {
        Verlaufsleser leser(cache());
        lesen(leser, m_ordner->path(), d1, d3);
    }
    schreiben(datei(d2), z("10:02:00", 50, true), QIODevice::Append);

    std::atomic<bool> gesperrt{false};
    std::thread anderer([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("anderer"));
            db.setDatabaseName(cache());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                    gesperrt = true;
                    QThread::msleep(3000);
                    q.exec(QStringLiteral("COMMIT"));
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("anderer"));
    });
    QTRY_VERIFY(gesperrt.load());

    QStringList log;
    Verlaufsleser leser(cache(), [&log](const QString& s) { log << s; });
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    anderer.join();
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(!QFile::exists(cache() + QStringLiteral(".defekt")));
    QVERIFY(QFile::exists(cache() + QStringLiteral("-wal")) || QFile::exists(cache()));
    QCOMPARE(l.werte.size(), 3);
    QCOMPARE(l.werte[d2].zeilen, 3);
    QCOMPARE(l.werte[d1].ein[0], 120);

    // The rows are still there, and the worker writes again.
    {
        Verlaufsspeicher s(cache());
        QVERIFY(s.holen(m_ordner->path(), d1, d3, false).size() == 3);
    }
    const Lauf dann = lesen(leser, m_ordner->path(), d1, d3);
    QVERIFY(dann.zuLesen <= 1);
    const Lauf zuletzt = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(zuletzt.zuLesen, 0);
    QCOMPARE(zuletzt.werte[d2].zeilen, 3);
    QVERIFY(log.isEmpty());
}

void TstVerlaufsspeicher::alteVersionNeuBerechnet()
{
    // A cache written by a version that computed the figures another way:
    // every day is read from its file again, once.
    {
        Verlaufsleser leser(cache());
        lesen(leser, m_ordner->path(), d1, d3);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alt"));
        db.setDatabaseName(cache());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE tage SET ein0 = 999")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Verlaufsspeicher::kVersion - 1)));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alt"));
    QStringList log;
    Verlaufsleser leser(cache(), [&log](const QString& s) { log << s; });
    const Lauf l = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(l.zuLesen, 3);
    QCOMPARE(l.werte[d1].ein[0], 120);
    const Lauf dann = lesen(leser, m_ordner->path(), d1, d3);
    QCOMPARE(dann.zuLesen, 0);
    QCOMPARE(dann.werte[d1].ein[0], 120);
    QVERIFY(log.isEmpty());
    QVERIFY(!QFile::exists(cache() + QStringLiteral(".defekt")));
}

void TstVerlaufsspeicher::heuteGelesenNunVergangen()
{
    // A day read while it was today left its unfinished last line out; once
    // it is past, that line is malformed and the day is read again: the
    // figures a fresh cache gives. Today's row stays as long as it is today.
    schreiben(datei(d1), z("10:00:00", 1, true) + z("10:01:00", 2, true) + z("10:02:00", 3, false).chopped(2));
    const QDate heute = QDate::currentDate();
    const QString heuteDatei = m_ordner->filePath(Messformat::tagesdatei(heute));
    schreiben(heuteDatei, z("10:00:00", 1, true) + z("10:01:00", 2, true).chopped(2));
    Verlaufsleser leser(cache());
    const Lauf frisch = lesen(leser, m_ordner->path(), d1, d1);
    QCOMPARE(frisch.werte[d1].fehlerhaft, 1);
    QCOMPARE(frisch.werte[d1].zeilen, 2);
    QCOMPARE(lesen(leser, m_ordner->path(), heute, heute).werte[heute].fehlerhaft, 0);
    {
        // The row as it was written on that day.
        Verlaufsspeicher s(cache());
        auto zeilen = s.holen(m_ordner->path(), d1, d1, true);
        QCOMPARE(zeilen.size(), 1);
        Verlaufsspeicher::Eintrag e = zeilen.begin().value();
        e.werte.heute = true;
        e.werte.fehlerhaft = 0;
        s.speichern(m_ordner->path(), zeilen.begin().key(), e.schluessel, e.zone, e.werte);
        s.abschliessen();
    }
    Verlaufsleser danach(cache());
    const Lauf l = lesen(danach, m_ordner->path(), d1, d1);
    QCOMPARE(l.zuLesen, 1);
    QCOMPARE(l.werte[d1].fehlerhaft, 1);
    QVERIFY(!l.werte[d1].heute);
    const Lauf h = lesen(danach, m_ordner->path(), heute, heute);
    QCOMPARE(h.zuLesen, 0);
    QVERIFY(h.werte[heute].heute);
}

QTEST_GUILESS_MAIN(TstVerlaufsspeicher)
#include "tst_verlaufsspeicher.moc"
