// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/frmVerlauf.h"

#include "history/BereichDiagramm.h"
#include "history/Bereichssumme.h"
#include "history/Tageswerte.h"
#include "history/VerlaufDiagramm.h"
#include "history/VerlaufExport.h"
#include "history/Verlaufsleser.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDebug>
#include <QDir>
#include <QAbstractEventDispatcher>
#include <QFileDialog>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The German locale is named outright, so the weekday comes out in German on a system set to
// another language too. A result reads like "Montag, 10.03.2025", with " (heute)" added when the
// day is today.
QString tagText(const QDate& tag)
{
    QString s = QLocale(QLocale::German).toString(tag, QStringLiteral("dddd, dd.MM.yyyy"));
    if (tag == QDate::currentDate())
        s += QStringLiteral(" (heute)");
    return s;
}

// Just 1 takes the singular; 0 goes the plural way and gives "0 Zeilen".
QString zeilenText(int n)
{
    return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n);
}

// The log function shared by all windows. As a static inside a function it exists from the first
// call on, whoever calls first, and the returned reference lets setProtokoll replace it.
std::function<void(const QString&)>& protokoll()
{
    static std::function<void(const QString&)> p;
    return p;
}

} // namespace

// An empty function is allowed: the entries then go to qWarning again. The worker's entries read
// this variable in the application's thread, so it has to be set from that thread as well.
void frmVerlauf::setProtokoll(std::function<void(const QString&)> p)
{
    protokoll() = std::move(p);
}

QString frmVerlauf::messOrdner()
{
    // The folder the main window's file writer writes to.
    return Einstellungen::speicherOrdner();
}

frmVerlauf::frmVerlauf(QWidget* parent)
    : frmVerlauf(messOrdner(), parent)
{
}

// The widgets come first, because the connections below already refer to them. Then follow the two
// readers on their thread, the watcher with its timer, and last the day to show, so that nothing
// is loaded before the window can show it.
frmVerlauf::frmVerlauf(const QString& ordner, QWidget* parent, const QString& cachePfad)
    : QWidget(parent, Qt::Window)
    , m_ordner(ordner)
{
    setWindowTitle(QStringLiteral("Verlauf"));
    aufbauen();

    // The worker reads the ranges; its log entries come over to this thread.
    const Verlaufsspeicher::Protokoll melden = [](const QString& text) {
        // Called in the worker thread. The entry is queued to qApp and not to this window, so it
        // still arrives when the window is closed meanwhile; the text is captured by value because
        // the call returns before it is used.
        QMetaObject::invokeMethod(qApp, [text] {
            if (protokoll())
                protokoll()(text);
            else
                qWarning().noquote() << text;
        }, Qt::QueuedConnection);
    };
    // One reader for the range and one for the comparison, each with its own wanted job number, so
    // stopping or replacing one job leaves the other alone. They share one thread and therefore
    // read one after the other. Neither has a parent, since Qt refuses to move a child object to
    // another thread; the destructor deletes them.
    m_leser = new Verlaufsleser(cachePfad, melden);
    m_vergleichLeser = new Verlaufsleser(cachePfad, melden);
    m_leser->moveToThread(&m_thread);
    m_vergleichLeser->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("Verlauf"));
    m_thread.start(QThread::LowPriority);
    // The reader's signals cross threads and are queued, so one from a replaced job can still
    // arrive after the next job was started. The number sorts it out: with m_auftrag at 8, a late
    // list from job 7 is dropped. The handlers below do the same.
    connect(m_leser, &Verlaufsleser::vorhanden, this, [this](int n, const QVector<QDate>& tage) {
        if (n == m_auftrag)
            Bereich->setVorhanden(tage);
    });
    connect(m_leser, &Verlaufsleser::gelesen, this, [this](int n, const QVector<Tageswerte>& tage) {
        if (n == m_auftrag) {
            Bereich->setWerte(tage);
            // The sums are worked out again from all the days the chart holds, not added to, so a
            // day that is delivered a second time is not counted twice.
            summeZeigen();
        }
    });
    // The comparison is checked against its own counter; the two counters run independently and
    // may hold equal numbers.
    connect(m_vergleichLeser, &Verlaufsleser::gelesen, this, [this](int n, const QVector<Tageswerte>& tage) {
        if (n == m_vergleichAuftrag) {
            Bereich->setVergleichWerte(tage);
            summeZeigen();
        }
    });
    connect(m_vergleichLeser, &Verlaufsleser::fertig, this, [this](int n, bool) {
        if (n != m_vergleichAuftrag)
            return;
        m_vergleichLiest = false;
        summeZeigen();
        // bereichFertig means that both readers are done. Whichever finishes last sends it: here
        // when the range was ready first, in the range's own handler otherwise.
        if (!m_liest)
            emit bereichFertig();
    });
    connect(m_leser, &Verlaufsleser::fortschritt, this, [this](int n, int gelesen, int gesamt) {
        if (n == m_auftrag)
            fortschrittZeigen(gelesen, gesamt);
    });
    connect(m_leser, &Verlaufsleser::fertig, this, [this](int n, bool abgebrochen) {
        if (n != m_auftrag)
            return;
        m_liest = false;
        // Kept after the job has ended: while it is set, neither the timer nor pruefen() reads the
        // range again, which would undo the user's "Abbrechen" within seconds. bereichLaden(true)
        // clears it.
        m_abgebrochen = abgebrochen;
        barFortschritt->hide();
        CmdAbbrechen->hide();
        if (abgebrochen) {
            // The chart knows which days of its range have had no answer yet; that count goes into
            // the text, with "Tag" for 1 and "Tage" otherwise.
            const int offen = Bereich->ausstehend();
            lblFortschritt->setText(QStringLiteral("Abgebrochen, %1 %2 nicht gelesen")
                                        .arg(offen)
                                        .arg(offen == 1 ? QStringLiteral("Tag") : QStringLiteral("Tage")));
            lblFortschritt->show();
        } else {
            lblFortschritt->hide();
        }
        // m_liest is already false here, so a range without data now gets its real summary in
        // place of "wird gelesen …".
        summeZeigen();
        if (!m_vergleichLiest)
            emit bereichFertig();
    });

    m_waechter = new QFileSystemWatcher(this);
    // The folder's signal stands for files that came or went and leads to the full check; the
    // file's signal stands for new lines and leads to the cheap one.
    connect(m_waechter, &QFileSystemWatcher::directoryChanged, this, [this] { pruefen(); });
    connect(m_waechter, &QFileSystemWatcher::fileChanged, this, [this] { dateiPruefen(); });

    // The folder may not exist yet, or live on a share without change
    // events: look at the file (or the files of the range shown, which the
    // worker compares with what it passed on) every 2 s as well, and at the
    // folder (which may hold years of files) every 30 s.
    Timer1.setInterval(2000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        // 15 ticks of 2 s make the 30 s. While no folder is watched, because it does not exist
        // yet, the full check runs at each tick, so a folder that appears is noticed after about 2
        // s. The range is not read in this branch, since pruefen() decides that itself.
        if (++m_takt >= 15 || m_waechter->directories().isEmpty()) {
            m_takt = 0;
            pruefen();
        } else {
            dateiPruefen();
            // Not after "Abbrechen": the rest is read when the range is shown again.
            if (m_ansicht != Ansicht::Tag && !m_liest && !m_abgebrochen)
                bereichLaden(false);
        }
    });
    Timer1.start();

    // The list has to be there before a day is chosen. It is sorted newest first, so first() is
    // the newest day with a file when today has none. With no files at all the invalid date makes
    // tagLaden() show the hint naming the folder.
    tageLesen();
    const QDate heute = QDate::currentDate();
    if (m_tage.contains(heute))
        tagLaden(heute);
    else if (!m_tage.isEmpty())
        tagLaden(m_tage.first());
    else
        tagLaden({});
}

