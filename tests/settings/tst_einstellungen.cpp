// Stored values that make no sense give the default and one complaint; the
// complaint output takes what was said before it was set.

#include "settings/Settings.h"
#include "tests/support/Einstellungen.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestEinstellungen : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    QStringList m_beschwerden;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
    }

    void beschwerdenVorDerAusgabeGehenNichtVerloren()
    {
        // Said before the output is set: kept, and handed over in order.
        setze(QStringLiteral("Ports/COM3"), QStringLiteral(""));
        setze(QStringLiteral("Debug/Level"), QStringLiteral("abc"));
        QCOMPARE(Einstellungen::portDevice(3), Einstellungen::defaultPortDevice(3));
        QCOMPARE(int(Einstellungen::debugLevel()), 10);
        QVERIFY(Einstellungen::setzeMeldung([this](const QString& m) { m_beschwerden << m; }));
        QCOMPARE(m_beschwerden,
                 QStringList({QStringLiteral("Einstellung Ports/COM3 = \"\" ergibt keinen Sinn, es gilt \"%1\"")
                                  .arg(Einstellungen::defaultPortDevice(3)),
                              QStringLiteral("Einstellung Debug/Level = \"abc\" ergibt keinen Sinn, es gilt \" 10\"")}));
        // Set once: a second output is refused, the first stays.
        QStringList andere;
        QVERIFY(!Einstellungen::setzeMeldung([&andere](const QString& m) { andere << m; }));
        setze(QStringLiteral("Ports/COM4"), QStringLiteral(" "));
        Einstellungen::portDevice(4);
        QCOMPARE(m_beschwerden.size(), 3);
        QVERIFY(andere.isEmpty());
    }

    void portGeraet_data()
    {
        QTest::addColumn<QVariant>("gespeichert");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("beschwerde");
        QTest::newRow("nothing stored") << QVariant() << true << false;
        QTest::newRow("a path") << QVariant(QStringLiteral("/dev/ttyUSB0")) << false << false;
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << true << true;
        QTest::newRow("blanks") << QVariant(QStringLiteral("   ")) << true << true;
        // A hand-edited path with an unquoted comma is read as typed.
        QTest::newRow("a comma") << QVariant(QStringList{"/dev/serial/by-id/usb-A", "B-port0"}) << false << false;
    }
    void portGeraet()
    {
        QFETCH(QVariant, gespeichert);
        QFETCH(bool, standard);
        QFETCH(bool, beschwerde);
        const int port = 7;
        const QString key = QStringLiteral("Ports/COM%1").arg(port);
        setze(key, gespeichert);
        m_beschwerden.clear();
        const QString geraet = Einstellungen::portDevice(port);
        QCOMPARE(geraet, standard ? Einstellungen::defaultPortDevice(port)
                                  : gespeichert.toStringList().join(QLatin1Char(',')));
        // The link opens the port for every request: the complaint comes once.
        Einstellungen::portDevice(port);
        Einstellungen::portDevice(port);
        QCOMPARE(m_beschwerden.filter(key).size(), beschwerde ? 1 : 0);
    }

    void wartendDateiNebenDenEinstellungen()
    {
        const QString conf = QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane")).fileName();
        QCOMPARE(QFileInfo(conf).absolutePath(), QDir(m_config.path()).filePath(QStringLiteral("Korvane")));
        QCOMPARE(Einstellungen::wartendDatei(), QFileInfo(conf).absolutePath() + QStringLiteral("/Korvane-wartend.txt"));
    }
};

QTEST_GUILESS_MAIN(TestEinstellungen)
#include "tst_einstellungen.moc"
