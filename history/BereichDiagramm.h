#pragma once
// The chart of a range of days in the "Verlauf" window (a week, a month, a
// year or any span), drawn with QPainter like the day chart:
//  - the legend of the eight channels (a click shows or hides a channel);
//  - per channel a band from the lowest to the highest temperature and a
//    line through the mean, per day or, for a week, per hour;
//  - below, bars per day: burner hours, burner starts and the hours of the
//    pumps and the cellar fan;
//  - days without a measurement file hatched, days still being read pale;
//  - under the mouse the day (or hour) with its figures; a click on a day
//    that has a file asks to open it (tagGeklickt).
//
// Whatever the span, the drawing is bounded by pixels: where several days
// fall into one pixel column they are drawn as one (extremes of the
// extremes, mean of the means). The chart is kept as a picture and the
// cursor drawn over it.

#include "history/DiagrammSkala.h"
#include "history/Tageswerte.h"

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QPixmap>
#include <QRectF>
#include <QVector>
#include <QWidget>

class QPainter;

class BereichDiagramm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKanaele = Tageswerte::kKanaele;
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

    void setKanalSichtbar(int kanal, bool sichtbar);
    bool kanalSichtbar(int kanal) const { return m_sichtbar[kanal]; }

    static QString balkenName(int zeile);
    // A bar row's value of a day: hours, or starts.
    static double balkenWert(const Tageswerte& w, int zeile);

    // Geometry, for hit tests and tests.
    QRectF plotRect() const { return m_plot; }
    QRectF balkenRect(int zeile) const;
    QRectF legendenRect(int kanal) const { return m_legende[kanal]; }
    double xVonTag(const QDate& tag) const;  // left edge of the day's slot
    double tagBreite() const;
    double yVonTemperatur(double grad) const;
    QDate tagBei(double x) const;
    double yMin() const { return m_achse.min; }
    double yMax() const { return m_achse.max; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tagGeklickt(const QDate& tag);
    void kanalUmgeschaltet(int kanal, bool sichtbar);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    struct Punkt {
        double x;
        float lo, mitte, hi;
    };

    void neuZeichnen();
    void bildMalen();
    void anordnen();
    void bereichBerechnen();
    void zeichneAchsen(QPainter& p);
    void zeichneLuecken(QPainter& p);
    void zeichneBaender(QPainter& p);
    void zeichneBalken(QPainter& p);
    void zeichneLegende(QPainter& p);
    QVector<Punkt> punkte(int kanal) const;
    bool cursorLage(QRectF& spalte, QRectF& box, QStringList& zeilen, QVector<QColor>& farben) const;
    QRect cursorBereich() const;
    void zeichneCursor(QPainter& p);

    QDate m_von;
    QDate m_bis;
    bool m_stuendlich = false;
    QVector<Status> m_status;
    QVector<Tageswerte> m_werte;  // by day of the range
    bool m_sichtbar[kKanaele];
    DiagrammSkala::Temperaturachse m_achse;
    double m_balkenMax[kBalken] = {};

    QRectF m_plot;
    QRectF m_balken;
    double m_balkenHoehe = 24.0;
    QRectF m_legende[kKanaele];
    double m_cursorX = -1.0;
    QPixmap m_bild;
};
