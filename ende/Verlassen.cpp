// SPDX-License-Identifier: GPL-3.0-or-later
#include "ende/Verlassen.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

void ereignisschleifeVerlassen(int code)
{
    QCoreApplication::exit(code);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The nesting of event loops the end was asked in; a pass below it
    // means that loop has left.
    const int ebene = QThread::currentThread()->loopLevel();
    auto* nochmal = new QTimer(app);
    QObject::connect(nochmal, &QTimer::timeout, app, [nochmal, ebene, code] {
        if (QThread::currentThread()->loopLevel() < ebene) {
            nochmal->stop();
            nochmal->deleteLater();
        } else {
            QCoreApplication::exit(code);
        }
    });
    nochmal->start(0);
}
