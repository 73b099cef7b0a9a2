// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The daily figures as a CSV file, for "Exportieren…" in "Verlauf" and for
// korvane-verlauf alike: one row a day with named columns, ";" between
// fields, the decimal separator chosen (a comma unless asked otherwise,
// never the process's locale, so that the same days give the same file
// everywhere); UTF-8 with a byte order mark and CR LF line ends, so that
// spreadsheet programs read the names with their umlauts. A day without
// data (no file, or no usable line in it) has its date and empty figures;
// when its file is there, also the day's hours and its line counts.

#include "history/Tageswerte.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

using Tageswerte_Quelle = std::function<const Tageswerte*(const QDate&)>;

// How the file is written: the decimal separator, and the plant for the
// estimate columns (energy, fuel, cost), which come only with the output set.
struct Csvform {
    QChar dezimal = QLatin1Char(',');
    Anlageneinstellungen anlage;
};

// The column names, in order.
QStringList Verlauf_csvSpalten(const Csvform& form = Csvform());

// The whole file.
QByteArray Verlauf_csv(const QVector<QDate>& tage, const Tageswerte_Quelle& werte, const Csvform& form = Csvform());

// Writes it; false, with the reason in `fehler`, when it cannot be written.
bool Verlauf_csvSchreiben(const QString& pfad, const QVector<QDate>& tage, const Tageswerte_Quelle& werte,
                          QString* fehler = nullptr, const Csvform& form = Csvform());

// The days of `von` … `bis` that can have a file: from the oldest day file
// in `ordner` to `heute`. Empty (an invalid pair) when none of them can.
QPair<QDate, QDate> Verlauf_moeglicheTage(const QString& ordner, const QDate& von, const QDate& bis,
                                          const QDate& heute);
