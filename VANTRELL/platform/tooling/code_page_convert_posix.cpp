// Code-page conversion on Linux: the C library's iconv, Windows code-page numbers mapped to its
// character-set names.
#include "platform/tooling/code_page_convert.h"

#include "platform/last_error.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

struct CodePageName {
    unsigned codePage;
    const char* name;
};

// The character-set names iconv knows for the Windows code pages; other numbers are tried as
// "CP<number>".
constexpr CodePageName kCodePageNames[] = {
    {37, "IBM037"},
    {437, "IBM437"},
    {500, "IBM500"},
    {708, "ASMO-708"},
    {737, "CP737"},
    {775, "CP775"},
    {850, "IBM850"},
    {852, "IBM852"},
    {855, "IBM855"},
    {857, "IBM857"},
    {858, "IBM858"},
    {860, "IBM860"},
    {861, "IBM861"},
    {862, "IBM862"},
    {863, "IBM863"},
    {864, "IBM864"},
    {865, "IBM865"},
    {866, "IBM866"},
    {869, "IBM869"},
    {870, "IBM870"},
    {874, "CP874"},
    {875, "IBM875"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1026, "IBM1026"},
    {1047, "IBM1047"},
    {1140, "IBM1140"},
    {1141, "IBM1141"},
    {1142, "IBM1142"},
    {1143, "IBM1143"},
    {1144, "IBM1144"},
    {1145, "IBM1145"},
    {1146, "IBM1146"},
    {1147, "IBM1147"},
    {1148, "IBM1148"},
    {1149, "IBM1149"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},
    {10017, "MAC-UK"},
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20127, "ANSI_X3.4-1968"},
    {20273, "IBM273"},
    {20277, "IBM277"},
    {20278, "IBM278"},
    {20280, "IBM280"},
    {20284, "IBM284"},
    {20285, "IBM285"},
    {20290, "IBM290"},
    {20297, "IBM297"},
    {20420, "IBM420"},
    {20423, "IBM423"},
    {20424, "IBM424"},
    {20866, "KOI8-R"},
    {20871, "IBM871"},
    {20880, "IBM880"},
    {20905, "IBM905"},
    {20932, "EUC-JP"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28600, "ISO-8859-10"},
    {28603, "ISO-8859-13"},
    {28604, "ISO-8859-14"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP-2"},
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {50229, "ISO-2022-CN-EXT"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
    {65001, "UTF-8"},
};

/// The iconv name of a code page ("CP<number>" when the table has none).
std::string CharacterSetName(unsigned codePage) {
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage)
            return entry.name;
    }
    return "CP" + std::to_string(codePage);
}

const char* Utf16Name() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

/// An iconv descriptor that closes itself.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return m_cd != iconv_t(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

/// Output of one conversion, grown as iconv asks for more room.
class Output {
public:
    explicit Output(size_t initial) : m_bytes(initial + 16, '\0') {}

    char** Next() { return &m_next; }
    size_t* Left() { return &m_left; }
    void Start() {
        m_next = m_bytes.data();
        m_left = m_bytes.size();
    }
    void Grow() {
        const size_t used = Used();
        m_bytes.resize(m_bytes.size() * 2);
        m_next = m_bytes.data() + used;
        m_left = m_bytes.size() - used;
    }
    void Append(const void* data, size_t size) {
        while (m_left < size)
            Grow();
        std::memcpy(m_next, data, size);
        m_next += size;
        m_left -= size;
    }
    size_t Used() const { return size_t(m_next - m_bytes.data()); }
    const char* Data() const { return m_bytes.data(); }

private:
    std::string m_bytes;
    char* m_next = nullptr;
    size_t m_left = 0;
};

/// Converts `in` (null: returns the converter to its initial state, writing the bytes that
/// takes, as a stateful encoding's closing shift) into `output`, growing it whenever iconv needs
/// more room. Returns iconv's count of irreversible conversions, or -1 with errno set when
/// iconv stops at a character (EILSEQ, EINVAL) it cannot convert.
size_t Convert(iconv_t cd, char** in, size_t* inLeft, Output& output) {
    for (;;) {
        const size_t result = iconv(cd, in, inLeft, output.Next(), output.Left());
        if (result != size_t(-1) || errno != E2BIG)
            return result;
        output.Grow();
    }
}

/// Character set of the environment's locale (LC_ALL, LC_CTYPE, LANG).
std::string LocaleCodeset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (locale == locale_t(nullptr))
        return "ANSI_X3.4-1968";
    std::string name = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return name;
}

} // namespace

bool ConvertToUtf16(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed) {
    Converter converter(Utf16Name(), CharacterSetName(codePage).c_str());
    if (!converter.Valid()) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    Output output(bytes.size() * 2);
    output.Start();
    const char16_t replacement = 0xFFFD;
    for (;;) {
        if (Convert(converter.Get(), &in, &inLeft, output) != size_t(-1)) {
            // The end of the text also ends a shift state; a cut sequence has been replaced.
            if (final && Convert(converter.Get(), nullptr, nullptr, output) == size_t(-1))
                output.Append(&replacement, sizeof replacement);
            break;
        }
        if (errno == EINVAL && !final)
            break; // a sequence cut off at the end: left for the next block
        // A malformed byte, or a cut sequence at the very end: one replacement each.
        output.Append(&replacement, sizeof replacement);
        const size_t skip = errno == EINVAL ? inLeft : 1;
        in += skip;
        inLeft -= skip;
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    consumed = bytes.size() - inLeft;
    out.append(reinterpret_cast<const char16_t*>(output.Data()), output.Used() / 2);
    return true;
}

bool ConvertFromUtf16(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy) {
    Converter converter(CharacterSetName(codePage).c_str(), Utf16Name());
    if (!converter.Valid()) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    Output output(text.size() * 2);
    output.Start();
    bool replaced = false;
    for (;;) {
        const size_t irreversible = Convert(converter.Get(), &in, &inLeft, output);
        if (irreversible != size_t(-1)) {
            replaced = replaced || irreversible != 0;
            // The closing shift of a stateful encoding (UTF-7, ISO-2022-JP): without it the
            // last characters would read back wrong.
            if (Convert(converter.Get(), nullptr, nullptr, output) == size_t(-1))
                replaced = true;
            break;
        }
        // A character without a form here (or a lone surrogate): the default character, in
        // the initial shift state, then on after the whole character.
        const char16_t unit = *reinterpret_cast<const char16_t*>(in);
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4;
        const size_t skip = std::min(inLeft, pair ? size_t(4) : size_t(2));
        if (Convert(converter.Get(), nullptr, nullptr, output) == size_t(-1))
            iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
        output.Append("?", 1);
        in += skip;
        inLeft -= skip;
        replaced = true;
    }
    out.append(output.Data(), output.Used());
    if (lossy)
        *lossy = replaced;
    return true;
}

unsigned GetAnsiCodePage() {
    static const unsigned codePage = [] {
        const std::string codeset = LocaleCodeset();
        if (strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0)
            return 65001u;
        for (const CodePageName& entry : kCodePageNames) {
            if (strcasecmp(codeset.c_str(), entry.name) == 0)
                return entry.codePage;
        }
        unsigned number = 0;
        if (std::sscanf(codeset.c_str(), "CP%u", &number) == 1)
            return number;
        return 65001u;
    }();
    return codePage;
}

} // namespace platform
