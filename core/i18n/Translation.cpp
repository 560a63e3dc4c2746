/*
 * Keeps one process-wide translation state behind a shared mutex: Tr and the query functions take
 * it shared, Initialize and UseLanguage take it exclusively. UseLanguage records the code, finds
 * the catalogue file with a two-letter fallback, loads and checks it with no lock held, then
 * installs it or, on refusal, leaves English and sets the flag that makes every later switch skip
 * loading. Format, LanguageFromEnvironment, MenuCaption, TickedLanguage and SwitchAtStart use only
 * their arguments.
 */
#include "core/i18n/Translation.h"

#include <dirent.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>

#include "core/i18n/MessageCatalogue.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"

namespace cobaltern {

namespace {

struct Layer {
    std::shared_mutex lock;
    std::string localeDir;
    std::string code;
    std::shared_ptr<const MessageCatalogue> catalogue;
    bool off = false;  // a refused catalogue switches translation off for the run
};

Layer& TheLayer()
{
    static Layer layer;
    return layer;
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string CataloguePath(const std::string& localeDir, const std::string& code)
{
    return localeDir + code + "/LC_MESSAGES/default.mo";
}

// The catalogue file for a code, falling back from ll_CC to ll; empty when there is none.
std::string FindCatalogue(const std::string& localeDir, const std::string& code)
{
    // A code containing '/' gives no catalogue, and an empty locale directory or code means
    // English.
    if (localeDir.empty() || code.empty() || code.find('/') != std::string::npos) return {};
    if (const std::string path = CataloguePath(localeDir, code); IsFile(path)) return path;
    // Only a two-letter language falls back: "pt_BR" then tries "pt", while "ast_ES" has no '_' at
    // index 2 and tries nothing more.
    if (code.size() > 2 && code[2] == '_') {
        if (const std::string path = CataloguePath(localeDir, code.substr(0, 2)); IsFile(path)) return path;
    }
    return {};
}

bool IsUtf8(std::string charset)
{
    // The charset is taken by value so it can be upper-cased in place, ASCII letters only: "utf-8"
    // and "utf8" pass, "UTF_8" does not.
    for (char& c : charset)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return charset == "UTF-8" || charset == "UTF8";
}

}  // namespace

std::string Tr(const char* english)
{
    Layer& layer = TheLayer();
    std::shared_lock guard(layer.lock);
    if (layer.catalogue) {
        // The translation is copied into the returned string while the shared lock is held, so a
        // concurrent UseLanguage cannot drop the catalogue during the read.
        if (const std::string* translated = layer.catalogue->Find(english)) return *translated;
    }
    return english;
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string text;
    const std::string_view* next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        // Flags, width and precision, then the conversion letter.
        std::size_t end = i + 1;
        while (end < pattern.size() && (pattern[end] == '.' || pattern[end] == '-' || (pattern[end] >= '0' && pattern[end] <= '9')))
            ++end;
        const bool isPlaceholder = end < pattern.size() && std::string_view("sdufx").find(pattern[end]) != std::string_view::npos;
        // Otherwise only the '%' is written and the scan goes on at the next character, so the
        // rest is copied as text: Format("%d%s", {"5"}) gives "5%s".
        if (!isPlaceholder || next == values.end()) {
            text += pattern[i];
            continue;
        }
        // The value replaces the whole placeholder unchanged; width and precision are not applied,
        // so "%.3u" with "7" gives "7".
        text += *next++;
        i = end;
    }
    return text;
}

namespace translation {

std::string LanguageFromEnvironment(const char* lang, const char* lcAll, const char* lcMessages)
{
    std::string code;
    if (lang && *lang)
        code = lang;
    else if (lcAll && *lcAll)
        code = lcAll;
    else if (lcMessages && *lcMessages)
        code = lcMessages;
    // Only the part from '.' on is dropped: "de_DE@euro" stays whole, "de_DE.UTF-8@euro" becomes
    // "de_DE".
    if (const std::size_t dot = code.find('.'); dot != std::string::npos) code.erase(dot);
    return code;
}

void Initialize(const std::string& localeDir)
{
    {
        Layer& layer = TheLayer();
        std::unique_lock guard(layer.lock);
        // A trailing '/' is added so CataloguePath can append the code directly; an empty
        // directory stays empty and then finds no catalogue.
        layer.localeDir = localeDir.empty() || localeDir.back() == '/' ? localeDir : localeDir + "/";
    }
    // Called after the block has released the lock, since UseLanguage takes the same non-recursive
    // lock.
    UseLanguage(LanguageFromEnvironment(getenv("LANG"), getenv("LC_ALL"), getenv("LC_MESSAGES")));
}

void UseLanguage(const std::string& code)
{
    Layer& layer = TheLayer();
    std::string localeDir;
    {
        std::unique_lock guard(layer.lock);
        layer.code = code;
        // The code is stored even when translation is off, so CurrentLanguage still reports the
        // language asked for.
        if (layer.off) return;
        localeDir = layer.localeDir;
    }
    std::shared_ptr<const MessageCatalogue> catalogue;
    std::string refusal;
    if (const std::string path = FindCatalogue(localeDir, code); !path.empty()) {
        try {
            catalogue = std::make_shared<const MessageCatalogue>(path);
            if (!IsUtf8(catalogue->Charset())) {
                refusal = "The message catalogue " + path +
                          " is not encoded in UTF-8 and cannot be used. Texts are shown in English.";
                catalogue.reset();
            }
        } catch (const Error& e) {
            refusal = std::string(e.what()) + " Texts are shown in English.";
        }
    }
    {
        std::unique_lock guard(layer.lock);
        layer.catalogue = std::move(catalogue);
        if (!refusal.empty()) layer.off = true;
    }
    // Outside the lock: the box's own texts go through Tr.
    if (!refusal.empty()) ShowMessageBox(refusal, mb::ErrorBox, mb::Ok);
}

std::string CurrentLanguage()
{
    Layer& layer = TheLayer();
    std::shared_lock guard(layer.lock);
    return layer.code;
}

bool CatalogueInUse()
{
    Layer& layer = TheLayer();
    std::shared_lock guard(layer.lock);
    return layer.catalogue != nullptr;
}

std::string Translator()
{
    Layer& layer = TheLayer();
    std::shared_lock guard(layer.lock);
    return layer.catalogue ? layer.catalogue->LastTranslator() : std::string();
}

std::string LocaleDirectory()
{
    Layer& layer = TheLayer();
    std::shared_lock guard(layer.lock);
    return layer.localeDir;
}

std::vector<std::string> ListLanguages(const std::string& localeDir)
{
    std::vector<std::string> entries;
    // closedir as deleter closes the directory on every return; no entry type is checked, so plain
    // files are listed too.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(localeDir.c_str()), closedir);
    if (!dir) return entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back(name);
    }
    return entries;
}

std::string MenuCaption(const std::string& entry) { return entry == "de" ? "Deutsch" : entry; }

int TickedLanguage(const std::vector<std::string>& entries, const std::string& currentCode)
{
    int ticked = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // compare is zero when the code begins with the entry, and a later match replaces an
        // earlier one: entries {"de_AT", "de"} with code "de_AT" tick index 1.
        if (currentCode.compare(0, entries[i].size(), entries[i]) == 0) ticked = int(i);
    }
    return ticked;
}

bool SwitchAtStart(const std::string& setting, const std::string& currentCode)
{
    // "fr" against "de_DE" switches; "de_DE" against "de" switches too, since "de" does not begin
    // with "de_DE".
    return !setting.empty() && setting != currentCode && currentCode.compare(0, setting.size(), setting) != 0;
}

}  // namespace translation
}  // namespace cobaltern