// The order matters: tell the jobs to stop, close the caches in the worker, end its event loop,
// wait for the thread, and only then delete the readers.
frmVerlauf::~frmVerlauf()
{
    // The running job stops at its next look; the cache is closed in the
    // worker's own thread.
    m_leser->setGewuenscht(0);
    // Called directly and not queued: a reader busy in lesen() would take a queued call only after
    // the job it is meant to stop.
    m_vergleichLeser->setGewuenscht(0);
    // Blocks until the worker has left a running job and closed the cache. It has to come before
    // quit(), because without a running event loop the call would never be carried out and this
    // thread would wait forever.
    QMetaObject::invokeMethod(m_leser, &Verlaufsleser::beenden, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(m_vergleichLeser, &Verlaufsleser::beenden, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The thread has ended, so no event can reach the readers any more and they may be deleted
    // from here.
    delete m_leser;
    delete m_vergleichLeser;
}

// Opens the one window of this kind or brings the open one to the front. The constructors can
// still be used directly for a window on another folder.
frmVerlauf* frmVerlauf::zeigen()
{
    // The QPointer turns null by itself when closing deletes the window, so the next call makes a
    // new one instead of using a dead pointer.
    static QPointer<frmVerlauf> fenster;
    if (!fenster) {
        fenster = new frmVerlauf();
        fenster->setAttribute(Qt::WA_DeleteOnClose);
        // Not owned by any window; gone at the latest when the program ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, fenster, [] { delete fenster; });
        fenster->show();
    } else {
        // show() alone would leave a minimized window minimized.
        if (fenster->isMinimized())
            fenster->showNormal();
        fenster->show();
        fenster->raise();
        fenster->activateWindow();
    }
    return fenster;
}

// Creates the widgets, places them and connects them. Nothing is read here; the constructor starts
// that once the readers exist, because the range views need m_leser and m_vergleichLeser.
void frmVerlauf::aufbauen()
{
    tabAnsicht = new QTabBar(this);
    tabAnsicht->setObjectName(QStringLiteral("tabAnsicht"));
    // The tabs must stand in the order of the values of Ansicht: the tab's index is cast to
    // Ansicht when a tab is clicked, and setAnsicht() casts back to select the tab.
    for (const char* name : {"Tag", "Woche", "Monat", "Jahr", "Zeitraum"})
        tabAnsicht->addTab(QString::fromLatin1(name));
    tabAnsicht->setExpanding(false);
    tabAnsicht->setUsesScrollButtons(false);
    tabAnsicht->setDrawBase(false);

    auto* oben = new QHBoxLayout;
    oben->addWidget(tabAnsicht);
    oben->addSpacing(8);
    auto* lblTag = new QLabel(QStringLiteral("Tag:"), this);
    oben->addWidget(lblTag);
    cboTag = new QComboBox(this);
    cboTag->setObjectName(QStringLiteral("cboTag"));
    // Together with the size policy this fixes the width at 24 characters, so the row does not
    // shift when the list is filled again with longer or shorter weekday names.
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
    CmdGanzerTag = new QPushButton(QStringLiteral("Ganzer Tag"), this);
    CmdGanzerTag->setObjectName(QStringLiteral("CmdGanzerTag"));
    CmdGanzerTag->setToolTip(QStringLiteral("Zurück zum ganzen Tag (auch: Doppelklick oder rechte Maustaste)"));
    CmdGanzerTag->hide();
    oben->addWidget(CmdGanzerTag);
    oben->addSpacing(12);
    lblZeilen = new QLabel(this);
    lblZeilen->setObjectName(QStringLiteral("lblZeilen"));
    lblZeilen->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    oben->addWidget(lblZeilen, 1);

    lblBereich = new QLabel(this);
    lblBereich->setObjectName(QStringLiteral("lblBereich"));
    lblBereich->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    oben->addWidget(lblBereich);
    datVon = new QDateEdit(this);
    datVon->setObjectName(QStringLiteral("datVon"));
    datBis = new QDateEdit(this);
    datBis->setObjectName(QStringLiteral("datBis"));
    auto* lblBis = new QLabel(QStringLiteral("bis"), this);
    for (QDateEdit* d : {datVon, datBis}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // A free range of centuries would hold a column for every day.
        d->setDateRange(QDate(1990, 1, 1), QDate(2099, 12, 31));
    }
    oben->addWidget(datVon);
    oben->addWidget(lblBis);
    oben->addWidget(datBis);
    CmdSchnell = new QPushButton(QStringLiteral("Schnellwahl"), this);
    CmdSchnell->setObjectName(QStringLiteral("CmdSchnell"));
    auto* schnell = new QMenu(CmdSchnell);
    // The entries take their texts from schnellwahlName(), and w is captured by value, so each
    // action keeps its own choice after the loop has moved on.
    for (Schnellwahl w : {Schnellwahl::Heizperiode, Schnellwahl::LetzteHeizperiode, Schnellwahl::Letzte30Tage,
                          Schnellwahl::DiesesJahr})
        schnell->addAction(schnellwahlName(w), this, [this, w] { schnellwahl(w); });
    CmdSchnell->setMenu(schnell);
    oben->addWidget(CmdSchnell);
    chkVergleich = new QCheckBox(QStringLiteral("Vergleich"), this);
    chkVergleich->setObjectName(QStringLiteral("chkVergleich"));
    oben->addWidget(chkVergleich);
    cboVergleich = new QComboBox(this);
    cboVergleich->setObjectName(QStringLiteral("cboVergleich"));
    // The order is relied on elsewhere: index 1 means a chosen start day and is what the code
    // tests for, the other entry means the year before.
    cboVergleich->addItems({QStringLiteral("Vorjahr"), QStringLiteral("Zeitraum ab")});
    oben->addWidget(cboVergleich);
    datVergleich = new QDateEdit(this);
    datVergleich->setObjectName(QStringLiteral("datVergleich"));
    datVergleich->setCalendarPopup(true);
    datVergleich->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    oben->addWidget(datVergleich);
    lblFortschritt = new QLabel(this);
    lblFortschritt->setObjectName(QStringLiteral("lblFortschritt"));
    lblFortschritt->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    oben->addWidget(lblFortschritt);
    barFortschritt = new QProgressBar(this);
    barFortschritt->setObjectName(QStringLiteral("barFortschritt"));
    barFortschritt->setTextVisible(false);
    barFortschritt->setMaximumWidth(160);
    oben->addWidget(barFortschritt);
    CmdAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    CmdAbbrechen->setObjectName(QStringLiteral("CmdAbbrechen"));
    oben->addWidget(CmdAbbrechen);
    oben->addStretch(1);
    CmdExport = new QPushButton(QStringLiteral("Exportieren…"), this);
    CmdExport->setObjectName(QStringLiteral("CmdExport"));
    oben->addWidget(CmdExport);

    Diagramm = new VerlaufDiagramm(this);
    Diagramm->setObjectName(QStringLiteral("Diagramm"));
    Bereich = new BereichDiagramm(this);
    Bereich->setObjectName(QStringLiteral("Bereich"));
    lblSumme = new QLabel(this);
    lblSumme->setObjectName(QStringLiteral("lblSumme"));
    lblSumme->setTextFormat(Qt::PlainText);
    lblSumme->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblSumme->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for a long comparison line is reserved from the start, so the chart beside it does not
    // change its width as the figures come in.
    lblSumme->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Brenner 4.120 h gegenüber 4.660 h, −12 %")));
    m_bereichSeite = new QWidget(this);
    auto* seite = new QHBoxLayout(m_bereichSeite);
    seite->setContentsMargins(0, 0, 0, 0);
    seite->addWidget(Bereich, 1);
    seite->addWidget(lblSumme);
    // The day chart and the range page lie on top of each other; leisten() picks the one to show.
    m_stapel = new QStackedWidget(this);
    m_stapel->addWidget(Diagramm);
    m_stapel->addWidget(m_bereichSeite);

    lblOrdner = new QLabel(this);
    lblOrdner->setObjectName(QStringLiteral("lblOrdner"));
    lblOrdner->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    lblOrdner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblOrdner->setText(QStringLiteral("Ordner: ") + QDir::toNativeSeparators(m_ordner));

    // Texts that grow with what they say (a long folder, a range's note)
    // take the room there is: the window keeps the size the user gave it
    // instead of widening itself at each change of view.
    for (QLabel* l : {lblBereich, lblOrdner})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy the label may be cut off at the window's edge; the tool tip still
    // gives the whole path.
    lblOrdner->setToolTip(lblOrdner->text());

    auto* spalte = new QVBoxLayout(this);
    spalte->addLayout(oben);
    spalte->addWidget(m_stapel, 1);
    spalte->addWidget(lblOrdner);

    // m_fuellen is set while the program itself changes the widgets. Without that test, clear()
    // and each refill of the list would load a day's file. The index is -1 when nothing is
    // selected.
    connect(cboTag, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!m_fuellen && i >= 0 && i < m_tage.size())
            tagLaden(m_tage[i]);
    });
    // The list is newest first: the day before is one further down. In a
    // range, the buttons step by the range.
    connect(CmdFrueher, &QPushButton::clicked, this, [this] {
        if (m_ansicht != Ansicht::Tag)
            bereichSchritt(-1);
        else if (cboTag->currentIndex() + 1 < cboTag->count())
            cboTag->setCurrentIndex(cboTag->currentIndex() + 1);
    });
    connect(CmdSpaeter, &QPushButton::clicked, this, [this] {
        if (m_ansicht != Ansicht::Tag)
            bereichSchritt(1);
        else if (cboTag->currentIndex() > 0)
            cboTag->setCurrentIndex(cboTag->currentIndex() - 1);
    });
    connect(tabAnsicht, &QTabBar::currentChanged, this, [this](int i) { setAnsicht(Ansicht(i)); });
    for (QDateEdit* d : {datVon, datBis})
        connect(d, &QDateEdit::dateChanged, this, [this] {
            // setZeitraum() sets both fields one after the other; without the m_fuellen test the
            // first of them would already start reading a range made of one new and one old date.
            if (m_ansicht == Ansicht::Zeitraum && !m_fuellen)
                setZeitraum(datVon->date(), datBis->date());
        });
    connect(CmdAbbrechen, &QPushButton::clicked, this, [this] { abbrechen(); });
    connect(CmdGanzerTag, &QPushButton::clicked, Diagramm, &VerlaufDiagramm::ganzerTag);
    connect(Diagramm, &VerlaufDiagramm::sichtGeaendert, CmdGanzerTag, &QWidget::setVisible);
    // An invalid date stands for "Vorjahr" in setVergleich(), so the two kinds of comparison need
    // no further parameter.
    connect(chkVergleich, &QCheckBox::toggled, this, [this](bool an) {
        if (!m_fuellen)
            setVergleich(an, cboVergleich->currentIndex() == 1 ? datVergleich->date() : QDate());
    });
    // The date field follows the choice even while the comparison is off or the program does the
    // change; a new reading is started only for a comparison that is on and a change made by the
    // user.
    connect(cboVergleich, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        datVergleich->setVisible(i == 1 && m_ansicht != Ansicht::Tag);
        if (!m_fuellen && m_vergleichAn)
            setVergleich(true, i == 1 ? datVergleich->date() : QDate());
    });
    connect(datVergleich, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_fuellen && m_vergleichAn && cboVergleich->currentIndex() == 1)
            setVergleich(true, d);
    });
    connect(CmdExport, &QPushButton::clicked, this, [this] { exportieren(); });
    connect(Bereich, &BereichDiagramm::tagGeklickt, this, [this](const QDate& tag) {
        // A click on a day without a file does nothing. Otherwise the view changes first and
        // tagWaehlen() then loads the day through the list's change signal.
        if (m_tage.contains(tag)) {
            setAnsicht(Ansicht::Tag);
            tagWaehlen(tag);
        }
    });
    // One choice of channels for both charts.
    connect(Diagramm, &VerlaufDiagramm::kanalUmgeschaltet, Bereich, &BereichDiagramm::setKanalSichtbar);
    connect(Bereich, &BereichDiagramm::kanalUmgeschaltet, Diagramm, &VerlaufDiagramm::setKanalSichtbar);

    // The widgets that leisten() shows or hides together. The labels lblTag and lblBis have no
    // member of their own and are reached through these lists alone.
    m_tagLeiste = {lblTag, cboTag, lblZeilen};
    m_zeitraumLeiste = {datVon, lblBis, datBis};
    const QDate heute = QDate::currentDate();
    datVon->setDate(heute.addMonths(-3));
    datBis->setDate(heute);
    // The comparison starts out at the same distance as the free range: three months back and one
    // year further, so both begin on matching days.
    datVergleich->setDate(heute.addYears(-1).addMonths(-3));
    lblFortschritt->hide();
    barFortschritt->hide();
    CmdAbbrechen->hide();
    // Needs the two lists filled above and the chart, which it asks whether it is zoomed.
    leisten();
    resize(1040, 680);
}

