// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeswitch/frmSchaltuhr.h"

#include "convert/ModBasis.h"
#include "plc/Fehlergrund.h"
#include "plc/LinkClient.h"
#include "plc/Link.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Shape.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

const QColor frmSchaltuhr::Ungueltig = Feldmarke::blau();
const QColor frmSchaltuhr::Gueltig = Feldmarke::weiss();

namespace {
const QColor HellGrau{192, 192, 192};
const QColor ZustandEin{0, 255, 0};
const QColor ZustandAus{160, 160, 160};
const QColor Rot{255, 0, 0};

const auto& SpurNamen = Anlagenadressen::SchaltuhrListe;
const char* const FrameTitel[] = {
    "Ein Zeit  1", "Ein Zeit  2", "Ein Zeit  3", "Ein Zeit 4", "Ein Zeit 5", "Ein Zeit 6",
    "Aus Zeit 1", "Aus Zeit 2", "Aus Zeit 3", "Aus Zeit 4", "Aus Zeit 5", "Aus Zeit 6",
};
const char* const TagNamen[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

// Weekday boxes inside a frame: position and size in twips, So … Sa. Each
// is wide enough for its box and its two letters.
struct BoxLage {
    int y, w, h;
};
constexpr BoxLage BoxLagen[] = {
    {360, 615, 195}, {600, 615, 255}, {840, 615, 195}, {1080, 615, 195},
    {1320, 615, 255}, {1560, 615, 255}, {1800, 735, 255},
};
constexpr int StundenX[] = {480, 1800, 3120, 4560, 5760, 7200, 8520, 9840, 11160};

// Outer size of the window; the client area gets all of it, so that every
// control lies inside it whatever frame the window manager adds.
constexpr int FensterBreite = 12090;
constexpr int FensterHoehe = 8790;

QPushButton* knopf(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    setTwipsGeometry(b, x, y, w, h);
    return b;
}

QLabel* beschriftung(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, parent);
    setTwipsGeometry(l, x, y, w, h);
    return l;
}
} // namespace

