// SPDX-License-Identifier: GPL-3.0-or-later
// The time switch without a window: the track record, its conversion to and
// from what the window shows, the acceptance of read results, and the week
// chart's periods and drawing.

#include "convert/ModBasis.h"
#include "timeswitch/WochenGrafik.h"
#include "timeswitch/ZeitSpur.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {
// Checks the time switch data path from raw bytes to painted pixels. Record bytes go through
// ZeitSpur::ausBytes and EintragAusZeit to text and weekday entries, and ZeitenBlock turns such
// entries back into bytes. The same entries feed Ein_AusZeitenBerechnen, whose periods are
// compared as text and finally painted into a QImage by WochenGrafikZeichnen. The helpers at the
// top build entries from short tables and spell out periods, so a table row states its whole
// expected week in one string. Entry indices start at 0, while weekdays and periods in the
// computed result start at 1.
QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(hex); }

// Weekday masks as in the weekday byte.
enum : quint8 { So = 1, Mo = 2, Di = 4, Mi = 8, Do = 16, Fr = 32, Sa = 64, MoFr = Mo | Di | Mi | Do | Fr, Alle = 127 };

// Bit i of the mask becomes element i, so MoFr = 0x3E sets elements 1 to 5. The loop stops at bit
// 6, so bit 7 has no effect.
Wochentage tage(quint8 maske)
{
    Wochentage t{};
    for (int i = 0; i < 7; ++i)
        t[i] = maske & (1 << i);
    return t;
}

// One switching time of a test track: entry k (0 – 5 on, 6 – 11 off).
struct Z {
    int k;
    const char* text;
    quint8 tage;
};

// Entries not listed keep their default, which counts as a valid time without weekdays. The index
// k is not checked and must lie in 0 – 11; a repeated k overwrites the earlier one.
ZeitEintraege spur(const QList<Z>& zeiten)
{
    ZeitEintraege e;
    for (const Z& z : zeiten) {
        e[z.k].Text = QString::fromLatin1(z.text);
        e[z.k].Tage = tage(z.tage);
    }
    return e;
}