// Reads the list of days and refills the combo box, but loads no day. When the day shown has lost
// its file, indexOf() gives -1 and the box stays without a selection; pruefen() then chooses
// another day.
void frmVerlauf::tageLesen()
{
    const QVector<QDate> tage = Messdatei_Tage(m_ordner);
    // An unchanged list is left alone, so the regular check does not close the box's open list
    // under the user's mouse. The count is compared too, in case the box does not match the list
    // yet.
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

// Says whether the day has a file in the list. The loading itself is done by the box's change
// signal; for the day already shown nothing happens, and it is not read again.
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

// Shows a day, or with an invalid date the state without files. The box is set under m_fuellen,
// since its change signal would call this method a second time.
void frmVerlauf::tagLaden(const QDate& tag)
{
    m_tag = tag;
    if (tag.isValid())
        m_datei.laden(QDir(m_ordner).filePath(Messformat::tagesdatei(tag)));
    else
        m_datei = Messdatei();
    m_fuellen = true;
    cboTag->setCurrentIndex(int(m_tage.indexOf(tag)));
    m_fuellen = false;
    knoepfe();
    // After the loading, because it watches the day's file only if m_datei says that there is one.
    beobachten();
    zeigeDatei();
}

void frmVerlauf::zeigeDatei()
{
    Diagramm->setZeilen(m_datei.zeilen(), m_datei.uhr());
    // Without a day there is no file to describe, so the count and the tool tip of the day shown
    // before are removed.
    if (!m_tag.isValid()) {
        Diagramm->setHinweis(QStringLiteral("Keine Messdateien in ") + QDir::toNativeSeparators(m_ordner));
        lblZeilen->clear();
        lblZeilen->setToolTip({});
        return;
    }
    // A file that was read but holds no valid row gets another text than one that could not be
    // read.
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
        // The tool tip names 20 line numbers at the most. With 25 numbers in the list it shows the
        // first 20 and " …", while the text beside the day still gives the full count.
        for (int i = 0; i < nummern.size() && i < 20; ++i)
            liste.append(QString::number(nummern[i]));
        tip = QStringLiteral("Übersprungen: Zeile ") + liste.join(QStringLiteral(", "));
        if (nummern.size() > 20)
            tip += QStringLiteral(" …");
    }
    // The shift by 20 turns the limit from bytes into MB: 3145728 bytes would be shown as 3 MB.
    if (m_datei.abgeschnitten()) {
        // Larger than any day's file can grow: a damaged or foreign file.
        text += QStringLiteral("; Datei größer als %1 MB, nur der Anfang gelesen").arg(kMessdateiGrenze >> 20);
        // The line break goes in only if the skipped lines already stand in the tip. The file's
        // size is asked from the disk at this moment.
        tip += QString(tip.isEmpty() ? QString() : QStringLiteral("\n"))
             + QStringLiteral("Gelesen bis Byte %1 von %2").arg(kMessdateiGrenze).arg(QFileInfo(m_datei.pfad()).size());
    }
    lblZeilen->setText(text);
    lblZeilen->setToolTip(tip);
    // The empty style sheet matters as well: it takes the red away again when a sound file follows
    // a faulty one.
    lblZeilen->setStyleSheet(fehler > 0 || m_datei.abgeschnitten() ? QStringLiteral("color: rgb(170, 0, 0);")
                                                                   : QString());
}

