#pragma once
// The serial port choice: Com1 to Com16. OK takes the chosen port into
// ComNummer of the link for the next request; Abbrechen keeps it. However
// the dialog closes, the main window's poll resumes.

#include <QWidget>

class HauptPoll;
class PlcLink;
class QComboBox;
class QLabel;
class QPushButton;

class frmComNummer : public QWidget {
    Q_OBJECT
public:
    frmComNummer(PlcLink& link, HauptPoll& haupt, QWidget* parent = nullptr);

    void Command1_Click(); // "OK"
    void Command2_Click(); // "Abbrechen"

    QLabel* Label1 = nullptr;
    QComboBox* cboPort = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PlcLink& m_link;
    HauptPoll& m_haupt;
};
