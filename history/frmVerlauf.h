#pragma once
// The "Verlauf" window: one day's measurement file as a chart.
//
// It reads the daily files of the measurement folder (Einstellungen::
// speicherOrdner()) and never talks to the PLC, so opening it does not pause
// the main window's poll. A day chooser lists the files present, newest first;
// the window follows the chosen file as the main window appends to it, and
// follows on to the next day's file at midnight when the newest day was shown.

#include "history/Messdatei.h"

#include <QDate>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class VerlaufDiagramm;

class frmVerlauf : public QWidget {
    Q_OBJECT
public:
    // The measurement folder from the settings.
    explicit frmVerlauf(QWidget* parent = nullptr);
    // Any folder (tests, or a copy of the files elsewhere).
    explicit frmVerlauf(const QString& ordner, QWidget* parent = nullptr);
    ~frmVerlauf() override;

    // The measurement folder of the settings (Speicher/Ordner), resolved as
    // the main window's file writer resolves it.
    static QString messOrdner();

    // Opens the one "Verlauf" window of the program, or brings it to the
    // front when it is open. It deletes itself when closed.
    static frmVerlauf* zeigen();

    QString ordner() const { return m_ordner; }
    const QVector<QDate>& tage() const { return m_tage; }
    QDate tag() const { return m_tag; }
    const Messdatei& datei() const { return m_datei; }

    // Chooses a day; false when it has no file.
    bool tagWaehlen(const QDate& tag);

    // Looks for new and removed day files, and for lines appended to the
    // chosen one. File-system events call it at once; Timer1 looks at the
    // chosen file every 2 s and at the whole folder every 30 s.
    void pruefen();

    QComboBox* cboTag = nullptr;
    QPushButton* CmdFrueher = nullptr;  // "<": the day before
    QPushButton* CmdSpaeter = nullptr;  // ">": the day after
    QLabel* lblZeilen = nullptr;        // lines shown and malformed lines skipped
    QLabel* lblOrdner = nullptr;
    VerlaufDiagramm* Diagramm = nullptr;
    QTimer Timer1;

private:
    void aufbauen();
    void tageLesen();
    void tagLaden(const QDate& tag);
    void zeigeDatei();
    void knoepfe();
    void beobachten();
    void dateiPruefen();

    QString m_ordner;
    QVector<QDate> m_tage;
    QDate m_tag;
    Messdatei m_datei;
    QFileSystemWatcher* m_waechter = nullptr;
    bool m_fuellen = false;  // while the day chooser is being refilled
    int m_takt = 0;          // ticks of Timer1 since the folder was last listed
};