// A period's hour as the test tables write it: "E" for the end of the day,
// otherwise hh:mm:ss to the nearest second.
QString stundenText(float h)
{
    // The exact comparison is deliberate: only a period closed by TagesEnde itself becomes "E". A
    // real off-time close to it, such as 23:59:58, is still written as a clock time.
    if (h == TagesEnde)
        return QStringLiteral("E");
    // Many times have no exact float value in hours, so truncating could lose a second. Example:
    // 22.5 h gives 81000 s, then 81000 / 3600 = 22, 1350 % 60 = 30 and 0, hence 22:30:00.
    const int s = qRound(double(h) * 3600.0);
    return QStringLiteral("%1:%2:%3").arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// "So: 00:00:00-06:00:00 22:00:00-E | Mo: | …" from the periods 1 … n(d).
QString phasenText(const EinPhasen& ph)
{
    static const char* const namen[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    QStringList tage;
    // Days run from 1 (Sunday) to 7 (Saturday) here, one more than the bit number in the weekday
    // mask.
    for (int d = 1; d <= 7; ++d) {
        QString t = QString::fromLatin1(namen[d - 1]) + QLatin1Char(':');
        for (int i = 1; i <= ph[d].Anzahl; ++i)
            t += QLatin1Char(' ') + stundenText(ph[d].Phase[i].Beginn) + QLatin1Char('-') + stundenText(ph[d].Phase[i].Ende);
        tage << t;
    }
    return tage.join(QStringLiteral(" | "));
}

// Expected text with every day not named being empty.
QString erwartet(const QMap<QString, QString>& tageText)
{
    static const char* const namen[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    QStringList tage;
    // The order comes from this list, not from the map, which sorts its keys alphabetically and
    // would put Di first. A key that is none of the seven names would be dropped without notice.
    for (const char* n : namen) {
        const QString name = QString::fromLatin1(n);
        const QString t = tageText.value(name);
        // An empty day has no blank after the colon, exactly as phasenText writes a day with
        // Anzahl 0; otherwise the strings would never match.
        tage << (t.isEmpty() ? name + QLatin1Char(':') : name + QStringLiteral(": ") + t);
    }
    return tage.join(QStringLiteral(" | "));
}
} // namespace

// Lets the entries travel in a QVariant, which the "eintraege" column of the phasen table relies
// on.
Q_DECLARE_METATYPE(ZeitEintraege)

class tst_SchaltuhrDaten : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // table row.
    void eintragLesen_data();
    void eintragLesen();
    void eintragSchreiben_data();
    void eintragSchreiben();
    void spurUnveraendertZurueck();
    void spurLage();
    void ungueltigeZeiten();
    void zustandAusWort_data();
    void zustandAusWort();

    void phasen_data();
    void phasen();
    void phasenUngueltigeZeit();
    void sechsPhasenUndSiebterPlatz();
    void zeichnen();
};

// ---- the record ------------------------------------------------------------

void tst_SchaltuhrDaten::eintragLesen_data()
{
    QTest::addColumn<QByteArray>("bytes");   // DW 4+4k … DW 7+4k
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tage");
    // Byte order within an entry: hour, minute, filler, second, filler, weekdays, filler, filler.
    // Here 0x06 = 6, 0x1E = 30 and 0x3E = 62 = MoFr.
    QTest::newRow("worked example") << hexBytes("061E0000003E0000") << "06:30:00" << int(MoFr);
    QTest::newRow("zero") << hexBytes("0000000000000000") << "00:00:00" << 0;
    QTest::newRow("last second") << hexBytes("173B003B007F0000") << "23:59:59" << int(Alle);
    // 0x12 is hour 18; read as BCD it would be 12. 0x41 = 64 + 1 gives Saturday and Sunday.
    QTest::newRow("binary, not BCD") << hexBytes("121E000900410000") << "18:30:09" << int(So | Sa);
    // 0xBE without its top bit is 0x3E, the same Monday to Friday mask as above.
    QTest::newRow("bit 7 ignored") << hexBytes("0700000000BE0000") << "07:00:00" << int(MoFr);
    QTest::newRow("bit 7 alone") << hexBytes("0000000000800000") << "00:00:00" << 0;
    QTest::newRow("filler ignored") << hexBytes("0801FF02FF04FFFF") << "08:01:02" << int(Di);
    // Reading neither clamps nor rejects: two digits are a minimum width, and out-of-range values
    // stay visible in the text. UngueltigeZeiten is what reports them.
    QTest::newRow("hour 255 three digits") << hexBytes("FF00000000000000") << "255:00:00" << 0;
    QTest::newRow("minute and second 100") << hexBytes("0164006400000000") << "01:100:100" << 0;
}

void tst_SchaltuhrDaten::eintragLesen()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, tage);
    QByteArray record(ZeitSpur::Bytes, '\0');
    // Eight head bytes and five entries of eight put entry 5 at bytes 48 – 55. Replacing eight
    // bytes by eight keeps the record's length, and the zeros around them expose a wrong offset.
    record.replace(8 + 8 * 5, 8, bytes);   // entry 5
    const ZeitSpur spur = ZeitSpur::ausBytes(record);
    const ZeitEintrag e = EintragAusZeit(spur.Zeit[5]);
    QCOMPARE(e.Text, text);
    // The scope operator is needed because the fetched variable tage hides the helper function of
    // that name.
    QCOMPARE(e.Tage, ::tage(quint8(tage)));
}

void tst_SchaltuhrDaten::eintragSchreiben_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("worked example") << "06:30:00" << int(MoFr) << hexBytes("061E0000003E0000");
    QTest::newRow("zero") << "00:00:00" << 0 << hexBytes("0000000000000000");
    QTest::newRow("last second, every day") << "23:59:59" << int(Alle) << hexBytes("173B003B007F0000");
    QTest::newRow("Sunday is bit 0") << "12:00:36" << int(So) << hexBytes("0C00002400010000");
    QTest::newRow("Saturday is bit 6") << "01:02:03" << int(Sa) << hexBytes("0102000300400000");
}

