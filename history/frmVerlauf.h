// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Verlauf" window: the measurement files as a chart of one day, or of
// a week, a month, a year or a free range of days.
//
// It reads the daily files of the measurement folder (Einstellungen::
// speicherOrdner()) and never talks to the PLC, so opening it does not pause
// the main window's poll. "Tag": a day chooser lists the files present,
// newest first; the window follows the chosen file as the main window
// appends to it, and follows on to the next day's file at midnight when the
// newest day was shown. "Woche", "Monat", "Jahr", "Zeitraum": the daily
// figures of the range, taken from the cache or read by a worker thread
// ("Lese Tag 143 von 3650", with a progress bar and "Abbrechen"); a click on
// a day opens it. Beside the range chart its totals, and, with "Vergleich",
// those of the same range a year earlier (or of one from a chosen day on)
// with their difference. "Schnellwahl" picks "Heizperiode", "letzte
// Heizperiode", "letzte 30 Tage" or "dieses Jahr". "Exportieren…" writes the
// shown days' figures as CSV or the chart as PNG.

#include "history/Messdatei.h"
#include "settings/Settings.h"

#include <QDate>
#include <QPair>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

class BereichDiagramm;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class VerlaufDiagramm;
class Verlaufsleser;
struct Tageswerte;

class frmVerlauf : public QWidget {
    Q_OBJECT
public:
    // The measurement folder from the settings.
    explicit frmVerlauf(QWidget* parent = nullptr);
    // Any folder (tests, or a copy of the files elsewhere).
    // `cachePfad` empty: the cache in the user's cache folder.
    explicit frmVerlauf(const QString& ordner, QWidget* parent = nullptr, const QString& cachePfad = QString());
    // Stops the worker (it looks at least every 1 MB it reads) and waits for it.
    ~frmVerlauf() override;

    enum class Ansicht { Tag, Woche, Monat, Jahr, Zeitraum };
    enum class Schnellwahl { Heizperiode, LetzteHeizperiode, Letzte30Tage, DiesesJahr };

    // The days a quick range covers on `heute`: a heating period runs from
    // 1 September to 31 May (the current one is the last that began),
    // "letzte 30 Tage" ends today, "dieses Jahr" runs from 1 January to today.
    static QPair<QDate, QDate> schnellwahlBereich(Schnellwahl w, const QDate& heute);
    static QString schnellwahlName(Schnellwahl w);
    // Shows that quick range in "Zeitraum".
    void schnellwahl(Schnellwahl w);

    // The comparison beside the range: off, the same range a year earlier
    // (an invalid `ab`), or the range of the same length from `ab` on.
    void setVergleich(bool an, const QDate& ab = QDate());
    bool vergleichAn() const { return m_vergleichAn; }
    // The first day of the range compared with now (invalid: none).
    QDate vergleichVon() const;

    // Where the cache's log entries go (a damaged cache set aside); by
    // default the program's warning output. Called in the window's thread.
    static void setProtokoll(std::function<void(const QString&)> protokoll);

    // The measurement folder of the settings (Speicher/Ordner), resolved as
    // the main window's file writer resolves it.
    static QString messOrdner();

    // Opens the one "Verlauf" window of the program, or brings it to the
    // front when it is open. It deletes itself when closed.
    static frmVerlauf* zeigen();

    QString ordner() const { return m_ordner; }
    const QVector<QDate>& tage() const { return m_tage; }
    QDate tag() const { return m_tag; }
    const Messdatei& datei() const { return m_datei; }

    // Chooses a day; false when it has no file.
    bool tagWaehlen(const QDate& tag);

    // The view; a range is the week, month or year of the day shown (or of
    // today), or the free range below.
    void setAnsicht(Ansicht a);
    Ansicht ansicht() const { return m_ansicht; }
    void setZeitraum(const QDate& von, const QDate& bis);
    QDate bereichVon() const { return m_von; }
    QDate bereichBis() const { return m_bis; }
    // A range view whose worker is still reading (the range or its comparison).
    bool liest() const { return m_liest || m_vergleichLiest; }
    void abbrechen();

