// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One answer of the main poll (DB 10 DW 9–23) as the plant's state: what the
// drawing, the measurement files, the MQTT publisher and the recorder take.

#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>
#include <array>

struct Anlagenzustand {
    // Bits of the low byte of DW 23 (bit 0 is the last character of a
    // measurement line's bit text).
    enum Bit : int {
        BrennerEin = 0,
        BrennerStoerung = 1,
        BoilerLadepumpe = 2,
        FussbodenPumpe = 3,
        HeizkoerperPumpe = 4,
        SolarPumpe = 5,
        KellerLueftung = 6,
    };

    QDateTime gelesen;                  // local time the answer came
    std::array<qint32, 8> rohwort{};    // DW 11–18: the eight analogue words, 0–65535
    std::array<float, 8> temperatur{};  // °C; −200.0 / 200.0 below / above the sensor table
    quint8 hiByte = 0;                  // DW 23, high byte
    quint8 loByte = 0;                  // DW 23, low byte: the states above

    bool bit(Bit b) const { return (loByte >> int(b)) & 1; }
};
Q_DECLARE_METATYPE(Anlagenzustand)