void frmVerlauf::knoepfe()
{
    if (m_ansicht != Ansicht::Tag) {
        CmdFrueher->setEnabled(true);
        // A range can be shown without any file in it, so there is no end to stop at in either
        // direction.
        CmdSpaeter->setEnabled(true);
        CmdFrueher->setToolTip(QStringLiteral("davor"));
        CmdSpaeter->setToolTip(QStringLiteral("danach"));
        return;
    }
    CmdFrueher->setToolTip(QStringLiteral("Tag davor"));
    CmdSpaeter->setToolTip(QStringLiteral("Tag danach"));
    const int i = cboTag->currentIndex();
    // Of 5 days the oldest has index 4: 4 + 1 < 5 is false and "<" is off; index 0, the newest,
    // turns ">" off. The test for i >= 0 is needed because an empty selection, -1, would otherwise
    // pass as 0 < count.
    CmdFrueher->setEnabled(i >= 0 && i + 1 < cboTag->count());
    CmdSpaeter->setEnabled(i > 0);
}

void frmVerlauf::leisten()
{
    // The top row: the day chooser for a day, the range's name or dates otherwise.
    const bool tag = m_ansicht == Ansicht::Tag;
    for (QWidget* w : m_tagLeiste)
        w->setVisible(tag);
    for (QWidget* w : m_zeitraumLeiste)
        w->setVisible(m_ansicht == Ansicht::Zeitraum);
    lblBereich->setVisible(!tag && m_ansicht != Ansicht::Zeitraum);
    chkVergleich->setVisible(!tag);
    cboVergleich->setVisible(!tag);
    datVergleich->setVisible(!tag && cboVergleich->currentIndex() == 1);
    // "Ganzer Tag" is offered only when the day chart is zoomed, so returning to the day view
    // brings the button back if the zoom is still there.
    CmdGanzerTag->setVisible(tag && Diagramm->gezoomt());
    m_stapel->setCurrentWidget(tag ? static_cast<QWidget*>(Diagramm) : m_bereichSeite);
    knoepfe();
}

