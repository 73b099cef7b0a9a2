// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/frmHaupt.h"
#include <QtMath>

#include "about/frmAbout.h"
#include "clock/Form2.h"
#include "convert/Deutsch.h"
#include "convert/KTY10.h"
#include "convert/ModBasis.h"
#include "convert/TemperaturText.h"
#include "history/frmVerlauf.h"
#include "main/Anlagenhinweise.h"
#include "main/Programm.h"
#include "main/Speicherintervall.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "plc/frmComNummer.h"
#include "runtimes/frmLaufzeit.h"
#include "settings/Settings.h"
#include "temperatures/Temper.h"
#include "timeswitch/frmSchaltuhr.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Shape.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
const QColor kGrau(192, 192, 192);
const QColor kGelb(255, 255, 0);
const QColor kOrange(255, 128, 0);
const QColor kGruen(0, 255, 0);
const QColor kRot(255, 0, 0);
// A stale value: grey on a paler grey.
const QColor kVeraltetGrund(222, 222, 222);
const QColor kVeraltetSchrift(112, 112, 112);
// The status line's text while something is wrong.
const QColor kStoerung(150, 0, 0);
const QString kLeer = QStringLiteral("–"); // a temperature label before the first answer: not known yet

struct Linie {
    int x1, y1, x2, y2;
};
// The pipes, in twips (Line2 to Line29; Line1, the collector, is drawn wide).
constexpr Linie kRohre[] = {
    {720, 360, 720, 4320},   {720, 4320, 2280, 4320},  // collector top to the buffer's lower part
    {1920, 1800, 1920, 4080}, {2280, 4080, 1920, 4080}, // collector bottom to the buffer's lower part
    {4800, 4200, 5160, 4200}, {4800, 4440, 5160, 4440}, // burner to boiler
    {3480, 2520, 5280, 2520}, {5280, 3240, 5280, 2520}, // buffer to boiler top
    {3480, 2280, 5520, 2280}, {5520, 3240, 5520, 2280}, // buffer to boiler top
    {5760, 3240, 5760, 2040}, {4320, 2040, 5760, 2040}, {4320, 360, 4320, 2040}, // boiler to radiators, left
    {6000, 3240, 6000, 360},                             // boiler to radiators, right
    {4320, 480, 4680, 480},   {5640, 600, 6000, 600},   {4320, 960, 4680, 960},
    {5640, 1080, 6000, 1080}, {4320, 1440, 4680, 1440}, {5640, 1560, 6000, 1560}, // radiator stubs
    {6240, 3240, 6240, 360},  {6240, 360, 6600, 360},   {6240, 1200, 6600, 1200}, // boiler to floor panels, left
    {6480, 3240, 6480, 2040}, {7800, 2040, 6480, 2040}, {7800, 360, 7800, 2040},
    {7560, 960, 7800, 960},   {7560, 1800, 7800, 1800}, // floor panels, right, back to the boiler
};

QPoint pt(int xTwips, int yTwips)
{
    return twPoint(xTwips, yTwips);
}

// A filled or unfilled rectangle with a one-pixel black outline inside its
// area, as a shape control draws it.
void rechteck(QPainter& p, int left, int top, int width, int height, const QColor* fill)
{
    const QRect r = twRect(left, top, width, height);
    if (fill)
        p.fillRect(r, *fill);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// A floor-heating panel: a pale slab with the pipe laid in a meander from
// its upper left corner, where the supply joins, to its lower right corner,
// where the return leaves.
void fussbodenPlatte(QPainter& p, int left, int top, int width, int height)
{
    const QRect r = twRect(left, top, width, height);
    p.fillRect(r, QColor(236, 228, 212));
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));

    const qreal x0 = r.left();
    const qreal x1 = r.left() + r.width() - 1;
    const qreal innenL = x0 + 4;
    const qreal innenR = x1 - 4;
    const qreal y0 = r.top();
    const qreal y1 = r.top() + r.height();
    constexpr int kBahnen = 5;
    QPainterPath rohr(QPointF(x0, y0));
    for (int k = 0; k < kBahnen; ++k) {
        const qreal y = y0 + (y1 - y0) * k / (kBahnen - 1);
        const bool nachRechts = k % 2 == 0;
        if (k > 0)
            rohr.lineTo(nachRechts ? innenL : innenR, y);
        if (k == kBahnen - 1)
            rohr.lineTo(x1, y);
        else
            rohr.lineTo(nachRechts ? innenR : innenL, y);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(192, 0, 0), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(rohr);
    p.restore();
}

