// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/Energiezaehler.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <utility>

// Keeps a running total of seconds as the finished counts in m_vorher plus the current one in
// m_heute. Construction restores both from a JSON file; nehmen() then takes each reading, updates
// them and saves what changed, and stand() hands out the sum.
Energiezaehler::Energiezaehler(QString datei)
    : m_datei(std::move(datei))
{
    laden();
}

void Energiezaehler::laden()
{
    QFile f(m_datei);
    if (m_datei.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.read(1 << 16)).object();
    const QDate datum = QDate::fromString(o.value(QStringLiteral("datum")).toString(), Qt::ISODate);
    // A missing or non-integer value becomes -1, so the check below rejects it.
    const qint64 heute = o.value(QStringLiteral("heute_s")).toInteger(-1);
    const qint64 vorher = o.value(QStringLiteral("vorher_s")).toInteger(-1);
    if (!datum.isValid() || heute < 0 || vorher < 0)
        return; // not ours, or damaged: counted anew
    m_hat = true;
    m_datum = datum;
    m_heute = heute;
    m_vorher = vorher;
}

std::optional<MqttThemen::Energiestand> Energiezaehler::stand() const
{
    if (!m_hat)
        return std::nullopt;
    return MqttThemen::Energiestand{m_datum, m_heute, m_vorher + m_heute};
}

MqttThemen::Energiestand Energiezaehler::nehmen(const QDate& datum, qint64 heuteS, QString* fehler)
{
    if (!datum.isValid() || heuteS < 0)
        return stand().value_or(MqttThemen::Energiestand{});
    // Compared before the fields are overwritten; an unchanged reading does not rewrite the file.
    const bool anders = !m_hat || datum != m_datum || heuteS != m_heute;
    if (!m_hat) {
        m_hat = true;
    } else if (datum != m_datum || heuteS < m_heute) {
        // Another day (the PLC's clock decides), or the PLC counts anew.
        m_vorher += m_heute;
    }
    m_datum = datum;
    m_heute = heuteS;
    if (anders && !m_datei.isEmpty()) {
        const QJsonObject o{{QStringLiteral("datum"), m_datum.toString(Qt::ISODate)},
                            {QStringLiteral("heute_s"), m_heute},
                            {QStringLiteral("vorher_s"), m_vorher}};
        // QSaveFile replaces the old file only in commit(), so a failed write leaves the previous
        // state readable.
        QSaveFile f(m_datei);
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') < 0
            || !f.commit()) {
            if (fehler)
                *fehler = QStringLiteral("%1 nicht geschrieben: %2").arg(m_datei, f.errorString());
        }
    }
    return *stand();
}
