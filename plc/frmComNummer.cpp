// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/frmComNummer.h"

#include "plc/LinkDienst.h"
#include "settings/Settings.h"
#include "toolkit/Feldmarke.h"
#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

namespace {
// The ports the list offers: Com1 … Com16 (Ports/COM1 … COM16).
constexpr int kPorts = 16;

// The dialog's own icon: a nine-pin serial plug.
QIcon steckerIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(160, 160, 160));
    QPolygonF shell;
    shell << QPointF(2, 8) << QPointF(30, 8) << QPointF(26, 24) << QPointF(6, 24);
    p.drawPolygon(shell);
    p.setBrush(Qt::black);
    // Five pins at x 7 to 25, then four in the gaps below, shifted by half the step of 4.5.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(7.0 + i * 4.5, 13), 1.2, 1.2);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(9.25 + i * 4.5, 19), 1.2, 1.2);
    return QIcon(pm);
}
} // namespace

// Builds the fields, fills them from the settings and the link, and only then connects the
// signals, so that filling them does not count as a change by the user. The handlers are therefore
// called once by hand. The widgets are children of the window and are deleted with it; the link is
// held by reference and must outlive it.
frmComNummer::frmComNummer(LinkDienst& link, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_link(link)
{
    setObjectName(QStringLiteral("frmComNummer"));
    setWindowTitle(QStringLiteral("ComNummer auswählen"));
    setWindowIcon(steckerIcon());
    // Closing this window does not end the program, even when no other window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Wide enough for a device's stable name under /dev/serial/by-id/.
    setFixedSize(twSize(8400, 4260));
    move(twPoint(1095, 795));

    Label1 = new QLabel(QStringLiteral("ComNummer:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTwipsGeometry(Label1, 480, 270, 975, 255);
    breitFuer(Label1); // a font wider than the layout's

    cboPort = new QComboBox(this);
    cboPort->setObjectName(QStringLiteral("cboPort"));
    setTwipsGeometry(cboPort, 1680, 240, 1425, 315);
    // Item index n - 1 stands for port n; portGewaehlt and Command1_Click count on this offset.
    for (int n = 1; n <= 16; ++n)
        cboPort->addItem(QStringLiteral("Com%1").arg(n));

    LabGeraet = new QLabel(QStringLiteral("Gerät:"), this);
    LabGeraet->setObjectName(QStringLiteral("LabGeraet"));
    setTwipsGeometry(LabGeraet, 480, 750, 975, 255);
    breitFuer(LabGeraet);

    cboGeraet = new QComboBox(this);
    cboGeraet->setObjectName(QStringLiteral("cboGeraet"));
    // A stored device that is not plugged in can still be shown this way, as text without a list
    // item.
    cboGeraet->setEditable(true);
    cboGeraet->setInsertPolicy(QComboBox::NoInsert);  // a typed path never joins the list
    setTwipsGeometry(cboGeraet, 1680, 720, 6480, 315);

    LabBedeutung = new QLabel(this);
    LabBedeutung->setObjectName(QStringLiteral("LabBedeutung"));
    LabBedeutung->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    setTwipsGeometry(LabBedeutung, 1680, 1110, 6480, 255);

    LabArt = new QLabel(QStringLiteral("Verbindung:"), this);
    LabArt->setObjectName(QStringLiteral("LabArt"));
    setTwipsGeometry(LabArt, 480, 1530, 975, 255);
    breitFuer(LabArt);
    cboArt = new QComboBox(this);
    cboArt->setObjectName(QStringLiteral("cboArt"));
    setTwipsGeometry(cboArt, 1680, 1500, 4200, 315);
    // The order of the two items is fixed: artGewaehlt, Command1_Click and m_artBeimOeffnen all
    // take index 1 for the broker.
    cboArt->addItem(QStringLiteral("Serielle Schnittstelle"));
    cboArt->addItem(QStringLiteral("korvane-recorder über den Broker"));
    LabBroker = new QLabel(QStringLiteral("Broker:"), this);
    LabBroker->setObjectName(QStringLiteral("LabBroker"));
    setTwipsGeometry(LabBroker, 480, 1980, 975, 255);
    breitFuer(LabBroker);
    txtBroker = new QLineEdit(this);
    txtBroker->setObjectName(QStringLiteral("txtBroker"));
    setTwipsGeometry(txtBroker, 1680, 1950, 3000, 315);
    // The same condition as hostGut in Command1_Click; the two must stay in step.
    Feldmarke::loesenWennGueltig(txtBroker, [](const QString& t) { return !t.trimmed().isEmpty(); });
    LabPraefix = new QLabel(QStringLiteral("Präfix:"), this);
    LabPraefix->setObjectName(QStringLiteral("LabPraefix"));
    setTwipsGeometry(LabPraefix, 4920, 1980, 735, 255);
    breitFuer(LabPraefix);
    txtPraefix = new QLineEdit(this);
    txtPraefix->setObjectName(QStringLiteral("txtPraefix"));
    setTwipsGeometry(txtPraefix, 5760, 1950, 2400, 315);
    LabPort = new QLabel(QStringLiteral("Port:"), this);
    LabPort->setObjectName(QStringLiteral("LabPort"));
    setTwipsGeometry(LabPort, 480, 2400, 975, 255);
    breitFuer(LabPort);
    txtPort = new QLineEdit(this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    setTwipsGeometry(txtPort, 1680, 2370, 900, 315);
    // Uses portAusText as the check at OK does, so both accept the same texts.
    Feldmarke::loesenWennGueltig(txtPort, [](const QString& t) { return portAusText(t) > 0; });
    chkTls = new QCheckBox(QStringLiteral("TLS"), this);
    chkTls->setObjectName(QStringLiteral("chkTls"));
    setTwipsGeometry(chkTls, 2760, 2400, 1200, 255);
    LabBenutzer = new QLabel(QStringLiteral("Benutzer:"), this);
    LabBenutzer->setObjectName(QStringLiteral("LabBenutzer"));
    setTwipsGeometry(LabBenutzer, 480, 2820, 975, 255);
    breitFuer(LabBenutzer);
    txtBenutzer = new QLineEdit(this);
    txtBenutzer->setObjectName(QStringLiteral("txtBenutzer"));
    setTwipsGeometry(txtBenutzer, 1680, 2790, 2400, 315);
    LabPasswort = new QLabel(QStringLiteral("Passwort:"), this);
    LabPasswort->setObjectName(QStringLiteral("LabPasswort"));
    setTwipsGeometry(LabPasswort, 4260, 2820, 975, 255);
    breitFuer(LabPasswort);
    // Masked, never filled with the stored password: a text typed here
    // replaces it, an empty field keeps it.
    txtPasswort = new QLineEdit(this);
    txtPasswort->setObjectName(QStringLiteral("txtPasswort"));
    txtPasswort->setEchoMode(QLineEdit::Password);
    setTwipsGeometry(txtPasswort, 5400, 2790, 2760, 315);
    LabArtHinweis = new QLabel(this);
    LabArtHinweis->setObjectName(QStringLiteral("LabArtHinweis"));
    setTwipsGeometry(LabArtHinweis, 1680, 3210, 6480, 255);
    {
        const MqttEinstellungen mqtt = Einstellungen::mqtt();
        txtBroker->setText(mqtt.host);
        txtPraefix->setText(mqtt.praefix);
        txtPort->setText(QString::number(mqtt.port));
        chkTls->setChecked(mqtt.tls);
        txtBenutzer->setText(mqtt.benutzer);
        // Tells that a password is stored without showing it or its length.
        if (!mqtt.passwort.isEmpty())
            txtPasswort->setPlaceholderText(QStringLiteral("gespeichert"));
        // Kept unchanged while the window lives: artGewaehlt compares with it for the restart
        // hint, and Command1_Click to decide whether the serial kind has to be written.
        m_artBeimOeffnen = Einstellungen::verbindungsart() == Einstellungen::Verbindungsart::Mqtt ? 1 : 0;
        cboArt->setCurrentIndex(m_artBeimOeffnen);
    }

    Command2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipsGeometry(Command2, 5760, 3600, 1215, 495);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipsGeometry(Command1, 7185, 3600, 975, 495);

    // Must come before portGewaehlt, which searches this list for the port's device and takes its
    // meaning from m_geraete.
    zeigeGeraete(SerielleGeraete::vorhanden());
    // Number 5 selects index 4. A number outside 1–16 selects nothing: m_port becomes 0, the
    // device field is disabled, and OK leaves the link's number alone unless a port is picked.
    cboPort->setCurrentIndex(m_link.comNummer() >= 1 && m_link.comNummer() <= 16 ? m_link.comNummer() - 1 : -1);
    portGewaehlt(cboPort->currentIndex());

    // After portGewaehlt, because it reads m_port and has the last word on whether the device
    // field is enabled: with the broker chosen it is off even when a port is set.
    artGewaehlt(cboArt->currentIndex());
    connect(cboArt, &QComboBox::currentIndexChanged, this, &frmComNummer::artGewaehlt);
    connect(cboPort, &QComboBox::currentIndexChanged, this, &frmComNummer::portGewaehlt);
    connect(cboGeraet, &QComboBox::currentTextChanged, this, &frmComNummer::geraetGeaendert);
    connect(Command1, &QPushButton::clicked, this, &frmComNummer::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmComNummer::Command2_Click);
    // Escape is "Abbrechen".
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &frmComNummer::Command2_Click);
}

// Compares with the ASCII digits, so a sign or the digits of another script are refused. " 1883 "
// gives 1883 and "00080" gives 80; "70000" passes the digit test but not the range, and gives 0.
int frmComNummer::portAusText(const QString& text)
{
    const QString t = text.trimmed();
    // Five characters are enough for 65535, and the limit keeps toInt far from overflow.
    if (t.isEmpty() || t.size() > 5)
        return 0;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const int port = t.toInt();
    return port >= 1 && port <= 65535 ? port : 0;
}

QString frmComNummer::passwortDatei()
{
    return QDir(Einstellungen::einstellungsOrdner()).filePath(QStringLiteral("mqtt-passwort"));
}

// Returns true only when the file is in place and both keys are set. On a failure the field is
// marked with the reason, the keys stay as they were, and the caller keeps the window open.
bool frmComNummer::speicherePasswort(const QString& passwort)
{
    // Never into the settings file: a file of its own that only this user
    // may read, which MQTT/PasswortDatei names.
    const QString pfad = passwortDatei();
    // QSaveFile does not create missing folders. If this fails, the open below fails too and is
    // reported.
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QSaveFile datei(pfad);
    // The order counts: the rights are narrowed before the password is written, and commit comes
    // last. QSaveFile writes to a temporary file and replaces the target at commit, so a step that
    // fails leaves an earlier password file as it was. The newline ends the line and is not part
    // of the password.
    const bool gut = datei.open(QIODevice::WriteOnly)
        && datei.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && datei.write(passwort.toUtf8() + '\n') >= 0 && datei.commit();
    if (!gut) {
        Feldmarke::setzen(txtPasswort, true,
                          QStringLiteral("lässt sich nicht speichern in ") + pfad + QStringLiteral(": ")
                              + datei.errorString());
        return false;
    }
    Feldmarke::setzen(txtPasswort, false, QString());
    // Only after the commit, so that the key does not name a file that was not written.
    Einstellungen::setText(QStringLiteral("MQTT/PasswortDatei"), pfad);
    Einstellungen::setText(QStringLiteral("MQTT/Passwort"), QString());
    return true;
}

QString frmComNummer::schluessel(int port)
{
    return QStringLiteral("Ports/COM%1").arg(port);
}

void frmComNummer::zeigeGeraete(const QList<SeriellesGeraet>& geraete)
{
    m_geraete = geraete;
    // Taken before clear(), which empties the edit field as well; it is put back once the list is
    // full, whether or not the device is still in it.
    const QString text = cboGeraet->currentText();
    // Clearing and filling change the current text. Without the blocker geraetGeaendert would
    // record those texts as the user's choice for m_port.
    const QSignalBlocker still(cboGeraet);
    cboGeraet->clear();
    for (const SeriellesGeraet& g : geraete) {
        cboGeraet->addItem(g.pfad);
        const QString was = g.beschreibung.isEmpty() ? g.geraet : g.geraet + QStringLiteral(", ") + g.beschreibung;
        cboGeraet->setItemData(cboGeraet->count() - 1, was, Qt::ToolTipRole);
    }
    cboGeraet->setEditText(text);
    // By hand, because the blocked signal would otherwise have refreshed it.
    LabBedeutung->setText(SerielleGeraete::bedeutung(text, m_geraete));
}

// A change not yet stored wins over the settings, so switching from Com3 to Com5 and back shows
// what was typed for Com3. It asks contains, not whether the text is empty, because an emptied
// field is a change too and must be found at OK.
QString frmComNummer::geraetVon(int port) const
{
    return m_geaendert.contains(port) ? m_geaendert.value(port) : Einstellungen::portDevice(port);
}

void frmComNummer::portGewaehlt(int index)
{
    m_port = index >= 0 ? index + 1 : 0;
    // Showing a port's device is not a change: without the blocker each port merely looked at
    // would land in m_geaendert.
    const QSignalBlocker still(cboGeraet);
    const QString geraet = m_port ? geraetVon(m_port) : QString();
    // findText gives -1 for a device not in the list, which leaves no item selected. The text is
    // set afterwards because changing the index replaces it.
    cboGeraet->setCurrentIndex(cboGeraet->findText(geraet, Qt::MatchExactly | Qt::MatchCaseSensitive));
    cboGeraet->setEditText(geraet);
    cboGeraet->setEnabled(m_port != 0);
    // The mark belonged to the port shown before. Whoever wants to mark the new port's device must
    // do so after this call.
    Feldmarke::setzen(cboGeraet, false, QString());
    LabBedeutung->setText(SerielleGeraete::bedeutung(geraet, m_geraete));
}

void frmComNummer::geraetGeaendert(const QString& text)
{
    if (m_port == 0)
        return;
    // Stored as typed, blanks included, at each change of the text; Command1_Click trims it.
    // Typing the old device again leaves an entry here, which the comparison at OK then passes
    // over.
    m_geaendert.insert(m_port, text);
    if (!text.trimmed().isEmpty())
        Feldmarke::setzen(cboGeraet, false, QString());
    LabBedeutung->setText(SerielleGeraete::bedeutung(text, m_geraete));
}

void frmComNummer::artGewaehlt(int index)
{
    const bool fern = index == 1;
    cboPort->setEnabled(!fern);
    cboGeraet->setEnabled(!fern && m_port != 0);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* feld : {static_cast<QWidget*>(txtBroker), static_cast<QWidget*>(txtPraefix),
                          static_cast<QWidget*>(txtPort), static_cast<QWidget*>(chkTls),
                          static_cast<QWidget*>(txtBenutzer), static_cast<QWidget*>(txtPasswort)})
        feld->setEnabled(fern);
    // Choosing the kind found at opening again clears the hint.
    LabArtHinweis->setText(index != m_artBeimOeffnen ? QStringLiteral("gilt ab dem nächsten Start") : QString());
}

// Runs the checks on the fields before the first write, so a refused entry leaves settings and
// link untouched and the window open.
void frmComNummer::Command1_Click()
{
    if (cboArt->currentIndex() == 1) {
        // The broker's fields, checked as the settings file's keys are:
        // a host, a port 1–65535, a password only with a user.
        const bool hostGut = !txtBroker->text().trimmed().isEmpty();
        const bool portGut = portAusText(txtPort->text()) > 0;
        const bool passwortGut = txtPasswort->text().isEmpty() || !txtBenutzer->text().trimmed().isEmpty();
        // All three marks are set before the return, so the user sees each wrong field at once and
        // a corrected one loses its mark.
        Feldmarke::setzen(txtBroker, !hostGut, QStringLiteral("der Rechner des Brokers, z. B. 192.168.1.5"));
        Feldmarke::setzen(txtPort, !portGut, QStringLiteral("eine Portnummer 1–65535, z. B. 1883 oder mit TLS 8883"));
        Feldmarke::setzen(txtBenutzer, !passwortGut, QStringLiteral("ein Passwort gilt nur mit einem Benutzer"));
        if (!hostGut || !portGut || !passwortGut)
            return;
    }
    // A port without a device would make every request fail: the field
    // says what it takes, and nothing is stored.
    for (auto it = m_geaendert.cbegin(); it != m_geaendert.cend(); ++it) {
        if (it.value().trimmed().isEmpty()) {
            // Brings the port at fault into view: if Com3 was emptied and Com5 is shown, OK goes
            // back to Com3. The change of index runs portGewaehlt, which clears the mark, so the
            // mark is set after it.
            cboPort->setCurrentIndex(it.key() - 1);
            Feldmarke::setzen(cboGeraet, true, QStringLiteral("ein Gerät, z. B. /dev/ttyUSB0"));
            return;
        }
    }
    // Only a device that differs from the stored one is written, so keys
    // nobody changed stay as they are in the file (or absent from it).
    for (auto it = m_geaendert.cbegin(); it != m_geaendert.cend(); ++it) {
        const QString geraet = it.value().trimmed();
        if (geraet != Einstellungen::portDevice(it.key()))
            Einstellungen::setText(schluessel(it.key()), geraet);
    }
    // From here on geraetVon reads the stored devices again, and another OK has no device to write
    // twice.
    m_geaendert.clear();
    if (cboArt->currentIndex() == 1) {
        Einstellungen::setText(QStringLiteral("Verbindung/Art"), QStringLiteral("mqtt"));
        Einstellungen::setText(QStringLiteral("MQTT/Host"), txtBroker->text().trimmed());
        // An empty prefix field leaves the stored prefix as it is.
        if (!txtPraefix->text().trimmed().isEmpty())
            Einstellungen::setText(QStringLiteral("MQTT/Praefix"), txtPraefix->text().trimmed());
        // Written from the parsed number, so blanks and leading zeros do not reach the settings.
        Einstellungen::setText(QStringLiteral("MQTT/Port"), QString::number(portAusText(txtPort->text())));
        Einstellungen::setText(QStringLiteral("MQTT/TLS"), chkTls->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
        Einstellungen::setText(QStringLiteral("MQTT/Benutzer"), txtBenutzer->text().trimmed());
        if (!txtPasswort->text().isEmpty() && !speicherePasswort(txtPasswort->text()))
            return;
    } else if (m_artBeimOeffnen == 1 || !Einstellungen::text(QStringLiteral("Verbindung/Art"), QString()).isEmpty()) {
        // Reached only if the window opened with the broker or the key already has a text;
        // otherwise the key stays absent.
        Einstellungen::setText(QStringLiteral("Verbindung/Art"), QStringLiteral("seriell"));
    }
    // With no port selected the link keeps its number. The choice is passed on for the broker kind
    // too.
    if (cboPort->currentIndex() >= 0)
        m_link.setzeComNummer(static_cast<qint16>(cboPort->currentIndex() + 1));
    close();
}

void frmComNummer::Command2_Click()
{
    close();
}
