/*
 * Converts text between UTF-8 and the locale's or a named encoding with iconv, and orders text by
 * the user's collation locale. The codeset and the collation locale are each looked up once, on
 * first use, and kept for the rest of the run.
 */
#include "core/platform/Text.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace cobaltern {
namespace {

// The plain C locale reports ASCII; we treat it as UTF-8 as current systems do, so that a
// name typed by the user is never mangled just because LANG was unset.
std::string LocaleCodeset()
{
    static const std::string codeset = [] {
        // An empty locale name asks for the locale set by the environment (LC_ALL, LC_CTYPE,
        // LANG).
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (!loc) return std::string("UTF-8");
        std::string cs = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        if (cs == "ANSI_X3.4-1968" || cs == "ASCII" || cs == "UTF8" || cs == "utf8" || cs.empty())
            return std::string("UTF-8");
        return cs;
    }();
    return codeset;
}

bool IsUtf8() { return LocaleCodeset() == "UTF-8"; }

std::string Convert(std::string_view in, const char* to, const char* from, const char* replacement)
{
    iconv_t cd = iconv_open(to, from);
    // When iconv knows no such conversion, the text passes through unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the 1024-byte buffer is full; its content was appended above, so
            // the loop goes on with an empty buffer.
            if (errno == E2BIG) continue;
            // Invalid or unconvertible: replace one byte and go on.
            out += replacement;
            // This also covers an incomplete sequence at the end of the input, which is replaced
            // byte by byte.
            ++src;
            --srcLeft;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string WideToAnsi(std::string_view wide)
{
    if (IsUtf8()) return std::string(wide);
    // //TRANSLIT lets iconv write a close substitute where the encoding lacks a character; only
    // what it cannot approximate becomes "?".
    return Convert(wide, (LocaleCodeset() + "//TRANSLIT").c_str(), "UTF-8", "?");
}

std::string AnsiToWide(std::string_view ansi)
{
    if (IsUtf8()) return std::string(ansi);
    return Convert(ansi, "UTF-8", LocaleCodeset().c_str(), "\xEF\xBF\xBD");
}

std::string CharsetToWide(std::string_view text, const std::string& charset)
{
    return Convert(text, "UTF-8", charset.c_str(), "\xEF\xBF\xBD");
}

namespace {

locale_t CollateLocale()
{
    static locale_t collate = [] {
        locale_t loc = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
        return loc ? loc : newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return collate;
}

}  // namespace

int CompareLocale(std::string_view a, std::string_view b)
{
    // The copies give strcoll_l the NUL-terminated strings it needs; the result is clamped to -1,
    // 0 or 1.
    std::string sa(a), sb(b);
    int r = strcoll_l(sa.c_str(), sb.c_str(), CollateLocale());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string CollationKey(std::string_view text)
{
    std::string source(text);
    std::string key(source.size() * 4 + 1, '\0');
    // strxfrm_l returns the key's full length without its terminator; when the guess of four bytes
    // per byte is short, e.g. a length of 20 for a 3-byte text given 13 bytes, the buffer grows to
    // 21 and the transform runs again.
    size_t n = strxfrm_l(key.data(), source.c_str(), key.size(), CollateLocale());
    if (n >= key.size()) {
        key.resize(n + 1);
        strxfrm_l(key.data(), source.c_str(), key.size(), CollateLocale());
    }
    key.resize(n);
    return key;
}

}  // namespace cobaltern
