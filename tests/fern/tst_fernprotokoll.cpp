// SPDX-License-Identifier: GPL-3.0-or-later
// The remote link's words: what the recorder serves (the windows' blocks
// and ranges, writes only when allowed), a request read back as it was
// written, and an answer that carries the link's result exactly.

#include "fern/Fernprotokoll.h"
#include "plc/Anfrage.h"

#include <QTest>

// The remote request; ::Anfrage is the link's own.
using Fernanfrage = Fernprotokoll::Anfrage;

// Exercises the remote link's plain functions with values alone: no broker, no PLC, no event loop.
// Where a slot has a twin ending in _data, Qt Test runs the twin first and then the slot once for
// each row, so a new case is a new row. The reasons compared here are fragments of the German
// texts, so a reworded message fails a row as surely as a changed rule does.
class TestFernprotokoll : public QObject {
    Q_OBJECT
    // A read of `worte` words of track DB 31 (a write when 0 words: DW 3).
    static Fernanfrage anfrage(int worte, int nummer)
    {
        Fernanfrage a;
        a.id = QStringLiteral("3f9c-1");
        // The word count alone picks the kind, so anfrage(2, 1300) is a read from DW 0 and
        // anfrage(0, 1320) a write to DW 3.
        a.art = worte > 0 ? Fernanfrage::Art::Lesen : Fernanfrage::Art::Schreiben;
        a.db = 31;
        a.dw = worte > 0 ? 0 : 3;
        // Stays 0 for a write, whose length is in `daten`: the two bytes 00 01 are one word, which
        // is why the expected answers to a write say "worte":1.
        a.worte = qint16(worte);
        a.daten = worte > 0 ? QByteArray() : QByteArray::fromHex("0001");
        a.nummer = qint16(nummer);
        return a;
    }

private Q_SLOTS:
    void erlaubt_data()
    {
        // The kind of request: true reads, false writes.
        QTest::addColumn<bool>("lesen");
        QTest::addColumn<int>("db");
        QTest::addColumn<int>("dw");
        // The length in words for both kinds; erlaubt() turns it into bytes for a write. The last
        // word touched is dw + worte - 1, and the rows below sit on either side of that limit.
        QTest::addColumn<int>("worte");
        // Whether the recorder allows writing, not whether this request writes. The reads pass
        // with it false, so reading does not depend on it.
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<bool>("erwartet");

        // What the windows read.
        QTest::newRow("Hauptpoll DB 10 DW 9-23") << true << 10 << 9 << 15 << false << true;
        QTest::newRow("Temperaturen DB 10 DW 9-18") << true << 10 << 9 << 10 << false << true;
        // 9 + 16 - 1 = 24, one word past the end; the 15 words of the first row end exactly on 23.
        QTest::newRow("DB 10 über DW 23") << true << 10 << 9 << 16 << false << false;
        // Ends on DW 9, inside the range, but starts one word before it: both ends have to be
        // checked.
        QTest::newRow("DB 10 vor DW 9") << true << 10 << 8 << 2 << false << false;
        QTest::newRow("Uhr DB 9 DW 39-44") << true << 9 << 39 << 6 << false << true;
        QTest::newRow("DB 9 DW 45") << true << 9 << 45 << 1 << false << false;
        QTest::newRow("Laufzeit DB 20") << true << 20 << 0 << 34 << false << true;
        QTest::newRow("Laufzeit DB 26") << true << 26 << 0 << 34 << false << true;
        // DB 27 and DB 19 are the direct neighbours of the range 20 to 26, asked with lengths that
        // could not be the reason for refusing them.
        QTest::newRow("DB 27") << true << 27 << 0 << 34 << false << false;
        QTest::newRow("DB 19") << true << 19 << 0 << 1 << false << false;
        // 0 + 52 - 1 = 51, the track's last word; DB 31 and DB 41 are the first and last track
        // blocks.
        QTest::newRow("Spur DB 31 ganz") << true << 31 << 0 << 52 << false << true;
        QTest::newRow("Spur DB 41 DW 3") << true << 41 << 3 << 1 << false << true;
        QTest::newRow("DB 42") << true << 42 << 3 << 1 << false << false;
        QTest::newRow("DB 30") << true << 30 << 3 << 1 << false << false;
        QTest::newRow("Testlesen DB 5") << true << 5 << 0 << 90 << false << true;
        // One word more than the row above, so the read would end on DW 90 instead of 89.
        QTest::newRow("DB 5 zu lang") << true << 5 << 0 << 91 << false << false;
        QTest::newRow("DB 1") << true << 1 << 0 << 1 << false << false;
        // What they write, only with writing allowed.
        QTest::newRow("Spur schalten") << false << 33 << 3 << 1 << true << true;
        // The same request as the row above; only the recorder's setting differs, and that alone
        // turns the result.
        QTest::newRow("Spur schalten, Schreiben aus") << false << 33 << 3 << 1 << false << false;
        QTest::newRow("Spur Zeiten DW 4-51") << false << 41 << 4 << 48 << true << true;
        // These words may be read, as the whole-track row shows, but not written: the writable
        // part of a track starts at DW 3.
        QTest::newRow("Spur DW 0-2") << false << 31 << 0 << 3 << true << false;
        QTest::newRow("Uhr stellen DB 9 DW 33-37") << false << 9 << 33 << 5 << true << true;
        // The same five words moved up by one: 34 + 5 - 1 = 38, where the row above ends on 37.
        // The start is inside the range, the end is not.
        QTest::newRow("DB 9 DW 38") << false << 9 << 34 << 5 << true << false;
        QTest::newRow("Testschreiben DB 5 DW 10-29") << false << 5 << 10 << 20 << true << true;
        QTest::newRow("DB 5 DW 9") << false << 5 << 9 << 1 << true << false;
        // Reading this word is allowed, and writing is switched on here, yet the block stays
        // read-only.
        QTest::newRow("DB 10 schreiben") << false << 10 << 9 << 1 << true << false;
        QTest::newRow("Laufzeit schreiben") << false << 20 << 0 << 1 << true << false;
    }