void tst_SchaltuhrDaten::eintragSchreiben()
{
    QFETCH(QString, text);
    QFETCH(int, tage);
    QFETCH(QByteArray, bytes);
    ZeitEintraege e;
    // The last entry is used because its place, 8 * 11 = 88, also proves that the block covers
    // twelve entries and carries no record head.
    e[11] = {text, ::tage(quint8(tage))};
    const QByteArray block = ZeitenBlock(e);
    QCOMPARE(block.size(), 96);
    QCOMPARE(block.mid(88, 8).toHex(' '), bytes.toHex(' '));
    // The eleven default entries must come out as zero bytes.
    QCOMPARE(block.left(88), QByteArray(88, '\0'));
}

// What a track holds, read and written back unchanged, loses its bit 7 and
// its filler bytes and nothing else.
void tst_SchaltuhrDaten::spurUnveraendertZurueck()
{
    QByteArray record;
    record += hexBytes("A1A2A3A4A5A6" "7701");      // DW0 – DW3
    QByteArray sauber;
    for (int k = 0; k < 12; ++k) {
        // The factors keep every value valid and different between entries: hours reach 22,
        // minutes 55, seconds lie in 48 – 59. For k = 4 this gives 08:20:55 and weekdays 148 &
        // 0x7F = 20, Tuesday and Thursday.
        const quint8 h = quint8(k * 2), m = quint8(k * 5), s = quint8(59 - k), w = quint8((k * 37) & 0x7F);
        // The explicit length is required, since a plain C string would end at the first zero
        // byte.
        record += QByteArray::fromRawData("\0\0\0\0\0\0\0\0", 8);
        // The pointer is fetched anew in each pass because appending may move the buffer.
        char* p = record.data() + record.size() - 8;
        p[0] = char(h); p[1] = char(m); p[2] = char(0xEE); p[3] = char(s);
        p[4] = char(0x5A); p[5] = char(w | 0x80); p[6] = char(0xFF); p[7] = char(k + 1);
        // The expected entry has zeros at bytes 2, 4, 6 and 7, where the record holds filler, and
        // the weekday byte without bit 7.
        sauber += QByteArray(1, char(h)) + char(m) + '\0' + char(s) + '\0' + char(w) + '\0' + '\0';
    }
    const ZeitSpur spur = ZeitSpur::ausBytes(record);
    ZeitEintraege e;
    for (int k = 0; k < 12; ++k)
        e[k] = EintragAusZeit(spur.Zeit[k]);
    QVERIFY(UngueltigeZeiten(e).isEmpty());
    QCOMPARE(ZeitenBlock(e).toHex(' '), sauber.toHex(' '));
}

void tst_SchaltuhrDaten::spurLage()
{
    QByteArray record(ZeitSpur::Bytes, '\0');
    // Each byte holds its own offset, so a field's value names the byte it was read from.
    for (int i = 0; i < record.size(); ++i)
        record[i] = char(i);
    const ZeitSpur spur = ZeitSpur::ausBytes(record);
    QCOMPARE(spur.Kopf[0], quint8(0));
    QCOMPARE(spur.ZustandDL, quint8(6));
    QCOMPARE(spur.SchaltZustand, quint8(7));
    QCOMPARE(spur.Zeit[0].Stunde, quint8(8));
    QCOMPARE(spur.Zeit[0].Minute, quint8(9));
    QCOMPARE(spur.Zeit[0].Sekunde, quint8(11));
    QCOMPARE(spur.Zeit[0].Wochentage, quint8(13));
    // Entry 11 starts at 8 + 8 * 11 = 96 and its weekday byte is 96 + 5 = 101. That is below 128,
    // so dropping bit 7 cannot disturb the check.
    QCOMPARE(spur.Zeit[11].Stunde, quint8(96));
    QCOMPARE(spur.Zeit[11].Wochentage, quint8(101));
}

