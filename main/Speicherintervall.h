// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save interval as the main window's field "Speichern alle ? s" gives
// it: whole seconds, 1 to a day; "0" alone stops the lines. Any other text
// (a typo such as "60a", an empty field, "-5", "2.5", a number beyond a
// day) keeps the interval that was valid last, so that a stray key never
// stops the measurement files without a word; the field is then marked and
// the status line says which interval goes on.

#include <QString>
#include <QtGlobal>

class Speicherintervall {
public:
    // The longest interval, a day: a longer one would leave day files
    // without any line.
    static constexpr qint64 Hoechstens = 86400;

    explicit Speicherintervall(qint64 anfang);

    // Takes the field's text. Returns whether it was valid.
    bool setzeText(const QString& text);

    // The interval in force, seconds; 0 when saving is off.
    qint64 sekunden() const { return m_sekunden; }
    // The field's last text was not a valid interval.
    bool ungueltig() const { return m_ungueltig; }
    // The status line's note: "Intervall ungültig, gespeichert wird weiter
    // alle 60 s", "Speichern aus", or empty while lines are written as typed.
    QString hinweis() const;

    // What the field expects, as its tooltip says while it is marked.
    static QString erwartet();
    // A text read as an interval: whole seconds 0 to Hoechstens, blanks
    // around allowed; -1 for any other text.
    static qint64 ausText(const QString& text);

private:
    qint64 m_sekunden;
    bool m_ungueltig = false;
};