    void erlaubt()
    {
        QFETCH(bool, lesen);
        QFETCH(int, db);
        QFETCH(int, dw);
        QFETCH(int, worte);
        QFETCH(bool, schreiben);
        QFETCH(bool, erwartet);
        Fernanfrage a;
        a.art = lesen ? Fernanfrage::Art::Lesen : Fernanfrage::Art::Schreiben;
        a.db = qint16(db);
        a.dw = qint16(dw);
        // A write leaves `worte` at 0 and is measured by its bytes: 48 words become 96 bytes. A
        // check that looked at `worte` for a write would see no length at all.
        a.worte = lesen ? qint16(worte) : 0;
        a.daten = lesen ? QByteArray() : QByteArray(2 * worte, 'x');
        a.nummer = 1300;
        QString grund;
        QCOMPARE(Fernprotokoll::erlaubt(a, schreiben, &grund), erwartet);
        // Ties the reason to the result both ways: a refusal must give one, and a permitted
        // request must leave the string empty.
        QCOMPARE(grund.isEmpty(), erwartet);
    }

    void testschreibenMitUngeraderLaenge()
    {
        // The debug window's 39 blanks cover DW 10 to 29.
        Fernanfrage a;
        a.art = Fernanfrage::Art::Schreiben;
        a.db = 5;
        a.dw = 10;
        // An odd byte count is rounded up to words: 39 bytes need 20, and 10 + 20 - 1 = 29 is
        // still allowed.
        a.daten = QByteArray(39, ' ');
        QString grund;
        QVERIFY(Fernprotokoll::erlaubt(a, true, &grund));
        // 41 bytes need 21 words and reach DW 30. Rounding down would give 20 words and let this
        // through, so this length guards the direction of the rounding.
        a.daten = QByteArray(41, ' ');
        QVERIFY(!Fernprotokoll::erlaubt(a, true, &grund));
    }

    void anfrageHinUndZurueck()
    {
        Fernanfrage a;
        a.id = QStringLiteral("17");
        a.art = Fernanfrage::Art::Schreiben;
        a.db = 5;
        a.dw = 10;
        // The length is given because the first byte is zero, where a plain C string would end.
        // Zero, a control byte, a byte above 0x7f and a blank must all come back unchanged.
        a.daten = QByteArray("\x00\x10\xff ", 4);
        a.nummer = 201;
        QString grund;
        QJsonValue id;
        const auto b = Fernprotokoll::anfrageAus(Fernprotokoll::anfrageJson(a), &grund, &id);
        // Leaves the slot when nothing was parsed, so the dereferences below only run on a request
        // that is there. `worte` is not among them, since a write does not set it here.
        QVERIFY2(b, qPrintable(grund));
        QCOMPARE(b->id, a.id);
        QCOMPARE(b->art, a.art);
        QCOMPARE(b->db, a.db);
        QCOMPARE(b->dw, a.dw);
        QCOMPARE(b->daten, a.daten);
        QCOMPARE(b->nummer, a.nummer);
    }