frmSchaltuhr::frmSchaltuhr(Link& link, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , m_sps(new LinkClient(link, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Schaltuhr"));
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    setFixedSize(twSize(FensterBreite, FensterHoehe));

    // The track list is filled before anything is read, so that every
    // button addresses one of DB 31 – DB 41 from the start.
    CboZeitSpur = new QComboBox(this);
    CboZeitSpur->setEditable(false);
    // Wide enough for "3: Warmwasserbereitung".
    setTwipsGeometry(CboZeitSpur, 480, 120, 2535, 315);
    for (const char* name : SpurNamen)
        CboZeitSpur->addItem(QString::fromUtf8(name));
    breitFuer(CboZeitSpur);
    CboZeitSpur->setCurrentIndex(SpurBeimOeffnen - 1);

    // A little wider than the layout's 1215 twips, for the whole caption.
    Command2 = knopf(this, QStringLiteral("Holen von SPS"), 3075, 240, 1275, 615);
    Command1 = knopf(this, QStringLiteral("Zur SPS"), 4440, 240, 1215, 615);
    Command4 = knopf(this, QStringLiteral("Spur "), 5760, 240, 1095, 615);
    {
        QPalette pal = Command4->palette();
        pal.setColor(QPalette::Button, HellGrau);
        Command4->setPalette(pal);
    }
    Shape1 = new Shape(Shape::Form::Circle, this);
    setTwipsGeometry(Shape1, 6960, 360, 495, 375);
    Shape1->setFillColor(HellGrau);
    Shape1->setFilled(true);

    // The longer captions ("Warten nach ZeitSpur senden") take two lines:
    // the label spans the height of the buttons beside it and ends before
    // "Grafisch".
    Label9 = beschriftung(this, QStringLiteral("Wartend"), 7560, 240, 1740, 615);
    Label9->setWordWrap(true);
    {
        QPalette pal = Label9->palette();
        pal.setColor(QPalette::WindowText, Rot);
        Label9->setPalette(pal);
    }
    Command3 = knopf(this, QStringLiteral("Grafisch"), 9360, 360, 1335, 495);

    // Under the buttons: why the last request failed, in words.
    lblGrund = beschriftung(this, QString(), 3075, 870, 8895, 210);
    lblGrund->setObjectName(QStringLiteral("lblGrund"));
    lblGrund->setTextFormat(Qt::PlainText);
    hochFuer(lblGrund);
    {
        QPalette pal = lblGrund->palette();
        pal.setColor(QPalette::WindowText, Rot);
        lblGrund->setPalette(pal);
    }

    // Under the list, above the fields: which track the fields hold.
    lblSpur = beschriftung(this, QString(), 480, 480, 2535, 255);
    lblSpur->setObjectName(QStringLiteral("lblSpur"));
    hochFuer(lblSpur);

    // The time fields are narrow: their font is the largest that shows a
    // whole time text inside the field's frame.
    QFont feldSchrift = font();
    for (qreal pt = feldSchrift.pointSizeF(); pt > 5.0; pt -= 0.5) {
        feldSchrift.setPointSizeF(pt);
        if (QFontMetrics(feldSchrift).horizontalAdvance(QStringLiteral("00:00:00")) <= tw(735) - 8)
            break;
    }
    for (int k = 0; k < ZeitSpur::Eintraege; ++k) {
        const int spalte = k % 6;
        const int y = k < 6 ? 1080 : 3360;
        auto* frame = new QGroupBox(QString::fromLatin1(FrameTitel[k]), this);
        setTwipsGeometry(frame, 600 + 1800 * spalte, y, 1695, 2175);
        Frame1[k] = frame;
        std::array<QCheckBox*, 12>* boxen[] = {&CheckSo, &CheckMo, &CheckDi, &CheckMi,
                                              &CheckDo, &CheckFr, &CheckSa};
        for (int t = 0; t < 7; ++t) {
            auto* box = new QCheckBox(QString::fromLatin1(TagNamen[t]), frame);
            setTwipsGeometry(box, 240, BoxLagen[t].y, BoxLagen[t].w, BoxLagen[t].h);
            // A font with taller lines than the layout's: the box grows
            // about its middle into the room between the rows.
            hochFuer(box);
            (*boxen[t])[k] = box;
        }
        auto* text = new QLineEdit(QStringLiteral("00:00:00"), frame);
        text->setFont(feldSchrift);
        setTwipsGeometry(text, 840, 960, 735, 285);
        TextEin1[k] = text;
        Feldmarke::loesenWennGueltig(text, [](const QString& t) { return IstUhrzeit(t); });
    }

    for (int i = 0; i < 9; ++i)
        Label10[i] = beschriftung(this, QString::number(3 * i), StundenX[i], 5760, 255, 255);
    for (int t = 0; t < 7; ++t)
        LabelTag[t] = beschriftung(this, QString::fromLatin1(TagNamen[t]), 120, 6240 + 240 * t, 255, 255);

    Command5 = knopf(this, QStringLiteral("Zurück"), 10920, 8160, 1095, 615);

    Timer1.setParent(this);
    Timer1.setSingleShot(true);
    Timer1.setInterval(ZustandRueckLesenMs);
    Timer2.setParent(this);
    Timer2.setSingleShot(true);
    Timer2.setInterval(SpurRueckLesenMs);

    connect(Command1, &QPushButton::clicked, this, &frmSchaltuhr::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmSchaltuhr::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmSchaltuhr::Ein_AusZeitenSammeln);
    connect(Command4, &QPushButton::clicked, this, &frmSchaltuhr::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);
    connect(&Timer1, &QTimer::timeout, this, &frmSchaltuhr::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmSchaltuhr::Timer2_Timer);
    connect(CboZeitSpur, &QComboBox::currentIndexChanged, this, &frmSchaltuhr::spurGewaehlt);
    // A read that failed for want of an answer is made again once the link
    // answers again, whoever's request that was.
    // Where nobody else asks (through a recorder the main window reads
    // what it publishes), a few seconds later.
    auto nochmal = [this] {
        const int p = position();
        if (m_wiederLesen && p >= 0 && m_leseWartend[p] == 0 && m_wiederVersuche < 3) {
            m_wiederLesen = false;
            ++m_wiederVersuche;
            FetchZeitSpur(static_cast<qint16>(p + 1));
        }
    };
    connect(&link, &Link::ergebnis, this, [this, nochmal](const Ergebnis& e) {
        if (e.ok() && e.anfrage.wer != m_sps->wer())
            nochmal();
    });
    m_wiederTakt.setSingleShot(true);
    m_wiederTakt.setInterval(WiederLesenMs);
    connect(&m_wiederTakt, &QTimer::timeout, this, nochmal);
    zeigeFelderStand();
    zeigeAchsen(false); // no chart before a track is read
}

frmSchaltuhr::~frmSchaltuhr() = default;

QCheckBox* frmSchaltuhr::tagBox(int k, int t) const
{
    switch (t) {
    case 0: return CheckSo[k];
    case 1: return CheckMo[k];
    case 2: return CheckDi[k];
    case 3: return CheckMi[k];
    case 4: return CheckDo[k];
    case 5: return CheckFr[k];
    default: return CheckSa[k];
    }
}

int frmSchaltuhr::position() const
{
    const int p = CboZeitSpur->currentIndex();
    return p >= 0 && p < CboZeitSpur->count() ? p : -1;
}

bool frmSchaltuhr::felderPassen() const
{
    return m_felderSpur >= 0 && m_felderSpur == position();
}

void frmSchaltuhr::zeigeFelderStand()
{
    const bool passen = felderPassen();
    for (QGroupBox* frame : Frame1)
        frame->setEnabled(passen);
    for (QPushButton* knopf : {Command1, Command3, Command4})
        knopf->setEnabled(passen);
    // The state circle and the switch show the state of the track the
    // fields hold; a track not read yet has none to show.
    Shape1->setUnbekannt(!passen);
    if (!passen)
        Command4->setText(QStringLiteral("Spur "));
    const int p = position();
    if (p < 0)
        lblSpur->clear();
    else if (passen)
        lblSpur->setText(QStringLiteral("Spur %1 gelesen %2").arg(p).arg(m_gelesenUm.toString(QStringLiteral("HH:mm:ss"))));
    else
        lblSpur->setText(QStringLiteral("Spur %1 noch nicht gelesen").arg(p));
}

void frmSchaltuhr::spurGewaehlt(int p)
{
    // The fields hold another track's times now: they are not this one's
    // to write. The chosen track is read, once even when the list changes
    // while reads wait.
    m_felderSpur = -1;
    zeigeFelderStand();
    if (p >= 0 && p < Spuren && m_leseWartend[p] == 0)
        FetchZeitSpur(static_cast<qint16>(p + 1));
}

void frmSchaltuhr::zeigeBusy(const QString& caption)
{
    Label9->setText(caption);
    Label9->show();
}

void frmSchaltuhr::zeigeFehler(const QString& was, const Ergebnis& a)
{
    zeigeBusy(was);
    lblGrund->setText(Fehlergrund(a));
}

void frmSchaltuhr::zeigeSchreibergebnis(const Ergebnis& a, const QString& warten)
{
    if (a.ok()) {
        zeigeBusy(warten);   // written; the read-back follows
        lblGrund->clear();
    } else {
        zeigeFehler(QStringLiteral("Nicht geschrieben"), a);
    }
}

// ---- opening and closing -------------------------------------------------

void frmSchaltuhr::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_geladen) {
        m_geladen = true;
        Form_Load();
    }
}

