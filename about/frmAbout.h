// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about box: title, version, "OK", and "&Systeminformationen…" which starts
// the desktop's system-information program when one is installed.

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdSysInfo_Click();

    // The programs tried, in this order, by "&Systeminformationen…".
    static QStringList systemInfoProgramme();
    // The first of them found on PATH, or empty.
    static QString findeSystemInfo();

    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblSysInfo = nullptr; // "Systeminformationen sind zurzeit nicht verfügbar" when none starts
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
