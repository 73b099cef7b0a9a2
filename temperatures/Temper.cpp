// SPDX-License-Identifier: GPL-3.0-or-later
#include "temperatures/Temper.h"

#include "convert/Anlagenadressen.h"
#include "convert/KTY10.h"
#include "convert/TemperaturText.h"
#include "convert/ModBasis.h"
#include "plc/Fehlergrund.h"
#include "plc/LinkClient.h"
#include "plc/PlcLink.h"
#include "toolkit/Shape.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QColor>
#include <QLabel>
#include <QPalette>

namespace {

// Row tops in twips, channel 0 to 7.
constexpr int markerTop[Temper::Kanaele] = {630, 970, 1310, 1640, 2000, 2340, 2680, 3020};
constexpr int rohTop[Temper::Kanaele] = {600, 942, 1284, 1626, 1968, 2310, 2652, 3000};
constexpr int tempTop[Temper::Kanaele] = {600, 945, 1290, 1620, 1965, 2310, 2655, 3000};

// Bytes of the data read (counted from 0): 0 the channel read last (DL 9),
// 4 + 2i and 5 + 2i the raw value of channel i (DW 11 + i).
constexpr int kanalByte = 0;
// The read starts at DW 9 with two bytes a word, so DW 11 begins at byte 2 * (11 - 9) = 4. Channel
// 7 takes bytes 18 and 19, the last two of the 20.
constexpr int rohwertByte = 4;

// The text of a stale value.
const QColor kVeraltet(112, 112, 112);
// A value not read yet.
const QString kUnbekannt = QStringLiteral("–");

QLabel* neuesLabel(QWidget* eltern, const QString& name, const QString& text, int x, int y, int breite)
{
    auto* label = new QLabel(text, eltern);
    label->setObjectName(name);
    setTwipsGeometry(label, x, y, breite, 255);
    return label;
}

} // namespace

QColor Temper::gruen() { return QColor(0, 255, 0); }
QColor Temper::grau() { return QColor(160, 160, 160); }

QString Temper::TempText(float celsius)
{
    return TemperaturAnzeige(celsius);
}

Temper::Temper(Link& link, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_sps(new LinkClient(link, this))
{
    setObjectName(QStringLiteral("Temper"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Temperaturen/Analogwerte"));
    setFixedSize(twSize(Breite, Hoehe));
    anlegen();

    // Load: the poll runs from now on; the first read comes one interval later.
    Timer1.setInterval(Intervall);
    Timer1.setTimerType(Qt::PreciseTimer);
    m_sps->takt(Timer1, [this] { Timer1_Timer(); });
    TempLesen = true;
    m_sps->taktStarten();
}

Temper::~Temper() = default;

void Temper::anlegen()
{
    Label1 = neuesLabel(this, QStringLiteral("Label1"), QStringLiteral("gelesen"), 480, 240, 615);
    breitFuer(Label1); // grows to the right where the font needs it
    LabWertNo = neuesLabel(this, QStringLiteral("LabWertNo"), kUnbekannt, 1800, 240, 255);
    for (int i = 0; i < Kanaele; ++i) {
        auto* marker = new Shape(Shape::Form::Circle, this);
        marker->setObjectName(QStringLiteral("Shape1(%1)").arg(i));
        setTwipsGeometry(marker, 840, markerTop[i], 255, 135);
        marker->setUnbekannt(true);
        Shape1 << marker;
        LblDigTemp1 << neuesLabel(this, QStringLiteral("LblDigTemp1(%1)").arg(i), kUnbekannt, 1200, rohTop[i], 735);
        LabTemp << neuesLabel(this, QStringLiteral("LabTemp(%1)").arg(i), kUnbekannt, 2160, tempTop[i], 1455);
        // What the channel measures, beside its values.
        LabName << neuesLabel(this, QStringLiteral("LabName(%1)").arg(i),
                              QString::fromUtf8(Anlagenadressen::Kanalnamen[i].name), 3660, tempTop[i], Breite - 3660 - 120);
    }
    lblStand = new QLabel(this);
    lblStand->setObjectName(QStringLiteral("lblStand"));
    lblStand->setTextFormat(Qt::PlainText);
    lblStand->setWordWrap(true);
    lblStand->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(lblStand, 480, 3330, Breite - 600, Hoehe - 3330 - 60);
}

void Temper::Timer1_Timer()
{
    if (!TempLesen)
        return;
    m_sps->lesen(DB, AbDW, Worte, Nummer, {QStringLiteral("Gelesene Temperaturen Hex:")},
                 [this](const Ergebnis& a) {
                     m_grund = Fehlergrund(a);
                     nachLesen(a.ok(), a.daten);
                 });
}

void Temper::nachLesen(bool ok, const QByteArray& daten)
{
    const QDateTime t = jetzt();
    if (ok && Anzeigen(daten)) {
        m_frische.gelesen(t);
        const QString hinweis = Frische::gelesenText(t, t.date());
        LabWertNo->setToolTip(hinweis);
        for (int i = 0; i < Kanaele; ++i) {
            LblDigTemp1[i]->setToolTip(hinweis);
            LabTemp[i]->setToolTip(hinweis);
        }
    }
    zeigeVeraltet(m_frische.veraltet(t));
    // Why no good answer comes, in words, once the values are stale or
    // before the first.
    QString stand;
    if (m_veraltet)
        stand = QStringLiteral("keine Antwort seit ") + m_frische.gelesen().toString(QStringLiteral("HH:mm:ss"));
    else if (!m_frische.gelesen().isValid() && !m_grund.isEmpty())
        stand = QStringLiteral("keine Antwort");
    if (!stand.isEmpty() && !m_grund.isEmpty())
        stand += QStringLiteral(": ") + m_grund;
    lblStand->setText(stand);
}

void Temper::zeigeVeraltet(bool veraltet)
{
    if (veraltet == m_veraltet)
        return;
    m_veraltet = veraltet;
    QList<QLabel*> werte = LblDigTemp1 + LabTemp;
    werte << LabWertNo;
    for (QLabel* l : std::as_const(werte)) {
        QPalette pal = l->palette();
        // The fresh colour comes from the window's palette: the label's own was overwritten with
        // the grey when the values went stale.
        pal.setColor(QPalette::WindowText, veraltet ? kVeraltet : palette().color(QPalette::WindowText));
        l->setPalette(pal);
    }
    for (Shape* s : std::as_const(Shape1))
        s->setDashed(veraltet);
}

bool Temper::Anzeigen(const QByteArray& daten)
{
    if (daten.size() < 2 * Worte)
        return false;
    const int n = static_cast<quint8>(daten.at(kanalByte));
    LabWertNo->setText(mitVorzeichenstelle(n));
    for (int i = 0; i < Kanaele; ++i) {
        const qint32 w = Wort_Wert(daten.mid(rohwertByte + 2 * i, 2));
        // A word of 32768 or more shows as the unsigned word; it lies above
        // the table and shows 200.0.
        LblDigTemp1[i]->setText(mitVorzeichenstelle(w));
        LabTemp[i]->setText(TempText(KTY10_Temperatur(KTY10_Rohwert(w))));
        Shape1[i]->setFillColor(n - 1 == i ? gruen() : grau());
        Shape1[i]->setFilled(true);
        Shape1[i]->setUnbekannt(false);
    }
    return true;
}

void Temper::closeEvent(QCloseEvent* event)
{
    // Unload: no more reads; a read that waits is dropped.
    TempLesen = false;
    m_sps->fensterZu();
    event->accept();
}
