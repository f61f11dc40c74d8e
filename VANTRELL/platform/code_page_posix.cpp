// The 8-bit character set on Linux: the environment's locale, through iconv unless it is UTF-8.
#include "platform/code_page.h"

#include "platform/text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

/// A character set name, trivially destructible so that it stays valid while the library's
/// unload hook still traces.
struct CodesetName {
    // Room for 63 characters and the terminating zero; LocaleCodeset passes over a longer name.
    char text[64];
};

/// The character set of the locale the environment names, looked up once.
const char* LocaleCodeset() {
    static const CodesetName codeset = [] {
        // This ASCII name stays in place when no locale can be opened, or when its character set
        // name is empty or too long.
        CodesetName result{"ANSI_X3.4-1968"};
        locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
        if (locale == locale_t(nullptr)) {
            // newlocale fails when the environment names a locale that is not installed; "C" then
            // supplies the name.
            locale = newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
        }
        if (locale != locale_t(nullptr)) {
            const char* name = nl_langinfo_l(CODESET, locale);
            if (name != nullptr && *name != 0 && std::strlen(name) < sizeof result.text) {
                // Has to come before freelocale, because the name may point into the locale.
                std::strcpy(result.text, name);
            }
            freelocale(locale);
        }
        return result;
    }();
    return codeset.text;
}

bool IsUtf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

bool HasLoneSurrogate(std::u16string_view text) {
    std::size_t lone = 0;
    for (std::size_t at = 0; at < text.size() && lone == 0;)
        NextCodePoint(text, at, lone);
    return lone != 0;
}

bool AppendWithIconv(std::string& out, std::u16string_view text, const std::string& codeset) {
    iconv_t converter = iconv_open(codeset.c_str(), "UTF-16LE");
    if (converter == iconv_t(-1)) {
        return false;
    }
    // Four bytes for each unit and 16 spare. The buffer does not grow, so output that exceeds it
    // makes the conversion fail.
    std::string converted(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char* next = converted.data();
    size_t outLeft = converted.size();
    // The second call writes the closing shift sequence of a stateful set and runs only if the
    // first got through the whole text. Both write to the separate buffer, so out is still
    // untouched if either fails.
    bool complete = iconv(converter, &in, &inLeft, &next, &outLeft) != size_t(-1) &&
                    iconv(converter, nullptr, nullptr, &next, &outLeft) != size_t(-1);
    iconv_close(converter);
    if (complete) {
        out.append(converted.data(), size_t(next - converted.data()));
    }
    return complete;
}

} // namespace

bool AppendAnsiCodePage(std::string& out, std::u16string_view text) {
    // Checked ahead of both paths, so a lone surrogate is refused whichever character set applies.
    if (HasLoneSurrogate(text)) {
        return false;
    }
    const char* codeset = LocaleCodeset();
    if (IsUtf8(codeset)) {
        AppendUtf8(out, text);
        return true;
    }
    return AppendWithIconv(out, text, codeset);
}

} // namespace platform
