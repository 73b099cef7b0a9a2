// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock/Form2.h"

#include "convert/ModBasis.h"
#include "plc/Fehlergrund.h"
#include "plc/LinkClient.h"
#include "plc/PlcLink.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTime>
#include <QWindow>

namespace {

// Bytes of the clock image: from byte 3 weekday, day, month, year, hour,
// minute, second (BCD), then the cycle time in 10 ms as a word.
constexpr int kWochentagByte = 3;
constexpr int kTagByte = 4;
constexpr int kStundeByte = 7;
constexpr int kZyklusByte = 10;
constexpr int kZyklusEinheitMs = 10;

// A button whose caption wraps onto a second line when it is wider than the
// button, as the narrow buttons of this window need ("PC Uhrzeit
// übernehmen"). text() keeps the caption unchanged.
class UmbruchKnopf : public QPushButton {
public:
    explicit UmbruchKnopf(const QString& text, QWidget* parent = nullptr)
        : QPushButton(text, parent)
    {
        setProperty("zeilenumbruch", true); // for the checks that no caption is cut
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        const QRect feld = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this)
                               .adjusted(1, 0, -1, 0);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(feld, Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

// Lines inside a frame: caption at x = 120, value at x = 1140, one line every
// 360 twips from y = 240. The caption column holds "ZyklusZeit :", the value
// column the start texts ("SPSUhrzeit_anzeig") and the longest weekday
// ("Donnerstag") in the window's font.
constexpr int zeileY(int zeile) { return 240 + 360 * (zeile - 1); }
constexpr int beschriftungX = 120;
constexpr int wertX = 1140;
constexpr int beschriftungBreite = 1005;
constexpr int pcRahmenBreite = 2700;
constexpr int spsRahmenX = 3165;
constexpr int spsRahmenBreite = 2820;
constexpr int fensterBreite = 6180;
constexpr int knopfVersatz = fensterBreite - 5490; // the buttons keep to the right edge
constexpr int zeileHoehe = 255;
constexpr int feldHoehe = 285;

QLabel* neuesLabel(QWidget* eltern, const char* name, const QString& text, int x, int y, int breite)
{
    auto* label = new QLabel(text, eltern);
    label->setObjectName(QLatin1String(name));
    setTwipsGeometry(label, x, y, breite, zeileHoehe);
    return label;
}

bool nurZiffern(const QString& text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

// A PLC value not read yet.
const QString kUnbekannt = QStringLiteral("–");
const QColor kVeraltet(112, 112, 112);

// German texts of the PC clock, whatever the system's language.
QString pcDatum(const QDateTime& t) { return t.date().toString(QStringLiteral("dd.MM.yyyy")); }
QString pcUhrzeit(const QDateTime& t) { return t.time().toString(QStringLiteral("HH:mm:ss")); }
QString pcWochentag(const QDateTime& t)
{
    return QLocale(QLocale::German).dayName(t.date().dayOfWeek(), QLocale::LongFormat);
}

} // namespace

const QStringList& Form2::Wochentage()
{
    static const QStringList liste = {
        QStringLiteral("kein Tag"), QStringLiteral("Sonntag"),    QStringLiteral("Montag"),
        QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),   QStringLiteral("Donnerstag"),
        QStringLiteral("Freitag"),  QStringLiteral("Samstag"),
    };
    return liste;
}

Form2::Form2(Link& link, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_sps(new LinkClient(link, this))
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Datum/Uhrzeit"));
    setFixedSize(twSize(fensterBreite, 3930));
    // The lines are laid out for a small dialog font (8 points).
    QFont schrift = font();
    schrift.setPointSizeF(8);
    setFont(schrift);
    anlegen();

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Form2::aktivesFensterGeaendert);

    // The PC's clock is shown a few times a second, so that no second is
    // skipped, whether the PLC's clock is read or not.
    PcTakt.setInterval(250);
    connect(&PcTakt, &QTimer::timeout, this, &Form2::zeigePcUhr);
    PcTakt.start();