// Changes the view. For a range, bereichSetzen() works out its dates from the anchor or the date
// fields and bereichLaden() then starts reading them; the day view only stops the readers, since
// its file stays loaded all the time.
void frmVerlauf::setAnsicht(Ansicht a)
{
    // "Zeitraum" is let through even when it is already shown, so that choosing it again reads the
    // range anew.
    if (a == m_ansicht && a != Ansicht::Zeitraum)
        return;
    // The day shown becomes the anchor on leaving the day view: from 12 March, "Woche" opens the
    // week around it and "Monat" opens March. Between week, month and year the anchor is kept, so
    // steps made there are not lost.
    if (m_ansicht == Ansicht::Tag)
        m_anker = m_tag.isValid() ? m_tag : QDate::currentDate();
    m_ansicht = a;
    {
        // Selecting the tab would otherwise call this method again; for "Zeitraum" the test above
        // does not stop that call, and the range would be read twice.
        const QSignalBlocker sperre(tabAnsicht);
        tabAnsicht->setCurrentIndex(int(a));
    }
    if (a == Ansicht::Tag) {
        abbrechen();
        m_vergleichLeser->setGewuenscht(0);
        // Cleared here and not left to the reader's last signal, so the range's own end is not
        // held up waiting for a comparison that nobody wants any more.
        m_vergleichLiest = false;
        lblFortschritt->hide();
        leisten();
        return;
    }
    leisten();
    bereichSetzen();
    bereichLaden(true);
}

// Sets a free range from two days in either order; an invalid day leaves everything as it is. The
// fields are the place where the range is kept: bereichSetzen() reads it back from them, so their
// limits from 1990 to 2099 hold for it too.
void frmVerlauf::setZeitraum(const QDate& von, const QDate& bis)
{
    if (!von.isValid() || !bis.isValid())
        return;
    m_fuellen = true;
    datVon->setDate(std::min(von, bis));
    datBis->setDate(std::max(von, bis));
    m_fuellen = false;
    if (m_ansicht != Ansicht::Zeitraum) {
        // setAnsicht() sets and loads the range itself; going on here would start the same reading
        // a second time.
        setAnsicht(Ansicht::Zeitraum);
        return;
    }
    bereichSetzen();
    bereichLaden(true);
}

void frmVerlauf::bereichSetzen()
{
    // Without an anchor, as when a view was never left from a day, today decides which week, month
    // or year is shown.
    const QDate a = m_anker.isValid() ? m_anker : QDate::currentDate();
    const QLocale de(QLocale::German, QLocale::Germany);
    switch (m_ansicht) {
    case Ansicht::Woche: {
        // dayOfWeek() counts from Monday as 1, so a Wednesday (3) goes back by 2 days and a Monday
        // by 0.
        m_von = a.addDays(1 - a.dayOfWeek());
        m_bis = m_von.addDays(6);
        int jahr = 0;
        // The week's year is asked for separately because it can differ from the calendar year:
        // the week beginning on Monday, 30.12.2024 is KW 1/2025.
        const int woche = m_von.weekNumber(&jahr);
        lblBereich->setText(QStringLiteral("KW %1/%2: %3 – %4")
                                .arg(woche)
                                .arg(jahr)
                                .arg(m_von.toString(QStringLiteral("dd.MM.")), m_bis.toString(QStringLiteral("dd.MM.yyyy"))));
        break;
    }
    case Ansicht::Monat:
        m_von = QDate(a.year(), a.month(), 1);
        // The day before the next month's first, which gives 28, 29, 30 or 31 days without a
        // table.
        m_bis = m_von.addMonths(1).addDays(-1);
        lblBereich->setText(de.toString(m_von, QStringLiteral("MMMM yyyy")));
        break;
    case Ansicht::Jahr:
        m_von = QDate(a.year(), 1, 1);
        m_bis = QDate(a.year(), 12, 31);
        lblBereich->setText(QString::number(a.year()));
        break;
    case Ansicht::Zeitraum:
        m_von = datVon->date();
        m_bis = datBis->date();
        break;
    case Ansicht::Tag:
        break;
    }
}

