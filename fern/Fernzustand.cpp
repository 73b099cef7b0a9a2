// SPDX-License-Identifier: GPL-3.0-or-later
#include "fern/Fernzustand.h"

#include "convert/Anlagenadressen.h"
#include "fern/FernLink.h"
#include "mqtt/MqttThemen.h"
#include "plc/PlcLink.h"

#include <QJsonDocument>
#include <QJsonObject>

// Turns what the broker delivers into a plant state and a poll-like error number. Each connection
// subscribes to two topics; beiNachricht either notes in m_spsDa whether the PLC answers or parses
// a state and emits it, and melden then sends out lage(). The timer, a lost connection and a
// change of reachability lead to melden as well, which stays silent until m_versucht shows that a
// connection was made or failed.
Fernzustand::Fernzustand(FernLink& link, QObject* parent)
    : QObject(parent)
    , m_link(link)
{
    m_takt.setInterval(TaktMs);
    connect(&m_takt, &QTimer::timeout, this, &Fernzustand::melden);
    MqttVerbindung& v = m_link.verbindung();
    connect(&v, &MqttVerbindung::verbundenMit, this, [this] {
        m_versucht = true;
        const QString p = m_link.einstellungen().praefix;
        m_link.verbindung().abonnieren(MqttThemen::zustand(p), 1);
        m_link.verbindung().abonnieren(p + QStringLiteral("/verbindung"), 1);
    });
    connect(&v, &MqttVerbindung::getrennt, this, [this] {
        m_versucht = true;
        melden();
    });
    connect(&v, &MqttVerbindung::nachricht, this, &Fernzustand::beiNachricht);
    connect(&m_link, &FernLink::erreichbarGeaendert, this, &Fernzustand::melden);
}

void Fernzustand::starten()
{
    m_takt.start();
}

std::optional<Anlagenzustand> Fernzustand::zustandAus(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonObject t = o.value(QStringLiteral("temperaturen")).toObject();
    // toObject() gives an empty object for a missing or wrongly typed value, so this one test
    // refuses those too.
    if (t.isEmpty())
        return std::nullopt;
    Anlagenzustand z;
    z.gelesen = QDateTime::fromString(o.value(QStringLiteral("zeit")).toString(), Qt::ISODate);
    // Without a readable time the state counts as read on arrival.
    if (!z.gelesen.isValid())
        z.gelesen = QDateTime::currentDateTime();
    for (int k = 0; k < Anlagenadressen::Kanaele; ++k) {
        const QJsonValue v = t.value(MqttThemen::temperaturSchluessel(k));
        // A missing channel or a text takes the lower edge just as null does.
        z.temperatur[size_t(k)] = v.isDouble() ? float(v.toDouble()) : Anlagenadressen::UnterTabelle;
    }
    // The state's booleans, named after the bits of DW 23 they are.
    for (int bit = 0; bit < Anlagenadressen::Zustandsbits; ++bit)
        if (o.value(QLatin1String(Anlagenadressen::Bitnamen[bit].schluessel)).toBool())
            z.loByte = quint8(z.loByte | (1u << bit));
    return z;
}

QString Fernzustand::herkunft() const
{
    return QStringLiteral("über korvane-recorder auf ") + m_link.einstellungen().host;
}

QString Fernzustand::grund() const
{
    return m_link.grund();
}

int Fernzustand::lage() const
{
    // The link is asked first because m_spsDa holds only the last word received: with the broker
    // away it may still be true, and the result must be 1, not 0.
    if (!m_link.erreichbar())
        return PlcLink::PortNichtOffen;
    return m_spsDa ? int(PlcLink::KeinFehler) : int(PlcLink::ZeitUeberschritten);
}

void Fernzustand::beiNachricht(const QString& thema, const QByteArray& inhalt, bool)
{
    const QString p = m_link.einstellungen().praefix;
    if (thema == p + QStringLiteral("/verbindung")) {
        m_spsDa = inhalt != MqttThemen::Offline;
        melden();
        return;
    }
    if (thema != MqttThemen::zustand(p))
        return;
    // A payload that does not parse is dropped without a report; the state goes out before its
    // outcome.
    if (const auto z = zustandAus(inhalt)) {
        Q_EMIT zustand(*z);
        melden();
    }
}

void Fernzustand::melden()
{
    if (!m_versucht)
        return;
    Q_EMIT abgefragt(lage());
    // A message 1000 ms into a period moves the next report to 2500 ms. Before starten() the timer
    // is left stopped.
    if (m_takt.isActive())
        m_takt.start(); // the next a period from now
}