    // Load: the clock poll runs from now on.
    Timer1.setInterval(Intervall);
    m_sps->takt(Timer1, [this] { Timer1_Timer(); });
    UhrLesen = true;
    m_sps->taktStarten();
    zeigePcUhr();
}

Form2::~Form2() = default;

void Form2::anlegen()
{
    FramePC = new QGroupBox(QStringLiteral("PC Uhrzeit"), this);
    FramePC->setObjectName(QStringLiteral("FramePC"));
    setTwipsGeometry(FramePC, 240, 240, pcRahmenBreite, 1335);
    const int pcBreite = pcRahmenBreite - wertX - 60;
    LabWochentag = neuesLabel(FramePC, "LabWochentag", QStringLiteral("Wochentag"),
                              beschriftungX, zeileY(1), beschriftungBreite);
    LabPCWochentag = neuesLabel(FramePC, "LabPCWochentag", QString(),
                                wertX, zeileY(1), pcBreite);
    LabPcDatum = neuesLabel(FramePC, "LabPcDatum", QStringLiteral("Datum :"),
                            beschriftungX, zeileY(2), beschriftungBreite);
    LabPCDatum_anz = neuesLabel(FramePC, "LabPCDatum_anz", QString(),
                                wertX, zeileY(2), pcBreite);
    LabPCUhrzeit = neuesLabel(FramePC, "LabPCUhrzeit", QStringLiteral("Uhrzeit :"),
                              beschriftungX, zeileY(3), beschriftungBreite);
    labPCUhrzeit_anzeig = neuesLabel(FramePC, "labPCUhrzeit_anzeig", QString(), wertX, zeileY(3), pcBreite);

    FrameSPS = new QGroupBox(QStringLiteral("SPS Uhrzeit"), this);
    FrameSPS->setObjectName(QStringLiteral("FrameSPS"));
    setTwipsGeometry(FrameSPS, spsRahmenX, 240, spsRahmenBreite, 2775);
    const int spsBreite = spsRahmenBreite - wertX - 90;
    Label2 = neuesLabel(FrameSPS, "Label2", QStringLiteral("Wochentag"),
                        beschriftungX, zeileY(1), beschriftungBreite);
    LabSPS_Wochentag = neuesLabel(FrameSPS, "LabSPS_Wochentag", kUnbekannt,
                                  wertX, zeileY(1), spsBreite);
    LabSPSDatum = neuesLabel(FrameSPS, "LabSPSDatum", QStringLiteral("Datum :"),
                             beschriftungX, zeileY(2), beschriftungBreite);
    LabSPSDatum_anzeigen = neuesLabel(FrameSPS, "LabSPSDatum_anzeigen", kUnbekannt, wertX, zeileY(2), spsBreite);
    LabSPSUhrzeit = neuesLabel(FrameSPS, "LabSPSUhrzeit", QStringLiteral("Uhrzeit :"),
                               beschriftungX, zeileY(3), beschriftungBreite);
    labSPS_Uhrzeit_anzeigen = neuesLabel(FrameSPS, "labSPS_Uhrzeit_anzeigen", kUnbekannt, wertX, zeileY(3),
                                         spsBreite);
    LabSPSZyklusZeit = neuesLabel(FrameSPS, "LabSPSZyklusZeit", QStringLiteral("ZyklusZeit :"),
                                  beschriftungX, zeileY(4), beschriftungBreite);
    LabSPS_ZyklusZeit = neuesLabel(FrameSPS, "LabSPS_ZyklusZeit", kUnbekannt,
                                   wertX, zeileY(4), spsBreite);
    Label1 = neuesLabel(FrameSPS, "Label1", QStringLiteral("Wochentag"),
                        beschriftungX, zeileY(5), beschriftungBreite);

    CmbWochentag = new QComboBox(FrameSPS);
    CmbWochentag->setObjectName(QStringLiteral("CmbWochentag"));
    CmbWochentag->setEditable(true);
    CmbWochentag->setInsertPolicy(QComboBox::NoInsert);  // typed text never joins the list
    CmbWochentag->addItems(Wochentage());
    // Empty until a weekday is chosen or taken over from the PC clock.
    CmbWochentag->setCurrentIndex(-1);
    CmbWochentag->setEditText(QString());
    setTwipsGeometry(CmbWochentag, wertX, zeileY(5) - 30, spsBreite, 315);

    LabSPSDatumstell = neuesLabel(FrameSPS, "LabSPSDatumstell", QStringLiteral("Datum :"),
                                  beschriftungX, zeileY(6), beschriftungBreite);
    TextDatum = new QLineEdit(QStringLiteral("00.00.00"), FrameSPS);
    TextDatum->setObjectName(QStringLiteral("TextDatum"));
    setTwipsGeometry(TextDatum, wertX, zeileY(6) - 15, spsBreite, feldHoehe);
    LabSPSUhzeitstellen = neuesLabel(FrameSPS, "LabSPSUhzeitstellen", QStringLiteral("Uhrzeit :"),
                                     beschriftungX, zeileY(7), beschriftungBreite);
    TextUhr = new QLineEdit(QStringLiteral("00:00:00"), FrameSPS);
    TextUhr->setObjectName(QStringLiteral("TextUhr"));
    setTwipsGeometry(TextUhr, wertX, zeileY(7) - 15, spsBreite, feldHoehe);
    for (QWidget* feld : {static_cast<QWidget*>(CmbWochentag), static_cast<QWidget*>(TextDatum),
                          static_cast<QWidget*>(TextUhr)})
        faerben(feld, weiss());

    // The number of the last request goes to the protocol log and stays
    // here for it, unseen: the user reads the state in words (lblStand).
    Label3 = neuesLabel(this, "Label3", QStringLiteral("Anfrage"), 0, 2160, 1980);
    Label3->hide();
    LabFehler = neuesLabel(this, "LabFehler", QString(), 2040, 2160, 690);
    LabFehler->hide();
    // Under the PC's clock: how old the PLC's values are, and why no answer
    // came, in words.
    lblStand = new QLabel(this);
    lblStand->setObjectName(QStringLiteral("lblStand"));
    lblStand->setTextFormat(Qt::PlainText);
    lblStand->setWordWrap(true);
    lblStand->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(lblStand, 240, 1980, pcRahmenBreite, 1080);
    // Under the PC's clock, beside the PLC's values it speaks of.
    lblAngehalten = neuesLabel(this, "lblAngehalten", QStringLiteral("angehalten – Fenster anklicken"), 240,
                               1680, pcRahmenBreite);
    breitFuer(lblAngehalten);
    lblAngehalten->hide();

    // A mark goes as soon as its field holds what it expects.
    Feldmarke::loesenWennGueltig(TextDatum, &Form2::IstDatum);
    Feldmarke::loesenWennGueltig(TextUhr, [](const QString& t) { return IstUhrzeit(t); });
    Feldmarke::loesenWennGueltig(CmbWochentag, [](const QString& t) { return Wochentage().contains(t); });

    Command2 = new UmbruchKnopf(QStringLiteral("PC Uhrzeit übernehmen"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipsGeometry(Command2, 2040 + knopfVersatz, 3120, 1215, 615);
    Command1 = new UmbruchKnopf(QStringLiteral("SPS Uhr stellen"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipsGeometry(Command1, 3360 + knopfVersatz, 3120, 1095, 615);
    Command3 = new UmbruchKnopf(QStringLiteral("Zurück"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    setTwipsGeometry(Command3, 4560 + knopfVersatz, 3120, 855, 615);
    for (QPushButton* knopf : {Command2, Command1, Command3})
        knopf->setAutoDefault(false);
}

// ---- conversions of this window --------------------------------------------

bool Form2::IstDatum(const QString& text)
{
    if (text.size() != 8 && text.size() != 10)
        return false;
    if (text[2] != QLatin1Char('.') || text[5] != QLatin1Char('.'))
        return false;
    const QString tag = text.mid(0, 2);
    const QString monat = text.mid(3, 2);
    const QString jahr = text.mid(6);
    if (!nurZiffern(tag) || !nurZiffern(monat) || !nurZiffern(jahr))
        return false;
    const int j = jahr.size() == 2 ? 2000 + jahr.toInt() : jahr.toInt();
    return QDate::isValid(j, monat.toInt(), tag.toInt());
}

QByteArray Form2::StellZeit(int wochentag, const QString& datum, const QString& uhrzeit)
{
    QByteArray satz("EE");
    satz += BCD_Zeichen(QStringLiteral("02"));
    // "0" and the number text: the digit 0, the sign position, the number;
    // BCD_Zeichen takes the first and the last character.
    satz += BCD_Zeichen(QStringLiteral("0") + mitVorzeichenstelle(wochentag));
    satz += BCD_Zeichen(datum.mid(0, 2));
    satz += BCD_Zeichen(datum.mid(3, 2));
    satz += BCD_Zeichen(datum.right(2));
    satz += BCD_Zeichen(uhrzeit.mid(0, 2));
    satz += BCD_Zeichen(uhrzeit.mid(3, 2));
    satz += BCD_Zeichen(uhrzeit.right(2));
    return satz;
}

QString Form2::BCD_Anzeige(quint8 byte)
{
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
        return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    // The hexadecimal text of a BCD byte is its two decimal digits.
    return Zeichen_Hex(QByteArray(1, static_cast<char>(byte))).rightJustified(2, QLatin1Char('0'));
}

QColor Form2::Hintergrund(const QWidget* feld)
{
    return feld->palette().color(QPalette::Active, QPalette::Base);
}

void Form2::faerben(QWidget* feld, const QColor& farbe)
{
    Feldmarke::setzen(feld, farbe == blau(), erwartet(feld));
}

QString Form2::erwartet(const QWidget* feld) const
{
    if (feld == TextDatum)
        return Feldmarke::datumErwartet();
    if (feld == TextUhr)
        return Feldmarke::uhrzeitErwartet();
    return QStringLiteral("ein Wochentag aus der Liste");
}

// ---- clock poll ------------------------------------------------------------

void Form2::Timer1_Timer()
{
    if (!UhrLesen)
        return;
    zeigePcUhr();

    m_sps->lesen(DB, UhrDW, UhrWorte, NummerLesen, {QStringLiteral("Datum/Uhrzeit  Hex:")},
                 [this](const Ergebnis& a) {
                     if (a.ok() && a.daten.size() >= 2 * UhrWorte) {
                         Antwort_anzeigen(a.daten);
                         m_gelesen = Jetzt();
                         m_grund.clear();
                     } else {
                         m_grund = Fehlergrund(a);
                     }
                     zeigeStand();
                 });
}

bool Form2::veraltet() const
{
    return !m_gelesen.isValid() || m_gelesen.msecsTo(Jetzt()) > VeraltetMs;
}

void Form2::zeigeStand()
{
    // Grey: not read yet, older than two polls, or the poll stopped.
    const bool grau = veraltet() || !UhrLesen;
    // Asked four times a second: the labels change only when the state does.
    if (grau != m_grau) {
        m_grau = grau;
        for (QLabel* wert : {LabSPS_Wochentag, LabSPSDatum_anzeigen, labSPS_Uhrzeit_anzeigen, LabSPS_ZyklusZeit}) {
            QPalette pal = wert->palette();
            pal.setColor(QPalette::WindowText, grau ? kVeraltet : palette().color(QPalette::WindowText));
            wert->setPalette(pal);
        }
    }
    QString text;
    if (m_gelesen.isValid() && veraltet())
        text = QStringLiteral("keine Antwort seit ") + pcUhrzeit(m_gelesen);
    else if (!m_gelesen.isValid() && !m_grund.isEmpty())
        text = QStringLiteral("keine Antwort");
    if (!text.isEmpty() && !m_grund.isEmpty())
        text += QStringLiteral(": ") + m_grund;
    if (!m_schreibText.isEmpty())
        text = text.isEmpty() ? m_schreibText : text + QLatin1Char('\n') + m_schreibText;
    lblStand->setText(text);
    lblAngehalten->setVisible(!UhrLesen);
}

void Form2::zeigePcUhr()
{
    const QDateTime jetzt = Jetzt();
    LabPCDatum_anz->setText(pcDatum(jetzt));
    labPCUhrzeit_anzeig->setText(pcUhrzeit(jetzt));
    LabPCWochentag->setText(pcWochentag(jetzt));
    // The PLC's values age with the PC's clock, whether an answer comes or not.
    zeigeStand();
}

void Form2::Antwort_anzeigen(const QByteArray& uhr)
{
    if (uhr.size() < 2 * UhrWorte)
        return;
    auto b = [&uhr](int i) { return static_cast<quint8>(uhr.at(i)); };
    LabSPSDatum_anzeigen->setText(BCD_Anzeige(b(kTagByte)) + QLatin1Char('.')
                                  + BCD_Anzeige(b(kTagByte + 1)) + QLatin1Char('.')
                                  + BCD_Anzeige(b(kTagByte + 2)));
    labSPS_Uhrzeit_anzeigen->setText(BCD_Anzeige(b(kStundeByte)) + QLatin1Char(':')
                                     + BCD_Anzeige(b(kStundeByte + 1)) + QLatin1Char(':')
                                     + BCD_Anzeige(b(kStundeByte + 2)));
    const int wochentag = b(kWochentagByte);
    LabSPS_Wochentag->setText(wochentag < Wochentage().size() ? Wochentage().at(wochentag) : QString());
    LabSPS_ZyklusZeit->setText(mitVorzeichenstelle(Wort_Wert(uhr.mid(kZyklusByte, 2)) * kZyklusEinheitMs)
                               + QStringLiteral(" ms"));
    // The read's request number, as its result carries it.
    LabFehler->setText(QString::number(NummerLesen));
}

// ---- setting the PLC clock -------------------------------------------------

void Form2::Command1_Click()
{
    const bool datumGut = IstDatum(TextDatum->text());
    const bool uhrGut = IstUhrzeit(TextUhr->text());
    // Only an entry of the list names a weekday; typed text or no selection
    // would set the PLC's weekday wrong.
    const int wochentag = CmbWochentag->findText(CmbWochentag->currentText(),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
    const bool tagGut = wochentag >= 0;
    if (!datumGut)
        faerben(TextDatum, blau());
    if (!uhrGut)
        faerben(TextUhr, blau());
    if (!tagGut)
        faerben(CmbWochentag, blau());
    if (!datumGut || !uhrGut || !tagGut)
        return;

    faerben(TextDatum, weiss());
    faerben(TextUhr, weiss());
    faerben(CmbWochentag, weiss());

    // The record waits its turn on the link; LabFehler then shows what the
    // write returned (the request number plus the error number).
    const QByteArray satz = StellZeit(wochentag, TextDatum->text(), TextUhr->text());
    m_sps->schreiben(DB, StellDW, NummerStellen, satz, {QStringLiteral("StellZeit in Hex: ")},
                     [this](const Ergebnis& a) {
                         LabFehler->setText(mitVorzeichenstelle(a.nummer + a.fehlerNr()));
                         m_schreibText = a.ok() ? QStringLiteral("SPS-Uhr gestellt")
                                                : QStringLiteral("SPS-Uhr nicht gestellt: ") + Fehlergrund(a);
                         zeigeStand();
                     });
}

// ---- taking over the PC clock ----------------------------------------------

void Form2::Command2_Click()
{
    // Date, time and weekday come from one reading of the PC clock, so that
    // the weekday always belongs to the date (the PC weekday label may be
    // stale or not yet filled).
    const QDateTime jetzt = Jetzt();
    TextDatum->setText(pcDatum(jetzt));
    TextUhr->setText(pcUhrzeit(jetzt));
    const qsizetype position = Wochentage().indexOf(pcWochentag(jetzt));
    CmbWochentag->setCurrentIndex(position >= 1 ? static_cast<int>(position) : 0);
}

// ---- closing and deactivation ----------------------------------------------

void Form2::Command3_Click()
{
    UhrLesen = false;
    m_sps->taktAnhalten();
    close();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // Unload: no more clock reads. A record that waits still goes out.
    UhrLesen = false;
    m_sps->fensterZu();
    event->accept();
}

void Form2::deaktivieren()
{
    UhrLesen = false;
    m_sps->taktAnhalten();
    zeigeStand();
}

void Form2::aktivieren()
{
    // Active again: the clock poll resumes, the next read a period from now.
    if (UhrLesen || !isVisible())
        return;
    UhrLesen = true;
    m_sps->taktStarten();
    zeigeStand();
}

void Form2::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        aktivesFensterGeaendert();
    QWidget::changeEvent(event);
}

void Form2::aktivesFensterGeaendert()
{
    QWidget* aktiv = QApplication::activeWindow();
    if (aktiv == this || (aktiv && isAncestorOf(aktiv))) {
        m_warAktiv = true;
        aktivieren();
    } else if (aktiv && m_warAktiv) {
        // Another window of the program became the active one. (The program
        // losing the focus to another application does not count.)
        m_warAktiv = false;
        deaktivieren();
    }
}
