#include "main/Programm.h"

#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "plc/Transport.h"

#include <QApplication>
#include <QWidget>

Programm::Programm() = default;

Programm::~Programm()
{
    haupt.reset();
    kern.reset();
    form1.reset();
}

std::unique_ptr<Programm> Main(std::unique_ptr<Transport> transport)
{
    auto p = std::make_unique<Programm>();
    p->form1 = std::make_unique<Form1>(std::move(transport));
    p->form1->Form_Load();
    p->kern = std::make_unique<Messkern>(p->form1->link());
    p->haupt = std::make_unique<frmHaupt>(*p->form1, *p->kern);
    p->haupt->show();
    p->kern->starten();
    return p;
}

void ProgrammEnde(Form1& form1, const std::function<void()>& beenden)
{
    form1.beenden();
    // The other windows go without their own close handling.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->hide();
    }
    if (beenden)
        beenden();
    else
        QCoreApplication::exit(0);
}

QFont fensterSchrift()
{
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"), QStringLiteral("Helvetica"),
                   QStringLiteral("FreeSans"), QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}
