#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The program's translation layer: GNU message catalogues for the domain "default" at
// <locale directory>/<code>/LC_MESSAGES/default.mo, looked up by the English text. Our own rather
// than glibc's gettext, which ignores catalogues under the C locale and caches its choice of
// language for the life of the process. One layer per process; every function is safe to call
// from any thread.
namespace cobaltern {

// Translates an English text of the program; the text itself when the language has no
// translation for it (or translation is off). xgettext collects the texts passed to Tr.
std::string Tr(const char* english);

// Marks a text for the template without translating it where it stands (tables of texts that
// are translated later, when shown).
#define TrNoop(english) (english)

// A format text with its placeholders (%s, %d, %u, %.3u, ...) replaced by the values in order,
// each already written as text; "%%" is a percent sign. A placeholder without a value stays as it
// is. For translated formats, whose words may move around their placeholders.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> values);

namespace translation {

// Sets the directory that holds one sub-directory per language (the program directory's
// "locale"), takes the language from the environment and switches to it. Called once at start.
void Initialize(const std::string& localeDir);

// The language code at start: LANG when set, else the user's locale (LC_ALL, then LC_MESSAGES),
// with anything from a "." on dropped ("de_DE.UTF-8" → "de_DE"). Arguments may be null.
std::string LanguageFromEnvironment(const char* lang, const char* lcAll, const char* lcMessages);

// Switches to a language: following look-ups use its catalogue, or the catalogue of its first two
// letters when the code has the form ll_CC and has none of its own. No catalogue: English, no
// message. A catalogue that is not UTF-8, or cannot be read, is refused with a message box and
// translation stays off for the rest of the run.
void UseLanguage(const std::string& code);

// The current language code ("de_DE"; what the start-up log shows after "# Language: ").
std::string CurrentLanguage();

// Whether a catalogue is in use: texts are shown in the current language, not in English.
bool CatalogueInUse();

// The Last-Translator of the catalogue in use; empty when there is none.
std::string Translator();

// The entries of the locale directory in the order the file system gives them, "." and ".."
// left out; empty when the directory is missing.
std::vector<std::string> ListLanguages(const std::string& localeDir);
std::string LocaleDirectory();

// The caption of a language's menu item: "Deutsch" for de, else the entry's own name.
std::string MenuCaption(const std::string& entry);

// Which menu item is ticked for the current code: the index into 'entries' of the last entry
// that equals the code or that the code begins with; -1 (English) when none does.
int TickedLanguage(const std::vector<std::string>& entries, const std::string& currentCode);

// Whether the stored "Language" setting replaces the current code at start: it is not empty,
// differs from the code, and is not its beginning ("de" leaves "de_DE" alone).
bool SwitchAtStart(const std::string& setting, const std::string& currentCode);

}  // namespace translation
}  // namespace cobaltern