void frmSchaltuhr::Form_Load()
{
    // The opening read of the selected track (position 1 unless another
    // was chosen before), once the window is on screen; it waits its turn.
    const int p = position();
    if (p >= 0 && m_leseWartend[p] == 0)
        FetchZeitSpur(static_cast<qint16>(p + 1));
}

void frmSchaltuhr::closeEvent(QCloseEvent* event)
{
    // No read-back of a window that is gone; the reads that wait are
    // dropped, a write that waits still goes out.
    Timer1.stop();
    Timer2.stop();
    m_wiederTakt.stop();
    m_sps->fensterZu();
    event->accept();
}

// ---- buttons -------------------------------------------------------------

void frmSchaltuhr::Command1_Click()
{
    const int p = position();
    if (p >= 0)
        SendZeitspur(static_cast<qint16>(p + 1));
}

void frmSchaltuhr::Command2_Click()
{
    m_wiederVersuche = 0;
    const int p = position();
    if (p >= 0)
        FetchZeitSpur(static_cast<qint16>(p + 1));
}

// ---- track transfer --------------------------------------------------------

ZeitEintraege frmSchaltuhr::eintraege() const
{
    ZeitEintraege e;
    for (int k = 0; k < ZeitSpur::Eintraege; ++k) {
        e[k].Text = TextEin1[k]->text();
        for (int t = 0; t < 7; ++t)
            e[k].Tage[t] = tagBox(k, t)->isChecked();
    }
    return e;
}