void tst_SchaltuhrDaten::ungueltigeZeiten()
{
    ZeitEintraege e;
    // Untouched entries are valid, so the indices found below come only from the four texts set
    // here.
    QVERIFY(UngueltigeZeiten(e).isEmpty());
    e[0].Text = QStringLiteral("255:00:00");
    // Hour 24 is refused; 23:59:59 is the last time accepted in these tests.
    e[3].Text = QStringLiteral("24:00:00");
    e[7].Text = QString();
    e[11].Text = QStringLiteral("12:00.00");
    // The parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(UngueltigeZeiten(e), (QList<int>{0, 3, 7, 11}));
}

void tst_SchaltuhrDaten::zustandAusWort_data()
{
    QTest::addColumn<QByteArray>("dw3");
    QTest::addColumn<int>("zustand");
    QTest::newRow("on") << QByteArray("\x00\x01", 2) << 1;
    QTest::newRow("off") << QByteArray("\x00\x00", 2) << 0;
    QTest::newRow("high byte not used") << QByteArray("\xFF\x00", 2) << 0;
    // The low byte is passed on as it is, not reduced to 1.
    QTest::newRow("any non-zero") << QByteArray("\x00\x80", 2) << 0x80;
    // An empty read result counts as off.
    QTest::newRow("missing") << QByteArray() << 0;
}

void tst_SchaltuhrDaten::zustandAusWort()
{
    QFETCH(QByteArray, dw3);
    QFETCH(int, zustand);
    QCOMPARE(int(SchaltZustandAusWort(dw3)), zustand);
}

// ---- week chart: periods ------------------------------------------------------

