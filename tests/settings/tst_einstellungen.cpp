// SPDX-License-Identifier: GPL-3.0-or-later
// Stored values that make no sense give the default and one complaint; the
// complaint output takes what was said before it was set. A settings file
// named by path; one that is no regular file is never opened; a relative
// measurement folder lies beside the settings file. The recorder's sample
// settings: all defaults as installed, every key of the settings reference
// in it; every key the program reads stands in the settings reference.

#include "settings/Schluessel.h"
#include "settings/Settings.h"
#include "tests/support/Einstellungen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestEinstellungen : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    QStringList m_beschwerden;

    // The keys the settings reference's tables name in their first column.
    static QSet<QString> tabellenSchluessel()
    {
        QFile doku(QStringLiteral(KORVANE_EINSTELLUNGSDOKU));
        if (!doku.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression zeile(QStringLiteral(R"(^\| ([^|]+)\|)"));
        static const QRegularExpression benannt(QStringLiteral(R"(`([A-Z]\w*)/(\w+)`)"));
        QSet<QString> namen;
        for (const QString& z : QString::fromUtf8(doku.readAll()).split(QLatin1Char('\n'))) {
            const auto erste = zeile.match(z);
            if (!erste.hasMatch())
                continue;
            auto it = benannt.globalMatch(erste.captured(1));
            while (it.hasNext()) {
                const auto m = it.next();
                namen.insert(m.captured(1) + QLatin1Char('/') + m.captured(2));
            }
        }
        return namen;
    }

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

    // The plant's output, heating value and price: a number above zero with
    // either decimal separator, else not set and one complaint.
    void anlage_data()
    {
        QTest::addColumn<QVariant>("gespeichert");
        QTest::addColumn<double>("erwartet"); // 0: not set
        QTest::addColumn<bool>("beschwerde");
        QTest::newRow("not stored") << QVariant() << 0.0 << false;
        QTest::newRow("point") << QVariant(QStringLiteral("18.5")) << 18.5 << false;
        QTest::newRow("comma, as INI reads it") << QVariant(QStringList{"18", "5"}) << 18.5 << false;
        QTest::newRow("blanks") << QVariant(QStringLiteral(" 24 ")) << 24.0 << false;
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << 0.0 << false;
        QTest::newRow("zero") << QVariant(QStringLiteral("0")) << 0.0 << true;
        QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << 0.0 << true;
        QTest::newRow("a unit") << QVariant(QStringLiteral("18 kW")) << 0.0 << true;
        QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << 0.0 << true;
    }
    void anlage()
    {
        QFETCH(QVariant, gespeichert);
        QFETCH(double, erwartet);
        QFETCH(bool, beschwerde);
        for (const char* k : {"Anlage/Brennerleistung", "Anlage/Heizwert", "Anlage/Preis"}) {
            const QString key = QString::fromLatin1(k);
            setze(key, gespeichert);
            m_beschwerden.clear();
            const Anlageneinstellungen a = Einstellungen::anlage();
            const std::optional<double> wert = key.endsWith(QLatin1String("leistung")) ? a.brennerleistung
                                               : key.endsWith(QLatin1String("Heizwert")) ? a.heizwert
                                                                                         : a.preis;
            QCOMPARE(wert.value_or(0.0), erwartet);
            QCOMPARE(m_beschwerden.filter(key).size(), beschwerde ? 1 : 0);
            setze(key, QVariant());
        }
    }

    void anlageRechnet()
    {
        setze(QStringLiteral("Anlage/Brennstoff"), QStringLiteral("Öl"));
        setze(QStringLiteral("Anlage/Heizwert"), QStringLiteral("10"));
        Anlageneinstellungen a = Einstellungen::anlage();
        QCOMPARE(a.einheit(), QStringLiteral("l"));
        QVERIFY(!a.aktiv() && !a.energie(2.0) && !a.menge(2.0));
        setze(QStringLiteral("Anlage/Brennerleistung"), QStringLiteral("15"));
        setze(QStringLiteral("Anlage/Preis"), QStringLiteral("0.1"));
        a = Einstellungen::anlage();
        QCOMPARE(*a.energie(2.0), 30.0);
        QCOMPARE(*a.menge(2.0), 3.0);
        QCOMPARE(*a.kosten(2.0), 3.0);
        setze(QStringLiteral("Anlage/Brennstoff"), QStringLiteral("Kohle"));
        m_beschwerden.clear();
        QCOMPARE(Einstellungen::anlage().einheit(), QStringLiteral("m³"));
        QCOMPARE(m_beschwerden.filter(QStringLiteral("Anlage/Brennstoff")).size(), 1);
        for (const char* k : {"Anlage/Brennstoff", "Anlage/Heizwert", "Anlage/Brennerleistung", "Anlage/Preis"})
            setze(QString::fromLatin1(k), QVariant());
    }

    void wartendDateiNebenDenEinstellungen()
    {
        const QString conf = QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane")).fileName();
        QCOMPARE(QFileInfo(conf).absolutePath(), QDir(m_config.path()).filePath(QStringLiteral("Korvane")));
        QCOMPARE(Einstellungen::wartendDatei(), QFileInfo(conf).absolutePath() + QStringLiteral("/Korvane-wartend.txt"));
    }

    // Wherever the program was started from, a relative folder names the
    // same place: beside the settings file that names it.
    void relativerOrdnerNebenDerDatei_data()
    {
        QTest::addColumn<QString>("gespeichert");
        QTest::addColumn<QString>("erwartet"); // below the settings folder; absolute when it starts with '/'
        QTest::newRow("relative") << "Messungen/Keller/" << "Messungen/Keller/";
        QTest::newRow("dot") << "./Messungen" << "./Messungen";
        QTest::newRow("absolute") << "/srv/heizung/" << "/srv/heizung/";
        QTest::newRow("blanks around") << "  Messungen  " << "Messungen";
    }
    void relativerOrdnerNebenDerDatei()
    {
        QFETCH(QString, gespeichert);
        QFETCH(QString, erwartet);
        setze(QStringLiteral("Speicher/Ordner"), gespeichert);
        const QString vorher = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
        const QString ordner = Einstellungen::speicherOrdner();
        QVERIFY(QDir::setCurrent(vorher));
        const QString soll = erwartet.startsWith(QLatin1Char('/'))
                                 ? erwartet
                                 : Einstellungen::einstellungsOrdner() + QLatin1Char('/') + erwartet;
        QCOMPARE(ordner, soll);
        setze(QStringLiteral("Speicher/Ordner"), QString());
    }

    // A file named by path (the recorder's --config), and a folder of the
    // program's own (--state) for the recovery file and the default
    // measurement folder.
    void dateiUndZustandsOrdnerGewaehlt()
    {
        QTemporaryDir etc;
        QTemporaryDir zustand;
        const QString datei = etc.filePath(QStringLiteral("korvane-recorder.conf"));
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\nCOM2=/dev/ttyUSB7\n[Speicher]\nOrdner=Tage\n");
        f.close();
        Einstellungen::setzeDatei(datei);
        Einstellungen::setzeZustandsOrdner(zustand.path());
        const QString portDevice = Einstellungen::portDevice(2);
        const QString ordner = Einstellungen::speicherOrdner();
        const QString wartend = Einstellungen::wartendDatei();
        const QString standard = Einstellungen::defaultSpeicherOrdner();
        const QString name = Einstellungen::dateiName();
        Einstellungen::setzeDatei(QString());
        Einstellungen::setzeZustandsOrdner(QString());

        QCOMPARE(portDevice, QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(name, datei);
        QCOMPARE(ordner, etc.path() + QStringLiteral("/Tage"));
        QCOMPARE(wartend, zustand.path() + QStringLiteral("/Korvane-wartend.txt"));
        QCOMPARE(standard, zustand.path() + QStringLiteral("/Speicher/"));
        // Back on the user's file.
        QCOMPARE(Einstellungen::portDevice(2), Einstellungen::defaultPortDevice(2));
    }

    // A FIFO would block the reader until someone writes it; a folder or a
    // device is no settings file. None is opened or replaced: the defaults
    // hold, and the complaint comes once.
    void keineGewoehnlicheDatei_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "ordner";
        QTest::newRow("device") << "geraet";
        QTest::newRow("link to a FIFO") << "link";
    }
    void keineGewoehnlicheDatei()
    {
        QFETCH(QString, art);
        QTemporaryDir dir;
        const QString datei = dir.filePath(QStringLiteral("Korvane.conf"));
        const QByteArray pfad = QFile::encodeName(datei);
        if (art == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(pfad.constData(), 0600), 0);
        } else if (art == QLatin1String("ordner")) {
            QVERIFY(QDir().mkdir(datei));
        } else if (art == QLatin1String("geraet")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), datei));
        } else {
            const QString fifo = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            QVERIFY(QFile::link(fifo, datei));
        }
        Einstellungen::setzeDatei(datei);
        m_beschwerden.clear();
        QElapsedTimer uhr;
        uhr.start();
        const QString fehler = Einstellungen::dateiFehler();
        const QString geraet = Einstellungen::portDevice(5);
        const qint16 level = Einstellungen::debugLevel();
        Einstellungen::setText(QStringLiteral("Ports/COM5"), QStringLiteral("/dev/ttyUSB0"));
        const QString danach = Einstellungen::portDevice(5);
        const MqttEinstellungen mqtt = Einstellungen::mqtt();
        Einstellungen::setzeDatei(QString());

        QVERIFY2(uhr.elapsed() < 5000, "a settings file was opened and waited for");
        QVERIFY2(fehler.contains(datei) && fehler.contains(QStringLiteral("keine gewöhnliche Datei")), qPrintable(fehler));
        QCOMPARE(geraet, Einstellungen::defaultPortDevice(5));
        QCOMPARE(danach, Einstellungen::defaultPortDevice(5));
        QCOMPARE(int(level), 10);
        QVERIFY(!mqtt.aktiv());
        QCOMPARE(m_beschwerden.size(), 1);
        QVERIFY2(m_beschwerden.first().startsWith(fehler), qPrintable(m_beschwerden.first()));
        // Still what it was: nothing replaced it with a regular file.
        struct stat st {};
        QCOMPARE(::stat(pfad.constData(), &st), 0);
        QVERIFY(!S_ISREG(st.st_mode));
    }

    // The check reads each value as QSettings does (the desktop program
    // writes the file through it), and finds nothing wrong in such files.
    void pruefungLiestWieQSettings_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("plain") << QByteArray("[MQTT]\nHost=broker.lan\nPort= 1884 \n");
        QTest::newRow("quoted ; and ,") << QByteArray("[MQTT]\nPasswort=\"a;b,c\"\nBenutzer= \" u \" \n");
        QTest::newRow("unquoted list") << QByteArray("[Speicher]\nOrdner=/srv/a, b ,c\n");
        QTest::newRow("comment after the value") << QByteArray("[MQTT]\nHost=b ; the broker\n");
        QTest::newRow("escapes") << QByteArray("[MQTT]\nPasswort=\"x\\\"y\\\\z\\tq\"\nClientId=a\\x41\\101\n");
        QTest::newRow("General and CR LF") << QByteArray("[General]\r\nMQTT\\Host=b\r\n[Debug]\r\nLevel=\" 10\"\r\n");
        QTest::newRow("UTF-8") << QByteArray("[Speicher]\nOrdner=/srv/Wärme\n");
        QTest::newRow("empty values") << QByteArray("[MQTT]\nHost=\nDiscovery=\"\"\n");
    }
    void pruefungLiestWieQSettings()
    {
        QFETCH(QByteArray, inhalt);
        QTemporaryDir dir;
        const QString datei = dir.filePath(QStringLiteral("k.conf"));
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalt);
        f.close();
        const Einstellungen::Stand stand = Einstellungen::pruefeInhalt(inhalt, datei);
        QVERIFY2(stand.gut(), qPrintable(stand.probleme.join(QLatin1Char('\n'))));
        const QSettings qs(datei, QSettings::IniFormat);
        QMap<QString, QString> erwartet;
        for (const QString& key : qs.allKeys()) {
            const QVariant v = qs.value(key);
            erwartet.insert(key, v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                                             : v.toString());
        }
        QMap<QString, QString> gelesen;
        for (auto it = stand.werte.cbegin(); it != stand.werte.cend(); ++it)
            gelesen.insert(it.key(), it.value());
        QCOMPARE(gelesen, erwartet);
    }

    // Faults are found wherever they are, each with its line, and a value
    // that may be a secret is never repeated.
    void pruefungFindetJedenFehler()
    {
        const QByteArray inhalt("; Kommentar\n[MQTT]\nPasswort=geheim1\nPort=0\nhost=b\ngeheim2\n"
                                "[Speicher]\nIntervall=-1\n[Ports]\nCOM17=/dev/ttyS16\nCOM1=\n[Anders\n");
        const Einstellungen::Stand stand = Einstellungen::pruefeInhalt(inhalt, QStringLiteral("k.conf"));
        const QStringList erwartet{
            QStringLiteral("k.conf, Zeile 4: Einstellung MQTT/Port = \"0\" ist keine ganze Zahl von 1 bis 65535"),
            QStringLiteral("k.conf, Zeile 5: unbekannte Einstellung MQTT/host (gemeint ist wohl MQTT/Host)"),
            QStringLiteral("k.conf, Zeile 6: keine Zeile Schlüssel=Wert (noch [Gruppe] oder ;Kommentar)"),
            QStringLiteral("k.conf, Zeile 8: Einstellung Speicher/Intervall = \"-1\" ist keine ganze Zahl ab 1"),
            QStringLiteral("k.conf, Zeile 10: unbekannte Einstellung Ports/COM17 (gemeint ist wohl Ports/COM1)"),
            QStringLiteral("k.conf, Zeile 11: Einstellung Ports/COM1 = \"\" nennt kein Gerät"),
            QStringLiteral("k.conf, Zeile 12: keine Zeile [Gruppe]"),
        };
        QCOMPARE(stand.probleme, erwartet);
        QVERIFY(!stand.probleme.join(QString()).contains(QLatin1String("geheim")));
        QCOMPARE(Einstellungen::naechster(QStringLiteral("Zeug/Sonstwas")), QString());
    }

    // As the package installs it every key is commented out: the defaults
    // hold. Each key, its "#" taken away, reads back as written in its
    // section; and every key the settings reference names is among them.
    void beispielEinstellungen()
    {
        QFile f(QStringLiteral(KORVANE_BEISPIEL));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray roh = f.readAll();
        const QStringList zeilen = QString::fromUtf8(roh).split(QLatin1Char('\n'));
        Einstellungen::setzeDatei(f.fileName());
        const QString geraet = Einstellungen::portDevice(1);
        const QString ordner = Einstellungen::text(QStringLiteral("Speicher/Ordner"), QStringLiteral("-"));
        const QString intervall = Einstellungen::text(QStringLiteral("Speicher/Intervall"), QStringLiteral("-"));
        const MqttEinstellungen mqtt = Einstellungen::mqtt();
        Einstellungen::setzeDatei(QString());
        QCOMPARE(geraet, Einstellungen::defaultPortDevice(1));
        QCOMPARE(ordner, QStringLiteral("-"));
        QCOMPARE(intervall, QStringLiteral("-"));
        QVERIFY(!mqtt.aktiv());

        static const QRegularExpression abschnitt(QStringLiteral(R"(^\[(\w+)\]$)"));
        static const QRegularExpression key(QStringLiteral(R"(^;(\w+)=(.*)$)"));
        QSet<QString> keys;
        QString gruppe;
        QTemporaryDir dir;
        for (qsizetype i = 0; i < zeilen.size(); ++i) {
            if (const auto a = abschnitt.match(zeilen.at(i)); a.hasMatch())
                gruppe = a.captured(1);
            const auto k = key.match(zeilen.at(i));
            if (!k.hasMatch())
                continue;
            QVERIFY2(!gruppe.isEmpty(), qPrintable(zeilen.at(i)));
            const QString name = gruppe + QLatin1Char('/') + k.captured(1);
            keys.insert(name);
            QStringList offen = zeilen;
            offen[i] = zeilen.at(i).mid(1);
            const QString datei = dir.filePath(QString::number(i) + QStringLiteral(".conf"));
            QFile o(datei);
            QVERIFY(o.open(QIODevice::WriteOnly));
            o.write(offen.join(QLatin1Char('\n')).toUtf8());
            o.close();
            const QSettings s(datei, QSettings::IniFormat);
            QCOMPARE(s.allKeys(), QStringList{name});
            // Each sample value is one the check takes.
            const Einstellungen::Stand stand = Einstellungen::pruefeInhalt(offen.join(QLatin1Char('\n')).toUtf8(), datei);
            QVERIFY2(stand.gut(), qPrintable(stand.probleme.join(QLatin1Char('\n'))));
        }

        const QSet<QString> tabelle = tabellenSchluessel();
        QVERIFY2(!tabelle.isEmpty(), KORVANE_EINSTELLUNGSDOKU);
        QStringList fehlen;
        for (const QString& name : tabelle) {
            static const QRegularExpression desRekorders(QStringLiteral("^(Debug|Ports|Speicher|MQTT)/"));
            if (desRekorders.match(name).hasMatch() && !keys.contains(name) && !fehlen.contains(name))
                fehlen << name;
        }
        QVERIFY2(fehlen.isEmpty(), qPrintable(QStringLiteral("packaging/korvane-recorder.conf lacks ")
                                               + fehlen.join(QStringLiteral(", "))));
        QVERIFY(keys.contains(QStringLiteral("MQTT/Passwort")));
    }

    // Every key the program reads (the settings' reader and the recorder's
    // options, where keys are read) stands in the settings reference, so a
    // new key cannot come without its line there. "Ports/COM%1" is COM1.
    void jederSchluesselImNachschlagewerk()
    {
        const QSet<QString> tabelle = tabellenSchluessel();
        QVERIFY2(!tabelle.isEmpty(), KORVANE_EINSTELLUNGSDOKU);
        static const QRegularExpression literal(QStringLiteral(R"(QStringLiteral\("([A-Z]\w*)/(\w+)(%1)?"\))"));
        QStringList gelesen, fehlen;
        for (const QString& ordner : QString::fromUtf8(KORVANE_SCHLUESSELQUELLEN).split(QLatin1Char(':'))) {
            const QDir dir(ordner);
            for (const QString& datei : dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
                QFile f(dir.filePath(datei));
                QVERIFY(f.open(QIODevice::ReadOnly));
                auto it = literal.globalMatch(QString::fromUtf8(f.readAll()));
                while (it.hasNext()) {
                    const auto m = it.next();
                    const QString name = m.captured(1) + QLatin1Char('/') + m.captured(2)
                        + (m.captured(3).isEmpty() ? QString() : QStringLiteral("1"));
                    gelesen << name;
                    if (!tabelle.contains(name) && !fehlen.contains(name))
                        fehlen << name;
                }
            }
        }
        QVERIFY2(gelesen.contains(QStringLiteral("MQTT/Host")), "no key found in the sources");
        QVERIFY2(fehlen.isEmpty(), qPrintable(QStringLiteral(KORVANE_EINSTELLUNGSDOKU " lacks ")
                                               + fehlen.join(QStringLiteral(", "))));
    }

    // Every key of the reference is one the check knows: a key documented
    // and read, but missing from settings/Schluessel.cpp, would keep the
    // recorder from starting on a file that sets it.
    void jederSchluesselDerDokuIstBekannt()
    {
        const QSet<QString> tabelle = tabellenSchluessel();
        QVERIFY2(!tabelle.isEmpty(), KORVANE_EINSTELLUNGSDOKU);
        QStringList unbekannt;
        for (const QString& name : tabelle)
            if (!Einstellungen::finde(name))
                unbekannt << name;
        unbekannt.sort();
        QVERIFY2(unbekannt.isEmpty(), qPrintable(QStringLiteral("settings/Schluessel.cpp lacks ")
                                                  + unbekannt.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestEinstellungen)
#include "tst_einstellungen.moc"
