#include "history/frmVerlauf.h"

#include "history/VerlaufDiagramm.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString tagText(const QDate& tag)
{
    QString s = QLocale(QLocale::German).toString(tag, QStringLiteral("dddd, dd.MM.yyyy"));
    if (tag == QDate::currentDate())
        s += QStringLiteral(" (heute)");
    return s;
}

QString zeilenText(int n)
{
    return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n);
}

} // namespace

QString frmVerlauf::messOrdner()
{
    // The folder the main window's file writer writes to.
    return Einstellungen::speicherOrdner();
}

frmVerlauf::frmVerlauf(QWidget* parent)
    : frmVerlauf(messOrdner(), parent)
{
}

frmVerlauf::frmVerlauf(const QString& ordner, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ordner(ordner)
{
    setWindowTitle(QStringLiteral("Verlauf"));
    aufbauen();

    m_waechter = new QFileSystemWatcher(this);
    connect(m_waechter, &QFileSystemWatcher::directoryChanged, this, [this] { pruefen(); });
    connect(m_waechter, &QFileSystemWatcher::fileChanged, this, [this] { dateiPruefen(); });

    // The folder may not exist yet, or live on a share without change
    // events: look at the file every 2 s as well, and at the folder (which
    // may hold years of files) every 30 s.
    Timer1.setInterval(2000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (++m_takt >= 15 || m_waechter->directories().isEmpty()) {
            m_takt = 0;
            pruefen();
        } else {
            dateiPruefen();
        }
    });
    Timer1.start();

    tageLesen();
    const QDate heute = QDate::currentDate();
    if (m_tage.contains(heute))
        tagLaden(heute);
    else if (!m_tage.isEmpty())
        tagLaden(m_tage.first());
    else
        tagLaden({});
}

frmVerlauf::~frmVerlauf() = default;

frmVerlauf* frmVerlauf::zeigen()
{
    static QPointer<frmVerlauf> fenster;
    if (!fenster) {
        fenster = new frmVerlauf();
        fenster->setAttribute(Qt::WA_DeleteOnClose);
        // Not owned by any window; gone at the latest when the program ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, fenster, [] { delete fenster; });
        fenster->show();
    } else {
        if (fenster->isMinimized())
            fenster->showNormal();
        fenster->show();
        fenster->raise();
        fenster->activateWindow();
    }
    return fenster;
}

void frmVerlauf::aufbauen()
{
    auto* oben = new QHBoxLayout;
    oben->addWidget(new QLabel(QStringLiteral("Tag:"), this));
    cboTag = new QComboBox(this);
    cboTag->setObjectName(QStringLiteral("cboTag"));
    cboTag->setMinimumContentsLength(24);
    cboTag->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    oben->addWidget(cboTag);
    CmdFrueher = new QPushButton(QStringLiteral("<"), this);
    CmdFrueher->setObjectName(QStringLiteral("CmdFrueher"));
    CmdFrueher->setToolTip(QStringLiteral("Tag davor"));
    CmdFrueher->setFixedWidth(32);
    oben->addWidget(CmdFrueher);
    CmdSpaeter = new QPushButton(QStringLiteral(">"), this);
    CmdSpaeter->setObjectName(QStringLiteral("CmdSpaeter"));
    CmdSpaeter->setToolTip(QStringLiteral("Tag danach"));
    CmdSpaeter->setFixedWidth(32);
    oben->addWidget(CmdSpaeter);
    oben->addSpacing(12);
    lblZeilen = new QLabel(this);
    lblZeilen->setObjectName(QStringLiteral("lblZeilen"));
    oben->addWidget(lblZeilen, 1);

    Diagramm = new VerlaufDiagramm(this);
    Diagramm->setObjectName(QStringLiteral("Diagramm"));

    lblOrdner = new QLabel(this);
    lblOrdner->setObjectName(QStringLiteral("lblOrdner"));
    lblOrdner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblOrdner->setText(QStringLiteral("Ordner: ") + QDir::toNativeSeparators(m_ordner));

    auto* spalte = new QVBoxLayout(this);
    spalte->addLayout(oben);
    spalte->addWidget(Diagramm, 1);
    spalte->addWidget(lblOrdner);

    connect(cboTag, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!m_fuellen && i >= 0 && i < m_tage.size())
            tagLaden(m_tage[i]);
    });
    // The list is newest first: the day before is one further down.
    connect(CmdFrueher, &QPushButton::clicked, this, [this] {
        if (cboTag->currentIndex() + 1 < cboTag->count())
            cboTag->setCurrentIndex(cboTag->currentIndex() + 1);
    });
    connect(CmdSpaeter, &QPushButton::clicked, this, [this] {
        if (cboTag->currentIndex() > 0)
            cboTag->setCurrentIndex(cboTag->currentIndex() - 1);
    });
    resize(960, 640);
}

