// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QtGlobal>

// Raw analogue value of a KTY10 sensor to degrees Celsius, by linear
// interpolation in the 36-point characteristic from -50 °C to 125 °C.
// Below the table the result is -200.0, above it 200.0.
float KTY10_Temperatur(qint16 raw);

// Raw value of a PLC data word (0–65535) to the signed form the conversion
// takes. Words of 32768 or more are above every table point; they are mapped
// to 32767 so that they show 200.0 instead of wrapping to a negative value.
qint16 KTY10_Rohwert(qint32 word);
