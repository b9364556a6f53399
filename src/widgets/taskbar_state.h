// A window's taskbar and pager states under X11, which Qt has no flag for.
#pragma once

class QWidget;

namespace quorvel {

// Under X11, keeps a window out of the taskbar and the pager; call before every show.
void keep_out_of_taskbar(QWidget* window);

}  // namespace quorvel
