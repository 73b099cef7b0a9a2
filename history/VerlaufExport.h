#pragma once
// "Exportieren…" in "Verlauf": the figures of the days shown as a CSV file,
// one row a day with named columns, ";" between fields and the system's
// decimal separator, as the measurement files have them; UTF-8 with a byte
// order mark and CR LF line ends, so that spreadsheet programs read the
// names with their umlauts. A day without a file (or not read yet) has its
// date and empty fields.

#include "history/Tageswerte.h"

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

using Tageswerte_Quelle = std::function<const Tageswerte*(const QDate&)>;

// The column names, in order.
QStringList Verlauf_csvSpalten();

// The whole file.
QByteArray Verlauf_csv(const QVector<QDate>& tage, const Tageswerte_Quelle& werte,
                       const QLocale& locale = QLocale::system());

// Writes it; false, with the reason in `fehler`, when it cannot be written.
bool Verlauf_csvSchreiben(const QString& pfad, const QVector<QDate>& tage, const Tageswerte_Quelle& werte,
                          QString* fehler = nullptr, const QLocale& locale = QLocale::system());
