#pragma once
#include <QIcon>

namespace cobaltern {

// The program's icon, drawn from the shapes of data/cobaltern.svg (no SVG support needed).
QIcon ProgramIcon();
// The icons of the server and directory boxes: the desktop theme's "network-server" and
// "folder" when the theme has them, else drawings of our own.
QIcon ServerIcon();
QIcon FolderIcon();

}  // namespace cobaltern
