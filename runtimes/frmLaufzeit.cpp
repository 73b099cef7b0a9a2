// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtimes/frmLaufzeit.h"

#include "convert/ModBasis.h"
#include "plc/Fehlergrund.h"
#include "plc/LinkClient.h"
#include "plc/Link.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QMap>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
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
constexpr qint64 HochwortSekunden = 65535;
constexpr int Zaehlerzahl = 8;

const char* const Ueberschriften[frmLaufzeit::Tage] = {
    "Heute", "Gestern", "v.2 Tagen", "v.3 Tagen", "v.4 Tagen", "v.5 Tagen", "v.6 Tagen",
};

const char* const Zeilennamen[Zaehlerzahl] = {
    "Brenner EIN",          "Brennerstörung",  "Boilerladepumpe EIN", "Fußbodenpumpe EIN",
    "Heizkörperpumpe EIN",  "Solarpumpe EIN",  "Kellerlüftung EIN",   "Sekunden am Tag",
};

// "##00": at least two digits.
QString zweistellig(const QString& ziffern) { return ziffern.rightJustified(2, QLatin1Char('0')); }

} // namespace

frmLaufzeit::frmLaufzeit(Link& link, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
    , m_sps(new LinkClient(link, this))
{
    setObjectName(QStringLiteral("frmLaufzeit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Laufzeiten"));
    // The grid and the buttons stand where they are laid out; nothing
    // follows a resize, so the window keeps its size like the others.
    setFixedSize(twSize(10350, 5790));
    anlegen();

    connect(Command1, &QPushButton::clicked, this, &frmLaufzeit::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &frmLaufzeit::Command3_Click);
    connect(Command2, &QPushButton::clicked, this, &frmLaufzeit::Command2_Click);

    // Days whose read found no answer are read again once the link answers
    // again, whoever's request that was.
    // Where nobody else asks (through a recorder the main window reads
    // what it publishes), a few seconds later.
    auto nochmal = [this] {
        if (m_wiederLesen.isEmpty() || m_holtTag > 0 || !m_sps->ruhig())
            return;
        const QList<int> tage = m_wiederLesen;
        m_wiederLesen.clear();
        for (int d : tage) {
            ++m_wiederVersuche[d];
            leseTag(d, false);
        }
    };
    connect(&link, &Link::ergebnis, this, [this, nochmal](const Ergebnis& e) {
        if (e.ok() && e.anfrage.wer != m_sps->wer())
            nochmal();
    });
    m_wiederTakt.setSingleShot(true);
    m_wiederTakt.setInterval(WiederLesenMs);
    connect(&m_wiederTakt, &QTimer::timeout, this, nochmal);

    // Load: today's counters as soon as the window is up (the read starts
    // from the event loop, once the window is shown).
    HoleLaufzeiten(1);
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

    // Column widths: 2500 for the names, 900 for today and yesterday, 1050
    // for the days before.
    Flex->setColumnWidth(0, tw(2500));
    for (int spalte = 1; spalte < Spalten; ++spalte)
        Flex->setColumnWidth(spalte, tw(spalte <= 2 ? 900 : 1050));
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

    lblFortschritt = new QLabel(this);
    lblFortschritt->setObjectName(QStringLiteral("lblFortschritt"));
    lblFortschritt->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    setTwipsGeometry(lblFortschritt, 120, 5100, 2280, 255);

    // Under the grid: which days could not be read, and why.
    lblGrund = new QLabel(this);
    lblGrund->setObjectName(QStringLiteral("lblGrund"));
    lblGrund->setTextFormat(Qt::PlainText);
    lblGrund->setWordWrap(true);
    lblGrund->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(lblGrund, 120, 4260, 9855, 600);
    QPalette pal = lblGrund->palette();
    pal.setColor(QPalette::WindowText, QColor(150, 0, 0));
    lblGrund->setPalette(pal);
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

// ---- reading ---------------------------------------------------------------

QString frmLaufzeit::FortschrittText(int d, int n)
{
    return QStringLiteral("Tag %1 von %2").arg(d).arg(n);
}

void frmLaufzeit::HoleLaufzeiten(qint16 AnzahlTage)
{
    const int tage = qMin(int(AnzahlTage), int(Tage));
    const bool lauf = tage > 1;
    if (lauf) {
        if (m_holtTag > 0)
            return;
        laufBeginnt(tage);
    }
    for (int d = 1; d <= tage; ++d)
        leseTag(d, lauf);
}

void frmLaufzeit::leseTag(int d, bool lauf)
{
    m_sps->lesen(TagDB(d), Anlagenadressen::Laufzeiten.dwVon, Worte, TagNummer(d),
                 {QStringLiteral("Gelesene Laufzeiten Hex:")}, [this, d, lauf](const Ergebnis& a) {
                     m_wiederLesen.removeAll(d);
                     if (a.ok() && Anzeigen(d, a.daten)) {
                         m_fehlt.remove(d);
                         m_wiederVersuche.remove(d);
                     } else {
                         m_fehlt.insert(d, Fehlergrund(a));
                         // A day that never answers (a block the PLC lacks)
                         // is not asked for at every answer of the link.
                         if (voruebergehend(a) && m_wiederVersuche.value(d) < WiederVersuche) {
                             m_wiederLesen << d;
                             m_wiederTakt.start();
                         }
                     }
                     zeigeFehlendeTage();
                     if (lauf)
                         laufTagEnde(d);
                 });
}

void frmLaufzeit::laufBeginnt(int tage)
{
    m_laufTage = tage;
    m_holtTag = 1;
    // The cursor of this window only: it goes with the window, whenever
    // that closes.
    setCursor(Qt::BusyCursor);
    Command1->setEnabled(false);
    Command3->setEnabled(false);
    lblFortschritt->setText(FortschrittText(m_holtTag, m_laufTage));
}

void frmLaufzeit::laufTagEnde(int d)
{
    if (d < m_laufTage) {
        m_holtTag = d + 1;
        lblFortschritt->setText(FortschrittText(m_holtTag, m_laufTage));
        return;
    }
    m_holtTag = 0;
    m_laufTage = 0;
    unsetCursor();
    Command1->setEnabled(true);
    Command3->setEnabled(true);
    lblFortschritt->clear();
}

QString frmLaufzeit::FehlendeTageText(const QMap<int, QString>& fehlt)
{
    // Days that failed for the same reason are named together:
    // "Tag 5, 6 und 7 nicht gelesen: keine Antwort der SPS".
    QMap<QString, QList<int>> nachGrund;
    for (auto it = fehlt.cbegin(); it != fehlt.cend(); ++it)
        nachGrund[it.value()] << it.key();
    QStringList saetze;
    for (auto it = nachGrund.cbegin(); it != nachGrund.cend(); ++it) {
        QStringList tage;
        for (int d : it.value())
            tage << QString::number(d);
        QString satz = tage.size() == 1 ? QStringLiteral("Tag ") + tage.first()
                                        : QStringLiteral("Tage ") + QStringList(tage.mid(0, tage.size() - 1)).join(QStringLiteral(", "))
                                              + QStringLiteral(" und ") + tage.last();
        satz += QStringLiteral(" nicht gelesen");
        if (!it.key().isEmpty())
            satz += QStringLiteral(": ") + it.key();
        saetze << satz;
    }
    return saetze.join(QStringLiteral("; "));
}

void frmLaufzeit::zeigeFehlendeTage()
{
    lblGrund->setText(FehlendeTageText(m_fehlt));
    // A column that shows an earlier read of a day that failed now is no
    // longer current: grey.
    for (int d = 1; d <= Tage; ++d) {
        const QColor farbe = m_fehlt.contains(d) ? QColor(112, 112, 112) : palette().color(QPalette::Text);
        for (int zeile = FesteZeilen - 1; zeile < Zeilen; ++zeile)
            Flex->item(zeile, d)->setForeground(farbe);
    }
}

bool frmLaufzeit::Anzeigen(int d, const QByteArray& tagesblock)
{
    if (d < 1 || d > Tage || tagesblock.size() < 2 * Worte)
        return false;
    setzeZelle(1, d, DatumText(tagesblock));
    for (int k = 1; k <= 8; ++k)
        setzeZelle(k + 1, d, ZeitText(Zaehler(tagesblock, k)));
    return true;
}

void frmLaufzeit::Command1_Click()
{
    m_wiederVersuche.clear();
    HoleLaufzeiten(1);
}

void frmLaufzeit::Command3_Click()
{
    m_wiederVersuche.clear();
    HoleLaufzeiten(Tage);
}
void frmLaufzeit::Command2_Click() { close(); }

void frmLaufzeit::closeEvent(QCloseEvent* event)
{
    // Unload: the reads that wait are dropped.
    m_wiederTakt.stop();
    m_sps->fensterZu();
    event->accept();
}
