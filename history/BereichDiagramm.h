// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chart of a range of days in the "Verlauf" window (a week, a month, a
// year or any span), drawn with QPainter like the day chart:
//  - the legend of the eight channels (a click shows or hides a channel);
//  - per channel a band from the lowest to the highest temperature and a
//    line through the mean, per day or, for a week, per hour;
//  - below, bars per day: burner hours, burner starts and the hours of the
//    pumps and the cellar fan;
//  - days without a measurement file hatched, days still being read pale,
//    days covered less than 90 % marked by an orange strip under their
//    column, days with readings above or below the sensor table by a mark
//    in the channel's colour at the top or bottom edge;
//  - a range to compare with (the same range a year earlier, or another of
//    the same length), day by day: its mean lines dashed and its bars as
//    grey frames behind those of the range;
//  - under the mouse the day (or hour) with its figures, the burner-fault
//    hours, how much of a partial day is covered ("erfasst 11,5 von 24 h")
//    and the lines above or below the sensor table; a click on a day that
//    has a file asks to open it (tagGeklickt).
//
// Whatever the span, the drawing is bounded by pixels: where several days
// fall into one pixel column they are drawn as one (extremes of the
// extremes, mean of the means). The chart is kept as a picture and the
// cursor drawn over it.

#include "history/KanalDiagramm.h"
#include "history/Tageswerte.h"
#include "settings/Settings.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QStringList>
#include <QRectF>
#include <QVector>

class QPainter;

class BereichDiagramm : public KanalDiagramm {
    Q_OBJECT
public:
    static_assert(Tageswerte::kKanaele == kKanaele);
    // The bar rows: burner hours, burner starts, then the hours of status
    // bits 2 … 6.
    static constexpr int kBalken = 7;

    enum class Status : quint8 { KeineDatei, Ausstehend, Gelesen };

    explicit BereichDiagramm(QWidget* parent = nullptr);

    // A new range: every day without figures; `stuendlich` draws the bands
    // per hour (for a week).
    void setBereich(const QDate& von, const QDate& bis, bool stuendlich);
    QDate von() const { return m_von; }
    QDate bis() const { return m_bis; }
    int tage() const { return int(m_status.size()); }
    bool stuendlich() const { return m_stuendlich; }

    // The days of the range that have a file (the others are "no file").
    void setVorhanden(const QVector<QDate>& tage);
    // Figures of days of the range (any order; others are ignored).
    void setWerte(const QVector<Tageswerte>& werte);

    Status status(const QDate& tag) const;
    const Tageswerte* werte(const QDate& tag) const;
    // Days with a file whose figures are not there yet.
    int ausstehend() const;

    // The range compared with, `von` to `bis` (an invalid `von`: none), and
    // its figures as they come. Drawn day by day: by the calendar date a year
    // later with `vorjahr` (a 29 February compared has no day to stand
    // beside and is only in the totals), else by the days since `von`.
    void setVergleich(const QDate& von, const QDate& bis = QDate(), bool vorjahr = false);
    void setVergleichWerte(const QVector<Tageswerte>& werte);
    QDate vergleichVon() const { return m_vergleichVon; }
    QDate vergleichBis() const { return m_vergleichBis; }
    const Tageswerte* vergleichWerte(const QDate& tagImBereich) const;
    // Figures of every day read, of the range and of the comparison.
    QVector<Tageswerte> gelesen() const;
    QVector<Tageswerte> vergleichGelesen() const;

    // The texts of the box under the mouse for a day (and hour, −1: the day).
    QStringList tagTexte(const QDate& tag, int stunde = -1) const;
    // Where partial days are marked: the strip under the plot.
    QRectF teilRect() const;

    // The plant, for the estimate of energy, fuel and cost under the mouse.
    void setAnlage(const Anlageneinstellungen& anlage) { m_anlage = anlage; }

    static QString balkenName(int zeile);
    // A bar row's value of a day: hours, or starts.
    static double balkenWert(const Tageswerte& w, int zeile);

    // Geometry, for hit tests and tests.
    QRectF balkenRect(int zeile) const;
    double xVonTag(const QDate& tag) const;  // left edge of the day's slot
    double tagBreite() const;
    QDate tagBei(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tagGeklickt(const QDate& tag);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    struct Punkt {
        double x;
        float lo, mitte, hi;
    };

    void anordnen() override;
    void bereichBerechnen() override;
    void malen(QPainter& p) override;
    QRect cursorBereich() const override;
    void zeichneCursor(QPainter& p) override;
    void zeichneAchsen(QPainter& p);
    void zeichneLuecken(QPainter& p);
    void zeichneBaender(QPainter& p);
    void zeichneBalken(QPainter& p);
    void zeichneLegende(QPainter& p);
    QVector<Punkt> punkte(int kanal, const QVector<Tageswerte>& werte, const QVector<bool>& da,
                          bool stuendlich) const;
    QVector<bool> gelesenMaske() const;
    void zeichneTeiltage(QPainter& p);
    void zeichneRandmarken(QPainter& p);
    void zeichneVergleich(QPainter& p);
    bool cursorLage(QRectF& spalte, QRectF& box, QStringList& zeilen, QVector<QColor>& farben) const;

    QDate m_von;
    QDate m_bis;
    bool m_stuendlich = false;
    QVector<Status> m_status;
    QVector<Tageswerte> m_werte;  // by day of the range
    QDate m_vergleichVon;
    QDate m_vergleichBis;
    bool m_vorjahr = false;
    QVector<Tageswerte> m_vergleich;  // by day of the range: the day compared with
    QVector<bool> m_vergleichDa;
    QVector<Tageswerte> m_vergleichAlle;  // every day of the range compared, for the totals
    QHash<QDate, qsizetype> m_vergleichStelle;  // where in m_vergleichAlle
    double m_balkenMax[kBalken] = {};

    Anlageneinstellungen m_anlage;
    QRectF m_balken;
    double m_balkenHoehe = 24.0;
};
