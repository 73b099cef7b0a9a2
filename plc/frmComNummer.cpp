#include "plc/frmComNummer.h"

#include "main/HauptPoll.h"
#include "plc/PlcLink.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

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
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(7.0 + i * 4.5, 13), 1.2, 1.2);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(9.25 + i * 4.5, 19), 1.2, 1.2);
    return QIcon(pm);
}
} // namespace

frmComNummer::frmComNummer(PlcLink& link, HauptPoll& haupt, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_link(link)
    , m_haupt(haupt)
{
    setObjectName(QStringLiteral("frmComNummer"));
    setWindowTitle(QStringLiteral("ComNummer auswählen"));
    setWindowIcon(steckerIcon());
    setAttribute(Qt::WA_QuitOnClose, false);
    // Outer 4680 × 2625 twips; client area without the border and caption.
    setFixedSize(twSize(4560, 2220));
    move(twPoint(1095, 795));

    Label1 = new QLabel(QStringLiteral("ComNummer:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTwipsGeometry(Label1, 480, 600, 975, 255);
    if (Label1->sizeHint().width() > Label1->width()) // a font wider than the layout's
        Label1->resize(Label1->sizeHint().width(), Label1->height());

    cboPort = new QComboBox(this);
    cboPort->setObjectName(QStringLiteral("cboPort"));
    setTwipsGeometry(cboPort, 1680, 600, 1425, 315);
    for (int n = 1; n <= kPorts; ++n)
        cboPort->addItem(QStringLiteral("Com%1").arg(n));
    cboPort->setCurrentIndex(m_link.ComNummer >= 1 && m_link.ComNummer <= kPorts ? m_link.ComNummer - 1 : -1);

    Command2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipsGeometry(Command2, 1800, 1680, 1215, 495);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipsGeometry(Command1, 3120, 1680, 975, 495);

    connect(Command1, &QPushButton::clicked, this, &frmComNummer::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmComNummer::Command2_Click);
}

void frmComNummer::Command1_Click()
{
    if (cboPort->currentIndex() >= 0)
        m_link.ComNummer = static_cast<qint16>(cboPort->currentIndex() + 1);
    close();
}

void frmComNummer::Command2_Click()
{
    close();
}

void frmComNummer::closeEvent(QCloseEvent* event)
{
    // The poll resumes, timer included: a poll that was waiting when the
    // dialog opened left the timer off, and nothing else would start it.
    m_haupt.resume();
    event->accept();
}
