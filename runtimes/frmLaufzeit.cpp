#include "runtimes/frmLaufzeit.h"

#include "convert/ModBasis.h"
#include "main/HauptPoll.h"
#include "plc/PlcLink.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>

namespace {

constexpr int FesteZeilen = 2;
constexpr int FesteSpalten = 1;
constexpr int ZeilenHoehe = 300;   // twips

// A day block is read from DW 0: the date in bytes 0–2, counter k (1–8)
// in bytes 4k to 4k + 3 as two words, the high word counting 65535 seconds.
constexpr qint16 AbDW = 0;
constexpr qint64 HochwortSekunden = 65535;
constexpr int Zaehlerzahl = 8;

const char* const Ueberschriften[frmLaufzeit::Tage] = {
    "Heute", "Gestern", "v.2 Tagen", "v.3 Tagen", "v.4 Tagen \"", "v.5 Tagen", "v.6 Tagen",
};

const char* const Zeilennamen[Zaehlerzahl] = {
    "Brenner EIN",           "Brenner Störung",      "Boiler-Ladepumpe EIN", "FB-Korvanes Pumpe EIN",
    "HK-Korvanes-Pumpe EIN", "Solar Pumpe EIN",      "Keller Lüftung EIN",   "Sekunden am Tag",
};

// "##00": at least two digits.
QString zweistellig(const QString& ziffern) { return ziffern.rightJustified(2, QLatin1Char('0')); }

} // namespace