    // The shown days' figures (CSV) or the chart (PNG); false when the file
    // cannot be written.
    bool csvExportieren(const QString& pfad);
    bool pngExportieren(const QString& pfad);

    // Looks for new and removed day files, and for lines appended to the
    // chosen one. File-system events call it at once; Timer1 looks at the
    // chosen file (or the files of the range shown) every 2 s and at the
    // whole folder every 30 s.
    void pruefen();

    QComboBox* cboTag = nullptr;
    QPushButton* CmdFrueher = nullptr;  // "<": the day before
    QPushButton* CmdSpaeter = nullptr;  // ">": the day after
    QLabel* lblZeilen = nullptr;        // lines shown and malformed lines skipped
    QLabel* lblOrdner = nullptr;
    VerlaufDiagramm* Diagramm = nullptr;
    QTabBar* tabAnsicht = nullptr;      // "Tag", "Woche", "Monat", "Jahr", "Zeitraum"
    QLabel* lblBereich = nullptr;       // the range shown ("Januar 2004")
    QDateEdit* datVon = nullptr;        // the free range
    QDateEdit* datBis = nullptr;
    BereichDiagramm* Bereich = nullptr;
    QLabel* lblFortschritt = nullptr;   // "Lese Tag 143 von 3650"
    QProgressBar* barFortschritt = nullptr;
    QPushButton* CmdAbbrechen = nullptr;
    QPushButton* CmdExport = nullptr;   // "Exportieren…"
    QPushButton* CmdSchnell = nullptr;  // "Schnellwahl": a menu of quick ranges
    QPushButton* CmdGanzerTag = nullptr;  // "Ganzer Tag": back from a zoom into the day
    QLabel* lblSumme = nullptr;         // the range's totals (and the comparison's)
    QCheckBox* chkVergleich = nullptr;  // "Vergleich"
    QComboBox* cboVergleich = nullptr;  // "Vorjahr", "Zeitraum ab"
    QDateEdit* datVergleich = nullptr;  // the comparison's first day
    QTimer Timer1;

signals:
    // A range has been read to its end, or the reading stopped.
    void bereichFertig();

private:
    void bereichLaden(bool vonVorn);
    void vergleichLaden();
    void summeZeigen();
    void bereichSetzen();
    void bereichSchritt(int richtung);
    void leisten();
    void fortschrittZeigen(int gelesen, int gesamt);
    void exportieren();
    void aufbauen();
    void tageLesen();
    void tagLaden(const QDate& tag);
    void zeigeDatei();
    void knoepfe();
    void beobachten();
    void dateiPruefen();

    QString m_ordner;
    QVector<QDate> m_tage;
    QDate m_tag;
    Messdatei m_datei;
    QFileSystemWatcher* m_waechter = nullptr;
    bool m_fuellen = false;  // while the day chooser is being refilled
    int m_takt = 0;          // ticks of Timer1 since the folder was last listed

    Ansicht m_ansicht = Ansicht::Tag;
    QDate m_anker;           // the day whose week, month or year is shown
    QDate m_von;
    QDate m_bis;
    QStackedWidget* m_stapel = nullptr;
    QList<QWidget*> m_tagLeiste;       // shown for a day
    QList<QWidget*> m_zeitraumLeiste;  // shown for the free range
    QThread m_thread;
    Verlaufsleser* m_leser = nullptr;  // lives in m_thread
    Verlaufsleser* m_vergleichLeser = nullptr;  // the comparison's, in m_thread too
    int m_auftrag = 0;
    int m_vergleichAuftrag = 0;
    bool m_liest = false;
    bool m_vergleichLiest = false;
    bool m_vergleichAn = false;
    bool m_abgebrochen = false;  // the range's reading was stopped by "Abbrechen"
    QWidget* m_bereichSeite = nullptr;  // the range chart and its totals
    Anlageneinstellungen m_anlage;      // read anew with each range
};
