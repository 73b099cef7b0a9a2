// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How often the same kind of log line may come: at most once per window
// (a minute) for each key, and at most a few lines per window in all. What
// is held back is counted, and the next line that may come for its key says
// how many were not logged; what the overall limit held back is said in one
// line when its window ends (nochZuMelden()). A flood of messages on as
// many topics as someone likes then gives a handful of lines, not one each.

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>

class Meldebremse {
public:
    static constexpr qint64 FensterMs = 60 * 1000;
    static constexpr int ZeilenJeFenster = 10;
    static constexpr int GemerkteSchluessel = 1000; // keys beyond are forgotten once their window is over

    // Whether a line for `schluessel` may come at `jetztMs` (a monotonic
    // clock); when it may, how many of its lines were held back before.
    std::optional<int> durchlassen(const QString& schluessel, qint64 jetztMs);
    // Lines the overall limit held back in the window that ended before
    // `jetztMs`; counted again from 0 after this call. 0 while that window
    // is still open, unless `auchOffen` (the last word at the end).
    int nochZuMelden(qint64 jetztMs, bool auchOffen = false);
    // When the overall window ends (for a timer); -1 when nothing waits.
    qint64 fensterEndeMs() const { return m_gesamtZurueck > 0 ? m_fensterAnfang + FensterMs : -1; }

private:
    struct Eintrag {
        qint64 zuletzt = 0;
        int zurueck = 0;
    };
    QHash<QString, Eintrag> m_schluessel;
    qint64 m_fensterAnfang = -FensterMs;
    int m_zeilenImFenster = 0;
    int m_gesamtZurueck = 0;
};
