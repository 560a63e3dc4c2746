#pragma once
#include <string>

namespace cobaltern {

// Puts the text on the clipboard. On Wayland through wl-copy when it is installed: its own process
// offers the text until another program takes the clipboard, so the text outlives this program.
void CopyToClipboard(const std::string& text);

// At the program's end: on X11 a clipboard empties when its owner exits. When this program still
// owns text it copied, the text is left to the desktop's clipboard manager when one runs (Qt hands
// it over at exit), otherwise to our helper program cobaltern-clipboard next to the executable,
// which offers it until another program takes the clipboard. Call while the application object
// still exists.
void KeepClipboardAfterExit();

}  // namespace cobaltern
