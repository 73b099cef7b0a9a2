// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between PLC bytes and the values the windows show.
//
// Byte strings: every piece of PLC data in this program (telegrams, replies,
// request results, write data) is a QByteArray holding one byte per element,
// its value 0–255 (read an element as `quint8`, never as a signed char).
// A data word travels as two bytes, high byte first.
//
// These are free functions: no state, no windows, no errors reported.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// 256 × first byte + last byte; one byte counts as both; empty gives 0.
qint32 Wort_Wert(const QByteArray& bytes);

// The first byte as 8 characters "0"/"1", bit 7 first; empty gives "00000000".
QString Zeichen_Bits(const QByteArray& bytes);

// Bit text to number, value × 2 + digit for every character from the left.
qint16 Bits_Zahl(const QString& bits);

// The first byte in upper-case hexadecimal without leading zero; empty gives "0".
QString Zeichen_Hex(const QByteArray& bytes);

// One BCD byte from the first and the last character of a digit text
// ("25" → 0x25, "0 3" → 0x03, "7" → 0x77). Empty text gives 0x00.
QByteArray BCD_Zeichen(const QString& digits);

// True for a time text hh:mm:ss of exactly 8 characters, 00–23, 00–59, 00–59.
bool IstUhrzeit(const QString& text);

// hh:mm:ss as hours, computed in double and rounded to float.
float Uhrzeit_Stunden(const QString& text);

// Doubles every DLE (0x10) byte, as data inside a telegram must carry it.
QByteArray DLE_Verdoppeln(const QByteArray& text);

// Undoes the doubling: at each DLE that has a further byte, a second DLE is
// dropped; a DLE before any other byte (such as the closing 10 03) stays.
QByteArray DLE_Entdoppeln(const QByteArray& text);