// Moves the range by one of its own lengths, with -1 for earlier and 1 for later. Week, month and
// year move the anchor and work out the dates from it; a free range has no anchor and moves its
// two dates.
void frmVerlauf::bereichSchritt(int richtung)
{
    const QDate a = m_anker.isValid() ? m_anker : QDate::currentDate();
    switch (m_ansicht) {
    case Ansicht::Woche:
        m_anker = a.addDays(7 * richtung);
        break;
    case Ansicht::Monat:
        // Qt shortens the day where the month is too short: 31 March becomes the last day of
        // February. The month shown is still the right one, as only year and month of the anchor
        // count here.
        m_anker = a.addMonths(richtung);
        break;
    case Ansicht::Jahr:
        m_anker = a.addYears(richtung);
        break;
    case Ansicht::Zeitraum: {
        // Both ends belong to the range: 1 to 10 March are 9 + 1 = 10 days, so one step on gives
        // 11 to 20 March, with no gap and no day twice.
        const qint64 laenge = m_von.daysTo(m_bis) + 1;
        setZeitraum(m_von.addDays(laenge * richtung), m_bis.addDays(laenge * richtung));
        return;
    }
    case Ansicht::Tag:
        return;
    }
    bereichSetzen();
    bereichLaden(true);
}

// Starts reading the range m_von to m_bis in the worker. With vonVorn the chart is emptied for a
// new range and the comparison is read too; without it the days shown stay and the reader is asked
// only for those that changed.
void frmVerlauf::bereichLaden(bool vonVorn)
{
    if (vonVorn) {
        Bereich->setBereich(m_von, m_bis, m_ansicht == Ansicht::Woche);
        m_abgebrochen = false;
        // Read once per fresh start and kept in m_anlage, so the chart and the sums beside it work
        // with the same settings until the range is loaded anew.
        m_anlage = Einstellungen::anlage();
        Bereich->setAnlage(m_anlage);
    }
    Verlaufsauftrag a;
    // Raised before the job is sent: from here on, signals from earlier jobs no longer match and
    // are dropped.
    a.nummer = ++m_auftrag;
    a.ordner = m_ordner;
    a.von = m_von;
    a.bis = m_bis;
    a.mitStunden = m_ansicht == Ansicht::Woche;
    m_liest = true;
    if (vonVorn)
        lblFortschritt->hide();
    a.nurGeaenderte = !vonVorn;
    // Told to the reader directly, ahead of the queued call. A job still running sees that another
    // is wanted and stops, and only then can the worker take up this one.
    m_leser->setGewuenscht(a.nummer);
    // The job is copied into the lambda because it runs later, in the worker, when the local
    // variable is gone.
    QMetaObject::invokeMethod(m_leser, [leser = m_leser, a] { leser->lesen(a); }, Qt::QueuedConnection);
    if (vonVorn) {
        vergleichLaden();
        // After the comparison was set up, so that the text shows the new range and its comparison
        // at once, both still being read where there are no figures yet.
        summeZeigen();
    }
}

QDate frmVerlauf::vergleichVon() const
{
    return Bereich->vergleichVon();
}

// Turns the comparison on or off. A valid `ab` chooses the range beginning on that day, an invalid
// one the year before. The widgets are brought into line under m_fuellen, since their signals lead
// back here.
void frmVerlauf::setVergleich(bool an, const QDate& ab)
{
    m_vergleichAn = an;
    m_fuellen = true;
    chkVergleich->setChecked(an);
    cboVergleich->setCurrentIndex(ab.isValid() ? 1 : 0);
    if (ab.isValid())
        datVergleich->setDate(ab);
    m_fuellen = false;
    datVergleich->setVisible(m_ansicht != Ansicht::Tag && ab.isValid());
    // In the day view the choice is only remembered; bereichLaden(true) takes it up when a range
    // is shown next.
    if (m_ansicht != Ansicht::Tag) {
        vergleichLaden();
        summeZeigen();
    }
}

void frmVerlauf::vergleichLaden()
{
    // The old comparison is stopped in each case, also when no new one follows. An invalid date
    // then removes it from the chart.
    m_vergleichLeser->setGewuenscht(0);
    m_vergleichLiest = false;
    if (!m_vergleichAn || !m_von.isValid() || !m_bis.isValid()) {
        Bereich->setVergleich(QDate());
        return;
    }
    // The same calendar days a year earlier (29 February to 28 February), or
    // as many days from the day chosen.
    const bool vorjahr = cboVergleich->currentIndex() != 1;
    const QDate von = vorjahr ? m_von.addYears(-1) : datVergleich->date();
    // For a chosen start the length is carried over: 1 to 10 March are daysTo() = 9 apart, so a
    // comparison from 5 January ends on 14 January and also has 10 days.
    const QDate bis = vorjahr ? m_bis.addYears(-1) : von.addDays(m_von.daysTo(m_bis));
    Bereich->setVergleich(von, bis, vorjahr);
    Verlaufsauftrag a;
    // A counter of its own, so a new comparison does not make the range's running job look
    // outdated.
    a.nummer = ++m_vergleichAuftrag;
    a.ordner = m_ordner;
    a.von = von;
    a.bis = bis;
    a.mitStunden = m_ansicht == Ansicht::Woche;
    m_vergleichLiest = true;
    m_vergleichLeser->setGewuenscht(a.nummer);
    QMetaObject::invokeMethod(m_vergleichLeser, [leser = m_vergleichLeser, a] { leser->lesen(a); },
                              Qt::QueuedConnection);
}

