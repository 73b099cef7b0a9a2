// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Home Assistant's discovery as Home Assistant reads it, from the retained
// configs below its prefix: one config per entity
// (<prefix>/<component>/<node>/<object>/config) or one per device
// (<prefix>/device/<id>/config with "dev", "o" and "cmps", each component
// with its platform "p"; one with "p" alone is a removed one). Every entity
// comes out alike, with its device and origin, and what the documentation
// requires of each form and component is checked on the way.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct HaEntitaet {
    QString komponente; // sensor, binary_sensor, switch, button
    QString thema;      // the config's topic
    QJsonObject konfig; // with "device" and "origin"
    QString uniqueId() const { return konfig.value(QStringLiteral("unique_id")).toString(); }
    QJsonObject geraet() const { return konfig.value(QStringLiteral("device")).toObject(); }
};

// `konfigs`: topic → the newest retained payload (empty ones left out).
// `fehler` gets a line for each thing Home Assistant would refuse.
inline QList<HaEntitaet> haEntitaeten(const QMap<QString, QByteArray>& konfigs, QStringList* fehler)
{
    QList<HaEntitaet> l;
    auto falsch = [fehler](const QString& thema, const QString& was) {
        if (fehler)
            *fehler << thema + QStringLiteral(": ") + was;
    };
    auto pruefen = [&](const HaEntitaet& e) {
        static const QMap<QString, QStringList> pflicht{
            {QStringLiteral("sensor"), {QStringLiteral("state_topic")}},
            {QStringLiteral("binary_sensor"), {QStringLiteral("state_topic")}},
            {QStringLiteral("switch"), {QStringLiteral("command_topic")}},
            {QStringLiteral("button"), {QStringLiteral("command_topic")}},
        };
        if (!pflicht.contains(e.komponente))
            falsch(e.thema, QStringLiteral("unknown component ") + e.komponente);
        for (const QString& k : pflicht.value(e.komponente) + QStringList{QStringLiteral("unique_id"),
                                                                         QStringLiteral("name")})
            if (e.konfig.value(k).toString().isEmpty())
                falsch(e.thema, QStringLiteral("%1 lacks %2").arg(e.komponente, k));
        // A device class takes only its own units; a category is one of two.
        static const QMap<QString, QStringList> einheiten{
            {QStringLiteral("temperature"), {QStringLiteral("°C")}},
            {QStringLiteral("duration"), {QStringLiteral("h"), QStringLiteral("min"), QStringLiteral("s"), QStringLiteral("ms")}},
            {QStringLiteral("energy"), {QStringLiteral("Wh"), QStringLiteral("kWh"), QStringLiteral("MWh")}},
            {QStringLiteral("gas"), {QStringLiteral("m³"), QStringLiteral("ft³"), QStringLiteral("CCF")}},
            {QStringLiteral("volume"), {QStringLiteral("L"), QStringLiteral("mL"), QStringLiteral("m³"), QStringLiteral("gal")}},
        };
        const QString klasse = e.konfig.value(QStringLiteral("device_class")).toString();
        if (e.komponente == QLatin1String("sensor") && einheiten.contains(klasse)
            && !einheiten.value(klasse).contains(e.konfig.value(QStringLiteral("unit_of_measurement")).toString()))
            falsch(e.thema, QStringLiteral("%1 in %2").arg(klasse, e.konfig.value(QStringLiteral("unit_of_measurement")).toString()));
        const QString kategorie = e.konfig.value(QStringLiteral("entity_category")).toString();
        if (!kategorie.isEmpty() && kategorie != QLatin1String("config") && kategorie != QLatin1String("diagnostic"))
            falsch(e.thema, QStringLiteral("entity_category ") + kategorie);
        if (e.komponente == QLatin1String("sensor") && kategorie == QLatin1String("config"))
            falsch(e.thema, QStringLiteral("a sensor is no config entity"));
        for (const QJsonValue& v : e.konfig.value(QStringLiteral("availability")).toArray())
            if (v.toObject().value(QStringLiteral("topic")).toString().isEmpty())
                falsch(e.thema, QStringLiteral("availability without topic"));
        const QString entitaet = e.konfig.value(QStringLiteral("default_entity_id")).toString();
        if (!entitaet.isEmpty() && !entitaet.startsWith(e.komponente + QLatin1Char('.')))
            falsch(e.thema, QStringLiteral("default_entity_id ") + entitaet);
        const QJsonObject g = e.geraet();
        if (g.value(QStringLiteral("identifiers")).toArray().isEmpty())
            falsch(e.thema, QStringLiteral("device without identifiers"));
        if (e.konfig.value(QStringLiteral("origin")).toObject().value(QStringLiteral("name")).toString().isEmpty())
            falsch(e.thema, QStringLiteral("origin without name"));
    };
    for (auto it = konfigs.cbegin(); it != konfigs.cend(); ++it) {
        const QStringList teile = it.key().split(QLatin1Char('/'));
        if (it.value().isEmpty() || teile.size() < 3 || teile.last() != QLatin1String("config"))
            continue;
        QJsonParseError fehlerJson{};
        const QJsonObject o = QJsonDocument::fromJson(it.value(), &fehlerJson).object();
        if (fehlerJson.error != QJsonParseError::NoError) {
            falsch(it.key(), QStringLiteral("no JSON object"));
            continue;
        }
        if (o.value(QStringLiteral("migrate_discovery")).toBool())
            continue; // a move on its way
        if (teile.at(1) != QLatin1String("device")) {
            HaEntitaet e{teile.at(1), it.key(), o};
            pruefen(e);
            l << e;
            continue;
        }
        if (teile.size() != 4)
            falsch(it.key(), QStringLiteral("a device's topic is <prefix>/device/<id>/config"));
        const QJsonObject cmps = o.value(QStringLiteral("cmps")).toObject();
        if (cmps.isEmpty())
            falsch(it.key(), QStringLiteral("device config without cmps"));
        for (auto c = cmps.constBegin(); c != cmps.constEnd(); ++c) {
            QJsonObject k = c.value().toObject();
            const QString p = k.take(QStringLiteral("p")).toString();
            if (p.isEmpty()) {
                falsch(it.key(), c.key() + QStringLiteral(" without p"));
                continue;
            }
            if (k.isEmpty())
                continue; // removed
            k.insert(QStringLiteral("device"), o.value(QStringLiteral("dev")));
            k.insert(QStringLiteral("origin"), o.value(QStringLiteral("o")));
            HaEntitaet e{p, it.key(), k};
            pruefen(e);
            l << e;
        }
    }
    return l;
}
