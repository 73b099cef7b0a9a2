// SPDX-License-Identifier: GPL-3.0-or-later
// No text cut at its frame: every window, shown offscreen at the program's
// font, with the widest texts it shows in use; every label, button, check
// box, group box title, edit field and grid cell must hold its whole text.
// Run with the machine's fonts and, with KORVANE_SCHRIFT naming a family,
// with that family as the only font there is (a fontconfig configuration
// of the test's own, fully hinted, which measures widest); each at 1x and
// at QT_SCALE_FACTOR=2. A family that is not installed skips the test.
// KORVANE_SCHRIFTORDNER adds font folders (colon-separated) to the system's.
// With KORVANE_BILDER set to a folder, each window's picture is saved there
// as a PNG.

#include "about/frmAbout.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "clock/Form2.h"
#include "history/frmVerlauf.h"
#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "messung/Verbindungszustand.h"
#include "plc/Form1.h"
#include "plc/LinkClient.h"
#include "plc/frmComNummer.h"
#include "runtimes/frmLaufzeit.h"
#include "temperatures/Temper.h"
#include "tests/support/Hauptabfrage.h"
#include "tests/support/SimLeitung.h"
#include "timeswitch/frmSchaltuhr.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>

#include "toolkit/Schriftwahl.h"
#include "convert/Deutsch.h"

#include <QAction>
#include <QRegularExpression>

#include <functional>