frmLaufzeit::frmLaufzeit(PlcLink& link, HauptPoll& haupt, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_link(link)
    , m_haupt(haupt)
{
    setObjectName(QStringLiteral("frmLaufzeit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Laufzeiten"));
    resize(twSize(10350, 5790));
    anlegen();

    connect(Command1, &QPushButton::clicked, this, &frmLaufzeit::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &frmLaufzeit::Command3_Click);
    connect(Command2, &QPushButton::clicked, this, &frmLaufzeit::Command2_Click);

    // Load: today's counters as soon as the window is up. The read runs from
    // the event loop, not inside the constructor, so the window is shown
    // while it waits and may be closed meanwhile.
    QTimer::singleShot(0, this, [this] { HoleLaufzeiten(1); });
}

frmLaufzeit::~frmLaufzeit() = default;

void frmLaufzeit::anlegen()
{
    Flex = new QTableWidget(Zeilen, Spalten, this);
    Flex->setObjectName(QStringLiteral("Flex"));
    setTwipsGeometry(Flex, 120, 600, 9855, 3615);
    Flex->horizontalHeader()->hide();
    Flex->verticalHeader()->hide();
    Flex->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Flex->setSelectionMode(QAbstractItemView::NoSelection);
    Flex->setFocusPolicy(Qt::NoFocus);
    Flex->setWordWrap(false);

    // Column widths: 2500 for the names, 900 for today and yesterday, 1000
    // for the days before.
    Flex->setColumnWidth(0, tw(2500));
    for (int spalte = 1; spalte < Spalten; ++spalte)
        Flex->setColumnWidth(spalte, tw(spalte <= 2 ? 900 : 1000));
    for (int zeile = 0; zeile < Zeilen; ++zeile)
        Flex->setRowHeight(zeile, tw(ZeilenHoehe));

    const QColor fest = palette().color(QPalette::Button);
    for (int zeile = 0; zeile < Zeilen; ++zeile) {
        for (int spalte = 0; spalte < Spalten; ++spalte) {
            auto* zelle = new QTableWidgetItem;
            zelle->setFlags(Qt::ItemIsEnabled);
            if (zeile < FesteZeilen || spalte < FesteSpalten)
                zelle->setBackground(fest);
            Flex->setItem(zeile, spalte, zelle);
        }
    }
    for (int k = 0; k < 8; ++k)
        setzeZelle(k + 2, 0, QString::fromUtf8(Zeilennamen[k]));
    for (int d = 1; d <= Tage; ++d)
        setzeZelle(0, d, QString::fromUtf8(Ueberschriften[d - 1]));

    Command1 = new QPushButton(QStringLiteral("heute holen"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipsGeometry(Command1, 2520, 4920, 1935, 615);
    Command3 = new QPushButton(QStringLiteral("alle Tage holen"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    setTwipsGeometry(Command3, 4800, 4920, 1935, 615);
    Command2 = new QPushButton(QStringLiteral("Zurück"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipsGeometry(Command2, 9000, 4920, 1095, 615);
    for (QPushButton* knopf : {Command1, Command3, Command2})
        knopf->setAutoDefault(false);
}

void frmLaufzeit::setzeZelle(int zeile, int spalte, const QString& text)
{
    Flex->item(zeile, spalte)->setText(text);
}

QString frmLaufzeit::Zelle(int zeile, int spalte) const
{
    const QTableWidgetItem* zelle = Flex->item(zeile, spalte);
    return zelle ? zelle->text() : QString();
}

// ---- the day block ---------------------------------------------------------

QString frmLaufzeit::DatumText(const QByteArray& tagesblock)
{
    // A byte that is no BCD (a nibble above 9) shows its hexadecimal digits.
    return zweistellig(Zeichen_Hex(tagesblock.mid(0, 1))) + QLatin1Char('.')
        + zweistellig(Zeichen_Hex(tagesblock.mid(1, 1))) + QLatin1Char('.')
        + zweistellig(Zeichen_Hex(tagesblock.mid(2, 1)));
}

qint64 frmLaufzeit::Zaehler(const QByteArray& tagesblock, int k)
{
    const qint64 hoch = Wort_Wert(tagesblock.mid(4 * k, 2));
    const qint64 tief = Wort_Wert(tagesblock.mid(4 * k + 2, 2));
    return hoch * HochwortSekunden + tief;
}

QString frmLaufzeit::ZeitText(qint64 sekunden)
{
    const qint64 h = sekunden / 3600;
    const qint64 m = (sekunden - 3600 * h) / 60;
    const qint64 s = sekunden - 3600 * h - 60 * m;
    return zweistellig(QString::number(h)) + QLatin1Char(':') + zweistellig(QString::number(m))
        + QLatin1Char(':') + zweistellig(QString::number(s));
}

bool frmLaufzeit::Gueltig(const QByteArray& antwort, int d)
{
    if (antwort.size() != 1 + 2 * Worte + 4 || antwort.at(0) != '0')
        return false;
    bool zahl = false;
    const int nummer = antwort.right(4).toInt(&zahl);
    return zahl && nummer == TagNummer(d);
}

int frmLaufzeit::TagAusNummer(const QByteArray& antwort)
{
    bool zahl = false;
    const int nummer = antwort.right(4).toInt(&zahl);
    for (int d = 1; zahl && d <= Tage; ++d)
        if (nummer == TagNummer(d))
            return d;
    return 0;
}

// ---- reading ---------------------------------------------------------------

void frmLaufzeit::HoleLaufzeiten(qint16 AnzahlTage)
{
    if (m_geschlossen)
        return;  // a load read still queued when the window closed
    QPointer<frmLaufzeit> selbst(this);
    for (int d = 1; d <= AnzahlTage && d <= Tage; ++d) {
        // A read started while another request holds the link only gets
        // that request's outcome: the call drives it to its end. This day is
        // then read once the link is free.
        const bool belegt = m_link.busy();
        QByteArray antwort = m_link.FetchFromDB(TagDB(d), AbDW, Worte, TagNummer(d));
        if (!selbst || m_geschlossen)
            return;  // closed while the read waited: the answer is dropped
        if (belegt && !Gueltig(antwort, d)) {
            protokollieren(antwort);
            Anzeigen(antwort);  // the waiting read may have been another day's
            antwort = m_link.FetchFromDB(TagDB(d), AbDW, Worte, TagNummer(d));
            if (!selbst || m_geschlossen)
                return;
        }
        protokollieren(antwort);
        Anzeigen(antwort);
    }
}

void frmLaufzeit::protokollieren(const QByteArray& antwort)
{
    if (m_link.DebugInfo == 3) {
        m_link.Schreib_MyString(QStringLiteral("Gelesene Laufzeiten Hex:"));
        m_link.Schreib_MyHex(antwort);
    }
}

int frmLaufzeit::Anzeigen(const QByteArray& antwort)
{
    // The request number names the day: whatever the order in which
    // overlapping reads end, each answer goes into its own day's column,
    // written by row and column.
    const int d = TagAusNummer(antwort);
    if (d == 0 || !Gueltig(antwort, d))
        return 0;
    const QByteArray block = antwort.mid(1, 2 * Worte);
    setzeZelle(1, d, DatumText(block));
    for (int k = 1; k <= Zaehlerzahl; ++k)
        setzeZelle(k + 1, d, ZeitText(Zaehler(block, k)));
    return d;
}

void frmLaufzeit::Command1_Click() { HoleLaufzeiten(1); }
void frmLaufzeit::Command3_Click() { HoleLaufzeiten(Tage); }
void frmLaufzeit::Command2_Click() { close(); }

void frmLaufzeit::closeEvent(QCloseEvent* event)
{
    // Unload: the main window polls again.
    m_geschlossen = true;
    m_haupt.resume();
    event->accept();
}