void frmVerlauf::tageLesen()
{
    const QVector<QDate> tage = Messdatei_Tage(m_ordner);
    if (tage == m_tage && cboTag->count() == tage.size())
        return;
    m_tage = tage;
    m_fuellen = true;
    cboTag->clear();
    for (const QDate& t : m_tage)
        cboTag->addItem(tagText(t));
    cboTag->setCurrentIndex(int(m_tage.indexOf(m_tag)));
    m_fuellen = false;
    knoepfe();
}

bool frmVerlauf::tagWaehlen(const QDate& tag)
{
    const int i = int(m_tage.indexOf(tag));
    if (i < 0)
        return false;
    if (tag == m_tag)
        return true;
    cboTag->setCurrentIndex(i);
    return true;
}

void frmVerlauf::tagLaden(const QDate& tag)
{
    m_tag = tag;
    if (tag.isValid())
        m_datei.laden(QDir(m_ordner).filePath(Messdatei_Name(tag)));
    else
        m_datei = Messdatei();
    m_fuellen = true;
    cboTag->setCurrentIndex(int(m_tage.indexOf(tag)));
    m_fuellen = false;
    knoepfe();
    beobachten();
    zeigeDatei();
}

void frmVerlauf::zeigeDatei()
{
    Diagramm->setZeilen(m_datei.zeilen());
    if (!m_tag.isValid()) {
        Diagramm->setHinweis(QStringLiteral("Keine Messdateien in ") + QDir::toNativeSeparators(m_ordner));
        lblZeilen->clear();
        lblZeilen->setToolTip({});
        return;
    }
    Diagramm->setHinweis(m_datei.vorhanden() ? QStringLiteral("Keine gültigen Messzeilen")
                                             : QStringLiteral("Die Messdatei kann nicht gelesen werden"));

    QString text = zeilenText(int(m_datei.zeilen().size()));
    const int fehler = m_datei.fehlerhaft();
    QString tip;
    if (fehler > 0) {
        text += QStringLiteral(", %1 fehlerhafte %2 übersprungen")
                    .arg(fehler)
                    .arg(fehler == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
        const QVector<int> nummern = m_datei.fehlerZeilen();
        QStringList liste;
        for (int i = 0; i < nummern.size() && i < 20; ++i)
            liste.append(QString::number(nummern[i]));
        tip = QStringLiteral("Übersprungen: Zeile ") + liste.join(QStringLiteral(", "));
        if (nummern.size() > 20)
            tip += QStringLiteral(" …");
    }
    if (m_datei.abgeschnitten()) {
        // Larger than any day's file can grow: a damaged or foreign file.
        text += QStringLiteral("; Datei größer als %1 MB, nur der Anfang gelesen").arg(kMessdateiGrenze >> 20);
        tip += QString(tip.isEmpty() ? QString() : QStringLiteral("\n"))
             + QStringLiteral("Gelesen bis Byte %1 von %2").arg(kMessdateiGrenze).arg(QFileInfo(m_datei.pfad()).size());
    }
    lblZeilen->setText(text);
    lblZeilen->setToolTip(tip);
    lblZeilen->setStyleSheet(fehler > 0 || m_datei.abgeschnitten() ? QStringLiteral("color: rgb(170, 0, 0);")
                                                                   : QString());
}

void frmVerlauf::knoepfe()
{
    const int i = cboTag->currentIndex();
    CmdFrueher->setEnabled(i >= 0 && i + 1 < cboTag->count());
    CmdSpaeter->setEnabled(i > 0);
}

void frmVerlauf::beobachten()
{
    const QStringList alt = m_waechter->files() + m_waechter->directories();
    if (!alt.isEmpty())
        m_waechter->removePaths(alt);
    if (QDir(m_ordner).exists())
        m_waechter->addPath(m_ordner);
    if (m_datei.vorhanden())
        m_waechter->addPath(m_datei.pfad());
}

void frmVerlauf::pruefen()
{
    const bool neuesterGezeigt = !m_tage.isEmpty() && m_tag == m_tage.first();
    const bool ohneTag = !m_tag.isValid();
    const QVector<QDate> vorher = m_tage;
    tageLesen();

    if (m_tage != vorher) {
        // A new day's file (midnight): follow it when the newest day was
        // shown; a vanished file: show the newest one left.
        if ((neuesterGezeigt || ohneTag) && !m_tage.isEmpty() && m_tage.first() != m_tag) {
            tagLaden(m_tage.first());
            return;
        }
        if (m_tag.isValid() && !m_tage.contains(m_tag)) {
            tagLaden(m_tage.isEmpty() ? QDate() : m_tage.first());
            return;
        }
        if (m_waechter->directories().isEmpty())
            beobachten();
    }
    dateiPruefen();
}

void frmVerlauf::dateiPruefen()
{
    if (m_tag.isValid() && m_datei.nachladen()) {
        if (m_waechter->files().isEmpty())
            beobachten();
        zeigeDatei();
    }
}