void tst_SchaltuhrDaten::phasen_data()
{
    QTest::addColumn<ZeitEintraege>("eintraege");
    QTest::addColumn<QString>("perioden");

    QTest::newRow("no boxes set: empty rows") << spur({{0, "06:00:00", 0}, {6, "22:00:00", 0}})
                                              << erwartet({});
    QTest::newRow("one period") << spur({{0, "06:00:00", Mo}, {6, "22:00:00", Mo}})
                                << erwartet({{"Mo", "06:00:00-22:00:00"}});
    QTest::newRow("worked example, Monday to Friday")
        << spur({{0, "06:30:00", MoFr}, {6, "21:00:00", MoFr}})
        << erwartet({{"Mo", "06:30:00-21:00:00"}, {"Di", "06:30:00-21:00:00"}, {"Mi", "06:30:00-21:00:00"},
                     {"Do", "06:30:00-21:00:00"}, {"Fr", "06:30:00-21:00:00"}});
    QTest::newRow("entries in any order are sorted")
        << spur({{0, "18:00:00", Mi}, {1, "06:00:00", Mi}, {6, "20:00:00", Mi}, {7, "08:00:00", Mi}})
        << erwartet({{"Mi", "06:00:00-08:00:00 18:00:00-20:00:00"}});
    // Monday's period reaches E, but Tuesday has no on-time of its own, and a carried period is
    // only expected on days that have one.
    QTest::newRow("on without later off runs to E; next day without on-times gets nothing")
        << spur({{0, "22:00:00", Mo}})
        << erwartet({{"Mo", "22:00:00-E"}});
    QTest::newRow("off before the on-time only: to E") << spur({{0, "10:00:00", Do}, {6, "08:00:00", Do}})
                                                        << erwartet({{"Do", "10:00:00-E"}});
    QTest::newRow("carry over midnight to the first later off-time")
        << spur({{0, "22:00:00", Mo | Di}, {6, "06:00:00", Di}})
        // Tuesday's own on-time starts a period again in the evening.
        << erwartet({{"Mo", "22:00:00-E"}, {"Di", "00:00:00-06:00:00 22:00:00-E"}});
    // Tuesday's carried period finds no off-time and swallows its own 22:00 on-time, then carries
    // into Wednesday in the same way. Thursday has no on-times and ends the chain.
    QTest::newRow("carry with no off-time runs all day, and on")
        << spur({{0, "22:00:00", Mo | Di | Mi}})
        << erwartet({{"Mo", "22:00:00-E"}, {"Di", "00:00:00-E"}, {"Mi", "00:00:00-E"}});
    // The carried period starts at 0, and an off-time must be later than the start to end it, so
    // 00:00 is passed over and 06:00 ends it.
    QTest::newRow("carry skips an off-time at midnight")
        << spur({{0, "22:00:00", Mo}, {1, "23:00:00", Di}, {6, "00:00:00", Di}, {7, "06:00:00", Di}})
        << erwartet({{"Mo", "22:00:00-E"}, {"Di", "00:00:00-06:00:00 23:00:00-E"}});
    QTest::newRow("night operation every night")
        << spur({{0, "22:00:00", MoFr}, {6, "06:00:00", MoFr}})
        << erwartet({{"Mo", "22:00:00-E"}, {"Di", "00:00:00-06:00:00 22:00:00-E"},
                     {"Mi", "00:00:00-06:00:00 22:00:00-E"}, {"Do", "00:00:00-06:00:00 22:00:00-E"},
                     {"Fr", "00:00:00-06:00:00 22:00:00-E"}});
    // The carry ends at 01:00, five pairs follow, and 22:00 runs to E: 1 + 5 + 1 = 7, one more
    // than the six on-times.
    QTest::newRow("carried period and six more: seven periods")
        << spur({{0, "22:00:00", Mo | Di}, {1, "02:00:00", Di}, {2, "04:00:00", Di}, {3, "06:00:00", Di},
                 {4, "08:00:00", Di}, {5, "10:00:00", Di}, {6, "01:00:00", Di}, {7, "03:00:00", Di},
                 {8, "05:00:00", Di}, {9, "07:00:00", Di}, {10, "09:00:00", Di}, {11, "11:00:00", Di}})
        << erwartet({{"Mo", "22:00:00-E"},
                     {"Di", "00:00:00-01:00:00 02:00:00-03:00:00 04:00:00-05:00:00 06:00:00-07:00:00 "
                            "08:00:00-09:00:00 10:00:00-11:00:00 22:00:00-E"}});
    QTest::newRow("Saturday to E: Sunday's own periods stay")
        << spur({{0, "20:00:00", Sa}, {1, "08:00:00", So}, {6, "06:00:00", So}, {7, "12:00:00", So}})
        << erwartet({{"So", "00:00:00-06:00:00 08:00:00-12:00:00"}, {"Sa", "20:00:00-E"}});
    // The week wraps from day 7 to day 1. Sunday's 09:00 on-time falls inside the carried period,
    // which lasts until 12:00, and so starts nothing.
    QTest::newRow("Saturday running to E starts Sunday at 0")
        << spur({{0, "20:00:00", Sa}, {1, "09:00:00", So}, {6, "12:00:00", So}})
        << erwartet({{"So", "00:00:00-12:00:00"}, {"Sa", "20:00:00-E"}});
    QTest::newRow("Saturday to E, Sunday without periods stays empty")
        << spur({{0, "20:00:00", Sa}})
        << erwartet({{"Sa", "20:00:00-E"}});
    QTest::newRow("two on-times without an off between: one period from the earlier")
        << spur({{0, "08:00:00", Fr}, {1, "06:00:00", Fr}, {6, "12:00:00", Fr}})
        << erwartet({{"Fr", "06:00:00-12:00:00"}});
    QTest::newRow("off-time equal to the start is skipped")
        << spur({{0, "08:00:00", Sa}, {6, "08:00:00", Sa}, {7, "10:00:00", Sa}})
        << erwartet({{"Sa", "08:00:00-10:00:00"}});
    QTest::newRow("off-time equal to the start, none later: to E")
        << spur({{0, "08:00:00", Mi}, {6, "08:00:00", Mi}})
        << erwartet({{"Mi", "08:00:00-E"}});
    // The next start must be later than the previous end. 10:00 is not later than 10:00, so no
    // 10:00 – 12:00 period arises.
    QTest::newRow("on-time equal to the previous end is skipped")
        << spur({{0, "08:00:00", Do}, {1, "10:00:00", Do}, {6, "10:00:00", Do}, {7, "12:00:00", Do}})
        << erwartet({{"Do", "08:00:00-10:00:00"}});
    QTest::newRow("equal on-times give one period")
        << spur({{0, "08:00:00", Di}, {1, "08:00:00", Di}, {6, "09:00:00", Di}, {7, "10:00:00", Di}})
        << erwartet({{"Di", "08:00:00-09:00:00"}});
    // Saturday starting at 20:00 and not at 00:00 shows that Friday's period was closed by its
    // off-time and not carried over.
    QTest::newRow("off-time 23:59:58 ends just after E, no carry")
        << spur({{0, "20:00:00", Fr | Sa}, {6, "23:59:58", Fr}})
        << erwartet({{"Fr", "20:00:00-23:59:58"}, {"Sa", "20:00:00-E"}, {"So", ""}});
    QTest::newRow("off-time 23:59:56 ends before E")
        << spur({{0, "20:00:00", Mo}, {6, "23:59:56", Mo}})
        << erwartet({{"Mo", "20:00:00-23:59:56"}});
}

