// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/MqttThemen.h"

#include "convert/Anlagenadressen.h"
#include "messformat/Messformat.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

namespace MqttThemen {

namespace {

// The channels' keys and names, as the history chart names them.
using Temperatur = Anlagenadressen::Kanal;
// A reference to the shared table, not a copy, so a key changed there changes the JSON payload and
// the discovery templates together. The index is the channel number, and kTemperaturEnglisch has
// to stay in the same order.
constexpr const Temperatur (&kTemperaturen)[Anlagenadressen::Kanaele] = Anlagenadressen::Kanalnamen;
// The channels' names in English, channel 0–7.
constexpr const char* kTemperaturEnglisch[Anlagenadressen::Kanaele] = {
    "Outdoor", "Cellar", "Buffer tank top", "Buffer tank bottom", "Solar collector", "Boiler",
    "Underfloor heating", "Channel 7",
};

// One row feeds both sides: zustandWerte() writes the bit under schluessel, and discovery() uses
// the same string for the value template and the object id. Changing a key therefore also changes
// the entity's unique_id, and Home Assistant would see a new entity.
struct Zustandsbit {
    const char* schluessel;
    const char* name;
    const char* englisch;
    Anlagenzustand::Bit bit;
    const char* geraeteklasse; // Home Assistant's device_class
    const char* icon;
};
// Names may hold UTF-8 because discovery() reads them with fromUtf8(); keys, classes and icons go
// through fromLatin1() and have to stay ASCII. A row added here appears in the state payload and
// in discovery without further code.
constexpr Zustandsbit kBits[] = {
    {"brenner", "Brenner", "Burner", Anlagenzustand::BrennerEin, "running", "mdi:fire"},
    {"brennerstoerung", "Brennerstörung", "Burner fault", Anlagenzustand::BrennerStoerung, "problem",
     "mdi:fire-alert"},
    {"boilerladepumpe", "Boilerladepumpe", "Hot water charging pump", Anlagenzustand::BoilerLadepumpe, "running",
     "mdi:water-boiler"},
    {"fussbodenpumpe", "Fußbodenpumpe", "Underfloor heating pump", Anlagenzustand::FussbodenPumpe, "running",
     "mdi:heating-coil"},
    {"heizkoerperpumpe", "Heizkörperpumpe", "Radiator pump", Anlagenzustand::HeizkoerperPumpe, "running",
     "mdi:radiator"},
    {"solarpumpe", "Solarpumpe", "Solar pump", Anlagenzustand::SolarPumpe, "running", "mdi:solar-power"},
    {"kellerlueftung", "Kellerlüftung", "Cellar ventilation", Anlagenzustand::KellerLueftung, "running", "mdi:fan"},
};

// Home Assistant's ids allow letters, digits, "_" and "-".
QString knotenId(const QString& praefix)
{
    // Works on a copy, character by character, so the length stays the same: "haus/heizung"
    // becomes "haus_heizung". The test below 128 is needed because isLetterOrNumber() also accepts
    // letters such as "ß". Different inputs can give the same id, "a/b" and "a_b" for example;
    // kennung() tells those apart in the device ids.
    QString id = praefix;
    for (QChar& c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return id;
}

// The "origin" block of a discovery config, which names the software that published it; both forms
// that discovery() builds carry it.
QJsonObject herkunft()
{
    return {
        {QStringLiteral("name"), QStringLiteral("Korvane")},
        {QStringLiteral("sw_version"), version()},
        {QStringLiteral("support_url"), QStringLiteral(KORVANE_SUPPORT_URL)},
    };
}

// Decodes one packed BCD byte: 0x59 gives 59, while 0x5A gives -1 because its low digit is above
// 9. Callers have to test for -1 before they calculate with the result.
int bcd(char c)
{
    // Through quint8 first, since char may be signed and a byte from 0x80 up would then shift as a
    // negative number.
    const int b = quint8(c);
    return (b >> 4) > 9 || (b & 0x0f) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0f);
}

// Reads two bytes with the high one first: 0x01 0x2C gives 300. The index is not checked here;
// laufzeitenAus() and spsUhrAus() compare the block's size before they call it.
quint16 wort(const QByteArray& d, int i)
{
    return quint16((quint8(d.at(i)) << 8) | quint8(d.at(i + 1)));
}

// Run-time counters: the key, the window's row name, an icon.
struct Zaehler {
    // The key in laufzeitenJson()'s object; discovery() puts "laufzeit_" in front of it for the
    // object id.
    const char* schluessel;
    const char* name;
    const char* englisch;
    const char* icon;
};
// The order is part of the data format: laufzeitenAus() fills sekunden[k] by position in the PLC's
// block and laufzeitenJson() names it by row k, so a moved row would publish a counter under
// another one's name. Every value goes out in hours, "sekunden_am_tag" included, whatever its key
// says.
constexpr Zaehler kZaehler[Laufzeiten::Zaehler] = {
    {"brenner", "Laufzeit Brenner heute", "Burner run time today", "mdi:fire"},
    {"brennerstoerung", "Brennerstörung heute", "Burner fault today", "mdi:fire-alert"},
    {"boilerladepumpe", "Laufzeit Boilerladepumpe heute", "Hot water charging pump run time today", "mdi:pump"},
    {"fussbodenpumpe", "Laufzeit Fußbodenpumpe heute", "Underfloor heating pump run time today", "mdi:pump"},
    {"heizkoerperpumpe", "Laufzeit Heizkörperpumpe heute", "Radiator pump run time today", "mdi:pump"},
    {"solarpumpe", "Laufzeit Solarpumpe heute", "Solar pump run time today", "mdi:solar-power"},
    {"kellerlueftung", "Laufzeit Kellerlüftung heute", "Cellar ventilation run time today", "mdi:fan"},
    {"sekunden_am_tag", "SPS-Zeit heute", "PLC time today", "mdi:timer-outline"},
};

// QJsonObject keeps its keys sorted, so equal content gives equal bytes, whatever the order of the
// insert() calls.
QByteArray kompakt(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// ISO 8601 with the offset always written out ("+00:00", never "Z").
QString zeitText(const QDateTime& t)
{
    // An invalid time gives an empty string, which the callers in this namespace that may meet one
    // turn into a JSON null.
    if (!t.isValid())
        return {};
    // The sign is written separately and the digits come from the absolute value, so the minutes
    // of a negative offset carry no second minus: -12600 s is 210 minutes and becomes "-03:30".
    const int offset = t.offsetFromUtc();
    const int minuten = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minuten / 60, 2, 10, QLatin1Char('0'))
                 .arg(minuten % 60, 2, 10, QLatin1Char('0'));
}

QString status(const QString& praefix) { return praefix + QStringLiteral("/status"); }
QString verbindung(const QString& praefix) { return praefix + QStringLiteral("/verbindung"); }
QString zustand(const QString& praefix) { return praefix + QStringLiteral("/zustand"); }
QString laufzeiten(const QString& praefix) { return praefix + QStringLiteral("/laufzeiten"); }
QString diagnose(const QString& praefix) { return praefix + QStringLiteral("/diagnose"); }
QString spur(const QString& praefix, int p) { return praefix + QStringLiteral("/schaltuhr/%1").arg(p); }
// One subscription covers the set topics of all tracks, as "+" stands for exactly one level. The
// state topics from spur() lack the "/set" level and do not match, so the program does not receive
// its own states as commands.
QString befehle(const QString& praefix) { return praefix + QStringLiteral("/schaltuhr/+/set"); }
QString homeAssistantStatus(const QString& discovery) { return discovery + QStringLiteral("/status"); }
QString energie(const QString& praefix) { return praefix + QStringLiteral("/energie"); }
QString knopf(const QString& praefix, const QString& name) { return praefix + QStringLiteral("/befehl/") + name; }
// Matches one level below "/befehl/", so the results published on befehlsergebnis() do not come
// back through this subscription.
QString knoepfe(const QString& praefix) { return praefix + QStringLiteral("/befehl/+"); }
QString befehlsergebnis(const QString& praefix) { return praefix + QStringLiteral("/befehlsergebnis"); }

// Builds "Spur 3: <Titel>", or "Track 3: <Titel>" in English, where only the first word is
// translated. p indexes SchaltuhrListe directly and has to be a valid track number.
QString spurName(int p, MqttEinstellungen::Sprache sprache)
{
    const QString spur = sprache == MqttEinstellungen::Sprache::En ? QStringLiteral("Track") : QStringLiteral("Spur");
    const QString eintrag = QString::fromUtf8(Anlagenadressen::SchaltuhrListe[p]);
    // The title is what follows the first colon of the list entry. Without a colon indexOf()
    // returns -1, the start becomes 0 and the whole entry serves as the title.
    QString titel = eintrag.mid(eintrag.indexOf(QLatin1Char(':')) + 1);
    while (!titel.isEmpty() && titel.back().isSpace())
        titel.chop(1);
    titel = titel.trimmed();
    // The title is filled in last, so a "%1" inside it stays text and is not taken for a
    // placeholder. A blank title leaves just "Spur 3".
    return titel.isEmpty() ? QStringLiteral("%1 %2").arg(spur).arg(p) : QStringLiteral("%1 %2: %3").arg(spur).arg(p).arg(titel);
}

// A broker drops the existing connection when a second client connects under the same id, so the
// id holds both the computer and the prefix: two programs that differ in either can stay connected
// side by side.
QString standardClientId(const QString& rechner, const QString& praefix)
{
    return QStringLiteral("korvane-%1-%2").arg(knotenId(rechner), knotenId(praefix));
}

QString version()
{
    return QStringLiteral("%1.%2.%3").arg(KORVANE_VERSION_MAJOR).arg(KORVANE_VERSION_MINOR).arg(KORVANE_VERSION_PATCH);
}

// kanal is used as an index without a check; valid are 0 to Kanaele - 1.
QString temperaturSchluessel(int kanal)
{
    return QString::fromLatin1(kTemperaturen[kanal].schluessel);
}

// A reading that is no measurement becomes null rather than a number, so the key stays in the
// object and the entity's template still finds it.
QJsonValue temperaturWert(float celsius)
{
    // What the day file's field would say: a value, or a gap at the table's ends.
    if (!Messformat::istMesswert(celsius))
        return QJsonValue::Null;
    return Messformat::gerundet(celsius) + 0.0; // + 0.0: never "-0"
}

// The part of the state that comes from the PLC's readings alone: temperatures in their own
// object, the bits as booleans at the top level. The read time and the burner starts are added in
// zustandJson(), so two results compare equal when only those differ.
QJsonObject zustandWerte(const Anlagenzustand& z)
{
    QJsonObject temperaturen;
    for (int k = 0; k < 8; ++k)
        temperaturen.insert(temperaturSchluessel(k), temperaturWert(z.temperatur[k]));
    QJsonObject o{{QStringLiteral("temperaturen"), temperaturen}};
    for (const Zustandsbit& b : kBits)
        o.insert(QString::fromLatin1(b.schluessel), z.bit(b.bit));
    return o;
}

QByteArray zustandJson(const Anlagenzustand& z, int brennerstarts)
{
    QJsonObject o = zustandWerte(z);
    o.insert(QStringLiteral("brennerstarts"), brennerstarts);
    // The time the state was read, not the time of sending; an invalid one goes out as null.
    const QString zeit = zeitText(z.gelesen);
    o.insert(QStringLiteral("zeit"), zeit.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(zeit));
    return kompakt(o);
}

// Takes the block apart by fixed offsets: day, month and year in BCD at bytes 0 to 2, then four
// bytes per counter from byte 4. Only a wrong size gives nullopt; an unreadable date leaves datum
// invalid and the counters are still returned.
std::optional<Laufzeiten> laufzeitenAus(const QByteArray& daten)
{
    // This exact size is what keeps the fixed offsets below inside the array, as neither bcd()'s
    // callers nor wort() check again.
    if (daten.size() != 68)
        return std::nullopt;
    Laufzeiten l;
    const int tag = bcd(daten.at(0));
    const int monat = bcd(daten.at(1));
    // The test for a negative value has to come before 2000 is added: an undecodable year gives
    // -1, which would otherwise turn into the perfectly valid year 1999.
    const int jahr = bcd(daten.at(2));
    if (tag >= 0 && monat >= 0 && jahr >= 0)
        l.datum = QDate(2000 + jahr, monat, tag); // invalid for a day that does not exist
    for (int k = 0; k < Laufzeiten::Zaehler; ++k) {
        // Two words per counter after the four leading bytes: for k = 2 the first word is at bytes
        // 12 and 13, the second at 14 and 15.
        const int i = 4 + 4 * k;
        l.sekunden[std::size_t(k)] = qint64(wort(daten, i)) * 65535 + wort(daten, i + 2);
    }
    return l;
}

QByteArray laufzeitenJson(const Laufzeiten& l)
{
    QJsonObject o;
    o.insert(QStringLiteral("datum"), l.datum.isValid() ? QJsonValue(l.datum.toString(Qt::ISODate))
                                                        : QJsonValue(QJsonValue::Null));
    // Seconds become hours with four decimals in one step, since 0.36 s is a ten-thousandth of an
    // hour: 5000 s / 0.36 rounds to 13889, which is 1.3889 h. That is fine enough for a change of
    // one second to stay visible.
    for (int k = 0; k < Laufzeiten::Zaehler; ++k)
        o.insert(QString::fromLatin1(kZaehler[k].schluessel),
                 std::round(double(l.sekunden[std::size_t(k)]) / 0.36) / 10000.0);
    return kompakt(o);
}

// Reads six BCD bytes from offset 4 on and the cycle time as a word at offset 10; the first four
// bytes are not used. A clock that makes no sense leaves zeit invalid but keeps the cycle time, so
// the caller has to check zeit even when it gets a result.
std::optional<SpsUhr> spsUhrAus(const QByteArray& daten)
{
    if (daten.size() != 12)
        return std::nullopt;
    SpsUhr u;
    const int tag = bcd(daten.at(4));
    const int monat = bcd(daten.at(5));
    const int jahr = bcd(daten.at(6));
    const int stunde = bcd(daten.at(7));
    const int minute = bcd(daten.at(8));
    const int sekunde = bcd(daten.at(9));
    // Two checks are needed: bcd() only refuses digits above 9, so an hour byte of 0x24 passes
    // here as 24 and is caught by QTime::isValid() below.
    if (tag >= 0 && monat >= 0 && jahr >= 0 && stunde >= 0 && minute >= 0 && sekunde >= 0) {
        const QDate d(2000 + jahr, monat, tag);
        const QTime t(stunde, minute, sekunde);
        // The block carries no zone, and this constructor takes the reading as this computer's
        // local time; zeitText() later writes that zone's offset.
        if (d.isValid() && t.isValid())
            u.zeit = QDateTime(d, t);
    }
    // The word counts steps of 10 ms: 3 means 30 ms. The largest value, 655350, still fits an int.
    u.zyklusMs = 10 * wort(daten, 10);
    return u;
}

// The keys are the object names that discovery() passes to diagnoseWert(), which builds the
// templates from them; both places have to change together.
QByteArray diagnoseJson(const Diagnose& d)
{
    auto zeitOderNull = [](const QDateTime& t) {
        const QString text = zeitText(t);
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    // Before the first clock reading, sps_uhr and zykluszeit are both null. With a reading whose
    // time was unreadable, sps_uhr is null and zykluszeit still has its number. An empty port
    // error goes out as "keiner", so the field is never an empty string.
    QJsonObject o{
        {QStringLiteral("letzte_abfrage"), zeitOderNull(d.letzteAbfrage)},
        {QStringLiteral("zeitueberschreitungen"), d.zeitueberschreitungen},
        {QStringLiteral("portfehler"), d.portFehler.isEmpty() ? QStringLiteral("keiner") : d.portFehler},
        {QStringLiteral("sps_uhr"), d.uhr ? zeitOderNull(d.uhr->zeit) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("zykluszeit"), d.uhr ? QJsonValue(d.uhr->zyklusMs) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("version"), version()},
    };
    return kompakt(o);
}

// A short id that stays the same from run to run because it depends on nothing but the two inputs:
// the first 12 hex digits, 48 bits, of a hash. The newline between them keeps "ab" + "c" apart
// from "a" + "bc". It hashes the raw prefix, before knotenId() can make two prefixes alike.
QString kennung(const QString& maschine, const QString& praefix)
{
    const QByteArray h = QCryptographicHash::hash((maschine + QLatin1Char('\n') + praefix).toUtf8(),
                                                  QCryptographicHash::Sha256);
    return QString::fromLatin1(h.toHex().left(12));
}

QString anlageId(const MqttEinstellungen& e, const Umfeld& u)
{
    return knotenId(e.praefix) + QLatin1Char('_') + kennung(u.maschine, e.praefix);
}

// Extends the plant's id, so the program's device differs from the plant's and is likewise bound
// to one machine and prefix.
QString rekorderId(const MqttEinstellungen& e, const Umfeld& u)
{
    return anlageId(e, u) + QStringLiteral("_programm");
}

QString geraeteThema(const QString& discovery, const QString& id)
{
    return QStringLiteral("%1/device/%2/config").arg(discovery, id);
}

// Home Assistant's marker for moving from one config per entity to one per device: published on an
// entity's old config topic, it lets the entity be taken over by the device config instead of
// being deleted with the old one.
QByteArray migrieren()
{
    return QByteArrayLiteral("{\"migrate_discovery\":true}");
}

// Returns topics and payloads and sends nothing itself. It first collects every component in one
// list, those not offered as empty objects, and then turns that list into either one message per
// entity or one per device, as discoveryArt says. The payload builders above supply the keys that
// the templates here read, so a renamed key has to change on both sides. With no discovery prefix
// the list is empty, removals included.
QList<Nachricht> discovery(const MqttEinstellungen& e, const Umfeld& u)
{
    QList<Nachricht> l;
    if (e.discovery.isEmpty())
        return l;
    const bool en = e.sprache == MqttEinstellungen::Sprache::En;
    // Picks the text by language; inside this function the name hides the wort() above that reads
    // two bytes.
    auto wort = [en](const char* de, const char* englisch) { return QString::fromUtf8(en ? englisch : de); };
    const QString knoten = knotenId(e.praefix);
    const QString anlage = anlageId(e, u);
    const QString rekorder = rekorderId(e, u);
    // With the default prefix the plant's device has the plain name; any other prefix is appended,
    // so that two plants on one broker can be told apart.
    const bool standardPraefix = e.praefix == MqttEinstellungen().praefix;
    const QString heizung = wort("Korvane Heizung", "Korvane heating");
    // The plant: its PLC, reached through the program that publishes it.
    const QJsonObject anlageGeraet{
        {QStringLiteral("identifiers"), QJsonArray{anlage}},
        {QStringLiteral("name"), standardPraefix ? heizung : heizung + QLatin1Char(' ') + e.praefix},
        {QStringLiteral("model"), e.modell},
        {QStringLiteral("via_device"), rekorder},
    };
    const QJsonObject rekorderGeraet{
        {QStringLiteral("identifiers"), QJsonArray{rekorder}},
        {QStringLiteral("name"), QStringLiteral("%1 (%2)").arg(u.programm, u.rechner)},
        {QStringLiteral("manufacturer"), QStringLiteral("Korvane")},
        {QStringLiteral("model"), u.programm},
        {QStringLiteral("sw_version"), version()},
    };
    const QJsonObject ursprung = herkunft();
    auto verfuegbar = [](const QString& thema) {
        return QJsonObject{{QStringLiteral("topic"), thema},
                           {QStringLiteral("payload_available"), QString::fromLatin1(Online)},
                           {QStringLiteral("payload_not_available"), QString::fromLatin1(Offline)}};
    };
    // What shows the PLC's data follows the program and the PLC link; what
    // the program says itself (the link, its figures) only the program.
    const QJsonArray nurProgramm{verfuegbar(status(e.praefix))};
    // Together with the mode "all" set in eintrag(), an entity with this list is available while
    // both topics say "online". When the PLC falls silent its values become unavailable, while
    // those with nurProgramm stay readable.
    const QJsonArray mitSps{verfuegbar(status(e.praefix)), verfuegbar(verbindung(e.praefix))};
    enum class Daten { Sps, Programm };
    // Daten chooses the availability topics, Wo the device an entity belongs to; eintrag() takes
    // them separately.
    enum class Wo { Anlage, Programm };
    struct Komponente {
        QString komponente;
        QString objekt;
        Wo wo;
        QJsonObject o; // empty: not offered (removed where it was)
    };
    QList<Komponente> k;
    // Adds what all entities share and appends the result to k. o is a copy, and the shared fields
    // go in last, so they would replace the same keys set by the caller.
    auto eintrag = [&](const QString& komponente, const QString& objekt, Daten daten, QJsonObject o,
                       Wo wo = Wo::Anlage) {
        const QString id = knoten + QLatin1Char('_') + objekt; // as before the devices: entities stay
        // Built from prefix and object alone, without the machine, so the entities keep their ids
        // when the program moves to another computer. With the prefix "haus/h1" the object
        // "brenner" gets "haus_h1_brenner".
        o.insert(QStringLiteral("unique_id"), id);
        o.insert(QStringLiteral("default_entity_id"), komponente + QLatin1Char('.') + id);
        o.insert(QStringLiteral("availability"), daten == Daten::Sps ? mitSps : nurProgramm);
        // Home Assistant's default is "latest", where the most recent message on either topic
        // would decide alone: a program coming online could then make values look available while
        // the PLC is silent.
        o.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        k.append({komponente, objekt, wo, o});
    };
    // Leaving the component out would not be enough: a retained config from an earlier run would
    // keep the entity alive. The empty object becomes an explicit removal in both output forms.
    auto weg = [&](const QString& komponente, const QString& objekt, Wo wo = Wo::Anlage) {
        k.append({komponente, objekt, wo, {}});
    };
    const QString diagnostisch = QStringLiteral("diagnostic");

    for (int kanal = 0; kanal < Anlagenadressen::Kanaele; ++kanal) {
        const Temperatur& t = kTemperaturen[kanal];
        const QString s = QString::fromLatin1(t.schluessel);
        QJsonObject o{{QStringLiteral("name"), wort(t.name, kTemperaturEnglisch[kanal])},
                      {QStringLiteral("state_topic"), zustand(e.praefix)},
                      {QStringLiteral("value_template"), QStringLiteral("{{ value_json.temperaturen.%1 }}").arg(s)},
                      {QStringLiteral("device_class"), QStringLiteral("temperature")},
                      {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
                      {QStringLiteral("state_class"), QStringLiteral("measurement")},
                      {QStringLiteral("suggested_display_precision"), 1},
                      {QStringLiteral("icon"), QStringLiteral("mdi:thermometer")}};
        if (s == QLatin1String("kanal7")) // a channel without a sensor in this plant
            o.insert(QStringLiteral("enabled_by_default"), false);
        eintrag(QStringLiteral("sensor"), s, Daten::Sps, o);
    }
    for (const Zustandsbit& b : kBits) {
        const QString s = QString::fromLatin1(b.schluessel);
        // The template has to translate the boolean, because Jinja prints it as "True" or "False",
        // which would match neither payload.
        eintrag(QStringLiteral("binary_sensor"), s, Daten::Sps,
                {{QStringLiteral("name"), wort(b.name, b.englisch)},
                 {QStringLiteral("state_topic"), zustand(e.praefix)},
                 {QStringLiteral("value_template"),
                  QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(s)},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("device_class"), QString::fromLatin1(b.geraeteklasse)},
                 {QStringLiteral("icon"), QString::fromLatin1(b.icon)}});
    }
    // The count starts again each day; with total_increasing Home Assistant reads the drop as a
    // new cycle and not as a negative amount.
    eintrag(QStringLiteral("sensor"), QStringLiteral("brennerstarts"), Daten::Sps,
            {{QStringLiteral("name"), wort("Brennerstarts heute", "Burner starts today")},
             {QStringLiteral("state_topic"), zustand(e.praefix)},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.brennerstarts }}")},
             {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
             {QStringLiteral("icon"), QStringLiteral("mdi:counter")}});
    for (const Zaehler& z : kZaehler) {
        const QString s = QString::fromLatin1(z.schluessel);
        // The "laufzeit_" in front is needed because several counters share their key with a state
        // bit: "brenner" alone would give two entities one unique_id and, in the device config,
        // one key for two components.
        eintrag(QStringLiteral("sensor"), QStringLiteral("laufzeit_") + s, Daten::Sps,
                {{QStringLiteral("name"), wort(z.name, z.englisch)},
                 {QStringLiteral("state_topic"), laufzeiten(e.praefix)},
                 {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(s)},
                 {QStringLiteral("device_class"), QStringLiteral("duration")},
                 {QStringLiteral("unit_of_measurement"), QStringLiteral("h")},
                 {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
                 {QStringLiteral("suggested_display_precision"), 2},
                 {QStringLiteral("icon"), QString::fromLatin1(z.icon)}});
    }

    // The estimates from the burner's hours: heat, and the fuel it took.
    struct Schaetzwert {
        // The entity's object id, while schluessel is the key in energieJson(); they are the same
        // in these rows but serve different ends.
        const char* objekt;
        const char* schluessel;
        const char* name;
        const char* englisch;
        // True for the fuel rows, which need the heating value as well as the burner's output.
        bool brennstoff;
    };
    // Switching between oil and gas changes name, class and unit but not the object id, so it
    // remains the same entity in Home Assistant.
    const bool oel = u.schaetzung.oel;
    const Schaetzwert schaetzwerte[] = {
        {"waerme_heute", "waerme_heute", "Wärme heute (Schätzung)", "Heat today (estimate)", false},
        {"waerme_gesamt", "waerme_gesamt", "Wärme gesamt (Schätzung)", "Heat total (estimate)", false},
        {"brennstoff_heute", "brennstoff_heute", oel ? "Heizöl heute (Schätzung)" : "Gas heute (Schätzung)",
         oel ? "Heating oil today (estimate)" : "Gas today (estimate)", true},
        {"brennstoff_gesamt", "brennstoff_gesamt", oel ? "Heizöl gesamt (Schätzung)" : "Gas gesamt (Schätzung)",
         oel ? "Heating oil total (estimate)" : "Gas total (estimate)", true},
    };
    for (const Schaetzwert& w : schaetzwerte) {
        const QString objekt = QString::fromLatin1(w.objekt);
        // The same conditions under which energieJson() writes the keys. If the two drift apart,
        // an entity would read a key that is not in the payload.
        const bool da = u.schaetzung.leistungKw && (!w.brennstoff || u.schaetzung.heizwert);
        if (!da) {
            weg(QStringLiteral("sensor"), objekt);
            continue;
        }
        // Class and unit have to be chosen together, as Home Assistant checks one against the
        // other: volume goes with L, gas with m³, energy with kWh.
        const QString klasse = !w.brennstoff ? QStringLiteral("energy") : oel ? QStringLiteral("volume")
                                                                              : QStringLiteral("gas");
        const QString einheit = !w.brennstoff ? QStringLiteral("kWh") : oel ? QStringLiteral("L")
                                                                            : QStringLiteral("m³");
        eintrag(QStringLiteral("sensor"), objekt, Daten::Sps,
                {{QStringLiteral("name"), wort(w.name, w.englisch)},
                 {QStringLiteral("state_topic"), energie(e.praefix)},
                 {QStringLiteral("value_template"),
                  QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(w.schluessel))},
                 {QStringLiteral("device_class"), klasse},
                 {QStringLiteral("unit_of_measurement"), einheit},
                 {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
                 {QStringLiteral("suggested_display_precision"), w.brennstoff ? 2 : 1},
                 {QStringLiteral("icon"), w.brennstoff ? QStringLiteral("mdi:gas-burner") : QStringLiteral("mdi:fire")}});
    }

    // Follows the program alone: were its own topic also its availability, it would become
    // unavailable at the very moment it has to show that the link is down. The same online/offline
    // messages thus serve here as a state and for the PLC's entities as availability.
    eintrag(QStringLiteral("binary_sensor"), QStringLiteral("verbindung"), Daten::Programm,
            {{QStringLiteral("name"), wort("Verbindung zur SPS", "PLC link")},
             {QStringLiteral("state_topic"), verbindung(e.praefix)},
             {QStringLiteral("payload_on"), QString::fromLatin1(Online)},
             {QStringLiteral("payload_off"), QString::fromLatin1(Offline)},
             {QStringLiteral("device_class"), QStringLiteral("connectivity")},
             {QStringLiteral("entity_category"), diagnostisch}},
            Wo::Programm);
    const QString diag = diagnose(e.praefix);
    // objekt is both the object id and the key in diagnoseJson(), so one string ties the entity to
    // its value.
    auto diagnoseWert = [&](const char* objekt, const char* name, const char* englisch, Daten daten, QJsonObject o,
                            Wo wo) {
        o.insert(QStringLiteral("name"), wort(name, englisch));
        o.insert(QStringLiteral("state_topic"), diag);
        o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(objekt)));
        o.insert(QStringLiteral("entity_category"), diagnostisch);
        eintrag(QStringLiteral("sensor"), QString::fromLatin1(objekt), daten, o, wo);
    };
    diagnoseWert("letzte_abfrage", "Letzte gute Abfrage", "Last good poll", Daten::Programm,
                 {{QStringLiteral("device_class"), QStringLiteral("timestamp")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:clock-check-outline")}},
                 Wo::Programm);
    diagnoseWert("zeitueberschreitungen", "Zeitüberschreitungen", "Time-outs", Daten::Programm,
                 {{QStringLiteral("state_class"), QStringLiteral("total_increasing")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:timer-alert-outline")}},
                 Wo::Programm);
    diagnoseWert("portfehler", "Portfehler", "Port error", Daten::Programm,
                 {{QStringLiteral("icon"), QStringLiteral("mdi:serial-port")}}, Wo::Programm);
    // The timestamp class needs a time with its offset, which is the form zeitText() writes.
    diagnoseWert("sps_uhr", "SPS-Uhr", "PLC clock", Daten::Sps,
                 {{QStringLiteral("device_class"), QStringLiteral("timestamp")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:clock-outline")}},
                 Wo::Anlage);
    diagnoseWert("zykluszeit", "Zykluszeit", "Cycle time", Daten::Sps,
                 {{QStringLiteral("device_class"), QStringLiteral("duration")},
                  {QStringLiteral("unit_of_measurement"), QStringLiteral("ms")},
                  {QStringLiteral("state_class"), QStringLiteral("measurement")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:timer-sync-outline")}},
                 Wo::Anlage);
    diagnoseWert("version", "Version", "Version", Daten::Programm,
                 {{QStringLiteral("icon"), QStringLiteral("mdi:information-outline")}}, Wo::Programm);
    // Shows the text of the last outcome as its state and the whole object, with command, success
    // and time, as attributes. It depends on the program alone, so a failure can still be read
    // while the PLC does not answer.
    eintrag(QStringLiteral("sensor"), QStringLiteral("letzter_befehl"), Daten::Programm,
            {{QStringLiteral("name"), wort("Letzter Befehl", "Last command")},
             {QStringLiteral("state_topic"), befehlsergebnis(e.praefix)},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.ergebnis }}")},
             {QStringLiteral("json_attributes_topic"), befehlsergebnis(e.praefix)},
             {QStringLiteral("entity_category"), diagnostisch},
             {QStringLiteral("icon"), QStringLiteral("mdi:console-line")}},
            Wo::Programm);

    // objekt is also the last level of the command topic, so the name that arrives below
    // "/befehl/" is the button's object id.
    auto knopfEintrag = [&](const QString& objekt, const char* name, const char* englisch, const char* icon, Daten daten,
                            Wo wo) {
        eintrag(QStringLiteral("button"), objekt, daten,
                {{QStringLiteral("name"), wort(name, englisch)},
                 {QStringLiteral("command_topic"), knopf(e.praefix, objekt)},
                 {QStringLiteral("payload_press"), QString::fromLatin1(Druck)},
                 {QStringLiteral("entity_category"), QStringLiteral("config")},
                 {QStringLiteral("icon"), QString::fromLatin1(icon)}},
                wo);
    };
    knopfEintrag(KnopfDiscovery, "Discovery neu senden", "Resend discovery", "mdi:home-import-outline",
                 Daten::Programm, Wo::Programm);
    // Turning MQTT/Schreiben off has to withdraw the button, not just stop offering it; the
    // switches below follow the same rule.
    if (e.schreiben)
        knopfEintrag(KnopfUhr, "SPS-Uhr stellen", "Set PLC clock", "mdi:clock-edit-outline", Daten::Sps, Wo::Anlage);
    else
        weg(QStringLiteral("button"), KnopfUhr);

    for (int p = 0; p < Spuren; ++p) {
        const QString objekt = QStringLiteral("schaltuhr_%1").arg(p);
        if (!e.schreiben) {
            weg(QStringLiteral("switch"), objekt);
            continue;
        }
        // With a state topic the switch shows what is published as the PLC's state rather than
        // assuming that its command took effect. The payloads are the two that befehl() accepts.
        eintrag(QStringLiteral("switch"), objekt, Daten::Sps,
                {{QStringLiteral("name"), spurName(p, e.sprache)},
                 {QStringLiteral("state_topic"), spur(e.praefix, p)},
                 {QStringLiteral("command_topic"), spur(e.praefix, p) + QStringLiteral("/set")},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("state_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("state_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("icon"), QStringLiteral("mdi:calendar-clock")}});
    }

    if (e.discoveryArt == MqttEinstellungen::DiscoveryArt::Einzeln) {
        // One retained config per entity; an empty one removes what is not offered.
        for (const Komponente& c : std::as_const(k)) {
            // The arg() with several strings fills all places at once, so a "%2" inside a
            // configured prefix is not replaced by mistake.
            const QString thema = QStringLiteral("%1/%2/%3/%4/config").arg(e.discovery, c.komponente, knoten, c.objekt);
            if (c.o.isEmpty()) {
                l.append({thema, {}});
                continue;
            }
            QJsonObject o = c.o;
            // Each entity's config repeats the device in full; Home Assistant joins them into one
            // device by the identifiers.
            o.insert(QStringLiteral("device"), c.wo == Wo::Anlage ? anlageGeraet : rekorderGeraet);
            o.insert(QStringLiteral("origin"), ursprung);
            l.append({thema, kompakt(o)});
        }
        return l;
    }
    // One config per device, its components under "cmps" keyed by their
    // object; a component with its platform "p" alone is removed. The short
    // keys are Home Assistant's own for this config.
    for (const Wo wo : {Wo::Programm, Wo::Anlage}) {
        // The program's device comes first in the list, so the device that the plant names in
        // via_device is already described when the plant's own config follows.
        QJsonObject cmps;
        for (const Komponente& c : std::as_const(k)) {
            if (c.wo != wo)
                continue;
            QJsonObject o = c.o;
            o.insert(QStringLiteral("p"), c.komponente);
            // Keyed by the object, so objects have to be unique within a device; a second one of
            // the same name would silently replace the first.
            cmps.insert(c.objekt, o);
        }
        const QJsonObject konfig{
            {QStringLiteral("dev"), wo == Wo::Anlage ? anlageGeraet : rekorderGeraet},
            {QStringLiteral("o"), ursprung},
            {QStringLiteral("cmps"), cmps},
        };
        l.append({geraeteThema(e.discovery, wo == Wo::Anlage ? anlage : rekorder), kompakt(konfig)});
    }
    return l;
}

// Derives heat and fuel from the burner's seconds: 5400 s at 20 kW are 1.5 h and 30 kWh, and with
// a heating value of 10 kWh per unit 3 units of fuel. Without an output only the date and the raw
// seconds go out; without a heating value the two fuel keys are missing.
QByteArray energieJson(const Energiestand& s, const Schaetzung& z)
{
    QJsonObject o{{QStringLiteral("datum"), s.datum.isValid() ? QJsonValue(s.datum.toString(Qt::ISODate))
                                                              : QJsonValue(QJsonValue::Null)}};
    // stellen is the factor, not the number of decimals: 1000 keeps three.
    auto runden = [](double wert, double stellen) { return std::round(wert * stellen) / stellen; };
    if (z.leistungKw) {
        const double kw = *z.leistungKw;
        o.insert(QStringLiteral("waerme_heute"), runden(double(s.heuteS) / 3600.0 * kw, 1000.0));
        o.insert(QStringLiteral("waerme_gesamt"), runden(double(s.gesamtS) / 3600.0 * kw, 1000.0));
        if (z.heizwert) {
            o.insert(QStringLiteral("brennstoff_heute"), runden(double(s.heuteS) / 3600.0 * kw / *z.heizwert, 1000.0));
            o.insert(QStringLiteral("brennstoff_gesamt"), runden(double(s.gesamtS) / 3600.0 * kw / *z.heizwert, 1000.0));
        }
    }
    o.insert(QStringLiteral("brenner_gesamt_s"), s.gesamtS);
    return kompakt(o);
}

// Builds the ten bytes that set the clock: a three-byte head, then weekday, day, month, year,
// hour, minute and second in BCD. Wednesday, the 5th of March, 14:07:30 gives 04 05 03, the year,
// then 14 07 30. The time is used as it stands, without converting its zone, and has to be valid.
QByteArray uhrStellsatz(const QDateTime& zeit)
{
    // The reverse of bcd(): 59 becomes 0x59. It holds for 0 to 99.
    auto b = [](int wert) { return char(((wert / 10) << 4) | (wert % 10)); };
    const QDate d = zeit.date();
    const QTime t = zeit.time();
    QByteArray satz("EE\x02", 3);
    // Qt counts Monday as 1 and Sunday as 7, so Monday becomes 2 and Sunday 7 % 7 + 1 = 1.
    satz += b(d.dayOfWeek() % 7 + 1); // the PLC's weekdays: 1 Sunday … 7 Saturday
    satz += b(d.day());
    satz += b(d.month());
    // Two digits are all that is sent; spsUhrAus() adds 2000 when reading, so the year survives
    // the round trip from 2000 to 2099.
    satz += b(d.year() % 100);
    satz += b(t.hour());
    satz += b(t.minute());
    satz += b(t.second());
    return satz;
}

QByteArray ergebnisJson(const QString& befehl, bool ok, const QString& ergebnis, const QDateTime& zeit)
{
    // The text is cut to 255 characters because "Letzter Befehl" uses it as its state, and Home
    // Assistant accepts no longer one.
    return kompakt({{QStringLiteral("befehl"), befehl},
                    {QStringLiteral("ok"), ok},
                    {QStringLiteral("ergebnis"), ergebnis.left(255)},
                    {QStringLiteral("zeit"), zeitText(zeit)}});
}

// Checks topic and payload and returns the track with its wanted state, or nullopt with the reason
// in grund, which may be null and is left untouched on success. Whether writing is allowed or the
// message was retained is not looked at here.
std::optional<Befehl> befehl(const QString& praefix, const QString& thema, const QByteArray& inhalt,
                             QString* grund)
{
    auto nein = [grund](const QString& warum) -> std::optional<Befehl> {
        if (grund)
            *grund = warum;
        return std::nullopt;
    };
    const QString anfang = praefix + QStringLiteral("/schaltuhr/");
    if (!thema.startsWith(anfang) || !thema.endsWith(QStringLiteral("/set")))
        return nein(QStringLiteral("kein Thema <Praefix>/schaltuhr/<0–%1>/set").arg(Spuren - 1));
    // The 4 is the length of "/set". For "<Praefix>/schaltuhr/set" the two parts share a slash and
    // the length becomes -1, which mid() takes as "up to the end"; the result "set" is then
    // refused as no number.
    const QString mitte = thema.mid(anfang.size(), thema.size() - anfang.size() - 4);
    // Stricter than toInt() alone, which would also take "+3" or "03" and so give one track
    // several topics. Two digits are let through up to 99; the check on the track number sets the
    // real limit.
    static const QRegularExpression kZahl(QStringLiteral("^(0|[1-9][0-9]?)$"));
    const int n = kZahl.match(mitte).hasMatch() ? mitte.toInt() : -1;
    if (!Anlagenadressen::istSchaltuhrSpur(n))
        return nein(QStringLiteral("keine Spur 0–%1").arg(Spuren - 1));
    // The whole payload is compared byte for byte, so "on", "ON " and an empty message are all
    // refused.
    if (inhalt == Ein)
        return Befehl{n, true};
    if (inhalt == Aus)
        return Befehl{n, false};
    return nein(QStringLiteral("Inhalt ist weder ON noch OFF"));
}

} // namespace MqttThemen
