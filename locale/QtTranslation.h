#pragma once
#include <QString>

#include "locale/Translation.h"

namespace cobaltern {

// Tr for the windows: the translated text as a QString.
inline QString TrQ(const char* english) { return QString::fromStdString(Tr(english)); }

}  // namespace cobaltern
