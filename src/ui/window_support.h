// What the program's windows share beyond their controls: the built-in images and where a save
// dialog starts.
#pragma once

#include <QIcon>
#include <QString>

namespace quorvel {

// Registers the images built into the windows library; safe to call more than once.
void init_window_resources();

// The program's icon, for QApplication::setWindowIcon.
QIcon program_icon();

// Where a save dialog starts: the user's documents folder, else the home folder.
QString documents_folder();

}  // namespace quorvel
