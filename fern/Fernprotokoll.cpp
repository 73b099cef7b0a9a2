// SPDX-License-Identifier: GPL-3.0-or-later
#include "fern/Fernprotokoll.h"

#include "convert/Anlagenadressen.h"
#include "plc/Anfrage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Fernprotokoll {

namespace {
// Both thema(), which builds topics, and fragerAus(), which takes them apart, use this constant,
// so the two keep agreeing on the layout.
const QString kLink = QStringLiteral("/link/");

// With prefix "p", art "anfrage" and asker "f1" this gives "p/link/anfrage/f1". The asker is
// inserted as it stands; alleAnfragen() and alleWeg() rely on that to pass the wildcard "+".
QString thema(const QString& praefix, const char* art, const QString& frager)
{
    return praefix + kLink + QLatin1String(art) + QLatin1Char('/') + frager;
}

// A whole number in `o[key]` within [min, max].
std::optional<qint16> zahl(const QJsonObject& o, const char* key, int min, int max, QString* grund)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key gets its own reason, apart from a value of the wrong type or range.
    if (v.isUndefined()) {
        *grund = QStringLiteral("\"%1\" fehlt").arg(QLatin1String(key));
        return std::nullopt;
    }
    const double d = v.toDouble(-1e9);
    // The cast to qint64 drops the fraction, so 9.5 becomes 9, differs from the original and is
    // refused. Both bounds are themselves allowed.
    if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max) {
        *grund = QStringLiteral("\"%1\" ist keine ganze Zahl von %2 bis %3").arg(QLatin1String(key)).arg(min).arg(max);
        return std::nullopt;
    }
    // The callers' largest upper bound is 32000, below the 32767 a qint16 can hold, so the value
    // survives the cast unchanged.
    return static_cast<qint16>(d);
}

