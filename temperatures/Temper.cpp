#include "temperatures/Temper.h"

#include "convert/KTY10.h"
#include "convert/TemperaturText.h"
#include "convert/ModBasis.h"
#include "main/HauptPoll.h"
#include "plc/PlcLink.h"
#include "toolkit/Shape.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QColor>
#include <QLabel>
#include <QPointer>

namespace {

// Row tops in twips, channel 0 to 7.
constexpr int markerTop[Temper::Kanaele] = {630, 970, 1310, 1640, 2000, 2340, 2680, 3020};
constexpr int rohTop[Temper::Kanaele] = {600, 942, 1284, 1626, 1968, 2310, 2652, 3000};
constexpr int tempTop[Temper::Kanaele] = {600, 945, 1290, 1620, 1965, 2310, 2655, 3000};

// The read: DB 10 from DW 9, 10 words.
constexpr qint16 kDB = 10;
constexpr qint16 kAbDW = 9;
constexpr qint16 kWorte = 10;

// Characters of a read result (counted from 0): 0 the error digit, 1 the
// channel read last (DL 9), 5 + 2i and 6 + 2i the raw value of channel i
// (DW 11 + i), then the request number.
constexpr int kanalZeichen = 1;
constexpr int rohwertZeichen = 5;
constexpr int mindestLaenge = 1 + 2 * kWorte + 4;  // DW 9–18 and a four-digit number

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
    return TemperaturText(celsius) + QStringLiteral("  C");
}

Temper::Temper(PlcLink& link, HauptPoll& haupt, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_link(link)
    , m_haupt(haupt)
{
    setObjectName(QStringLiteral("Temper"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Temperaturen/Analogwerte"));
    setFixedSize(twSize(4560, 3585));
    anlegen();

    // Load: the poll runs from now on; the first read comes one interval later.
    Timer1.setInterval(Intervall);
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &Temper::Timer1_Timer);
    TempLesen = true;
    Timer1.start();
}

Temper::~Temper()
{
    TempLesen = false;
    Timer1.stop();
}

void Temper::anlegen()
{
    Label1 = neuesLabel(this, QStringLiteral("Label1"), QStringLiteral("gelesen"), 480, 240, 615);
    LabWertNo = neuesLabel(this, QStringLiteral("LabWertNo"), QStringLiteral("1"), 1800, 240, 255);
    for (int i = 0; i < Kanaele; ++i) {
        auto* marker = new Shape(Shape::Form::Kreis, this);
        marker->setObjectName(QStringLiteral("Shape1(%1)").arg(i));
        setTwipsGeometry(marker, 840, markerTop[i], 255, 135);
        Shape1 << marker;
        LblDigTemp1 << neuesLabel(this, QStringLiteral("LblDigTemp1(%1)").arg(i),
                                  QStringLiteral("Dig%1").arg(i), 1200, rohTop[i], 735);
        LabTemp << neuesLabel(this, QStringLiteral("LabTemp(%1)").arg(i), QStringLiteral("Temp"),
                              2160, tempTop[i], 1455);
    }
}

void Temper::Timer1_Timer()
{
    if (!TempLesen)
        return;
    Timer1.stop();

    QPointer<Temper> selbst(this);
    const QByteArray r = m_link.FetchFromDB(kDB, kAbDW, kWorte, Nummer);
    if (!selbst || m_geschlossen)
        return;  // closed while the read waited: the answer is dropped, the timer stays off

    if (m_link.DebugInfo == 3) {
        m_link.Schreib_MyString(QStringLiteral("Gelesene Temperaturen Hex:"));
        m_link.Schreib_MyHex(r);
    }
    Anzeigen(r);
    if (TempLesen)
        Timer1.start();
}

bool Temper::Anzeigen(const QByteArray& r)
{
    if (r.size() < mindestLaenge || r.at(0) != '0')
        return false;
    bool zahl = false;
    const int nummer = r.right(4).toInt(&zahl);
    if (!zahl || (nummer != Nummer && nummer != NummerHaupt))
        return false;

    const int n = static_cast<quint8>(r.at(kanalZeichen));
    LabWertNo->setText(mitVorzeichenstelle(n));
    for (int i = 0; i < Kanaele; ++i) {
        const qint32 w = Wort_Wert(r.mid(rohwertZeichen + 2 * i, 2));
        // A word of 32768 or more shows as the unsigned word; it lies above
        // the table and shows 200.0.
        LblDigTemp1[i]->setText(mitVorzeichenstelle(w));
        LabTemp[i]->setText(TempText(KTY10_Temperatur(KTY10_Rohwert(w))));
        Shape1[i]->setFillColor(n - 1 == i ? gruen() : grau());
        Shape1[i]->setFilled(true);
    }
    return true;
}

void Temper::closeEvent(QCloseEvent* event)
{
    // Unload: the main window polls again.
    m_geschlossen = true;
    TempLesen = false;
    Timer1.stop();
    m_haupt.resume();
    event->accept();
}
