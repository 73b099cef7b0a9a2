// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time-switch window "Schaltuhr": pick one of the eleven tracks, read it
// from the PLC, edit its six on-times and six off-times with their weekdays,
// write it back, look at it as a week chart, and switch the track on or off.
//
// The controls are the working copy of the track read last. Choosing a
// track in the list reads it; until its times have arrived the fields are
// greyed and "Zur SPS" and the track's switch are disabled, so that a write
// always carries the times read for the selected track (and then edited).
// A line above the fields says which track they hold and when it was read.
// An answer is shown only for the track it was asked for: a read whose
// track is no longer selected when it comes is dropped. A failed read or
// write says so in the busy label, and why in words below the buttons,
// until the next try; a read that found no answer is made again once the
// link answers another asker or a few seconds later (up to three times). A track not read yet
// shows no state; a chart that
// cannot be drawn goes with its hour and day labels.
//
// Every request goes through the window's own client of the link and waits
// its turn beside the main poll and the other windows; what the user
// clicked runs in the order clicked, read-backs included, and a write goes
// out even if the window is closed while it waits.

#include "convert/Anlagenadressen.h"
#include "plc/LinkClient.h"
#include "timeswitch/WochenGrafik.h"
#include "timeswitch/ZeitSpur.h"

#include <QDateTime>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class LinkClient;
class Link;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Shape;

class frmSchaltuhr : public QWidget {
    Q_OBJECT
public:
    // Request numbers of the time switch.
    static constexpr qint16 NrLesen = 1300;        // a track, or its SchaltZustand
    static constexpr qint16 NrZeitenSchreiben = 1310;
    static constexpr qint16 NrZustandSchreiben = 1320;
    // Track p (list position 0 – 10) lives in DB p + ErsterDB.
    static constexpr int Spuren = Anlagenadressen::SchaltuhrSpuren;
    static constexpr int ErsterDB = Anlagenadressen::SchaltuhrErsterDB;
    static constexpr qint16 ZustandDW = Anlagenadressen::SpurZustandDW; // SchaltZustand: DR3
    // One-shot read-backs: the state after switching, the track after sending.
    static constexpr int ZustandRueckLesenMs = 400;
    static constexpr int SpurRueckLesenMs = 500;
    // The track read when the window opens (position 1).
    static constexpr qint16 SpurBeimOeffnen = 2;
    // A read that found no answer is made again at the link's next answer
    // to another asker, or this long after.
    static constexpr int WiederLesenMs = 5000;

    explicit frmSchaltuhr(Link& link, QWidget* parent = nullptr);
    ~frmSchaltuhr() override;

    // Reads track SpurNummer (1 – 11, DB SpurNummer + 30) into the controls.
    void FetchZeitSpur(qint16 SpurNummer);
    // Writes the twelve entries of the controls into track SpurNummer.
    void SendZeitspur(qint16 SpurNummer);
    // Shows the switching state on Command4 and Shape1 (non-zero = on).
    void Schaltzustand_anzeigen(qint16 Aus_Ein);
    // Rebuilds the week chart from the controls and draws it.
    void Ein_AusZeitenSammeln();

    // The twelve entries as the controls show them.
    ZeitEintraege eintraege() const;
    // The list position whose times the fields hold, read from the PLC;
    // -1 before the first read and while a newly chosen track is read.
    int felderSpur() const { return m_felderSpur; }
    // The fields hold the selected track's times: they may be edited and
    // written.
    bool felderPassen() const;

    // The PC clock, for the time of a read (tests set a fixed one).
    std::function<QDateTime()> Jetzt = [] { return QDateTime::currentDateTime(); };
    // The chart as drawn last (client-area size; transparent where nothing
    // has been drawn) and the periods it shows.
    const QImage& wochenBild() const { return m_bild; }
    const std::optional<EinPhasen>& phasen() const { return m_phasen; }

    // ---- controls -----------------------------------------------------------
    QComboBox* CboZeitSpur = nullptr;
    QPushButton* Command1 = nullptr;   // "Zur SPS"
    QPushButton* Command2 = nullptr;   // "Holen von SPS"
    QPushButton* Command3 = nullptr;   // "Grafisch"
    QPushButton* Command4 = nullptr;   // "Spur " / "Spur Ein" / "Spur Aus"
    QPushButton* Command5 = nullptr;   // "Zurück"
    Shape* Shape1 = nullptr;
    QLabel* Label9 = nullptr;          // busy label
    QLabel* lblGrund = nullptr;        // why the last request failed: "keine Antwort der SPS"
    QLabel* lblSpur = nullptr;         // "Spur 3 gelesen 10:41:07" / "Spur 3 noch nicht gelesen"
    std::array<QGroupBox*, 12> Frame1{};
    std::array<QLineEdit*, 12> TextEin1{};
    std::array<QCheckBox*, 12> CheckSo{}, CheckMo{}, CheckDi{}, CheckMi{}, CheckDo{}, CheckFr{}, CheckSa{};
    std::array<QLabel*, 9> Label10{};  // hour labels "0" … "24"
    std::array<QLabel*, 7> LabelTag{}; // Label2 … Label8: "So" … "Sa"
    QTimer Timer1;                     // 400 ms, one-shot: read back the switching state
    QTimer Timer2;                     // 500 ms, one-shot: read back the track after sending

    // The weekday box of entry k for day t (0 So … 6 Sa).
    QCheckBox* tagBox(int k, int t) const;

    // Time fields marked as invalid by the last "Zur SPS" or "Grafisch".
    static const QColor Ungueltig;     // blue
    static const QColor Gueltig;       // white

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command4_Click();
    void Timer1_Timer();
    void Timer2_Timer();

    void zeigeBusy(const QString& caption);
    // A failed request: `was` in the busy label ("Nicht gelesen"), the
    // reason in words in lblGrund, until the next try.
    void zeigeFehler(const QString& was, const Ergebnis& a);
    // The busy label after a write: `warten` ("Warte", "WarteZeit") when it
    // succeeded and the read-back is pending; "Nicht geschrieben" and the
    // reason when it failed. It stays until the next try.
    void zeigeSchreibergebnis(const Ergebnis& a, const QString& warten);
    // The chart's hour and day labels, shown with a chart only.
    void zeigeAchsen(bool sichtbar);
    void zeigeEintraege(const ZeitSpur& spur);
    // Another track chosen in the list: it is read.
    void spurGewaehlt(int position);
    // Greys or frees the fields and the buttons that use them, and says in
    // lblSpur what the fields hold.
    void zeigeFelderStand();
    // The chart emptied (its fields hold no valid times, or no track).
    void leereBild();
    void markiereZeiten(const QList<int>& ungueltig);
    void zeichneBild();
    // The selected list position, or -1 (then nothing is read or written).
    int position() const;

    LinkClient* m_sps;   // this window's client of the link
    QImage m_bild;
    std::optional<EinPhasen> m_phasen;
    bool m_geladen = false;
    int m_felderSpur = -1;
    QDateTime m_gelesenUm;
    std::array<int, Spuren> m_leseWartend{}; // reads of a track asked for and not yet answered
    bool m_wiederLesen = false; // the selected track's read found no answer: read it at the link's next
    int m_wiederVersuche = 0;   // reads made again since the last good one or click (at most 3)
    QTimer m_wiederTakt;        // the read made again when nobody else's answer comes first
};