void tst_SchaltuhrDaten::phasen()
{
    QFETCH(ZeitEintraege, eintraege);
    QFETCH(QString, perioden);
    const std::optional<EinPhasen> ph = Ein_AusZeitenBerechnen(eintraege);
    // The result is empty if a time is invalid; a failed QVERIFY leaves the slot before the value
    // is dereferenced.
    QVERIFY(ph);
    QCOMPARE(phasenText(*ph), perioden);
}

void tst_SchaltuhrDaten::phasenUngueltigeZeit()
{
    ZeitEintraege e = spur({{0, "06:00:00", Mo}, {6, "22:00:00", Mo}});
    // Passing first with valid texts proves that entry 9 alone causes the refusal below.
    QVERIFY(Ein_AusZeitenBerechnen(e));
    e[9].Text = QStringLiteral("255:00:00");   // even an entry without boxes
    QVERIFY(!Ein_AusZeitenBerechnen(e));
}

// Six on-times each followed by its own off-time: six periods, and the
// closing pass leaves its end mark in the seventh slot, not counted.
void tst_SchaltuhrDaten::sechsPhasenUndSiebterPlatz()
{
    ZeitEintraege e;
    for (int i = 0; i < 6; ++i) {
        // On-times fall on the odd hours 2i + 1, from 01:00 to 11:00, and the matching off-time in
        // entry 6 + i comes half an hour later.
        e[i] = {QStringLiteral("%1:00:00").arg(2 * i + 1, 2, 10, QLatin1Char('0')), tage(Mi | Sa)};
        e[6 + i] = {QStringLiteral("%1:30:00").arg(2 * i + 1, 2, 10, QLatin1Char('0')), tage(Mi | Sa)};
    }
    const std::optional<EinPhasen> ph = Ein_AusZeitenBerechnen(e);
    QVERIFY(ph);
    const QString sechs = QStringLiteral("01:00:00-01:30:00 03:00:00-03:30:00 05:00:00-05:30:00 "
                                         "07:00:00-07:30:00 09:00:00-09:30:00 11:00:00-11:30:00");
    QCOMPARE(phasenText(*ph), erwartet({{"Mi", sechs}, {"Sa", sechs}}));
    QCOMPARE((*ph)[4].Anzahl, 6);
    // The slots must therefore reach index 7 even on a day that counts six periods.
    QCOMPARE((*ph)[4].Phase[7].Beginn, TagesEnde);
    QCOMPARE((*ph)[4].Phase[7].Ende, TagesEnde);

}

// ---- week chart: drawing --------------------------------------------------------

namespace {
// The row background and the prefilled image colour differ from each other and from black, so a
// pixel tells whether the drawing reached it.
const QColor Hintergrund(200, 200, 200);
const QColor Unberuehrt(255, 0, 255);

QPoint bei(double stunde, int d)
{
    // 15 twips make one pixel at 96 dpi. The day runs from 1 to 7; callers passing 0 use only the
    // x coordinate.
    return QPoint(int(WochenGrafik::xTwips(stunde) / 15.0), qRound(WochenGrafik::yTwips(d) / 15.0));
}

// Searches the 3 x 3 pixels around p, which allows a line to lie one pixel off through rounding.
bool schwarzNahe(const QImage& img, QPoint p)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (img.pixelColor(p + QPoint(dx, dy)) == QColor(Qt::black))
                return true;
    return false;
}
} // namespace