QLabel* beschriftung(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                     int height)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    setTwipsGeometry(l, left, top, width, height);
    return l;
}

// A caption of the drawing; where the window's font is wider than the
// layout allows, it grows to the right instead of cutting its text.
QLabel* titel(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    QLabel* l = beschriftung(parent, name, text, left, top, width, height);
    breitFuer(l);
    return l;
}

QLabel* temperaturLabel(QWidget* parent, const char* name, int left, int top)
{
    QLabel* l = beschriftung(parent, name, kLeer, left, top, 735, 255);
    breitFuer(l, TemperaturAnzeige(-200.0)); // the widest value it shows
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, kGelb);
    l->setPalette(pal);
    return l;
}

Shape* symbol(QWidget* parent, const char* name, Shape::Form form, int left, int top, int width, int height)
{
    auto* s = new Shape(form, parent);
    s->setObjectName(QString::fromUtf8(name));
    s->setUnbekannt(true); // until the first answer says on or off
    setTwipsGeometry(s, left, top, width, height);
    return s;
}

// The colour the style gives a frame's inside (in Fusion a shade off the
// window's grey), read off the frame drawn once before it has children.
QColor innenFarbe(QGroupBox* rahmen)
{
    const QImage bild = rahmen->grab().toImage();
    return bild.isNull() ? rahmen->palette().color(QPalette::Window)
                         : bild.pixelColor(bild.width() / 2, bild.height() / 2);
}

// Fills `w` with `farbe`: opaque, it repaints alone when it changes, and in
// the frame's own colour its rectangle does not show.
void fuellen(QWidget* w, const QColor& farbe)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, farbe);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QPushButton* knopf(QWidget* parent, const char* name, const QString& text, int left)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    setTwipsGeometry(b, left, 5160, 1335, 855);
    return b;
}

} // namespace

frmHaupt::frmHaupt(Form1& form1, Messkern& kern, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_form1(form1)
    , m_kern(kern)
    , m_verbindung(Messkern::TaktMs)
    , m_intervall(std::make_unique<Speicherintervall>(Messkern::IntervallAnfang))
{
    setObjectName(QStringLiteral("frmHaupt"));
    setWindowTitle(QStringLiteral("Korvane"));
    setFont(fensterSchrift());
    programmEnde = [this] { ProgrammEnde(m_form1); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize); // fixed single border

    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    layout->setMenuBar(menuBar);
    baueMenue();

    zeichnung = new QWidget(this);
    zeichnung->setObjectName(QStringLiteral("zeichnung"));
    zeichnung->setFixedSize(zeichnungsGroesse());
    zeichnung->setAutoFillBackground(true);
    QPalette pal = zeichnung->palette();
    pal.setColor(QPalette::Window, kGrau);
    zeichnung->setPalette(pal);
    zeichnung->installEventFilter(this);
    layout->addWidget(zeichnung);
    baueZeichnung();
    zeigeHinweise(QDateTime());
    m_verbindung.setzePort(portAngaben());
    baueStatuszeile();

    // Load: the interval is 60 s. What the user types takes effect on Enter
    // or when the box loses the focus, never key by key, so that a typo
    // never runs in part ("1O" would otherwise write a line every second);
    // a text the program sets takes effect at once.
    connect(txtSpSek, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!txtSpSek->isModified())
            intervallGeaendert(text);
    });
    connect(txtSpSek, &QLineEdit::editingFinished, this, [this] {
        intervallGeaendert(txtSpSek->text());
        txtSpSek->setModified(false);
    });
    txtSpSek->setText(QString::number(Messkern::IntervallAnfang));
    intervallGeaendert(txtSpSek->text());
    if (fernbetrieb())
        zeigeRecorderSchreibt();
    connect(&m_kern, &Messkern::zustand, this, &frmHaupt::zeige);
    connect(&m_kern, &Messkern::abgefragt, this, &frmHaupt::nachAbfrage);
    connect(&link(), &LinkDienst::portFehlerGeaendert, this, &frmHaupt::portFehlerGeaendert);
}

