#pragma once
#include <QString>

#include "core/i18n/Translation.h"
#include "gui/platform/QtText.h"

namespace cobaltern {

// Tr for the windows: the translated text as a QString.
inline QString TrQ(const char* english) { return Q(Tr(english)); }

// Lets Qt's own texts (its dialogs, the names of keys in shortcuts, the edit fields' menus) follow
// the program's language, from the system's Qt translations: the language's when the program has
// a catalogue for it, else English. Call after each change of language; needs the application.
void FollowLanguageInQt();

}  // namespace cobaltern