void frmSchaltuhr::zeigeEintraege(const ZeitSpur& spur)
{
    for (int k = 0; k < ZeitSpur::Eintraege; ++k) {
        const ZeitEintrag e = EintragAusZeit(spur.Zeit[k]);
        TextEin1[k]->setText(e.Text);
        for (int t = 0; t < 7; ++t)
            tagBox(k, t)->setChecked(e.Tage[t]);
    }
}

void frmSchaltuhr::markiereZeiten(const QList<int>& ungueltig)
{
    for (int k = 0; k < ZeitSpur::Eintraege; ++k)
        Feldmarke::setzen(TextEin1[k], ungueltig.contains(k), Feldmarke::uhrzeitErwartet());
}

void frmSchaltuhr::FetchZeitSpur(qint16 SpurNummer)
{
    if (SpurNummer < 1 || SpurNummer > Spuren)
        return;
    zeigeBusy(QStringLiteral("Holen"));
    ++m_leseWartend[SpurNummer - 1];
    // The log shows DW4 – DW51 and the number: the result from its tenth
    // character on, for a good read only.
    const LinkClient::Protokoll protokoll{QStringLiteral("Lese    Zeiten  Hex:"), 9, true};
    m_sps->lesen(static_cast<qint16>(SpurNummer + ErsterDB - 1), 0, ZeitSpur::Worte, NrLesen, protokoll,
                 [this, SpurNummer](const Ergebnis& a) {
                     --m_leseWartend[SpurNummer - 1];
                     // Asked for another track than the one selected now:
                     // dropped; the selected one is read unless its read
                     // waits already.
                     const int p = position();
                     if (p + 1 != SpurNummer) {
                         if (p >= 0 && m_leseWartend[p] == 0)
                             FetchZeitSpur(static_cast<qint16>(p + 1));
                         return;
                     }
                     if (!a.ok()) {
                         // Shown until the next try; fields that held this
                         // track's times still do.
                         zeigeFehler(QStringLiteral("Nicht gelesen"), a);
                         // The state shown is the earlier read's: no longer current.
                         Shape1->setDashed(true);
                         m_wiederLesen = voruebergehend(a);
                         if (m_wiederLesen)
                             m_wiederTakt.start();
                         if (!felderPassen())
                             leereBild();
                         zeigeFelderStand();
                         return;
                     }
                     const ZeitSpur spur = ZeitSpur::ausBytes(a.daten);
                     Schaltzustand_anzeigen(spur.SchaltZustand != 0);
                     Shape1->setDashed(false);
                     zeigeEintraege(spur);
                     markiereZeiten({});
                     lblGrund->clear();
                     m_wiederLesen = false;
                     m_wiederVersuche = 0;
                     m_felderSpur = p;
                     m_gelesenUm = Jetzt();
                     zeigeFelderStand();
                     Label9->hide();
                     Ein_AusZeitenSammeln();
                 });
}

void frmSchaltuhr::SendZeitspur(qint16 SpurNummer)
{
    if (SpurNummer < 1 || SpurNummer > Spuren)
        return;
    // Only the times read for this track go into it.
    if (m_felderSpur != SpurNummer - 1)
        return;
    const ZeitEintraege e = eintraege();
    // An invalid time text writes nothing: the fields that fail are marked
    // and the user's edits stay as they are.
    const QList<int> falsch = UngueltigeZeiten(e);
    markiereZeiten(falsch);
    if (!falsch.isEmpty())
        return;

    zeigeBusy(QStringLiteral("Schreibe ZeitSpur"));
    m_sps->schreiben(static_cast<qint16>(SpurNummer + ErsterDB - 1), ZeitSpur::ErstesZeitWort,
                     NrZeitenSchreiben, ZeitenBlock(e), {QStringLiteral("Schreib Zeiten  Hex:")},
                     [this](const Ergebnis& a) {
                         if (a.ok())
                             Timer2.start();
                         zeigeSchreibergebnis(a, QStringLiteral("Warte"));
                     });
}

// ---- switching state ---------------------------------------------------------

void frmSchaltuhr::Schaltzustand_anzeigen(qint16 Aus_Ein)
{
    if (Aus_Ein != 0) {
        Command4->setText(QStringLiteral("Spur Aus"));
        Shape1->setFillColor(ZustandEin);
    } else {
        Command4->setText(QStringLiteral("Spur Ein"));
        Shape1->setFillColor(ZustandAus);
    }
}

