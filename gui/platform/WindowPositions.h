#pragma once
#include <string>

class QWidget;

namespace cobaltern {

class Settings;

// Applies the position stored under the section ("Main", "Options", "URLs", "Proxy", "Export",
// "Import") to a top-level window: left and top, then maximized or width and height, each
// defaulting to the window's current value; the window is then kept on its screen. Does nothing
// when "RememberWindowPositions" is off or there is no position store.
void RestoreWindowPosition(const Settings& cfg, QWidget& window, const std::string& section);
// Records the window's state and outer frame under the section (in memory; the store reaches
// the disk when the settings store is destroyed).
void SaveWindowPosition(Settings& cfg, const QWidget& window, const std::string& section);

}  // namespace cobaltern