    // The answer from the link's typed result, on the wire exactly as the
    // remote desktops read it: the error number, a good read's bytes, the
    // number field; a failure of the line without data and without "grund"
    // (which marks a refusal), whatever words the link gave it.
    void ergebnisGenauWieDerLink_data()
    {
        QTest::addColumn<int>("worte");
        QTest::addColumn<int>("nummer");
        // Held as an int: the lambda below casts the enum, and the slot casts it back. The rows
        // thereby fix the enum's numbers on the wire, 0 for no error up to 5, so reordering
        // Linkfehler breaks them.
        QTest::addColumn<int>("fehler"); // Linkfehler
        QTest::addColumn<QByteArray>("daten");
        QTest::addColumn<QByteArray>("json");
        // A row with 0 words is a write, by the rule in anfrage(); the other columns say what the
        // link returned and the exact bytes expected for it.
        const auto row = [](const char* name, int worte, int nummer, Linkfehler f, const QByteArray& daten,
                            const char* json) {
            QTest::newRow(name) << worte << nummer << int(f) << daten << QByteArray(json);
        };
        // The keys stand in alphabetical order, the order QJsonObject keeps. The comparison is
        // byte for byte, so a new field has to be put in its sorted place.
        row("gelesen", 2, 1100, Linkfehler::Keiner, QByteArray("\x10\x02\x00\xff", 4),
            R"({"art":"lesen","daten":"100200ff","db":31,"dw":0,"fehler":0,"id":"3f9c-1","nummer":"1100","worte":2})");
        // The number field is text padded to four digits, 101 becoming "0101"; the last row shows
        // that 12000 keeps all five.
        row("Zeitüberschreitung", 2, 101, Linkfehler::ZeitUeberschritten, {},
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":4,"id":"3f9c-1","nummer":"0101","worte":2})");
        row("Schnittstelle nicht offen", 2, 1100, Linkfehler::PortNichtOffen, {},
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":1,"id":"3f9c-1","nummer":"1100","worte":2})");
        row("Datenbaustein zu kurz", 2, 1100, Linkfehler::DBZuKurz, {},
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":2,"id":"3f9c-1","nummer":"1100","worte":2})");
        row("falsche Auftragsart", 2, 1100, Linkfehler::FalscherAuftrag, {},
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":3,"id":"3f9c-1","nummer":"1100","worte":2})");
        row("ungültiger Auftrag", 2, 1100, Linkfehler::UngueltigerAuftrag, {},
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":5,"id":"3f9c-1","nummer":"1100","worte":2})");
        // The link's result carries bytes although it failed; the answer must still have empty
        // "daten".
        row("Fehler mit Daten", 2, 1100, Linkfehler::ZeitUeberschritten, QByteArray("\x10\x02\x00\xff", 4),
            R"({"art":"lesen","daten":"","db":31,"dw":0,"fehler":4,"id":"3f9c-1","nummer":"1100","worte":2})");
        // The answer to a write repeats its place and word count but not the bytes written.
        row("geschrieben", 0, 1320, Linkfehler::Keiner, {},
            R"({"art":"schreiben","daten":"","db":31,"dw":3,"fehler":0,"id":"3f9c-1","nummer":"1320","worte":1})");
        row("nicht geschrieben", 0, 1320, Linkfehler::ZeitUeberschritten, {},
            R"({"art":"schreiben","daten":"","db":31,"dw":3,"fehler":4,"id":"3f9c-1","nummer":"1320","worte":1})");
        row("fünfstellig", 1, 12000, Linkfehler::Keiner, QByteArray("ab"),
            R"({"art":"lesen","daten":"6162","db":31,"dw":0,"fehler":0,"id":"3f9c-1","nummer":"12000","worte":1})");
    }