frmHaupt::~frmHaupt()
{
    // The box loses its focus as it goes: that is no interval typed.
    disconnect(txtSpSek, nullptr, this, nullptr);
    // Windows opened from here refer to this window and to the link: they
    // go first.
    for (const QPointer<QWidget>& w : std::as_const(m_fenster))
        delete w.data();
}

LinkDienst& frmHaupt::link()
{
    return m_form1.link();
}

QSize frmHaupt::zeichnungsGroesse()
{
    // Outer 9870 × 6555 twips; the client area keeps the width within the
    // border and is tall enough for the row of buttons (bottom at 6015).
    return twSize(9750, 6135);
}

void frmHaupt::baueMenue()
{
    auto eintrag = [this](QMenu* menu, const char* name, const QString& text, void (frmHaupt::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Every menu and entry has its letter (Alt+D, Alt+A, Alt+E, Alt+H open
    // the menus), so that Alt and a letter never types into the interval.
    Datei = menuBar->addMenu(QStringLiteral("&Datei"));
    Datei->setObjectName(QStringLiteral("Datei"));
    Ende = eintrag(Datei, "Ende", QStringLiteral("&Ende"), &frmHaupt::Ende_Click);

    Ansicht = menuBar->addMenu(QStringLiteral("&Ansicht"));
    Ansicht->setObjectName(QStringLiteral("Ansicht"));
    Temperat = eintrag(Ansicht, "Temperat", QStringLiteral("&Temperaturen"), &frmHaupt::Temperat_Click);
    Laufzeiten = eintrag(Ansicht, "Laufzeiten", QStringLiteral("&Laufzeiten"), &frmHaupt::Laufzeiten_Click);
    SchaltuhrSoll = eintrag(Ansicht, "SchaltuhrSoll", QStringLiteral("&SchaltuhrSoll"), &frmHaupt::SchaltuhrSoll_Click);
    Uhrzeit = eintrag(Ansicht, "Uhrzeit", QStringLiteral("&Uhrzeit"), &frmHaupt::Uhrzeit_Click);
    // "Verlauf": the chart of the measurement files (files, not the PLC).
    Ansicht->addAction(QStringLiteral("&Verlauf"), this, [] { frmVerlauf::zeigen(); })
        ->setObjectName(QStringLiteral("Verlauf"));

    Einstellen = menuBar->addMenu(QStringLiteral("&Einstellen"));
    Einstellen->setObjectName(QStringLiteral("Einstellen"));
    ComNummer = eintrag(Einstellen, "ComNummer", QStringLiteral("&ComNummer"), &frmHaupt::ComNummer_Click);
    DebugFenster = eintrag(Einstellen, "DebugFenster", QStringLiteral("&DebugFenster"), &frmHaupt::DebugFenster_Click);

    Hilfe = menuBar->addMenu(QStringLiteral("&Hilfe"));
    Hilfe->setObjectName(QStringLiteral("Hilfe"));
    Info = eintrag(Hilfe, "Info", QStringLiteral("&Info"), &frmHaupt::Info_Click);
}

void frmHaupt::baueZeichnung()
{
    QWidget* z = zeichnung;
    titel(z, "Label3", QStringLiteral("Solaranlage"), 840, 120, 1095, 255);
    titel(z, "Label4", QStringLiteral("Außentemperatur"), 2160, 120, 1455, 255);
    titel(z, "Label1", QStringLiteral("Heizkörper"), 4680, 120, 855, 255);
    titel(z, "Label2", QStringLiteral("Fußboden"), 6360, 120, 1335, 255);
    titel(z, "Label5", QStringLiteral("Keller-Lüftung"), 8160, 120, 975, 255);

    labTempKollektor = temperaturLabel(z, "labTempKollektor", 1080, 360);
    LabTempAussen = temperaturLabel(z, "LabTempAussen", 2280, 360);
    labTempBuffOben = temperaturLabel(z, "labTempBuffOben", 2520, 2400);
    labTempBuffUnten = temperaturLabel(z, "labTempBuffUnten", 2520, 3720);
    labTempKessel = temperaturLabel(z, "labTempKessel", 5400, 3600);
    LabTempFussboden = temperaturLabel(z, "LabTempFussboden", 6720, 2160);
    LabTempKeller = temperaturLabel(z, "LabTempKeller", 8400, 360);

    ShpSolar = symbol(z, "ShpSolar", Shape::Form::Circle, 600, 2365, 255, 375);
    ShpBoilLade = symbol(z, "ShpBoilLade", Shape::Form::Circle, 4680, 2355, 255, 375);
    ShpHeizkörper = symbol(z, "ShpHeizkörper", Shape::Form::Circle, 5640, 2365, 255, 375);
    ShpFussboden = symbol(z, "ShpFussboden", Shape::Form::Circle, 6360, 2365, 255, 375);
    ShpKellerLüftung = symbol(z, "ShpKellerLüftung", Shape::Form::Circle, 8040, 320, 255, 375);
    ShpBrenner = symbol(z, "ShpBrenner", Shape::Form::Square, 4200, 4080, 615, 615);
    ShpBrenner->setFillColor(kGruen);

    frameSpeichern = new QGroupBox(QStringLiteral("Speichern alle ? s"), z);
    frameSpeichern->setObjectName(QStringLiteral("frameSpeichern"));
    setTwipsGeometry(frameSpeichern, 8160, 1080, 1455, 1215);
    breitFuerTitel(frameSpeichern);
    const QColor rahmenGrau = innenFarbe(frameSpeichern);
    txtSpSek = new QLineEdit(frameSpeichern);
    txtSpSek->setObjectName(QStringLiteral("txtSpSek"));
    setTwipsGeometry(txtSpSek, 120, 360, 615, 285);
    // Its cursor blinks while it has the focus, which it has from the start.
    // Filled with the frame's grey around its own panel, the field repaints
    // alone at each blink, not the frame and the drawing behind it.
    txtSpSek->setBackgroundRole(QPalette::Window);
    fuellen(txtSpSek, rahmenGrau);
    // Alt and a letter is a menu's key, never a character of the interval.
    txtSpSek->installEventFilter(this);
    lblSpRestzeit = beschriftung(frameSpeichern, "lblSpRestzeit", QStringLiteral("Rest"), 120, 840, 735, 255);
    // Its text changes at every poll: filled with the frame's grey, it
    // repaints alone, not the frame and the drawing behind it.
    fuellen(lblSpRestzeit, rahmenGrau);

    Cmd_Temp = knopf(z, "Cmd_Temp", QStringLiteral("Temperaturen"), 0);
    Cmd_Laufzeit = knopf(z, "Cmd_Laufzeit", QStringLiteral("Laufzeiten"), 1560);
    Cmd_Schaltuhr = knopf(z, "Cmd_Schaltuhr", QStringLiteral("Schaltuhr"), 3240);
    Cmd_Uhr = knopf(z, "Cmd_Uhr", QStringLiteral("Uhrzeit"), 4800);
    connect(Cmd_Temp, &QPushButton::clicked, this, &frmHaupt::Temperat_Click);
    connect(Cmd_Laufzeit, &QPushButton::clicked, this, &frmHaupt::Laufzeiten_Click);
    connect(Cmd_Schaltuhr, &QPushButton::clicked, this, &frmHaupt::SchaltuhrSoll_Click);
    connect(Cmd_Uhr, &QPushButton::clicked, this, &frmHaupt::Uhrzeit_Click);
}

void frmHaupt::baueStatuszeile()
{
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    lblStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblStatus->setIndent(4);
    // Its text changes at every poll: filled with the window's grey, it
    // repaints alone, not the window behind it.
    lblStatus->setAutoFillBackground(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room for three lines: a stable device name, the reason of a program
    // holding the port with its lock file, and the folder's note wrap
    // instead of being cut.
    lblStatus->setWordWrap(true);
    const int rand = 2 * lblStatus->frameWidth() + 2;
    // Lines are laid out in fractions of a pixel: the part of a pixel counts.
    lblStatus->setFixedSize(zeichnungsGroesse().width(),
                            qCeil(3 * QFontMetricsF(lblStatus->font()).lineSpacing()) + rand);
    layout()->addWidget(lblStatus);
    zeigeVerbindung();
}

QList<QLabel*> frmHaupt::kanalLabels() const
{
    return {LabTempAussen, LabTempKeller, labTempBuffOben, labTempBuffUnten,
            labTempKollektor, labTempKessel, LabTempFussboden};
}

QList<Shape*> frmHaupt::symbole() const
{
    return {ShpBrenner, ShpBoilLade, ShpFussboden, ShpHeizkörper, ShpSolar, ShpKellerLüftung};
}

void frmHaupt::zeigeHinweise(const QDateTime& gelesen)
{
    const std::pair<Shape*, const char*> symbole[] = {
        {ShpBrenner, "Brenner"},         {ShpBoilLade, "Boilerladepumpe"}, {ShpFussboden, "Fußbodenpumpe"},
        {ShpHeizkörper, "Heizkörperpumpe"}, {ShpSolar, "Solarpumpe"},     {ShpKellerLüftung, "Kellerlüftung"}};
    const QDate heute = m_kern.jetzt().date();
    for (const auto& [shape, name] : symbole)
        shape->setToolTip(Anlagenhinweise::symbol(QString::fromUtf8(name), *shape, gelesen, heute));
    const QList<QLabel*> labels = kanalLabels();
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setToolTip(Anlagenhinweise::kanal(i, gelesen, heute));
}

void frmHaupt::zeichneAnlage(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    rechteck(p, 2280, 2040, 1215, 2895, &kOrange); // Shape2, buffer tank
    rechteck(p, 5160, 3240, 1455, 1695, &kOrange); // Shape3, boiler
    for (int top : {360, 840, 1320})               // Shape6 to Shape8, radiators
        rechteck(p, 4680, top, 975, 375, nullptr);
    fussbodenPlatte(p, 6600, 360, 975, 600);        // Image1
    fussbodenPlatte(p, 6600, 1200, 975, 600);       // Image2

    p.setPen(QPen(Qt::black, 1));
    for (const Linie& l : kRohre)
        p.drawLine(pt(l.x1, l.y1), pt(l.x2, l.y2));

    // Line1, the solar collector: a wide line.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(pt(720, 360), pt(1920, 1800));
    p.restore();
}

bool frmHaupt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtSpSek && event->type() == QEvent::KeyPress) {
        auto* taste = static_cast<QKeyEvent*>(event);
        if (taste->modifiers().testFlag(Qt::AltModifier) && !taste->text().isEmpty()) {
            event->ignore();
            return true;
        }
    }
    if (watched == zeichnung && event->type() == QEvent::ToolTip) {
        // The drawn parts name themselves on hover; symbols and labels
        // have tooltips of their own.
        auto* hilfe = static_cast<QHelpEvent*>(event);
        const QString teil = Anlagenhinweise::teilBei(hilfe->pos());
        if (teil.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(hilfe->globalPos(), teil, zeichnung);
        return true;
    }
    if (watched == zeichnung && event->type() == QEvent::Paint) {
        // The static picture is drawn once (again only when the screen's
        // pixel ratio changes) and copied on every paint.
        const qreal dpr = zeichnung->devicePixelRatioF();
        if (m_bild.isNull() || !qFuzzyCompare(m_bild.devicePixelRatio(), dpr)) {
            const QSize size = zeichnungsGroesse();
            m_bild = QPixmap(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)));
            m_bild.setDevicePixelRatio(dpr);
            m_bild.fill(kGrau);
            QPainter bp(&m_bild);
            zeichneAnlage(bp);
        }
        QPainter p(zeichnung);
        p.drawPixmap(0, 0, m_bild);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the plant state ---------------------------------------------------------------

void frmHaupt::zeige(const Anlagenzustand& z)
{
    const QList<QLabel*> labels = kanalLabels();
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setText(TemperaturAnzeige(z.temperatur[size_t(i)]));
    for (Shape* s : symbole())
        s->setUnbekannt(false);

    if (z.bit(Anlagenzustand::BrennerStoerung)) { // a fault shows red, on or off
        ShpBrenner->setFillColor(kRot);
        ShpBrenner->setFilled(true);
    } else if (z.bit(Anlagenzustand::BrennerEin)) {
        ShpBrenner->setFillColor(kGruen);
        ShpBrenner->setFilled(true);
    } else {
        ShpBrenner->setFilled(false);
    }
    const std::pair<Shape*, Anlagenzustand::Bit> pumpen[] = {
        {ShpBoilLade, Anlagenzustand::BoilerLadepumpe},   {ShpFussboden, Anlagenzustand::FussbodenPumpe},
        {ShpHeizkörper, Anlagenzustand::HeizkoerperPumpe}, {ShpSolar, Anlagenzustand::SolarPumpe},
        {ShpKellerLüftung, Anlagenzustand::KellerLueftung}};
    for (const auto& [shape, bit] : pumpen) {
        if (z.bit(bit)) {
            shape->setFillColor(kGruen);
            shape->setFilled(true);
        } else {
            shape->setFilled(false);
        }
    }

    zeigeHinweise(z.gelesen);
    lblSpRestzeit->setText(m_kern.restzeitText());
}

// ---- the link's state ----------------------------------------------------------------

void frmHaupt::nachAbfrage(int fehlerNr)
{
    const QDateTime jetzt = m_kern.jetzt();
    // The port is named until the first good answer, and with every port
    // that would not open.
    if (fehlerNr == PlcLink::PortNichtOffen || !m_verbindung.frische().gelesen().isValid())
        m_verbindung.setzePort(portAngaben());
    m_verbindung.abgefragt(fehlerNr, jetzt);
    m_verbindung.setzeWartend(wartendeZeilen());
    m_verbindung.setzeNurImSpeicher(m_kern.analog().nurImSpeicher());
    zeigeVerbindung();
    zeigeVeraltet(m_verbindung.frische().veraltet(jetzt));
}

void frmHaupt::portFehlerGeaendert(const QString& grund)
{
    // A new reason while the line says the port would not open; an empty
    // one (the port opens again) waits for the poll's outcome.
    if (grund.isEmpty() || m_verbindung.fehlerNr() != PlcLink::PortNichtOffen)
        return;
    Verbindungszustand::Port port = portAngaben();
    port.grund = grund;
    m_verbindung.setzePort(port);
    zeigeVerbindung();
}

Verbindungszustand::Port frmHaupt::portAngaben()
{
    Verbindungszustand::Port port;
    port.nummer = link().comNummer();
    port.geraet = Einstellungen::portDevice(port.nummer);
    port.grund = link().portFehler();
    port.zustand = geraetPruefen ? geraetPruefen(port.geraet) : Verbindungszustand::Geraet::Da;
    return port;
}

int frmHaupt::wartendeZeilen()
{
    const int wartend = m_kern.analog().wartend();
    if (wartend <= 0) {
        m_ordnerWarGesperrt = false;
        return 0;
    }
    // Lines that wait for a folder that could not be written: once the
    // folder may be written again the note goes at once, and the lines
    // follow at the next save. Lines that wait for another reason (a full
    // disk, a day file that is no regular file) keep the note.
    if (!Verbindungszustand::ordnerBeschreibbar(m_kern.analog().ordner())) {
        m_ordnerWarGesperrt = true;
        return wartend;
    }
    return m_ordnerWarGesperrt ? 0 : wartend;
}

QStringList frmHaupt::statusTeile() const
{
    QStringList teile{m_verbindung.text()};
    if (const QString intervall = m_intervall->hinweis(); !intervall.isEmpty() && !fernbetrieb())
        teile << intervall;
    return teile;
}

void frmHaupt::intervallGeaendert(const QString& text)
{
    // A text that is no valid interval keeps the last one: the core goes on
    // writing at it, the box is marked and the status line says so.
    if (m_intervall->setzeText(text))
        m_kern.setzeIntervallText(QString::number(m_intervall->sekunden()));
    Feldmarke::setzen(txtSpSek, m_intervall->ungueltig(), Speicherintervall::erwartet());
    if (lblStatus)
        zeigeVerbindung();
}

const Speicherintervall& frmHaupt::intervall() const
{
    return *m_intervall;
}

bool frmHaupt::fernbetrieb() const
{
    return &m_form1.anfrageLink() != &m_form1.link();
}

void frmHaupt::zeigeRecorderSchreibt()
{
    // Through a recorder this program writes no measurement file: the box
    // would set an interval nothing uses. A note takes its place.
    frameSpeichern->setTitle(QStringLiteral("Messdateien"));
    txtSpSek->hide();
    lblSpRestzeit->hide();
    auto* hinweis = new QLabel(QStringLiteral("schreibt der korvane-recorder"), frameSpeichern);
    hinweis->setObjectName(QStringLiteral("lblRecorderSchreibt"));
    hinweis->setWordWrap(true);
    hinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(hinweis, 120, 300, 1275, 855);
    m_intervall->setzeText(QString::number(Messkern::IntervallAnfang));
    zeigeVerbindung();
}

void frmHaupt::zeigeVerbindung()
{
    // The system's words of a reason in German; the log keeps them as they are.
    lblStatus->setText(Deutsch::systemtext(statusTeile().join(QStringLiteral("; "))));
    if (fernbetrieb())
        m_form1.zeigeFernzustand(Deutsch::systemtext(m_verbindung.verbindungsText()));
    QPalette pal = palette();
    if (m_verbindung.gestoert() || (m_intervall->ungueltig() && !fernbetrieb()))
        pal.setColor(QPalette::WindowText, kStoerung);
    lblStatus->setPalette(pal);
    lblStatus->setToolTip(QStringLiteral("Werte ")
                          + Frische::gelesenText(m_verbindung.frische().gelesen(), m_kern.jetzt().date()));
}

void frmHaupt::zeigeVeraltet(bool veraltet)
{
    if (veraltet == m_veraltet)
        return;
    m_veraltet = veraltet;
    // The values and the symbols' fill stay as the last answer left them.
    for (QLabel* l : kanalLabels()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, veraltet ? kVeraltetGrund : kGelb);
        pal.setColor(QPalette::WindowText, veraltet ? kVeraltetSchrift : QColor(Qt::black));
        l->setPalette(pal);
    }
    for (Shape* s : symbole())
        s->setDashed(veraltet);
}

// ---- menu entries and buttons ------------------------------------------------------

void frmHaupt::Ende_Click()
{
    close();
}

void frmHaupt::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_beendet)
        return;
    m_beendet = true;
    m_kern.anhalten();
    // The close box ends the program as "Ende" does: otherwise it would go
    // on running without a window, the debug window hidden.
    if (programmEnde)
        programmEnde();
}

void frmHaupt::behalteFenster(QWidget* w)
{
    m_fenster.removeAll(QPointer<QWidget>());
    m_fenster.append(w);
}

void frmHaupt::Temperat_Click()
{
    zeigeVorn(m_temper, [this] { return new Temper(m_form1.anfrageLink()); });
}

void frmHaupt::Laufzeiten_Click()
{
    zeigeVorn(m_laufzeit, [this] { return new frmLaufzeit(m_form1.anfrageLink()); });
}

void frmHaupt::SchaltuhrSoll_Click()
{
    zeigeVorn(m_schaltuhr, [this] { return new frmSchaltuhr(m_form1.anfrageLink()); });
}

void frmHaupt::Uhrzeit_Click()
{
    zeigeVorn(m_form2, [this] { return new Form2(m_form1.anfrageLink()); });
}

void frmHaupt::ComNummer_Click()
{
    zeigeVorn(m_comNummer, [this] { return new frmComNummer(link()); });
}

void frmHaupt::DebugFenster_Click()
{
    if (m_form1.isVisible()) {
        m_form1.hide();
    } else {
        m_form1.show();
        m_form1.raise();
    }
}

void frmHaupt::Info_Click()
{
    zeigeVorn(m_about, [] { return new frmAbout(); });
}