// Strict hex decoding: "0001" becomes the two bytes 00 and 01. An empty text gives an empty array,
// not a failure, so a caller that needs bytes has to check for that itself, as anfrageAus() does.
std::optional<QByteArray> hex(const QString& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    // QByteArray::fromHex() skips characters that are not hex digits, so without this check a
    // damaged text would decode to fewer bytes instead of being refused.
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

QString anfrageThema(const QString& praefix, const QString& frager) { return thema(praefix, "anfrage", frager); }
QString antwortThema(const QString& praefix, const QString& frager) { return thema(praefix, "antwort", frager); }
QString wegThema(const QString& praefix, const QString& frager) { return thema(praefix, "weg", frager); }
// "+" stands for exactly one topic level, which matches fragerAus(): it refuses a name that
// contains a further slash.
QString alleAnfragen(const QString& praefix) { return thema(praefix, "anfrage", QStringLiteral("+")); }
QString alleWeg(const QString& praefix) { return thema(praefix, "weg", QStringLiteral("+")); }
QString bereitThema(const QString& praefix) { return praefix + QStringLiteral("/fernzugriff"); }

bool fragerGueltig(const QString& frager)
{
    // The loop below would accept an empty name, since it has no character to object to.
    if (frager.isEmpty() || frager.size() > LaengsterFrager)
        return false;
    for (QChar c : frager) {
        // Comparing code units with ASCII ranges keeps out letters such as "ä", which
        // QChar::isLetter() would accept.
        const char16_t u = c.unicode();
        const bool gut = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                         || u == '_' || u == '.';
        if (!gut)
            return false;
    }
    return true;
}

// An empty result covers a foreign prefix, another art, a missing name and a topic with further
// levels, so callers need only test isEmpty().
QString fragerAus(const QString& praefix, const QString& art, const QString& thema)
{
    const QString anfang = praefix + kLink + art + QLatin1Char('/');
    if (!thema.startsWith(anfang))
        return {};
    const QString frager = thema.mid(anfang.size());
    return frager.contains(QLatin1Char('/')) ? QString() : frager;
}

// Carries either "worte" or "daten", depending on the art, because anfrageAus() looks only at the
// one that belongs to it. The number is a JSON number here, whereas the answer carries it as text.
QByteArray anfrageJson(const Anfrage& a)
{
    QJsonObject o{{QStringLiteral("id"), a.id},
                  {QStringLiteral("art"), a.art == Anfrage::Art::Lesen ? QStringLiteral("lesen") : QStringLiteral("schreiben")},
                  {QStringLiteral("db"), a.db},
                  {QStringLiteral("dw"), a.dw},
                  {QStringLiteral("nummer"), a.nummer}};
    if (a.art == Anfrage::Art::Lesen)
        o.insert(QStringLiteral("worte"), a.worte);
    else
        o.insert(QStringLiteral("daten"), QString::fromLatin1(a.daten.toHex()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The checks run from the outside in: JSON, object, id, art, numbers, then the length or the
// bytes. `id` starts as null and is filled as soon as it is known, so a refusal for a later fault
// can still be matched to its request. Both pointers are written without a check and must be
// valid; `grund` is written only on failure.
std::optional<Anfrage> anfrageAus(const QByteArray& json, QString* grund, QJsonValue* id)
{
    QString g;
    QJsonParseError fehler{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &fehler);
    *id = QJsonValue();
    if (doc.isNull()) {
        *grund = QStringLiteral("kein JSON: %1").arg(fehler.errorString());
        return std::nullopt;
    }
    // Valid JSON may still be an array such as [1], which has no keys to read.
    if (!doc.isObject()) {
        *grund = QStringLiteral("kein JSON-Objekt");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    Anfrage a;
    a.id = o.value(QStringLiteral("id"));
    // Only a missing id is refused; an explicit null counts as an id and is repeated in the
    // answer.
    if (a.id.isUndefined()) {
        a.id = QJsonValue();
        *grund = QStringLiteral("\"id\" fehlt");
        return std::nullopt;
    }
    *id = a.id;
    const QString art = o.value(QStringLiteral("art")).toString();
    // The comparison is exact, including case. A value that is not a string reads as an empty text
    // and ends in the refusal below.
    if (art == QLatin1String("lesen")) {
        a.art = Anfrage::Art::Lesen;
    } else if (art == QLatin1String("schreiben")) {
        a.art = Anfrage::Art::Schreiben;
    } else {
        *grund = QStringLiteral("\"art\" ist weder \"lesen\" noch \"schreiben\"");
        return std::nullopt;
    }
    // Each number is read only if the one before was good. So `g` keeps the reason of the first
    // failure, and an empty `nummer` stands for a failure of any of the three.
    const auto db = zahl(o, "db", 0, 255, &g);
    const auto dw = db ? zahl(o, "dw", 0, 255, &g) : std::nullopt;
    // Small positive numbers, so that error + number stays within 16 bits.
    const auto nummer = dw ? zahl(o, "nummer", 1, 32000, &g) : std::nullopt;
    if (!nummer) {
        *grund = g;
        return std::nullopt;
    }
    a.db = *db;
    a.dw = *dw;
    a.nummer = *nummer;
    if (a.art == Anfrage::Art::Lesen) {
        const auto worte = zahl(o, "worte", 1, 255, &g);
        if (!worte) {
            *grund = g;
            return std::nullopt;
        }
        a.worte = *worte;
    } else {
        const QJsonValue d = o.value(QStringLiteral("daten"));
        // The limit of 510 bytes is 255 words of two bytes, the same ceiling as for a read. An odd
        // number of bytes is accepted: 3 bytes count as 2 words in wortzahl().
        const auto bytes = d.isString() ? hex(d.toString()) : std::nullopt;
        if (!bytes || bytes->isEmpty() || bytes->size() > 510) {
            *grund = QStringLiteral("\"daten\" sind keine Hex-Bytes (1 bis 510)");
            return std::nullopt;
        }
        a.daten = *bytes;
    }
    return a;
}

bool erlaubt(const Anfrage& a, bool schreiben, QString* grund)
{
    // The last word touched, inclusive: DW 9 with 15 words ends at 9 + 15 - 1 = 23. The sum is
    // formed in int, so it cannot overflow qint16.
    const int bis = a.dw + a.wortzahl() - 1;
    if (a.art == Anfrage::Art::Lesen) {
        if (Anlagenadressen::erlaubt(Anlagenadressen::Lesbar, a.db, a.dw, bis))
            return true;
        *grund = QStringLiteral("Lesen von DB %1 DW %2–%3 wird nicht bedient").arg(a.db).arg(a.dw).arg(bis);
        return false;
    }
    // Checked before the range, so a write that fails on both counts is told about the setting.
    if (!schreiben) {
        *grund = QStringLiteral("Schreiben ist nicht erlaubt (MQTT/Schreiben ist aus)");
        return false;
    }
    if (Anlagenadressen::erlaubt(Anlagenadressen::Schreibbar, a.db, a.dw, bis))
        return true;
    *grund = QStringLiteral("Schreiben in DB %1 DW %2–%3 wird nicht bedient").arg(a.db).arg(a.dw).arg(bis);
    return false;
}

// rightJustified() pads but does not cut: 101 becomes "0101", while 32000 keeps its five digits.
// antwortLesen() therefore accepts four or five.
QByteArray nummernfeld(qint16 nummer)
{
    return QByteArray::number(nummer).rightJustified(4, '0');
}

Antwort antwortAus(const Anfrage& anfrage, const ::Ergebnis& ergebnis)
{
    Antwort a;
    a.id = anfrage.id;
    a.gefragt = Gefragt::aus(anfrage);
    a.fehler = ergebnis.fehlerNr();
    // Bytes are taken over only from a success, so a failed read leaves `daten` empty.
    if (ergebnis.ok())
        a.daten = ergebnis.daten;
    a.nummer = nummernfeld(anfrage.nummer);
    return a;
}

// `gefragt` is filled in here as for a real result, so that fremd() can recognise the refusal as
// the answer to its request.
Antwort ablehnung(const Anfrage& anfrage, int fehler, const QString& grund)
{
    Antwort a;
    a.id = anfrage.id;
    a.gefragt = Gefragt::aus(anfrage);
    a.fehler = fehler;
    a.nummer = nummernfeld(anfrage.nummer);
    a.grund = grund;
    return a;
}

// `gefragt` stays empty, since nothing reliable is known of what was asked. "0000" cannot be
// mistaken for a request's number, as anfrageAus() accepts numbers from 1 up.
Antwort unverstanden(const QJsonValue& id, const QString& grund)
{
    Antwort a;
    a.id = id;
    a.fehler = Unverstanden;
    a.nummer = QByteArrayLiteral("0000");
    a.grund = grund;
    return a;
}

QByteArray antwortJson(const Antwort& a)
{
    QJsonObject o{{QStringLiteral("id"), a.id},
                  {QStringLiteral("fehler"), a.fehler},
                  {QStringLiteral("daten"), QString::fromLatin1(a.daten.toHex())},
                  {QStringLiteral("nummer"), QString::fromLatin1(a.nummer)}};
    // The four fields go out together or not at all; antwortLesen() likewise ignores an incomplete
    // set.
    if (a.gefragt) {
        o.insert(QStringLiteral("art"),
                 a.gefragt->art == Anfrage::Art::Lesen ? QStringLiteral("lesen") : QStringLiteral("schreiben"));
        o.insert(QStringLiteral("db"), a.gefragt->db);
        o.insert(QStringLiteral("dw"), a.gefragt->dw);
        o.insert(QStringLiteral("worte"), a.gefragt->worte);
    }
    if (!a.grund.isEmpty())
        o.insert(QStringLiteral("grund"), a.grund);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The id, error number, data and number field must be usable, or the whole answer is dropped. What
// was asked and the reason are optional here; fremd() later decides whether the answer fits.
std::optional<Antwort> antwortLesen(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Antwort a;
    a.id = o.value(QStringLiteral("id"));
    const QJsonValue fehler = o.value(QStringLiteral("fehler"));
    const auto daten = hex(o.value(QStringLiteral("daten")).toString());
    const QString nummer = o.value(QStringLiteral("nummer")).toString();
    bool ziffern = nummer.size() >= 4 && nummer.size() <= 5;
    // QChar::isDigit() also accepts digits of other scripts, which toLatin1() below could not
    // represent; the limit of 128 leaves 0 to 9.
    for (QChar c : nummer)
        ziffern = ziffern && c.isDigit() && c.unicode() < 128;
    // toInt(-1) yields -1 for a fraction such as 2.5, so the lower bound refuses it too.
    if (a.id.isUndefined() || !fehler.isDouble() || fehler.toInt(-1) < 0 || fehler.toInt(-1) > 9 || !daten || !ziffern)
        return std::nullopt;
    a.fehler = fehler.toInt();
    a.daten = *daten;
    a.nummer = nummer.toLatin1();
    a.grund = o.value(QStringLiteral("grund")).toString();
    const QString art = o.value(QStringLiteral("art")).toString();
    if (art == QLatin1String("lesen") || art == QLatin1String("schreiben")) {
        QString g;
        const auto db = zahl(o, "db", 0, 255, &g);
        const auto dw = zahl(o, "dw", 0, 255, &g);
        const auto worte = zahl(o, "worte", 1, 255, &g);
        // One bad or missing field leaves `gefragt` empty without rejecting the answer; fremd()
        // then reports that it does not say what was asked.
        if (db && dw && worte)
            a.gefragt = Gefragt{art == QLatin1String("lesen") ? Anfrage::Art::Lesen : Anfrage::Art::Schreiben, *db,
                                *dw, *worte};
    }
    return a;
}

// Returns the first difference found, so the order of the checks decides which reason the caller
// sees.
QString fremd(const Antwort& a, const Anfrage& anfrage)
{
    // JSON values compare with their type: the number 7 and the text "7" are different ids.
    if (a.id != anfrage.id)
        return QStringLiteral("eine andere Anfrage-ID");
    if (!a.gefragt)
        return QStringLiteral("sie sagt nicht, was gefragt war");
    const Gefragt g = Gefragt::aus(anfrage);
    if (!(*a.gefragt == g))
        return QStringLiteral("gefragt war %1 DB %2 DW %3, %4 Worte, sie nennt %5 DB %6 DW %7, %8 Worte")
            .arg(g.art == Anfrage::Art::Lesen ? QStringLiteral("Lesen") : QStringLiteral("Schreiben"))
            .arg(g.db)
            .arg(g.dw)
            .arg(g.worte)
            .arg(a.gefragt->art == Anfrage::Art::Lesen ? QStringLiteral("Lesen") : QStringLiteral("Schreiben"))
            .arg(a.gefragt->db)
            .arg(a.gefragt->dw)
            .arg(a.gefragt->worte);
    if (a.nummer != nummernfeld(anfrage.nummer))
        return QStringLiteral("eine andere Auftragsnummer (%1)").arg(QString::fromLatin1(a.nummer));
    // Only a successful read has to bring data, two bytes a word: 15 words need 30 bytes. Writes
    // and failures pass without this check.
    if (a.fehler == 0 && g.art == Anfrage::Art::Lesen && a.daten.size() != 2 * g.worte)
        return QStringLiteral("%1 Datenbytes statt %2").arg(a.daten.size()).arg(2 * g.worte);
    return {};
}

} // namespace Fernprotokoll
