// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The burner's seconds across days and runs, for the energy estimate's
// total: the PLC counts only today's, from 0 at midnight. Each new day (or
// a count that went back on the same day, a PLC reset) adds the count of
// the day before to the total, so the total never goes down. Kept in a file
// of the program's own (its state folder), written whenever it changed.

#include "mqtt/MqttThemen.h"

#include <QDate>
#include <QString>
#include <optional>

class Energiezaehler {
public:
    // Empty `datei`: counted in memory only.
    explicit Energiezaehler(QString datei = QString());

    // Today's burner seconds as the PLC counts them on its day `datum`
    // (invalid: nothing changes); the new state. `fehler` gets a line when
    // the file cannot be written.
    MqttThemen::Energiestand nehmen(const QDate& datum, qint64 heuteS, QString* fehler = nullptr);
    // The state as known; nothing before the first count.
    std::optional<MqttThemen::Energiestand> stand() const;

private:
    void laden();
    QString m_datei;
    bool m_hat = false;
    QDate m_datum;
    qint64 m_heute = 0;
    qint64 m_vorher = 0; // the days before `m_datum`
};
