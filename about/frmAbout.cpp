// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/frmAbout.h"

#include "toolkit/Textbreite.h"
#include "toolkit/Twips.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>

namespace {
// Builds a fixed-size box from child widgets placed in twips, and paints a mark and a dividing
// line directly on its background. Both buttons and the Escape shortcut lead to the click methods.
// The system-information click looks for an installed program afresh, starts it detached, and uses
// lblSysInfo only to report that none could be started.
const QString kTitel = QStringLiteral("Korvane");

QString versionText()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(KORVANE_VERSION_MAJOR)
        .arg(KORVANE_VERSION_MINOR)
        .arg(KORVANE_VERSION_PATCH);
}
} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Über ") + kTitel);
    // Closing this box doesn't count towards Qt's quit on the last closed window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(twSize(5730, 3250));

    lblTitle = new QLabel(kTitel, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    // The label's font is copied, changed and set back, so family and other attributes stay as
    // inherited.
    QFont big = lblTitle->font();
    big.setPixelSize(20);
    big.setBold(true);
    lblTitle->setFont(big);
    setTwipsGeometry(lblTitle, 1050, 240, 3885, 480);

    lblVersion = new QLabel(versionText(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    setTwipsGeometry(lblVersion, 1050, 780, 3885, 225);
    hochFuer(lblVersion);

    lblSysInfo = new QLabel(this);
    lblSysInfo->setObjectName(QStringLiteral("lblSysInfo"));
    lblSysInfo->setTextFormat(Qt::PlainText); // outside words (paths, error texts, a lock file's holder) as they are
    lblSysInfo->setWordWrap(true);
    lblSysInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipsGeometry(lblSysInfo, 255, 2145, 2925, 825);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    setTwipsGeometry(cmdOK, 4245, 2145, 1260, 345);

    cmdSysInfo = new QPushButton(QStringLiteral("&Systeminformationen…"), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    setTwipsGeometry(cmdSysInfo, 3300, 2595, 2205, 345);

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    // Escape closes the box as OK does.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &frmAbout::cmdOK_Click);
}

QStringList frmAbout::systemInfoProgramme()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("msinfo32")};
#else
    // Order is preference: findeSystemInfo() stops at the first name that is installed.
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("gnome-system-monitor")};
#endif
}

QString frmAbout::findeSystemInfo()
{
    // With only kinfocenter installed, the first two lookups give empty paths and the third is
    // returned.
    for (const QString& name : systemInfoProgramme()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void frmAbout::cmdOK_Click()
{
    close();
}

void frmAbout::cmdSysInfo_Click()
{
    // Started directly by its path with no arguments, never through a shell.
    const QString program = findeSystemInfo();
    // An empty path short-circuits, so startDetached() runs only with a program found; if that
    // start fails, control falls through to the message, with no second candidate tried.
    if (!program.isEmpty() && QProcess::startDetached(program, {})) {
        // Removes the message a previous failed click may have left.
        lblSysInfo->clear();
        return;
    }
    lblSysInfo->setText(QStringLiteral("Systeminformationen sind zurzeit nicht verfügbar"));
}

void frmAbout::paintEvent(QPaintEvent*)
{
    // The program's mark beside the title, and a rule under the version.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF mark = QRectF(twRect(240, 240, 540, 540));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 128, 0));
    // A fifth of the width is cut from each side, leaving an upright rectangle 60 % as wide as the
    // mark and of full height.
    p.drawRect(mark.adjusted(mark.width() * 0.2, 0, -mark.width() * 0.2, 0));
    p.setBrush(QColor(0, 255, 0));
    // Fixed pixels, unlike the rectangle: a 10 px circle starting 16 px above the bottom edge
    // leaves 6 px beneath it.
    p.drawEllipse(QRectF(mark.center().x() - 5, mark.bottom() - 16, 10, 10));
    // Without antialiasing the one-pixel line stays sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    // At 1687 twips it runs between the version label, placed to end at 1005, and the lower row
    // starting at 2145.
    p.drawLine(twPoint(225, 1687), twPoint(5310, 1687));
}
