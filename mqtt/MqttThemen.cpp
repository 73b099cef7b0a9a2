#include "mqtt/MqttThemen.h"

#include "messformat/Messformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

namespace MqttThemen {

namespace {

struct Temperatur {
    const char* schluessel;
    const char* name; // as the history chart names the channel
};
constexpr Temperatur kTemperaturen[8] = {
    {"aussen", "Aussen"},           {"keller", "Keller"},       {"puffer_oben", "Puffer oben"},
    {"puffer_unten", "Puffer unten"}, {"kollektor", "Kollektor"}, {"kessel", "Kessel"},
    {"fussboden", "Fußboden"},      {"kanal7", "Kanal 7"},
};

struct Zustandsbit {
    const char* schluessel;
    const char* name;
    Anlagenzustand::Bit bit;
    const char* geraeteklasse; // Home Assistant's device_class
};
constexpr Zustandsbit kBits[] = {
    {"brenner", "Brenner", Anlagenzustand::BrennerEin, "running"},
    {"brennerstoerung", "Brennerstörung", Anlagenzustand::BrennerStoerung, "problem"},
    {"boilerladepumpe", "Boilerladepumpe", Anlagenzustand::BoilerLadepumpe, "running"},
    {"fussbodenpumpe", "Fußbodenpumpe", Anlagenzustand::FussbodenPumpe, "running"},
    {"heizkoerperpumpe", "Heizkörperpumpe", Anlagenzustand::HeizkoerperPumpe, "running"},
    {"solarpumpe", "Solarpumpe", Anlagenzustand::SolarPumpe, "running"},
    {"kellerlueftung", "Kellerlüftung", Anlagenzustand::KellerLueftung, "running"},
};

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

// Home Assistant's ids allow letters, digits, "_" and "-".
QString knotenId(const QString& praefix)
{
    QString id = praefix;
    for (QChar& c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return id;
}

QJsonObject geraet(const QString& knoten)
{
    return {
        {QStringLiteral("identifiers"), QJsonArray{knoten}},
        {QStringLiteral("name"), QStringLiteral("Korvane Heizung")},
        {QStringLiteral("manufacturer"), QStringLiteral("Korvane")},
        {QStringLiteral("model"), QStringLiteral("SIMATIC S5-100U")},
        {QStringLiteral("sw_version"), QStringLiteral("%1.%2.%3")
                                           .arg(KORVANE_VERSION_MAJOR)
                                           .arg(KORVANE_VERSION_MINOR)
                                           .arg(KORVANE_VERSION_PATCH)},
    };
}

QByteArray kompakt(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QString status(const QString& praefix) { return praefix + QStringLiteral("/status"); }
QString zustand(const QString& praefix) { return praefix + QStringLiteral("/zustand"); }
QString spur(const QString& praefix, int n) { return praefix + QStringLiteral("/schaltuhr/%1").arg(n); }
QString befehle(const QString& praefix) { return praefix + QStringLiteral("/schaltuhr/+/+"); }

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

QByteArray zustandJson(const Anlagenzustand& z)
{
    QJsonObject o = zustandWerte(z);
    const QString zeit = zeitText(z.gelesen);
    o.insert(QStringLiteral("zeit"), zeit.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(zeit));
    return kompakt(o);
}

QList<Nachricht> discovery(const MqttEinstellungen& e)
{
    QList<Nachricht> l;
    if (e.discovery.isEmpty())
        return l;
    const QString knoten = knotenId(e.praefix);
    const QJsonObject dev = geraet(knoten);
    auto eintrag = [&](const QString& komponente, const QString& objekt, QJsonObject o) {
        o.insert(QStringLiteral("unique_id"), knoten + QLatin1Char('_') + objekt);
        o.insert(QStringLiteral("object_id"), knoten + QLatin1Char('_') + objekt);
        o.insert(QStringLiteral("availability_topic"), status(e.praefix));
        o.insert(QStringLiteral("payload_available"), QString::fromLatin1(Online));
        o.insert(QStringLiteral("payload_not_available"), QString::fromLatin1(Offline));
        o.insert(QStringLiteral("device"), dev);
        l.append({QStringLiteral("%1/%2/%3/%4/config").arg(e.discovery, komponente, knoten, objekt), kompakt(o)});
    };

    for (const Temperatur& t : kTemperaturen) {
        const QString s = QString::fromLatin1(t.schluessel);
        eintrag(QStringLiteral("sensor"), s,
                {{QStringLiteral("name"), QString::fromUtf8(t.name)},
                 {QStringLiteral("state_topic"), zustand(e.praefix)},
                 {QStringLiteral("value_template"), QStringLiteral("{{ value_json.temperaturen.%1 }}").arg(s)},
                 {QStringLiteral("device_class"), QStringLiteral("temperature")},
                 {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
                 {QStringLiteral("state_class"), QStringLiteral("measurement")}});
    }
    for (const Zustandsbit& b : kBits) {
        const QString s = QString::fromLatin1(b.schluessel);
        eintrag(QStringLiteral("binary_sensor"), s,
                {{QStringLiteral("name"), QString::fromUtf8(b.name)},
                 {QStringLiteral("state_topic"), zustand(e.praefix)},
                 {QStringLiteral("value_template"),
                  QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(s)},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("device_class"), QString::fromLatin1(b.geraeteklasse)}});
    }
    for (int n = 1; n <= Spuren; ++n) {
        const QString objekt = QStringLiteral("schaltuhr_%1").arg(n);
        if (!e.schreiben) {
            l.append({QStringLiteral("%1/switch/%2/%3/config").arg(e.discovery, knoten, objekt), {}});
            continue;
        }
        eintrag(QStringLiteral("switch"), objekt,
                {{QStringLiteral("name"), QStringLiteral("Schaltuhr Spur %1").arg(n)},
                 {QStringLiteral("state_topic"), spur(e.praefix, n)},
                 {QStringLiteral("command_topic"), spur(e.praefix, n) + QStringLiteral("/set")},
                 {QStringLiteral("payload_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("payload_off"), QString::fromLatin1(Aus)},
                 {QStringLiteral("state_on"), QString::fromLatin1(Ein)},
                 {QStringLiteral("state_off"), QString::fromLatin1(Aus)}});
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
        return nein(QStringLiteral("kein Thema <Praefix>/schaltuhr/<1–%1>/set").arg(Spuren));
    const QString mitte = thema.mid(anfang.size(), thema.size() - anfang.size() - 4);
    static const QRegularExpression kZahl(QStringLiteral("^[1-9][0-9]?$"));
    const int n = kZahl.match(mitte).hasMatch() ? mitte.toInt() : 0;
    if (n < 1 || n > Spuren)
        return nein(QStringLiteral("keine Spur 1–%1").arg(Spuren));
    if (inhalt == Ein)
        return Befehl{n, true};
    if (inhalt == Aus)
        return Befehl{n, false};
    return nein(QStringLiteral("Inhalt ist weder ON noch OFF"));
}

} // namespace MqttThemen