void frmSchaltuhr::Command4_Click()
{
    const int p = position();
    // The caption shows the state of the track read last.
    if (p < 0 || !felderPassen())
        return;
    // The caption names what a click does; it is the only record of the
    // state shown. (Some desktops add accelerator marks to captions.)
    const bool ausschalten = Command4->text().remove(QLatin1Char('&')) == QLatin1String("Spur Aus");
    QByteArray wort(2, '\0');
    wort[1] = ausschalten ? '\0' : '\1';
    zeigeBusy(QStringLiteral("Senden"));
    m_sps->schreiben(static_cast<qint16>(p + ErsterDB), ZustandDW, NrZustandSchreiben, wort, {},
                     [this](const Ergebnis& a) {
                         zeigeSchreibergebnis(a, QStringLiteral("WarteZeit"));
                         if (a.ok())
                             Timer1.start();
                     });
}

void frmSchaltuhr::Timer1_Timer()
{
    zeigeBusy(QStringLiteral("Lese SchaltZustand"));
    const int p = position();
    Timer1.stop();
    if (p < 0) {
        Label9->hide();
        return;
    }
    m_sps->lesen(static_cast<qint16>(p + ErsterDB), ZustandDW, 1, NrLesen, {},
                 [this, p](const Ergebnis& a) {
                     // Asked for another track than the one selected now:
                     // dropped, and the selected one's state read, unless
                     // its whole record is being read already.
                     if (position() != p) {
                         if (position() < 0 || m_leseWartend[position()] == 0)
                             Timer1_Timer();
                         return;
                     }
                     if (a.ok()) {
                         Schaltzustand_anzeigen(SchaltZustandAusWort(a.daten) != 0);
                         lblGrund->clear();
                         Label9->hide();
                     } else {
                         zeigeFehler(QStringLiteral("Nicht gelesen"), a);
                     }
                 });
}

void frmSchaltuhr::Timer2_Timer()
{
    Timer2.stop();
    zeigeBusy(QStringLiteral("Warten nach ZeitSpur senden"));
    const int p = position();
    // FetchZeitSpur shows "Holen" and hides the label when its read ends.
    if (p >= 0)
        FetchZeitSpur(static_cast<qint16>(p + 1));
    else
        Label9->hide();
}

// ---- week chart ------------------------------------------------------------

void frmSchaltuhr::Ein_AusZeitenSammeln()
{
    const ZeitEintraege e = eintraege();
    std::optional<EinPhasen> phasen = Ein_AusZeitenBerechnen(e);
    if (!phasen) {
        // An invalid time text: the fields that fail are marked, and the
        // chart shows nothing rather than another set of times.
        markiereZeiten(UngueltigeZeiten(e));
        leereBild();
        return;
    }
    m_phasen = phasen;
    zeigeAchsen(true);
    zeichneBild();
    update();
}

void frmSchaltuhr::zeigeAchsen(bool sichtbar)
{
    for (QLabel* l : Label10)
        l->setVisible(sichtbar);
    for (QLabel* l : LabelTag)
        l->setVisible(sichtbar);
}

void frmSchaltuhr::leereBild()
{
    // The whole chart goes, its hour and day labels with it.
    zeigeAchsen(false);
    m_phasen.reset();
    if (!m_bild.isNull())
        m_bild.fill(Qt::transparent);
    update();
}

void frmSchaltuhr::zeichneBild()
{
    const qreal dpr = devicePixelRatioF();
    if (m_bild.isNull() || m_bild.devicePixelRatio() != dpr || m_bild.deviceIndependentSize() != QSizeF(size())) {
        m_bild = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_bild.setDevicePixelRatio(dpr);
        m_bild.fill(Qt::transparent);
    }
    if (!m_phasen)
        return;
    QPainter p(&m_bild);
    WochenGrafikZeichnen(p, *m_phasen, palette().color(QPalette::Window));
}

void frmSchaltuhr::paintEvent(QPaintEvent* event)
{
    // On a screen of another pixel ratio the chart is drawn anew from the
    // periods shown last; every drawing covers the whole chart.
    if (m_phasen && m_bild.devicePixelRatio() != devicePixelRatioF())
        zeichneBild();
    if (m_bild.isNull())
        return;
    QPainter p(this);
    p.setClipRect(event->rect());
    p.drawImage(QPointF(0, 0), m_bild);
}