namespace {

QString ohneKuerzel(QString text)
{
    // "&Systeminformationen…" shows as "Systeminformationen…"; "&&" as "&".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QString name(const QWidget* w)
{
    QString n = w->objectName();
    if (n.isEmpty())
        n = QString::fromLatin1(w->metaObject()->className());
    if (const QWidget* p = w->parentWidget(); p && !p->isWindow())
        n = name(p) + QLatin1Char('/') + n;
    return n;
}

// What is cut: one line per text that does not fit.
QStringList abgeschnitten(QWidget* fenster)
{
    QStringList cut;
    // Widths in fractions of a pixel, as text is laid out: a text 0.3 px
    // wider than its place is elided or clipped.
    auto melde = [&cut](const QWidget* w, const QString& text, qreal braucht, qreal hat, const char* was) {
        cut << QStringLiteral("%1 \"%2\": %3 %4 px in %5 px").arg(name(w), text, QLatin1String(was)).arg(braucht, 0, 'f', 1).arg(hat);
    };

    for (QLabel* l : fenster->findChildren<QLabel*>()) {
        if (l->text().isEmpty() || l->window() != fenster || Qt::mightBeRichText(l->text()))
            continue;
        const QFontMetricsF fm(l->font());
        QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const int indent = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0);
        r.setWidth(r.width() - qMax(0, indent));
        if (l->wordWrap()) {
            const QRectF noetig = fm.boundingRect(QRectF(r), int(l->alignment()) | Qt::TextWordWrap, l->text());
            if (noetig.height() > r.height())
                melde(l, l->text(), noetig.height(), r.height(), "high");
            continue;
        }
        const QStringList zeilen = l->text().split(QLatin1Char('\n'));
        for (const QString& z : zeilen)
            if (fm.horizontalAdvance(z) > r.width())
                melde(l, z, fm.horizontalAdvance(z), r.width(), "wide");
        if (fm.height() * zeilen.size() > r.height())
            melde(l, l->text(), fm.height() * int(zeilen.size()), r.height(), "high");
    }

    for (QAbstractButton* b : fenster->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty() || b->window() != fenster)
            continue;
        const QString text = ohneKuerzel(b->text());
        const QFontMetricsF fm(b->font());
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QRect feld;
        if (qobject_cast<QCheckBox*>(b)) {
            feld = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        } else if (qobject_cast<QPushButton*>(b)) {
            feld = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        } else {
            continue;
        }
        if (b->property("zeilenumbruch").toBool()) {
            // Wraps its caption onto further lines: each word fits across,
            // all the lines fit down.
            feld.adjust(1, 0, -1, 0);
            for (const QString& wort : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (fm.horizontalAdvance(wort) > feld.width())
                    melde(b, wort, fm.horizontalAdvance(wort), feld.width(), "wide");
            const QRectF noetig = fm.boundingRect(QRectF(feld), Qt::AlignCenter | Qt::TextWordWrap, text);
            if (noetig.height() > feld.height())
                melde(b, text, noetig.height(), feld.height(), "high");
            continue;
        }
        if (fm.horizontalAdvance(text) > feld.width())
            melde(b, text, fm.horizontalAdvance(text), feld.width(), "wide");
        if (fm.height() > feld.height())
            melde(b, text, fm.height(), feld.height(), "high");
    }

    for (QGroupBox* g : fenster->findChildren<QGroupBox*>()) {
        if (g->title().isEmpty() || g->window() != fenster)
            continue;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        // The style sizes the title's place for its text (in the title's
        // own font); it must lie inside the box.
        const QRect titel = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        if (!g->rect().contains(titel))
            melde(g, g->title(), titel.right() + 1, g->width(), "title reaches");
    }

    for (QLineEdit* e : fenster->findChildren<QLineEdit*>()) {
        if (e->text().isEmpty() || e->window() != fenster || qobject_cast<QComboBox*>(e->parentWidget()))
            continue;
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->rect();
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        QRect feld = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        const QMargins m = e->textMargins();
        feld = feld.marginsRemoved(m);
        constexpr int innen = 2; // the line edit's own margin at each side
        const int breite = feld.width() - 2 * innen;
        const QFontMetricsF fm(e->font());
        if (fm.horizontalAdvance(e->text()) > breite)
            melde(e, e->text(), fm.horizontalAdvance(e->text()), breite, "wide");
    }

    for (QComboBox* c : fenster->findChildren<QComboBox*>()) {
        if (c->window() != fenster)
            continue;
        // Every entry may be chosen: each must fit the field that shows it.
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        const QRect feld = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        const int breite = feld.width() - (c->isEditable() ? 4 : 2); // the line edit's or the label's margins
        const QFontMetricsF fm(c->font());
        QStringList texte = {c->currentText()};
        for (int i = 0; i < c->count(); ++i)
            texte << c->itemText(i);
        for (const QString& text : std::as_const(texte))
            if (fm.horizontalAdvance(text) > breite)
                melde(c, text, fm.horizontalAdvance(text), breite, "wide entry");
    }

    for (QTableWidget* t : fenster->findChildren<QTableWidget*>()) {
        const int rand = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
        const QFontMetricsF fm(t->font());
        for (int z = 0; z < t->rowCount(); ++z)
            for (int s = 0; s < t->columnCount(); ++s)
                if (const QTableWidgetItem* i = t->item(z, s); i && !i->text().isEmpty()) {
                    // The cell without its grid line.
                    const int breite = t->visualRect(t->model()->index(z, s)).width();
                    const qreal braucht = fm.horizontalAdvance(i->text()) + rand;
                    if (braucht > breite)
                        melde(t, i->text(), braucht, breite, "wide cell");
                }
    }
    return cut;
}

// Every text a user sees in the window: captions, values, entries, cells,
// the title and the menus.
QStringList gezeigteTexte(QWidget* fenster)
{
    QStringList texte{fenster->windowTitle()};
    auto sichtbar = [fenster](const QWidget* w) { return w->window() == fenster && w->isVisibleTo(fenster); };
    for (QLabel* l : fenster->findChildren<QLabel*>())
        if (sichtbar(l))
            texte << l->text();
    for (QAbstractButton* b : fenster->findChildren<QAbstractButton*>())
        if (sichtbar(b))
            texte << ohneKuerzel(b->text());
    for (QGroupBox* g : fenster->findChildren<QGroupBox*>())
        if (sichtbar(g))
            texte << g->title();
    for (QComboBox* c : fenster->findChildren<QComboBox*>())
        if (sichtbar(c)) {
            texte << c->currentText();
            for (int i = 0; i < c->count(); ++i)
                texte << c->itemText(i);
        }
    for (QLineEdit* e : fenster->findChildren<QLineEdit*>())
        if (sichtbar(e) && !qobject_cast<QComboBox*>(e->parentWidget()))
            texte << e->text();
    for (QTableWidget* t : fenster->findChildren<QTableWidget*>())
        for (int z = 0; z < t->rowCount(); ++z)
            for (int sp = 0; sp < t->columnCount(); ++sp)
                if (const QTableWidgetItem* i = t->item(z, sp))
                    texte << i->text();
    for (QAction* a : fenster->findChildren<QAction*>())
        texte << ohneKuerzel(a->text());
    texte.removeAll(QString());
    return texte;
}

// What is not German in a text: English words, placeholders and debug
// labels, the product's name inside another word, a temperature without
// its degree sign or with a decimal point. One line per finding.
QStringList nichtDeutsch(const QString& text)
{
    QStringList funde;
    static const QRegularExpression englisch(QStringLiteral(
        "\\b(About|System Info|Information|Unavailable|Clear|Connection|refused|Permission|denied|No such|"
        "directory|busy|not found|Error|Cancel|unknown|Unknown)\\b"));
    static const QRegularExpression produkt(QStringLiteral("\\p{L}[Kk]orvane|[Kk]orvane\\p{L}"));
    static const QRegularExpression ohneGrad(QStringLiteral("\\d\\s+C\\b"));
    static const QRegularExpression punktGrad(QStringLiteral("\\d\\.\\d\\s*°C"));
    static const QRegularExpression kamelKlein(QStringLiteral("^\\p{Ll}+\\p{Lu}"));
    static const QRegularExpression mitZiffern(QStringLiteral("^\\p{L}+\\d+$"));
    if (const auto m = englisch.match(text); m.hasMatch())
        funde << QStringLiteral("English \"%1\"").arg(m.captured());
    if (produkt.match(text).hasMatch())
        funde << QStringLiteral("the product's name inside a word");
    if (ohneGrad.match(text).hasMatch() || punktGrad.match(text).hasMatch())
        funde << QStringLiteral("a temperature not written \"7,1 °C\"");
    if (text.endsWith(QStringLiteral(" \"")))
        funde << QStringLiteral("a stray quote");
    for (QString wort : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Paths, addresses and numbers are no words.
        if (wort.contains(QLatin1Char('/')) || wort.contains(QLatin1Char('.')) || wort.contains(QLatin1Char('@')))
            continue;
        wort.remove(QRegularExpression(QStringLiteral("[,;:()\"„“…]")));
        const bool port = QRegularExpression(QStringLiteral("^Com\\d+$")).match(wort).hasMatch();
        if (wort.contains(QLatin1Char('_')) || kamelKlein.match(wort).hasMatch()
            || (mitZiffern.match(wort).hasMatch() && !port)
            || QStringList{QStringLiteral("fehnr"), QStringLiteral("Temp"), QStringLiteral("Num")}.contains(wort))
            funde << QStringLiteral("placeholder \"%1\"").arg(wort);
    }
    return funde;
}

// A main poll answer: all eight channels at one raw value, the status bits.
Ergebnis hauptAntwort(quint16 roh, quint8 lo)
{
    QByteArray r = QByteArray::fromHex("0800aaaa");
    for (int i = 0; i < 8; ++i) {
        r += char(roh >> 8);
        r += char(roh & 0xFF);
    }
    r += QByteArray(8, '\0');
    r += char(0);
    r += char(lo);
    return hauptGelesen(r);
}

// The data of a temperatures answer: channel 8 read last, all raw values one word.
QByteArray temperDaten(quint16 roh)
{
    QByteArray r;
    r += char(8);
    r += QByteArray(3, '\0');
    for (int i = 0; i < 8; ++i) {
        r += char(roh >> 8);
        r += char(roh & 0xFF);
    }
    return r;
}

// One window, and the states of it whose texts are checked: each is set
// in turn and the window checked after it.
struct Fall {
    std::function<QWidget*()> oeffnen;
    QList<std::function<void(QWidget*)>> zustaende;
};

} // namespace