// Builds the whole text beside the chart anew from what the chart holds at this moment. It is
// called after each delivery and at the end of each job, so the sums grow while the days come in.
void frmVerlauf::summeZeigen()
{
    const Bereichssumme summe = Bereich_summe(Bereich->gelesen());
    QStringList text{QStringLiteral("Summe %1 – %2")
                         .arg(m_von.toString(QStringLiteral("dd.MM.yyyy")), m_bis.toString(QStringLiteral("dd.MM.yyyy")))};
    // Nothing read yet is not "no data".
    const QString liest = QStringLiteral("wird gelesen …");
    // The note appears only as long as there are no figures at all. When a range already shown is
    // read again, its sums stay in place instead of flickering.
    if (m_liest && !summe.hatDaten())
        text << liest;
    else
        text += Bereich_summenText(summe, Bereich->tage(), m_anlage);
    if (Bereich->vergleichVon().isValid()) {
        const QDate von = Bereich->vergleichVon();
        const QDate bis = Bereich->vergleichBis();
        const Bereichssumme vorher = Bereich_summe(Bereich->vergleichGelesen());
        // The empty string becomes a blank line between the sums and the comparison.
        text << QString() << QStringLiteral("Vergleich mit %1 – %2")
                                 .arg(von.toString(QStringLiteral("dd.MM.yyyy")), bis.toString(QStringLiteral("dd.MM.yyyy")));
        // A comparison needs both sides, so it waits while either of them is still being read and
        // has no data.
        if ((m_vergleichLiest && !vorher.hatDaten()) || (m_liest && !summe.hatDaten()))
            text << liest;
        else
            text += Bereich_vergleichText(summe, vorher, m_anlage);
    }
    lblSumme->setText(text.join(QLatin1Char('\n')));
}

QString frmVerlauf::schnellwahlName(Schnellwahl w)
{
    switch (w) {
    case Schnellwahl::Heizperiode:
        return QStringLiteral("Heizperiode");
    case Schnellwahl::LetzteHeizperiode:
        return QStringLiteral("letzte Heizperiode");
    case Schnellwahl::Letzte30Tage:
        return QStringLiteral("letzte 30 Tage");
    case Schnellwahl::DiesesJahr:
        return QStringLiteral("dieses Jahr");
    }
    return {};
}

QPair<QDate, QDate> frmVerlauf::schnellwahlBereich(Schnellwahl w, const QDate& heute)
{
    // The heating period that began last: from 1 September of this year
    // once it has come, else of the year before.
    const int beginn = heute.month() >= 9 ? heute.year() : heute.year() - 1;
    switch (w) {
    // From 1 September to 31 May of the next year. While the period is running, its end lies in
    // the future, and the days to come belong to the range as well.
    case Schnellwahl::Heizperiode:
        return {QDate(beginn, 9, 1), QDate(beginn + 1, 5, 31)};
    case Schnellwahl::LetzteHeizperiode:
        return {QDate(beginn - 1, 9, 1), QDate(beginn, 5, 31)};
    // Today counts as one of the 30 days, hence 29 days back.
    case Schnellwahl::Letzte30Tage:
        return {heute.addDays(-29), heute};
    case Schnellwahl::DiesesJahr:
        return {QDate(heute.year(), 1, 1), heute};
    }
    return {};
}

void frmVerlauf::schnellwahl(Schnellwahl w)
{
    const QPair<QDate, QDate> b = schnellwahlBereich(w, QDate::currentDate());
    setZeitraum(b.first, b.second);
}

// Only asks the readers to stop, and only those that are at work. The flags and the progress
// display change when the reader answers with its last signal, which also tells how the job ended.
void frmVerlauf::abbrechen()
{
    if (m_liest)
        m_leser->setGewuenscht(0);
    if (m_vergleichLiest)
        m_vergleichLeser->setGewuenscht(0);
}

void frmVerlauf::fortschrittZeigen(int gelesen, int gesamt)
{
    // Also keeps a total of 0 away from the bar: a range from 0 to 0 would make Qt show it as an
    // endless busy bar.
    if (gesamt <= 0 || gelesen >= gesamt) {
        barFortschritt->hide();
        CmdAbbrechen->hide();
        lblFortschritt->hide();
        return;
    }
    // `gelesen` counts the finished days, so the one at work is the next: with 4 of 30 done the
    // text says "Lese Tag 5 von 30" and the bar stands at 4.
    lblFortschritt->setText(QStringLiteral("Lese Tag %1 von %2").arg(gelesen + 1).arg(gesamt));
    barFortschritt->setRange(0, gesamt);
    barFortschritt->setValue(gelesen);
    lblFortschritt->show();
    barFortschritt->show();
    CmdAbbrechen->show();
}

// Writes the view shown: one day, read afresh from its file for its daily figures, or the days of
// the range with the values the chart holds. Success or the error's text goes to lblFortschritt.
bool frmVerlauf::csvExportieren(const QString& pfad)
{
    QVector<QDate> tage;
    Tageswerte tag;
    Tageswerte_Quelle quelle;
    if (m_ansicht == Ansicht::Tag) {
        if (m_tag.isValid()) {
            tage.append(m_tag);
            // The function returns this one result whatever day it is asked for, which fits
            // because the list holds just this day. It refers to a local variable, so it may not
            // be used after this method returns.
            if (Tageswerte_lesen(m_datei.pfad(), m_tag, QTimeZone::systemTimeZone(), false, tag))
                quelle = [&tag](const QDate&) { return &tag; };
        }
    } else {
        // The days that can have a file, as korvane-verlauf cuts them.
        const QPair<QDate, QDate> moeglich = Verlauf_moeglicheTage(m_ordner, m_von, m_bis, QDate::currentDate());
        // An invalid first day ends the loop before it starts, and the list stays empty.
        for (QDate d = moeglich.first; d.isValid() && d <= moeglich.second; d = d.addDays(1))
            tage.append(d);
        quelle = [this](const QDate& d) { return Bereich->werte(d); };
    }
    Csvform form;
    form.anlage = Einstellungen::anlage();
    QString fehler;
    const bool gut = Verlauf_csvSchreiben(pfad, tage, quelle, &fehler, form);
    lblFortschritt->setText(gut ? QStringLiteral("Exportiert: ") + QDir::toNativeSeparators(pfad)
                                : QStringLiteral("Export fehlgeschlagen: ") + fehler);
    lblFortschritt->show();
    return gut;
}

