#pragma once
// Start and end of the program.
//
// Main loads the debug window Form1 (which reads the debug level, shows or
// hides itself and sets the port to 1), makes the measurement core on its
// link, shows the main window and starts the core's poll.
// ProgrammEnde closes Form1, the owner of the serial port, and ends the
// program at once; windows still open go with it.

#include "plc/Transport.h"

#include <QFont>
#include <functional>
#include <memory>

class Form1;
class Messkern;
class frmHaupt;

struct Programm {
    std::unique_ptr<Form1> form1;
    std::unique_ptr<Messkern> kern;
    std::unique_ptr<frmHaupt> haupt;
    Programm();
    ~Programm(); // the main window goes first, then the core: both refer to Form1's link
};

// Without a transport the serial device of the settings is used.
std::unique_ptr<Programm> Main(std::unique_ptr<Transport> transport = nullptr);

// `beenden` ends the event loop (default: QCoreApplication::exit(0)).
void ProgrammEnde(Form1& form1, const std::function<void()>& beenden = {});

// The font of the windows: a small sans serif, so that the texts fit the
// controls laid out in twips.
QFont fensterSchrift();
