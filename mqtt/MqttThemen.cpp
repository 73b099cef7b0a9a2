#include "mqtt/MqttThemen.h"

#include "convert/Anlagenadressen.h"
#include "messformat/Messformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

namespace MqttThemen {

namespace {

// The channels' keys and names, as the history chart names them.
using Temperatur = Anlagenadressen::Kanal;
constexpr const Temperatur (&kTemperaturen)[Anlagenadressen::Kanaele] = Anlagenadressen::Kanalnamen;

struct Zustandsbit {
    const char* schluessel;
    const char* name;
    Anlagenzustand::Bit bit;
    const char* geraeteklasse; // Home Assistant's device_class
    const char* icon;
};
constexpr Zustandsbit kBits[] = {
    {"brenner", "Brenner", Anlagenzustand::BrennerEin, "running", "mdi:fire"},
    {"brennerstoerung", "Brennerstörung", Anlagenzustand::BrennerStoerung, "problem", "mdi:fire-alert"},
    {"boilerladepumpe", "Boilerladepumpe", Anlagenzustand::BoilerLadepumpe, "running", "mdi:water-boiler"},
    {"fussbodenpumpe", "Fußbodenpumpe", Anlagenzustand::FussbodenPumpe, "running", "mdi:heating-coil"},
    {"heizkoerperpumpe", "Heizkörperpumpe", Anlagenzustand::HeizkoerperPumpe, "running", "mdi:radiator"},
    {"solarpumpe", "Solarpumpe", Anlagenzustand::SolarPumpe, "running", "mdi:solar-power"},
    {"kellerlueftung", "Kellerlüftung", Anlagenzustand::KellerLueftung, "running", "mdi:fan"},
};

// Home Assistant's ids allow letters, digits, "_" and "-".
QString knotenId(const QString& praefix)
{
    QString id = praefix;
    for (QChar& c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return id;
}

// The device: "Korvane Heizung" with the default prefix, the prefix added
// for any other, so that two plants on one broker are told apart.
QJsonObject geraet(const QString& praefix, const QString& knoten)
{
    const QString name = praefix == MqttEinstellungen().praefix ? QStringLiteral("Korvane Heizung")
                                                                : QStringLiteral("Korvane Heizung %1").arg(praefix);
    return {
        {QStringLiteral("identifiers"), QJsonArray{knoten}},
        {QStringLiteral("name"), name},
        {QStringLiteral("manufacturer"), QStringLiteral("Korvane")},
        {QStringLiteral("model"), QStringLiteral("SIMATIC S5-100U")},
        {QStringLiteral("sw_version"), version()},
    };
}

QJsonObject herkunft()
{
    return {
        {QStringLiteral("name"), QStringLiteral("Korvane")},
        {QStringLiteral("sw_version"), version()},
        {QStringLiteral("support_url"), QStringLiteral(KORVANE_SUPPORT_URL)},
    };
}

int bcd(char c)
{
    const int b = quint8(c);
    return (b >> 4) > 9 || (b & 0x0f) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0f);
}

quint16 wort(const QByteArray& d, int i)
{
    return quint16((quint8(d.at(i)) << 8) | quint8(d.at(i + 1)));
}

// Run-time counters: the key, the window's row name, an icon.
struct Zaehler {
    const char* schluessel;
    const char* name;
    const char* icon;
};
constexpr Zaehler kZaehler[Laufzeiten::Zaehler] = {
    {"brenner", "Laufzeit Brenner heute", "mdi:fire"},
    {"brennerstoerung", "Brennerstörung heute", "mdi:fire-alert"},
    {"boilerladepumpe", "Laufzeit Boilerladepumpe heute", "mdi:pump"},
    {"fussbodenpumpe", "Laufzeit Fußbodenpumpe heute", "mdi:pump"},
    {"heizkoerperpumpe", "Laufzeit Heizkörperpumpe heute", "mdi:pump"},
    {"solarpumpe", "Laufzeit Solarpumpe heute", "mdi:solar-power"},
    {"kellerlueftung", "Laufzeit Kellerlüftung heute", "mdi:fan"},
    {"sekunden_am_tag", "SPS-Zeit heute", "mdi:timer-outline"},
};

QByteArray kompakt(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// ISO 8601 with the offset always written out ("+00:00", never "Z").
QString zeitText(const QDateTime& t)
{
    if (!t.isValid())
        return {};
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
QString befehle(const QString& praefix) { return praefix + QStringLiteral("/schaltuhr/+/set"); }
QString homeAssistantStatus(const QString& discovery) { return discovery + QStringLiteral("/status"); }

QString spurName(int p)
{
    const QString eintrag = QString::fromUtf8(Anlagenadressen::SchaltuhrListe[p]);
    QString titel = eintrag.mid(eintrag.indexOf(QLatin1Char(':')) + 1);
    while (!titel.isEmpty() && titel.back().isSpace())
        titel.chop(1);
    titel = titel.trimmed();
    return titel.isEmpty() ? QStringLiteral("Spur %1").arg(p) : QStringLiteral("Spur %1: %2").arg(p).arg(titel);
}

QString standardClientId(const QString& rechner, const QString& praefix)
{
    return QStringLiteral("korvane-%1-%2").arg(knotenId(rechner), knotenId(praefix));
}

QString version()
{
    return QStringLiteral("%1.%2.%3").arg(KORVANE_VERSION_MAJOR).arg(KORVANE_VERSION_MINOR).arg(KORVANE_VERSION_PATCH);
}

QString temperaturSchluessel(int kanal)
{
    return QString::fromLatin1(kTemperaturen[kanal].schluessel);
}

QJsonValue temperaturWert(float celsius)
{
    // What the day file's field would say: a value, or a gap at the table's ends.
    if (!Messformat::istMesswert(celsius))
        return QJsonValue::Null;
    return Messformat::gerundet(celsius) + 0.0; // + 0.0: never "-0"
}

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
    const QString zeit = zeitText(z.gelesen);
    o.insert(QStringLiteral("zeit"), zeit.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(zeit));
    return kompakt(o);
}

std::optional<Laufzeiten> laufzeitenAus(const QByteArray& daten)
{
    if (daten.size() != 68)
        return std::nullopt;
    Laufzeiten l;
    const int tag = bcd(daten.at(0));
    const int monat = bcd(daten.at(1));
    const int jahr = bcd(daten.at(2));
    if (tag >= 0 && monat >= 0 && jahr >= 0)
        l.datum = QDate(2000 + jahr, monat, tag); // invalid for a day that does not exist
    for (int k = 0; k < Laufzeiten::Zaehler; ++k) {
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
    for (int k = 0; k < Laufzeiten::Zaehler; ++k)
        o.insert(QString::fromLatin1(kZaehler[k].schluessel),
                 std::round(double(l.sekunden[std::size_t(k)]) / 0.36) / 10000.0);
    return kompakt(o);
}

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
    if (tag >= 0 && monat >= 0 && jahr >= 0 && stunde >= 0 && minute >= 0 && sekunde >= 0) {
        const QDate d(2000 + jahr, monat, tag);
        const QTime t(stunde, minute, sekunde);
        if (d.isValid() && t.isValid())
            u.zeit = QDateTime(d, t);
    }
    u.zyklusMs = 10 * wort(daten, 10);
    return u;
}

QByteArray diagnoseJson(const Diagnose& d)
{
    auto zeitOderNull = [](const QDateTime& t) {
        const QString text = zeitText(t);
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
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

QList<Nachricht> discovery(const MqttEinstellungen& e)
{
    QList<Nachricht> l;
    if (e.discovery.isEmpty())
        return l;
    const QString knoten = knotenId(e.praefix);
    const QJsonObject dev = geraet(e.praefix, knoten);
    const QJsonObject ursprung = herkunft();
    auto verfuegbar = [](const QString& thema) {
        return QJsonObject{{QStringLiteral("topic"), thema},
                           {QStringLiteral("payload_available"), QString::fromLatin1(Online)},
                           {QStringLiteral("payload_not_available"), QString::fromLatin1(Offline)}};
    };
    // What shows the PLC's data follows the program and the PLC link; what
    // the program says itself (the link, its figures) only the program.
    const QJsonArray nurProgramm{verfuegbar(status(e.praefix))};
    const QJsonArray mitSps{verfuegbar(status(e.praefix)), verfuegbar(verbindung(e.praefix))};
    enum class Daten { Sps, Programm };
    auto eintrag = [&](const QString& komponente, const QString& objekt, Daten daten, QJsonObject o) {
        const QString id = knoten + QLatin1Char('_') + objekt;
        o.insert(QStringLiteral("unique_id"), id);
        o.insert(QStringLiteral("default_entity_id"), komponente + QLatin1Char('.') + id);
        o.insert(QStringLiteral("availability"), daten == Daten::Sps ? mitSps : nurProgramm);
        o.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        o.insert(QStringLiteral("device"), dev);
        o.insert(QStringLiteral("origin"), ursprung);
        l.append({QStringLiteral("%1/%2/%3/%4/config").arg(e.discovery, komponente, knoten, objekt), kompakt(o)});
    };
    const QString diagnostisch = QStringLiteral("diagnostic");

    for (const Temperatur& t : kTemperaturen) {
        const QString s = QString::fromLatin1(t.schluessel);
        QJsonObject o{{QStringLiteral("name"), QString::fromUtf8(t.name)},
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
        eintrag(QStringLiteral("binary_sensor"), s, Daten::Sps,
                {{QStringLiteral("name"), QString::fromUtf8(b.name)},
                 {QStringLiteral("state_topic"), zustand(e.praefix)},
                 {QStringLiteral("value_template"),
                  QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(s)},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("device_class"), QString::fromLatin1(b.geraeteklasse)},
                 {QStringLiteral("icon"), QString::fromLatin1(b.icon)}});
    }
    eintrag(QStringLiteral("sensor"), QStringLiteral("brennerstarts"), Daten::Sps,
            {{QStringLiteral("name"), QStringLiteral("Brennerstarts heute")},
             {QStringLiteral("state_topic"), zustand(e.praefix)},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.brennerstarts }}")},
             {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
             {QStringLiteral("icon"), QStringLiteral("mdi:counter")}});
    for (const Zaehler& z : kZaehler) {
        const QString s = QString::fromLatin1(z.schluessel);
        eintrag(QStringLiteral("sensor"), QStringLiteral("laufzeit_") + s, Daten::Sps,
                {{QStringLiteral("name"), QString::fromUtf8(z.name)},
                 {QStringLiteral("state_topic"), laufzeiten(e.praefix)},
                 {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(s)},
                 {QStringLiteral("device_class"), QStringLiteral("duration")},
                 {QStringLiteral("unit_of_measurement"), QStringLiteral("h")},
                 {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
                 {QStringLiteral("suggested_display_precision"), 2},
                 {QStringLiteral("icon"), QString::fromLatin1(z.icon)}});
    }

    eintrag(QStringLiteral("binary_sensor"), QStringLiteral("verbindung"), Daten::Programm,
            {{QStringLiteral("name"), QStringLiteral("Verbindung zur SPS")},
             {QStringLiteral("state_topic"), verbindung(e.praefix)},
             {QStringLiteral("payload_on"), QString::fromLatin1(Online)},
             {QStringLiteral("payload_off"), QString::fromLatin1(Offline)},
             {QStringLiteral("device_class"), QStringLiteral("connectivity")},
             {QStringLiteral("entity_category"), diagnostisch}});
    const QString diag = diagnose(e.praefix);
    auto diagnoseWert = [&](const char* objekt, const char* name, Daten daten, QJsonObject o) {
        o.insert(QStringLiteral("name"), QString::fromUtf8(name));
        o.insert(QStringLiteral("state_topic"), diag);
        o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(objekt)));
        o.insert(QStringLiteral("entity_category"), diagnostisch);
        eintrag(QStringLiteral("sensor"), QString::fromLatin1(objekt), daten, o);
    };
    diagnoseWert("letzte_abfrage", "Letzte gute Abfrage", Daten::Programm,
                 {{QStringLiteral("device_class"), QStringLiteral("timestamp")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:clock-check-outline")}});
    diagnoseWert("zeitueberschreitungen", "Zeitüberschreitungen", Daten::Programm,
                 {{QStringLiteral("state_class"), QStringLiteral("total_increasing")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:timer-alert-outline")}});
    diagnoseWert("portfehler", "Portfehler", Daten::Programm, {{QStringLiteral("icon"), QStringLiteral("mdi:serial-port")}});
    diagnoseWert("sps_uhr", "SPS-Uhr", Daten::Sps,
                 {{QStringLiteral("device_class"), QStringLiteral("timestamp")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:clock-outline")}});
    diagnoseWert("zykluszeit", "Zykluszeit", Daten::Sps,
                 {{QStringLiteral("device_class"), QStringLiteral("duration")},
                  {QStringLiteral("unit_of_measurement"), QStringLiteral("ms")},
                  {QStringLiteral("state_class"), QStringLiteral("measurement")},
                  {QStringLiteral("icon"), QStringLiteral("mdi:timer-sync-outline")}});
    diagnoseWert("version", "Version", Daten::Programm,
                 {{QStringLiteral("icon"), QStringLiteral("mdi:information-outline")}});

    for (int p = 0; p < Spuren; ++p) {
        const QString objekt = QStringLiteral("schaltuhr_%1").arg(p);
        if (!e.schreiben) {
            l.append({QStringLiteral("%1/switch/%2/%3/config").arg(e.discovery, knoten, objekt), {}});
            continue;
        }
        eintrag(QStringLiteral("switch"), objekt, Daten::Sps,
                {{QStringLiteral("name"), spurName(p)},
                 {QStringLiteral("state_topic"), spur(e.praefix, p)},
                 {QStringLiteral("command_topic"), spur(e.praefix, p) + QStringLiteral("/set")},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("state_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("state_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("icon"), QStringLiteral("mdi:calendar-clock")}});
    }
    return l;
}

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
    const QString mitte = thema.mid(anfang.size(), thema.size() - anfang.size() - 4);
    static const QRegularExpression kZahl(QStringLiteral("^(0|[1-9][0-9]?)$"));
    const int n = kZahl.match(mitte).hasMatch() ? mitte.toInt() : -1;
    if (!Anlagenadressen::istSchaltuhrSpur(n))
        return nein(QStringLiteral("keine Spur 0–%1").arg(Spuren - 1));
    if (inhalt == Ein)
        return Befehl{n, true};
    if (inhalt == Aus)
        return Befehl{n, false};
    return nein(QStringLiteral("Inhalt ist weder ON noch OFF"));
}

} // namespace MqttThemen