void tst_SchaltuhrDaten::zeichnen()
{
    QImage img(806, 586, QImage::Format_ARGB32);
    img.fill(Unberuehrt);
    // Monday gets a closed period, while Saturday has no off-time and runs to the end of the day.
    const ZeitEintraege e = spur({{0, "06:00:00", Mo | Sa}, {6, "18:00:00", Mo}});
    const std::optional<EinPhasen> ph = Ein_AusZeitenBerechnen(e);
    QVERIFY(ph);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&img);
        WochenGrafikZeichnen(p, *ph, Hintergrund);
    }
    // Monday: green from 06 to 18, background elsewhere in the row.
    for (double h : {6.2, 12.0, 17.8})
        QCOMPARE(img.pixelColor(bei(h, 2)), WochenGrafik::Gruen);
    for (double h : {0.5, 5.8, 18.2, 23.5})
        QCOMPARE(img.pixelColor(bei(h, 2)), Hintergrund);
    // The bar is four pixels high.
    QCOMPARE(img.pixelColor(bei(12, 2) + QPoint(0, -2)), WochenGrafik::Gruen);
    // Offsets -2 to +1 around the row's centre make up the four pixels; offset +3 is already
    // outside the row.
    QCOMPARE(img.pixelColor(bei(12, 2) + QPoint(0, 1)), WochenGrafik::Gruen);
    QCOMPARE(img.pixelColor(bei(12, 2) + QPoint(0, 3)), Unberuehrt);
    // Saturday to the right edge, Sunday (no on-time) empty, Tuesday empty.
    QCOMPARE(img.pixelColor(bei(23.9, 7)), WochenGrafik::Gruen);
    // Saturday's period reaches E, yet Sunday stays empty because it has no on-time.
    QCOMPARE(img.pixelColor(bei(12, 1)), Hintergrund);
    QCOMPARE(img.pixelColor(bei(12, 3)), Hintergrund);
    // Frame and hour marks are black; what lies around the chart is untouched.
    QVERIFY(schwarzNahe(img, QPoint(bei(12.5, 0).x(), qRound(6100 / 15.0))));
    QVERIFY(schwarzNahe(img, QPoint(bei(12.5, 0).x(), qRound(8020 / 15.0))));
    QVERIFY(schwarzNahe(img, QPoint(qRound(500 / 15.0), qRound(7000 / 15.0))));
    for (int h : {0, 9, 24})
        QVERIFY(schwarzNahe(img, QPoint(qRound(WochenGrafik::xTwips(h) / 15.0), qRound(6050 / 15.0))));
    // Same height as the hour marks but at half past twelve, so the marks must be separate strokes
    // and not a filled band.
    QCOMPARE(img.pixelColor(bei(12.5, 0).x(), qRound(6050 / 15.0)), Unberuehrt);   // between marks
    QCOMPARE(img.pixelColor(10, 10), Unberuehrt);
    QCOMPARE(img.pixelColor(bei(12, 1) + QPoint(0, 8)), Unberuehrt);   // between rows

    // Drawn again without Monday's period: its row is erased.
    const std::optional<EinPhasen> leer = Ein_AusZeitenBerechnen(ZeitEintraege{});
    QVERIFY(leer);
    {
        // The image is not refilled in between, so the drawing itself has to paint the old bars
        // over with the background.
        QPainter p(&img);
        WochenGrafikZeichnen(p, *leer, Hintergrund);
    }
    QCOMPARE(img.pixelColor(bei(12, 2)), Hintergrund);
    QCOMPARE(img.pixelColor(bei(23.9, 7)), Hintergrund);
}

// Creates the main function with a core application only; the drawing goes to an image in memory.
// The moc output is included afterwards because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_GUILESS_MAIN(tst_SchaltuhrDaten)
#include "tst_schaltuhr_daten.moc"