Q_DECLARE_METATYPE(Fall)

class TestTexte : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    QTemporaryDir m_speicher;
    std::unique_ptr<SimLeitung> m_leitung;
    std::unique_ptr<LinkDienst> m_dienst;
    std::unique_ptr<Form1> m_form1;
    std::unique_ptr<Messkern> m_kern;
    std::unique_ptr<frmHaupt> m_haupt;

    LinkDienst& link() { return m_form1->link(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString familie = qEnvironmentVariable("KORVANE_SCHRIFT");
        if (!familie.isEmpty()) {
            if (!QFontDatabase::hasFamily(familie))
                QSKIP(qPrintable(familie + QStringLiteral(" is not installed")));
            // The only family there is: the program's font is it (its
            // name may carry the foundry).
            QVERIFY2(QFontInfo(fensterSchrift()).family().startsWith(familie),
                     qPrintable(QFontInfo(fensterSchrift()).family()));
        } else {
            // Where one of the usual families fits the layout's rows, the
            // program's font is one that does.
            bool passt = false;
            for (const QString& f : Schriftwahl::familien()) {
                QFont probe(f);
                probe.setPixelSize(Schriftwahl::Pixel);
                passt = passt || (QFontDatabase::hasFamily(f) && QFontMetricsF(probe).height() <= Schriftwahl::HoechsteZeile);
            }
            if (passt)
                QVERIFY2(QFontMetricsF(fensterSchrift()).height() <= Schriftwahl::HoechsteZeile,
                         qPrintable(QFontInfo(fensterSchrift()).family()));
        }
        QVERIFY(m_config.isValid() && m_speicher.isValid());
        eigeneEinstellungen(m_config);
        Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_speicher.path());
        // A day file for the history window, with a malformed line.
        QFile tag(m_speicher.filePath(QDate::currentDate().toString(QStringLiteral("yyyy_MM_")) + QString::number(QDate::currentDate().day()) + QStringLiteral(".txt")));
        QVERIFY(tag.open(QIODevice::WriteOnly));
        tag.write("00:00:10;-5.0;12.0;55.0;40.0;-200.0;60.0;35.0;0.0;0000000000000101\r\nkaputt\r\n");
        tag.close();

        QApplication::setFont(fensterSchrift());
        m_leitung = std::make_unique<SimLeitung>();
        m_dienst = std::make_unique<LinkDienst>(m_leitung->transport(), LinkDienst::Faden::Hier);
        m_form1 = std::make_unique<Form1>(*m_dienst);
        m_form1->link().setzeZeitlimitMs(300);
        m_form1->Form_Load();
        // The core's poll is not started: the test hands it its answers.
        m_kern = std::make_unique<Messkern>(m_form1->link());
        m_haupt = std::make_unique<frmHaupt>(*m_form1, *m_kern);
        m_haupt->programmEnde = [] {};
    }
    void cleanupTestCase()
    {
        if (m_haupt)
            m_haupt->programmEnde = nullptr;
        m_haupt.reset();
        m_kern.reset();
        m_form1.reset();
        m_dienst.reset();
    }

    void keinTextAbgeschnitten_data()
    {
        QTest::addColumn<Fall>("fall");
        frmHaupt* haupt = m_haupt.get();
        Messkern* kern = m_kern.get();
        Form1* form1 = m_form1.get();

        QTest::newRow("frmHaupt") << Fall{
            [haupt] { return static_cast<QWidget*>(haupt); },
            {[haupt, kern](QWidget*) {
                 // The widest temperatures and, before the first line of
                 // the day, the seconds since midnight.
                 haupt->txtSpSek->setText(QStringLiteral("0"));
                 kern->jetzt = [] { return QDateTime(QDate::currentDate(), QTime(23, 59, 59)); };
                 QSignalSpy zustand(kern, &Messkern::zustand);
                 kern->auswerten(hauptAntwort(0, 0x7F));
                 QCOMPARE(zustand.count(), 1);
                 QVERIFY(haupt->lblStatus->text().startsWith(QStringLiteral("Verbunden, letzte Antwort ")));
             },
             [this, haupt, kern](QWidget*) {
                 // The longest status line: a port on a stable device name
                 // that may not be opened, and lines waiting for a folder
                 // that cannot be made.
                 Einstellungen::setText(QStringLiteral("Ports/COM1"),
                                        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
                 Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_speicher.filePath(QStringLiteral("kein/ordner")));
                 QFile(m_speicher.filePath(QStringLiteral("kein"))).open(QIODevice::WriteOnly);
                 haupt->geraetPruefen = [](const QString&) { return Verbindungszustand::Geraet::KeinZugriff; };
                 haupt->txtSpSek->setText(QStringLiteral("1"));
                 kern->auswerten(hauptAntwort(0, 0x7F));
                 // The port will not open: the longest reason, that of a
                 // program holding it.
                 m_leitung->fake->openFails = true;
                 m_leitung->fake->openFailure = Einstellungen::portDevice(1)
                     + QStringLiteral(": belegt von minicom (Prozess 4194304), Sperrdatei /var/lock/LCK..serial_by-id_usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
                 QSignalSpy abgefragt(kern, &Messkern::abgefragt);
                 kern->abfragen();
                 QVERIFY(abgefragt.wait(30000));
                 m_leitung->fake->openFails = false;
                 QVERIFY2(haupt->lblStatus->text().contains(QStringLiteral("belegt von minicom")),
                          qPrintable(haupt->lblStatus->text()));
                 QVERIFY2(haupt->lblStatus->text().contains(QStringLiteral("Zeile wartet")),
                          qPrintable(haupt->lblStatus->text()));
             },
             [this, haupt, kern](QWidget*) {
                 // Stale values.
                 kern->jetzt = [] { return QDateTime(QDate::currentDate().addDays(1), QTime(0, 1, 0)); };
                 kern->auswerten(hauptFehler(Linkfehler::PortNichtOffen));
                 QVERIFY(haupt->veraltet());
                 haupt->geraetPruefen = &Verbindungszustand::pruefeGeraet;
                 Einstellungen::setText(QStringLiteral("Ports/COM1"), QString());
                 Einstellungen::setText(QStringLiteral("Speicher/Ordner"), m_speicher.path());
             }}};
        QTest::newRow("Form1") << Fall{
            [form1] { return static_cast<QWidget*>(form1); },
            {[form1](QWidget*) { PlcLinkTestzugang::FetchFromDB(form1->link().motor(), 10, 9, 15, 1000); },
             [form1](QWidget*) { PlcLinkTestzugang::FetchFromDB(form1->link().motor(), 26, 0, 34, 1270); }}};
        QTest::newRow("frmComNummer") << Fall{
            [this] { return static_cast<QWidget*>(new frmComNummer(link())); },
            {[](QWidget* w) {
                 auto* d = static_cast<frmComNummer*>(w);
                 // A stable name as long as an FTDI adapter's.
                 d->zeigeGeraete({{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                                   QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART")}});
                 d->cboGeraet->setEditText(QStringLiteral("/dev/ttyUSB9"));   // "Gerät fehlt"
             }}};
        QTest::newRow("Temper") << Fall{
            [this] { return static_cast<QWidget*>(new Temper(link())); },
            {[](QWidget* w) { QVERIFY(static_cast<Temper*>(w)->Anzeigen(temperDaten(0))); },
             [](QWidget* w) { QVERIFY(static_cast<Temper*>(w)->Anzeigen(temperDaten(0xFFFF))); }}};
        QTest::newRow("frmLaufzeit") << Fall{
            [this] { return static_cast<QWidget*>(new frmLaufzeit(link())); },
            {[](QWidget* w) {
                auto* f = static_cast<frmLaufzeit*>(w);
                f->HoleLaufzeiten(7);
                QCOMPARE(f->lblFortschritt->text(), QStringLiteral("Tag 1 von 7"));
            }}};
        QTest::newRow("frmSchaltuhr") << Fall{
            [this] { return static_cast<QWidget*>(new frmSchaltuhr(link())); },
            {[this](QWidget* w) {
                 auto* s = static_cast<frmSchaltuhr*>(w);
                 QTRY_VERIFY_WITH_TIMEOUT(s->Label9->isHidden() && !link().belegt(), 30000);
                 // The widest caption of the busy label.
                 s->Label9->setText(QStringLiteral("Warten nach ZeitSpur senden"));
                 s->Label9->show();
             },
             [](QWidget* w) {
                 // A field marked invalid still shows its text.
                 auto* s = static_cast<frmSchaltuhr*>(w);
                 s->TextEin1[2]->setText(QStringLiteral("25:00:00"));
                 s->Command1->click();
                 QCOMPARE(s->TextEin1[2]->toolTip(), QStringLiteral("hh:mm:ss, 00:00:00–23:59:59"));
             }}};
        QTest::newRow("Form2") << Fall{
            [this] { return static_cast<QWidget*>(new Form2(link())); },
            {[](QWidget* w) {
                 auto* f = static_cast<Form2*>(w);
                 f->Timer1.stop();
                 // A Thursday ("Donnerstag", the longest weekday) and the
                 // longest cycle time.
                 f->Jetzt = [] { return QDateTime(QDate(2024, 12, 26), QTime(18, 30, 0)); };
                 f->UhrLesen = true;
                 f->Timer1_Timer();
                 f->Timer1.stop();
                 f->Antwort_anzeigen(QByteArray("0") + QByteArray::fromHex("000000052412241830 00 FFFF")
                                     + "1100");
                 f->Command2_Click();
             },
             [](QWidget* w) {
                 auto* f = static_cast<Form2*>(w);
                 f->TextDatum->setText(QStringLiteral("31.04.2024"));
                 f->TextUhr->setText(QStringLiteral("24:00:00"));
                 f->Command1_Click();
                 QCOMPARE(Form2::Hintergrund(f->TextUhr), Form2::blau());
             }}};
        QTest::newRow("frmAbout") << Fall{
            [this] { return static_cast<QWidget*>(new frmAbout()); }, {}};
        QTest::newRow("frmVerlauf") << Fall{
            [this] { return static_cast<QWidget*>(new frmVerlauf(m_speicher.path())); }, {}};
    }

    // Every window's texts are German words and German numbers, under the
    // C locale as under the German one.
    void deutscheTexte_data() { keinTextAbgeschnitten_data(); }
    void deutscheTexte()
    {
        QFETCH(Fall, fall);
        QPointer<QWidget> w = fall.oeffnen();
        const bool eigenes = w != m_haupt.get() && w != m_form1.get();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QList<std::function<void(QWidget*)>> zustaende = {[](QWidget*) {}};
        zustaende += fall.zustaende;
        for (const auto& zustand : std::as_const(zustaende)) {
            zustand(w);
            if (QTest::currentTestFailed())
                break;
            QVERIFY(w);
            QCoreApplication::processEvents();
            QStringList funde;
            const QStringList texte = gezeigteTexte(w);
            QVERIFY(texte.size() > 1);
            if (qEnvironmentVariableIsSet("KORVANE_TEXTE"))
                qInfo().noquote() << texte.join(QStringLiteral(" | "));
            for (const QString& text : texte)
                for (const QString& fund : nichtDeutsch(text))
                    funde << QStringLiteral("%1: %2").arg(fund, text);
            QVERIFY2(funde.isEmpty(), qPrintable(funde.join(QLatin1Char('\n'))));
        }
        if (eigenes && w) {
            w->close();
            delete w.data();
        } else if (w) {
            w->hide();
        }
    }

    // The scan finds what it is for.
    void scanFindet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("deutsch");
        QTest::newRow("Combo1") << "Combo1" << false;
        QTest::newRow("keinTag") << "keinTag" << false;
        QTest::newRow("NummerKommunikation 1100 as a field") << "PCDatum_anz" << false;
        QTest::newRow("stray quote") << "v.4 Tagen \"" << false;
        QTest::newRow("no degree sign") << "7.1  C" << false;
        QTest::newRow("decimal point") << "7.1 °C" << false;
        QTest::newRow("product inside a word") << "Fußbodenkorvane" << false;
        QTest::newRow("product's genitive") << "FB-Korvanes Pumpe EIN" << false;
        QTest::newRow("English") << "System Information Is Unavailable At This Time" << false;
        QTest::newRow("system's English") << "Keine Verbindung: Com1 (/dev/ttyUSB0): Permission denied" << false;
        QTest::newRow("temperature") << "-7,1 °C" << true;
        QTest::newRow("the recorder") << "schreibt der korvane-recorder" << true;
        QTest::newRow("port") << "Keine Verbindung: Com16 (/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0)" << true;
        QTest::newRow("plant words") << "Fußbodenpumpe EIN" << true;
    }
    void scanFindet()
    {
        QFETCH(QString, text);
        QFETCH(bool, deutsch);
        QCOMPARE(nichtDeutsch(text).isEmpty(), deutsch);
    }

    void keinTextAbgeschnitten()
    {
        QFETCH(Fall, fall);
        QPointer<QWidget> w = fall.oeffnen();
        const bool eigenes = w != m_haupt.get() && w != m_form1.get();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString bilder = qEnvironmentVariable("KORVANE_BILDER");
        int n = 0;
        // As opened (the start texts), then in each state.
        QList<std::function<void(QWidget*)>> zustaende = {[](QWidget*) {}};
        zustaende += fall.zustaende;
        for (const auto& zustand : std::as_const(zustaende)) {
            zustand(w);
            if (QTest::currentTestFailed())
                break;
            QVERIFY(w);
            QCoreApplication::processEvents();
            if (!bilder.isEmpty()) {
                const qreal skala = w->devicePixelRatioF();
                QDir().mkpath(bilder);
                w->grab().save(QStringLiteral("%1/%2-%3-x%4.png")
                                   .arg(bilder, QString::fromLatin1(QTest::currentDataTag()))
                                   .arg(++n)
                                   .arg(skala));
            }
            const QStringList cut = abgeschnitten(w);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        }
        if (eigenes && w) {
            w->close();
            delete w.data();
        } else if (w) {
            w->hide();
        }
    }
};

namespace {
// A fontconfig configuration that knows one family only, also as
// sans-serif: the system's font folders (and KORVANE_SCHRIFTORDNER's),
// every font refused but those of `familie`. Its caches are the system's,
// so nothing is scanned anew.
QByteArray nurSchrift(const QString& familie)
{
    QByteArray ordner;
    QStringList pfade = {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")};
    pfade += qEnvironmentVariable("KORVANE_SCHRIFTORDNER").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& p : std::as_const(pfade))
        ordner += "  <dir>" + p.toHtmlEscaped().toUtf8() + "</dir>\n";
    const QByteArray name = familie.toHtmlEscaped().toUtf8();
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n" + ordner
        + "  <cachedir>/var/cache/fontconfig</cachedir>\n"
          "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
          "  <selectfont>\n"
          "    <rejectfont><pattern/></rejectfont>\n"
          "    <acceptfont><pattern><patelt name=\"family\"><string>" + name + "</string></patelt></pattern></acceptfont>\n"
          "  </selectfont>\n"
          "  <alias><family>sans-serif</family><prefer><family>" + name + "</family></prefer></alias>\n"
          "</fontconfig>\n";
}
} // namespace

int main(int argc, char** argv)
{
    // Before the application: fontconfig reads its configuration once.
    QTemporaryDir fc;
    const QString familie = qEnvironmentVariable("KORVANE_SCHRIFT");
    if (!familie.isEmpty()) {
        QFile conf(fc.filePath(QStringLiteral("fonts.conf")));
        if (!fc.isValid() || !conf.open(QIODevice::WriteOnly) || conf.write(nurSchrift(familie)) < 0)
            return 2;
        conf.close();
        qputenv("FONTCONFIG_FILE", QFile::encodeName(conf.fileName()));
    }
    QApplication app(argc, argv);
    Deutsch::zahlenEinstellen(); // as the program does
    TestTexte test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_texte.moc"