    void ergebnisGenauWieDerLink()
    {
        QFETCH(int, worte);
        QFETCH(int, nummer);
        QFETCH(int, fehler);
        QFETCH(QByteArray, daten);
        QFETCH(QByteArray, json);
        const Fernanfrage gefragt = anfrage(worte, nummer);
        // The link's own request, built to match the remote one, because a result is made from the
        // request it belongs to.
        const Anfrage link = worte > 0 ? Anfrage::lesen(31, 0, qint16(worte), qint16(nummer), QStringLiteral("fern"))
                                       : Anfrage::schreiben(31, 3, gefragt.daten, qint16(nummer), QStringLiteral("fern"));
        Ergebnis e = fehler == 0
            ? Ergebnis::gut(link, daten)
            : Ergebnis::fehlgeschlagen(link, Linkfehler(fehler), QStringLiteral("/dev/ttyUSB0: Keine Berechtigung"));
        if (fehler != 0)
            e.daten = daten; // a failure's bytes never go out
        // What was asked (id, kind, place) comes from `gefragt`, the outcome from `e`.
        const auto a = Fernprotokoll::antwortAus(gefragt, e);
        QCOMPARE(Fernprotokoll::antwortJson(a), json);
        // Parses the expected literal, not the text just produced, so writer and reader are each
        // held to the fixed form and cannot drift together.
        const auto b = Fernprotokoll::antwortLesen(json);
        QVERIFY(b);
        QCOMPARE(b->id, gefragt.id);
        QCOMPARE(b->fehler, fehler);
        QCOMPARE(b->daten, fehler == 0 ? daten : QByteArray());
        QCOMPARE(b->grund, QString());
        QCOMPARE(Fernprotokoll::fremd(*b, gefragt), QString());
    }

