#pragma once
// The serial port choice: Com1 to Com16. OK takes the chosen port into
// ComNummer of the link for the next request (a request running meanwhile
// keeps the port it opened); Abbrechen keeps it. It asks the PLC nothing.

#include <QWidget>

class PlcLink;
class QComboBox;
class QLabel;
class QPushButton;

class frmComNummer : public QWidget {
    Q_OBJECT
public:
    explicit frmComNummer(PlcLink& link, QWidget* parent = nullptr);

    void Command1_Click(); // "OK"
    void Command2_Click(); // "Abbrechen"

    QLabel* Label1 = nullptr;
    QComboBox* cboPort = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command1 = nullptr;

private:
    PlcLink& m_link;
};
