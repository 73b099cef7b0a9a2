// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Form1.h"

#include "convert/Anlagenadressen.h"
#include "plc/LinkClient.h"
#include "settings/Settings.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace {
const QString kLevelKey = QStringLiteral("Debug/Level");

// The test buttons: "Holen" reads DB 5 from DW 0, 90 words (request 101);
// "Schreiben" writes 39 blanks into DB 5 from DW 10 (request 201).
constexpr qint16 kTestDB = Anlagenadressen::TestDB;
constexpr qint16 kHolenAbDW = Anlagenadressen::TestLesen.dwVon;
constexpr qint16 kHolenWorte = Anlagenadressen::TestLesen.worte();
constexpr qint16 kHolenNummer = 101;
constexpr qint16 kSchreibenAbDW = Anlagenadressen::TestSchreiben.dwVon;
constexpr qint16 kSchreibenNummer = 201;
constexpr int kSchreibenBlanks = 39;

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    setTwipsGeometry(l, left, top, width, height);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    setTwipsGeometry(b, left, top, width, height);
    return b;
}
} // namespace

const QString Form1::Schnittmarke = QStringLiteral(" …");

Form1::Form1(LinkDienst& dienst, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_link(dienst)
    , m_protokoll(dienst.protokoll())
    , m_sps(new LinkClient(m_link, this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Debug/Protokoll"));
    // Closing only hides this window; the program ends through the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Outer 10020 × 7155 twips; the client area holds every control whole.
    setFixedSize(twSize(9900, 7095));
    move(twPoint(6360, 2055));

    cboDebug = new QComboBox(this);
    cboDebug->setObjectName(QStringLiteral("cboDebug"));
    setTwipsGeometry(cboDebug, 1320, 240, 2415, 315);
    bu_Holse = button(this, "bu_Holse", QStringLiteral("Holen"), 1200, 840, 1335, 495);
    Command2 = button(this, "Command2", QStringLiteral("Schreiben"), 3000, 840, 1335, 495);
    Command1 = button(this, "Command1", QStringLiteral("Löschen"), 4800, 840, 1335, 495);

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    setTwipsGeometry(Text1, 240, 1560, 9495, 5415);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setReadOnly(true);
    Text1->setUndoRedoEnabled(false);
    // The view keeps the lines the log keeps (feedView trims it), so it
    // costs the same after weeks as after a minute.

    Label1 = label(this, "Label1", QStringLiteral("Zustand"), 7800, 360, 855, 255);
    // "–" until the engine's first step: nothing to show yet.
    lab_State = label(this, "lab_State", QStringLiteral("–"), 8880, 360, 615, 255);
    Label2 = label(this, "Label2", QStringLiteral("Fehler"), 7800, 720, 615, 255);
    LabERR = label(this, "LabERR", QStringLiteral("–"), 8760, 720, 495, 255);
    Label3 = label(this, "Label3", QStringLiteral("Nummer"), 7800, 1080, 615, 255);
    Lab_Num = label(this, "Lab_Num", QStringLiteral("–"), 8760, 1080, 495, 255);
    // The captions and the start texts grow to the right where the font
    // needs it.
    for (QLabel* l : {Label1, lab_State, Label2, LabERR, Label3, Lab_Num})
        breitFuer(l);

    m_nachfuehrTakt.setSingleShot(true);
    connect(&m_nachfuehrTakt, &QTimer::timeout, this, &Form1::ansichtNachfuehren);
    connect(&m_protokoll, &ProtocolLog::appended, this, &Form1::protokollAngehaengt);
    connect(&m_protokoll, &ProtocolLog::cleared, this, &Form1::protokollGeleert);
    connect(&m_link, &LinkDienst::schritt, this, [this](int state, int fehlerNr) {
        m_gezeigterZustand = std::make_pair(state, fehlerNr);
        // Nobody sees the labels of a hidden window: they are brought up to
        // date when a request ends, and when the window shows.
        if (isVisible() || state == PlcLink::Ruhe)
            zustandZeigen(state, fehlerNr);
    });
    connect(&m_link, &LinkDienst::auftragBegonnen, this,
            [this](int nummer) { Lab_Num->setText(QString::number(nummer)); });

    connect(cboDebug, &QComboBox::activated, this, &Form1::cboDebug_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(bu_Holse, &QPushButton::clicked, this, &Form1::bu_Holse_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
}

Form1::~Form1()
{
    disconnect(&m_protokoll, nullptr, this, nullptr);
    // The test client is the link's child; it goes once its asker has.
}

qint16 Form1::levelAusText(const QString& text)
{
    return Einstellungen::levelAusText(text);
}

void Form1::Form_Load()
{
    cboDebug->clear();
    for (int level : {1, 2, 3, 10})
        cboDebug->addItem(mitVorzeichenstelle(level));
    // A stored level the list does not offer gives 10 (the settings say so
    // once in their complaint output).
    const qint16 stufe = Einstellungen::debugLevel();
    stufeSetzen(stufe);
    cboDebug->setCurrentIndex(cboDebug->findText(mitVorzeichenstelle(stufe)));
    if (stufe < 10)
        show();
    else
        hide();
    m_link.setzeComNummer(1);
}

void Form1::stufeSetzen(qint16 stufe)
{
    m_link.setzeProtokollStufe(stufe);
    if (m_anfrageLink != &m_link)
        m_anfrageLink->setzeProtokollStufe(stufe);
}

void Form1::beenden()
{
    m_beendet = true;
    // Ends a running request at its next step, as the time-out does, and
    // closes the port.
    m_link.beenden();
    hide();
}

void Form1::setzeAnfrageLink(Link& link)
{
    if (&link == m_anfrageLink)
        return;
    m_anfrageLink = &link;
    link.setzeProtokollStufe(m_link.protokollStufe());
    delete m_sps;
    m_sps = new LinkClient(link, this);
}

void Form1::cboDebug_Click()
{
    if (cboDebug->currentIndex() < 0)
        return;
    const qint16 stufe = levelAusText(cboDebug->currentText());
    stufeSetzen(stufe);
    Einstellungen::setText(kLevelKey, QString::number(stufe));
}

void Form1::Command1_Click()
{
    m_protokoll.clear();
}

void Form1::bu_Holse_Click()
{
    m_protokoll.clear();
    // Logged at every level: the whole result.
    m_sps->lesen(kTestDB, kHolenAbDW, kHolenWorte, kHolenNummer, {}, [this](const Ergebnis& a) {
        if (a.ok()) {
            Schreib_MyString(QStringLiteral("Gelesen in Hex:"));
            Schreib_MyHex(a.alsText());
        }
    });
}

void Form1::Command2_Click()
{
    m_sps->schreiben(kTestDB, kSchreibenAbDW, kSchreibenNummer, QByteArray(kSchreibenBlanks, ' '), {});
}

void Form1::zeigeFernzustand(const QString& text)
{
    // The own engine does not run: its numbers would say nothing. The
    // state of the recorder's link, in words, takes their place.
    Label1->setText(QStringLiteral("Verbindung"));
    for (QLabel* l : {Label2, LabERR, Label3, Lab_Num})
        l->hide();
    lab_State->setWordWrap(true);
    lab_State->setTextFormat(Qt::PlainText);
    lab_State->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(lab_State, 7800, 600, 2000, 900);
    lab_State->setText(text);
}

void Form1::zustandZeigen(int state, int fehlerNr)
{
    lab_State->setText(mitVorzeichenstelle(state));
    LabERR->setText(mitVorzeichenstelle(fehlerNr));
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown, the labels follow the engine's steps as they come; hidden, only
    // each request's end reaches them, and the link's thread wakes nobody
    // for the steps between.
    m_link.schritteZeigen(true);
    if (m_gezeigterZustand)
        zustandZeigen(m_gezeigterZustand->first, m_gezeigterZustand->second);
}

void Form1::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_link.schritteZeigen(false);
}

// ---- the log view ----------------------------------------------------------------
//
// Entries reach the view in one batch on the next pass of the event loop (at
// most every MinFeedIntervalMs), each line cut at ShownLineChars, so a line
// that babbles costs neither an insertion and a repaint per byte nor the
// layout of kilobyte-long lines. The view stays where the
// user put it: it follows the newest line only while it is scrolled to the
// bottom, and never moves sideways by itself.

void Form1::protokollAngehaengt(const QString& text)
{
    if (m_ansichtNeu)
        return;
    m_fuerAnsicht += text;
    if (m_fuerAnsicht.size() > m_protokoll.maxChars()) {
        // More than the log keeps: build the view from the log instead.
        m_fuerAnsicht.clear();
        m_ansichtNeu = true;
    }
    if (!m_nachfuehrTakt.isActive()) {
        const qint64 since = m_seitNachfuehren.isValid() ? m_seitNachfuehren.elapsed() : MinNachfuehrAbstandMs;
        m_nachfuehrTakt.start(static_cast<int>(qMax<qint64>(0, MinNachfuehrAbstandMs - since)));
    }
}

void Form1::protokollGeleert()
{
    m_nachfuehrTakt.stop();
    m_fuerAnsicht.clear();
    m_ansichtNeu = false;
    m_letzteZeileZeichen = 0;
    Text1->clear();
}

QString Form1::gezeigteZeilen(QStringView text)
{
    // `text` continues the view's last line up to its first line break.
    QString shown;
    qsizetype start = 0;
    for (bool first = true;; first = false) {
        const qsizetype brk = text.indexOf(QLatin1String("\r\n"), start);
        const QStringView line = text.mid(start, (brk < 0 ? text.size() : brk) - start);
        if (!first) {
            shown += QLatin1Char('\n');
            m_letzteZeileZeichen = 0;
        }
        const qsizetype room = GezeigteZeichen - m_letzteZeileZeichen;
        if (room > 0) {
            shown += line.left(room);
            if (line.size() > room)
                shown += Schnittmarke;
        }
        m_letzteZeileZeichen += line.size();
        if (brk < 0)
            return shown;
        start = brk + 2;
    }
}

void Form1::ansichtNeuAufbauen()
{
    m_ansichtNeu = false;
    m_letzteZeileZeichen = 0;
    const QString all = m_protokoll.text();
    Text1->setPlainText(gezeigteZeilen(all));
}

void Form1::ansichtNachfuehren()
{
    if (!m_ansichtNeu && m_fuerAnsicht.isEmpty())
        return;
    m_seitNachfuehren.start();
    QScrollBar* senkrecht = Text1->verticalScrollBar();
    QScrollBar* waagrecht = Text1->horizontalScrollBar();
    const bool unten = senkrecht->value() >= senkrecht->maximum();
    const int oben = senkrecht->value();
    const int links = waagrecht->value();

    int entfernt = 0;
    if (m_ansichtNeu) {
        ansichtNeuAufbauen();
    } else {
        QTextCursor c(Text1->document());
        c.movePosition(QTextCursor::End);
        c.insertText(gezeigteZeilen(m_fuerAnsicht));
        m_fuerAnsicht.clear();
        // The lines the log has dropped go from the top of the view.
        entfernt = Text1->blockCount() - m_protokoll.lineCount();
        if (entfernt > 0) {
            c.setPosition(0);
            c.setPosition(Text1->document()->findBlockByNumber(entfernt).position(), QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }
    senkrecht->setValue(unten ? senkrecht->maximum() : qMax(0, oben - qMax(0, entfernt)));
    waagrecht->setValue(links);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closed by the user: hidden, and still the owner of the link.
    event->ignore();
    hide();
    if (m_beendet)
        event->accept();
}
