#pragma once
// The about box: title, version, "OK", and "&System Info..." which starts
// the desktop's system-information program when one is installed.
// Closing it resumes the main window's poll, as the other windows do.

#include <QStringList>
#include <QWidget>

class HauptPoll;
class QLabel;
class QPushButton;

class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(HauptPoll& haupt, QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdSysInfo_Click();

    // The programs tried, in this order, by "&System Info...".
    static QStringList systemInfoProgramme();
    // The first of them found on PATH, or empty.
    static QString findeSystemInfo();

    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblSysInfo = nullptr; // "System Information Is Unavailable At This Time" when none starts
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HauptPoll& m_haupt;
};
