// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start and end of the program.
//
// Main makes the program's link service (LinkDienst: the serial line on a
// thread of its own, the engine, the protocol log, the request queue), sends
// the settings' complaints to its protocol log, loads the debug window Form1
// (which reads the debug level, shows or hides itself and sets the port to
// 1), makes the measurement core on the link, writes the lines
// of the recovery file into their days' files, shows the main window and
// starts the core's poll; with MQTT/Host set it publishes the plant as the
// recorder does (MqttAnbindung), its lines in the protocol log.
// With Verbindung/Art = mqtt it opens no port: every window asks the line of
// a korvane-recorder through the broker (FernLink), and the main window
// shows the state the recorder publishes (Fernzustand); the recorder writes
// the measurement files.
//
// Every end goes one way, Programm::beenden: "Ende", the main window's close
// box, and SIGTERM, SIGINT or SIGHUP (caught by a Signalfang). It stops the
// poll, lets the running request finish or time out, closes the serial port
// (through Form1) and the other windows with ProgrammEnde's
// steps, gives the waiting measurement lines a last attempt and puts what
// is left into the recovery file, says so, tells MQTT "offline" and leaves
// the event loop (Beendigung). Someone at a window is told in a message box; after a
// signal the text goes to stderr, as nobody may be there to click.

#include "ende/Beendigung.h"
#include "plc/Transport.h"

#include <QFont>
class QCoreApplication;
class QTranslator;
#include <functional>
#include <memory>

class FernLink;
class Fernzustand;
class Form1;
class LinkDienst;
class Messkern;
class MqttAnbindung;
class Signalfang;
class frmHaupt;

struct Programm {
    std::unique_ptr<LinkDienst> dienst; // the own line: transport, engine, log, queue
    std::unique_ptr<Form1> form1;
    std::unique_ptr<Messkern> kern;
    std::unique_ptr<frmHaupt> haupt;
    std::unique_ptr<MqttAnbindung> mqtt; // with MQTT/Host set, on the own line
    std::unique_ptr<FernLink> fern;      // Verbindung/Art = mqtt: the recorder's line
    std::unique_ptr<Fernzustand> fernzustand;
    std::unique_ptr<Beendigung> ende;
    std::unique_ptr<Signalfang> signale;

    // The last step of the end (default: ereignisschleifeVerlassen(0)).
    std::function<void()> verlassen;

    Programm();
    // The main window goes first, then the core, Form1, and the link
    // service last: all refer to it. Lines still waiting when the program goes without its end go
    // into the recovery file.
    ~Programm();

    void beenden(Beendigung::Anlass anlass);
};

// Without a transport the serial device of the settings is used, on the
// link's own thread; a transport given (a test's) is driven on this thread.
std::unique_ptr<Programm> Main(std::unique_ptr<Transport> transport = nullptr);

// Closes Form1 and with it the serial port (a request still running is
// cut short), and hides every other window, without their own close
// handling; then `beenden` ends the event loop (default:
// ereignisschleifeVerlassen(0)).
void ProgrammEnde(Form1& form1, const std::function<void()>& beenden = {});
// ProgrammEnde's first step alone.
void schliesseFenster(Form1& form1);

// The font of the windows: a small sans serif, so that the texts fit the
// controls laid out in twips, chosen by its measure (Schriftwahl).
QFont fensterSchrift();

// Qt's own texts in German (the file dialog, standard buttons, the context
// menus of edit fields): Qt's translations from its translations folder
// (Debian's qt6-translations-l10n), installed in `app`, which owns them.
// nullptr, and Qt's English, when they are not there. The program's own
// texts are German and not translated.
QTranslator* ladeQtUebersetzung(QCoreApplication& app);