// Takes the chart as it stands on the screen, with its present size, zoom and choice of channels.
// The format is given outright and does not depend on the file's ending.
bool frmVerlauf::pngExportieren(const QString& pfad)
{
    QWidget* bild = m_ansicht == Ansicht::Tag ? static_cast<QWidget*>(Diagramm) : Bereich;
    const bool gut = bild->grab().save(pfad, "PNG");
    lblFortschritt->setText(gut ? QStringLiteral("Exportiert: ") + QDir::toNativeSeparators(pfad)
                                : QStringLiteral("Export fehlgeschlagen: ") + QDir::toNativeSeparators(pfad));
    lblFortschritt->show();
    return gut;
}

void frmVerlauf::exportieren()
{
    const QString csv = QStringLiteral("CSV-Datei (*.csv)");
    const QString png = QStringLiteral("PNG-Bild (*.png)");
    const QString name = m_ansicht == Ansicht::Tag
                             ? QStringLiteral("Verlauf_%1").arg(m_tag.toString(Qt::ISODate))
                             : QStringLiteral("Verlauf_%1_%2").arg(m_von.toString(Qt::ISODate), m_bis.toString(Qt::ISODate));
    // Goes in as the filter selected at first and comes back as the one the user chose, which is
    // needed below for names without an ending.
    QString filter = csv;
    // The desktop's own file dialog may be GTK's, which only runs on GLib's
    // event loop; on Qt's own loop (the program's) Qt's dialog is shown.
    QFileDialog::Options optionen;
    const QAbstractEventDispatcher* schleife = QAbstractEventDispatcher::instance();
    if (!schleife || !schleife->inherits("QEventDispatcherGlib"))
        optionen |= QFileDialog::DontUseNativeDialog;
    QString pfad = QFileDialog::getSaveFileName(this, QStringLiteral("Exportieren"),
                                                QDir(QDir::homePath()).filePath(name + QStringLiteral(".csv")),
                                                csv + QStringLiteral(";;") + png, &filter, optionen);
    if (pfad.isEmpty())
        return;
    // The name's ending counts more than the filter: "a.png" becomes a picture even under the CSV
    // filter, and "a.csv" a table under the PNG filter. A plain "a" follows the filter, and for a
    // picture it is saved as "a.png".
    const bool alsPng = pfad.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                        || (filter == png && !pfad.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive));
    if (alsPng && !pfad.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        pfad += QStringLiteral(".png");
    if (alsPng)
        pngExportieren(pfad);
    else
        csvExportieren(pfad);
}

// Sets the watched paths anew: the folder and the file of the day shown. The old ones are removed
// first, or files of days shown earlier would go on causing signals.
void frmVerlauf::beobachten()
{
    const QStringList alt = m_waechter->files() + m_waechter->directories();
    // Qt prints a warning when it is given an empty list, hence the test.
    if (!alt.isEmpty())
        m_waechter->removePaths(alt);
    // A folder that does not exist cannot be watched. The watcher then has no directory, which the
    // timer takes as the sign to look for the folder at each tick.
    if (QDir(m_ordner).exists())
        m_waechter->addPath(m_ordner);
    if (m_datei.vorhanden())
        m_waechter->addPath(m_datei.pfad());
}

// The full check: reads the list of days again, refreshes a range if needed, and chooses another
// day when the one shown is no longer the right one. What was shown before must be noted first,
// since tageLesen() replaces m_tage.
void frmVerlauf::pruefen()
{
    const bool neuesterGezeigt = !m_tage.isEmpty() && m_tag == m_tage.first();
    const bool ohneTag = !m_tag.isValid();
    const QVector<QDate> vorher = m_tage;
    tageLesen();

    // A range is read again (from the cache, but for changed files) when
    // files came or went, or when it holds today, whose file grows, or
    // yesterday, which was today when it was last read.
    const QDate heute = QDate::currentDate();
    // With today on 10 March, a range ending on 9 March is still read again, one ending on 8 March
    // only when the list of files changed. A job at work is left to finish, since a new number
    // would discard its results.
    if (m_ansicht != Ansicht::Tag && !m_liest && !m_abgebrochen
        && (m_tage != vorher || (m_von <= heute && heute.addDays(-1) <= m_bis)))
        bereichLaden(false);

    if (m_tage != vorher) {
        // A new day's file (midnight): follow it when the newest day was
        // shown; a vanished file: show the newest one left.
        if ((neuesterGezeigt || ohneTag) && !m_tage.isEmpty() && m_tage.first() != m_tag) {
            // tagLaden() has read the file and set the watcher, so nothing is left to check for
            // this day.
            tagLaden(m_tage.first());
            return;
        }
        // Reached when an older day was shown and its file is gone. With no files left, the
        // invalid date brings up the hint naming the folder.
        if (m_tag.isValid() && !m_tage.contains(m_tag)) {
            tagLaden(m_tage.isEmpty() ? QDate() : m_tage.first());
            return;
        }
        // The list changed although no folder was watched, so the folder may have appeared since:
        // try to watch it now.
        if (m_waechter->directories().isEmpty())
            beobachten();
    }
    dateiPruefen();
}

// The cheap check of the day shown: the chart is drawn again only when nachladen() reports
// something new, so the 2 s timer costs little on a quiet file.
void frmVerlauf::dateiPruefen()
{
    if (m_tag.isValid() && m_datei.nachladen()) {
        // Qt stops watching a file that is deleted or renamed, as happens when a program replaces
        // it. The file is there again, so it is watched anew.
        if (m_waechter->files().isEmpty())
            beobachten();
        zeigeDatei();
    }
}