    // An answer someone else sent, or one to another request: never taken.
    void fremdeAntwort_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("grund");
        // Answers the request that fremdeAntwort() builds. Each replacing row copies it first,
        // since replace() changes the array in place, and alters one thing, so that the reason can
        // only come from that.
        const QByteArray wahr = R"({"id":"a1-7","art":"lesen","db":31,"dw":0,"worte":2,"fehler":0,"daten":"00010203","nummer":"1300"})";
        QTest::newRow("die eigene") << wahr << QString();
        QTest::newRow("andere id") << QByteArray(wahr).replace("a1-7", "a1-8") << "Anfrage-ID";
        QTest::newRow("anderer DB") << QByteArray(wahr).replace("\"db\":31", "\"db\":35") << "DB 35";
        QTest::newRow("anderes DW") << QByteArray(wahr).replace("\"dw\":0", "\"dw\":3") << "DW 3";
        QTest::newRow("andere Worte") << QByteArray(wahr).replace("\"worte\":2", "\"worte\":1") << "1 Worte";
        QTest::newRow("Schreiben statt Lesen") << QByteArray(wahr).replace("lesen", "schreiben") << "Schreiben DB 31";
        // Id, data and number are right, but the answer does not say which kind, block or words it
        // is for; a matching id alone is not enough.
        QTest::newRow("ohne was gefragt war")
            << QByteArray(R"({"id":"a1-7","fehler":0,"daten":"00010203","nummer":"1300"})") << "nicht, was gefragt";
        QTest::newRow("andere Nummer") << QByteArray(wahr).replace("\"1300\"", "\"1301\"") << "Auftragsnummer";
        // Two words were asked, so four bytes are due; "0001" is only two.
        QTest::newRow("zu wenig Daten") << QByteArray(wahr).replace("00010203", "0001") << "2 Datenbytes statt 4";
    }

    void fremdeAntwort()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, grund);
        Fernanfrage gefragt = anfrage(2, 1300);
        gefragt.id = QStringLiteral("a1-7");
        const auto a = Fernprotokoll::antwortLesen(json);
        // A foreign answer is still well-formed: it has to parse here, and only fremd() turns it
        // down.
        QVERIFY(a);
        const QString warum = Fernprotokoll::fremd(*a, gefragt);
        // Any text contains the empty string, so the row with the matching answer needs its own
        // test that no reason was given.
        QVERIFY2(grund.isEmpty() ? warum.isEmpty() : warum.contains(grund), qPrintable(warum));
    }

    void unverstaendlich_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("grund");
        // Whether the id is handed out although the request is refused. It is in every row that
        // has one, whichever later field is wrong.
        QTest::addColumn<bool>("mitId");
        QTest::newRow("kein JSON") << QByteArray("lesen bitte") << "kein JSON" << false;
        QTest::newRow("Liste") << QByteArray("[1]") << "kein JSON-Objekt" << false;
        QTest::newRow("ohne id") << QByteArray(R"({"art":"lesen","db":10,"dw":9,"worte":1,"nummer":1})") << "\"id\" fehlt" << false;
        // The id is a number here and in the rows below, which is accepted: the refusal names
        // another field.
        QTest::newRow("Art falsch") << QByteArray(R"({"id":1,"art":"loeschen","db":10,"dw":9,"worte":1,"nummer":1})")
                                    << "\"art\"" << true;
        QTest::newRow("DB 256") << QByteArray(R"({"id":1,"art":"lesen","db":256,"dw":9,"worte":1,"nummer":1})")
                                << "\"db\" ist keine ganze Zahl von 0 bis 255" << true;
        QTest::newRow("DW als Text") << QByteArray(R"({"id":1,"art":"lesen","db":10,"dw":"9","worte":1,"nummer":1})")
                                     << "\"dw\"" << true;
        QTest::newRow("Worte 0") << QByteArray(R"({"id":1,"art":"lesen","db":10,"dw":9,"worte":0,"nummer":1})")
                                 << "\"worte\"" << true;
        QTest::newRow("Worte gebrochen") << QByteArray(R"({"id":1,"art":"lesen","db":10,"dw":9,"worte":1.5,"nummer":1})")
                                         << "\"worte\"" << true;
        QTest::newRow("ohne Nummer") << QByteArray(R"({"id":1,"art":"lesen","db":10,"dw":9,"worte":1})")
                                     << "\"nummer\" fehlt" << true;
        // Three hex digits are one and a half bytes.
        QTest::newRow("Daten ungerade Ziffern")
            << QByteArray(R"({"id":1,"art":"schreiben","db":31,"dw":3,"daten":"001","nummer":1})") << "\"daten\"" << true;
        QTest::newRow("Daten leer") << QByteArray(R"({"id":1,"art":"schreiben","db":31,"dw":3,"daten":"","nummer":1})")
                                    << "\"daten\"" << true;
    }

    void unverstaendlich()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, grund);
        QFETCH(bool, mitId);
        QString warum;
        QJsonValue id;
        QVERIFY(!Fernprotokoll::anfrageAus(json, &warum, &id));
        QVERIFY2(warum.contains(grund), qPrintable(warum));
        // `id` starts as JSON null and must stay so without a usable id. An undefined value, which
        // looking up an absent key gives, would fail here, because isNull() is false for it.
        QCOMPARE(id.isNull(), !mitId);
    }

    void fragerNamen()
    {
        // The name is the single topic level after prefix, "link" and kind. The three topics below
        // have a level too many, another kind and no name; each yields an empty string.
        QCOMPARE(Fernprotokoll::fragerAus(QStringLiteral("k"), QStringLiteral("anfrage"), QStringLiteral("k/link/anfrage/pc-1")),
                 QStringLiteral("pc-1"));
        QVERIFY(Fernprotokoll::fragerAus(QStringLiteral("k"), QStringLiteral("anfrage"), QStringLiteral("k/link/anfrage/a/b"))
                    .isEmpty());
        QVERIFY(Fernprotokoll::fragerAus(QStringLiteral("k"), QStringLiteral("anfrage"), QStringLiteral("k/link/antwort/a"))
                    .isEmpty());
        QVERIFY(Fernprotokoll::fragerAus(QStringLiteral("k"), QStringLiteral("anfrage"), QStringLiteral("k/link/anfrage/"))
                    .isEmpty());
    }

    // An asker's name is its client id, one an ACL's %c can stand for.
    void fragerGueltig_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gueltig");
        QTest::newRow("Rechner und Prozess") << "buero-pc.fritz.box-4711" << true;
        QTest::newRow("Unterstrich") << "korvane_oben" << true;
        // The longest name allowed; the next row is one character over.
        QTest::newRow("64 Zeichen") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 Zeichen") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("leer") << QString() << false;
        QTest::newRow("Leerzeichen") << "mein pc" << false;
        QTest::newRow("Umlaut") << "küche" << false;
        // Plus and hash are MQTT's wildcards, and the name is also a level of the asker's topics,
        // where they must not appear.
        QTest::newRow("Plus") << "a+b" << false;
        QTest::newRow("Raute") << "a#" << false;
        QTest::newRow("Prozent") << "%c" << false;
        QTest::newRow("Steuerzeichen") << "a\tb" << false;
    }

    void fragerGueltig()
    {
        QFETCH(QString, name);
        QFETCH(bool, gueltig);
        QCOMPARE(Fernprotokoll::fragerGueltig(name), gueltig);
    }
};

// The guiless main makes a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFernprotokoll)
#include "tst_fernprotokoll.moc"
