// Encoding names, the UTF-8 coder, encoding detection and the built-in system services of the
// XML file mode.
#include "xml/xml_encoding.h"

#include "platform/text.h"
#include "xml/xml_code_page_table.h"
#include "xml/xml_document.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace xml {
namespace {

// Maps encoding names to code pages and back, works out which encoding a file's bytes or text
// announce, and plans the edit that makes a text declare the encoding it is saved in.
// DetectByteOrderMark works on raw bytes, while DeclaredEncoding works on UTF-16 text and yields a
// name that CodePageOfName can turn into a number. Conversions and file access go through a table
// of function pointers behind one atomic pointer; while that pointer is null, GetFileModeServices
// hands out the built-in table. CodePageOfName asks the same table about "ANSI", so its answer
// depends on which services are installed.
constexpr char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + 32 : c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Settling the length first keeps b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

std::u16string LowerCase(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower)
        c = LowerAscii(c);
    return lower;
}

constexpr bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Does no checking of its own: the text must be decimal digits, as the number fields of the alias
// table are.
unsigned Digits(std::u16string_view text) {
    unsigned value = 0;
    for (char16_t c : text)
        value = value * 10 + unsigned(c - u'0');
    return value;
}

// Expects a lower-case name, since both the bucket sum and the comparison are exact. An entry is
// two digits of name length, five digits of code page, then the name: "0628591latin1" has length 6
// and code page 28591, and the next entry starts 7 + 6 = 13 characters on.
unsigned LookUpAlias(std::u16string_view lower) {
    unsigned sum = 0;
    for (char16_t c : lower)
        sum += c;
    const std::u16string_view bucket = detail::kCodePageBuckets[sum % detail::kCodePageBucketCount];
    for (std::size_t at = 0; at + 7 <= bucket.size();) {
        const std::size_t length = Digits(bucket.substr(at, 2));
        if (length == lower.size() && bucket.substr(at + 7, length) == lower)
            return Digits(bucket.substr(at + 2, 5));
        at += 7 + length;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Declared encodings
// ---------------------------------------------------------------------------------------------

/// True when `text` starts with an XML declaration ("<?xml" and white space).
bool IsXmlDeclarationStart(std::u16string_view text) {
    // White space is required after "<?xml" so that "<?xml-stylesheet" is not taken for a
    // declaration; the size test guards text[5].
    return text.starts_with(u"<?xml") && text.size() > 5 && IsWhiteSpace(text[5]);
}

/// The value of `name` = "value" (or 'value') inside a declaration's text, as a view into it;
/// a view without data when there is none.
std::u16string_view PseudoAttribute(std::u16string_view declaration, std::u16string_view name) {
    // The name is found as a plain substring, so a hit not followed by "=" and a quoted value is
    // passed over and the search resumes one character later.
    for (std::size_t at = declaration.find(name); at != std::u16string_view::npos;
         at = declaration.find(name, at + 1)) {
        std::size_t p = at + name.size();
        while (p < declaration.size() && IsWhiteSpace(declaration[p]))
            ++p;
        if (p == declaration.size() || declaration[p] != u'=')
            continue;
        ++p;
        while (p < declaration.size() && IsWhiteSpace(declaration[p]))
            ++p;
        if (p == declaration.size() || (declaration[p] != u'"' && declaration[p] != u'\''))
            continue;
        // The closing quote must be the same character as the opening one, so the other kind may
        // occur inside the value.
        const std::size_t end = declaration.find(declaration[p], p + 1);
        if (end != std::u16string_view::npos)
            return declaration.substr(p + 1, end - p - 1);
    }
    // A null data pointer means "not present", whereas encoding="" gives an empty view with a
    // non-null pointer. DeclareEncoding relies on that difference, so test data() and not empty().
    return {};
}

/// The charset of a "meta" start tag (in lower case), or "".
std::u16string MetaCharset(std::u16string_view tag) {
    CXmlDocument meta;
    // Lowering the whole tag lets the exact comparisons below ignore case. The charset comes back
    // in lower case too, which CodePageOfName does not mind.
    const std::u16string lower = LowerCase(tag);
    meta.SetDocumentText(lower.data(), lower.size());
    if (!meta.FindElement())
        return {};
    if (meta.GetAttribute(u"http-equiv") != u"content-type")
        return {};
    const std::u16string content = meta.GetAttribute(u"content");
    std::size_t at = content.find(u"charset");
    if (at == std::u16string::npos)
        return {};
    at += 7;
    while (at < content.size() && IsWhiteSpace(content[at]))
        ++at;
    if (at == content.size() || content[at] != u'=')
        return {};
    ++at;
    while (at < content.size() && IsWhiteSpace(content[at]))
        ++at;
    // The value runs to white space, ";" or the end: "text/html; charset=utf-8; x" gives "utf-8".
    std::size_t end = at;
    while (end < content.size() && !IsWhiteSpace(content[end]) && content[end] != u';')
        ++end;
    return content.substr(at, end - at);
}

std::u16string HtmlMetaCharset(std::u16string_view text) {
    CNodeScanner scanner(text.data(), text.size());
    bool first = true;
    for (;;) {
        ScannedNode node;
        const int kind = scanner.ScanNode(node);
        if (kind == kScanEnd)
            return {};
        const std::u16string_view name = text.substr(node.nameStart, node.nameEnd - node.nameStart);
        // Tested before the filter below, which would skip an end tag.
        if (kind == kScanEndTag && EqualsIgnoringCase(name, u"head"))
            return {};
        if (kind != CXmlDocument::kNodeElement)
            continue;
        // Only elements reach this test, so other nodes ahead of the root do not count as first. A
        // document whose root is not "html" ends the search here instead of being scanned through.
        if (first && !EqualsIgnoringCase(name, u"html"))
            return {};
        first = false;
        if (EqualsIgnoringCase(name, u"body"))
            return {};
        if (EqualsIgnoringCase(name, u"meta")) {
            // A "meta" without a usable charset does not end the search; a later one may still
            // supply it.
            std::u16string charset = MetaCharset(text.substr(node.start, node.length));
            if (!charset.empty())
                return charset;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Built-in services
// ---------------------------------------------------------------------------------------------

bool BuiltInToUtf16(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed) {
    if (codePage == kCodePageUtf8) {
        consumed = platform::DecodeUtf8(bytes, final, out);
        return true;
    }
    // Any other code page, those of UTF-16 and UTF-32 included, is refused before `out` or
    // `consumed` is touched.
    if (codePage != kCodePageLatin1 && codePage != kCodePageAscii)
        return false;
    const uint8_t highest = codePage == kCodePageAscii ? 0x7F : 0xFF;
    for (char byte : bytes) {
        // Going through uint8_t avoids sign extension where char is signed. Byte 0xE9 becomes
        // U+00E9 in Latin-1 and the replacement character in ASCII.
        const auto unit = uint8_t(byte);
        out.push_back(unit <= highest ? char16_t(unit) : char16_t(platform::kReplacementCharacter));
    }
    consumed = bytes.size();
    return true;
}

bool BuiltInFromUtf16(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy) {
    bool replaced = false;
    if (codePage == kCodePageUtf8) {
        replaced = platform::AppendUtf8(out, text) != 0;
    } else if (codePage == kCodePageLatin1 || codePage == kCodePageAscii) {
        const char16_t highest = codePage == kCodePageAscii ? 0x7F : 0xFF;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // `c` keeps the first surrogate, which is above `highest`, so the pair yields a single
            // "?".
            if (platform::IsSurrogatePairAt(text, i))
                ++i; // one character, one replacement
            replaced |= c > highest;
            out.push_back(c <= highest ? char(c) : '?');
        }
    } else {
        return false;
    }
    // Written only on success; after a false return the caller's flag still holds its old value.
    if (lossy)
        *lossy = replaced;
    return true;
}

unsigned BuiltInAnsiCodePage() {
    return kCodePageLatin1;
}

std::FILE* BuiltInOpenFile(const char16_t* path, const char* mode) {
    // The temporary UTF-8 string lives until the end of the full expression, so the pointer stays
    // valid throughout the fopen call.
    return std::fopen(platform::Utf16ToUtf8(path).c_str(), mode);
}

uint32_t BuiltInLastFileError(std::u16string& message) {
    // Read before anything else, because later library calls may change errno. For the same
    // reason, call this directly after the failed operation.
    const int error = errno;
    message.clear();
    for (const char* p = std::strerror(error); *p; ++p)
        message.push_back(char16_t(uint8_t(*p)));
    return uint32_t(error);
}

// The initialisers follow the member order of FileModeServices. Constant initialisation makes the
// table usable even from the constructors of other static objects.
constinit const FileModeServices kBuiltIn = {&BuiltInToUtf16, &BuiltInFromUtf16,
                                             &BuiltInAnsiCodePage, &BuiltInOpenFile,
                                             &BuiltInLastFileError};

/// The installed table; written once at start-up, read by every file operation.
constinit std::atomic<const FileModeServices*> g_services{nullptr};

} // namespace

// ---------------------------------------------------------------------------------------------
// Names and code pages
// ---------------------------------------------------------------------------------------------

unsigned CodePageOfName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxEncodingNameLength)
        return 0;
    if (EqualsIgnoringCase(name, u"UTF-8"))
        return kCodePageUtf8;
    if (EqualsIgnoringCase(name, u"UTF-16"))
        return kCodePageUtf16LE;
    if (EqualsIgnoringCase(name, u"UTF-32"))
        return kCodePageUtf32;
    // Asked anew on each call and not cached, so services installed later take effect.
    if (EqualsIgnoringCase(name, u"ANSI"))
        return GetFileModeServices().ansiCodePage();
    return LookUpAlias(LowerCase(name));
}

unsigned CharacterWidth(unsigned codePage) {
    switch (codePage) {
    case kCodePageUtf16LE:
    case kCodePageUtf16BE:
        return 2;
    case kCodePageUtf32:
    case kCodePageUtf32LE:
    case kCodePageUtf32BE:
        return 4;
    // Multi-byte code pages such as Shift_JIS land here too, as does 0 for an unknown name: the
    // width is that of a code unit, not of a whole character.
    default:
        return 1;
    }
}

std::u16string_view PreferredEncodingName(unsigned codePage) {
    switch (CharacterWidth(codePage)) {
    case 2:
        return u"UTF-16";
    case 4:
        return u"UTF-32";
    default:
        break;
    }
    const auto names = detail::kPreferredNames;
    // Needs kPreferredNames sorted by ascending code page. lower_bound stops at the first entry
    // not below the wanted one, so without the equality test a missing code page would get its
    // neighbour's name.
    const auto found = std::lower_bound(names.begin(), names.end(), codePage,
                                        [](const detail::PreferredName& entry, unsigned wanted) {
                                            return entry.codePage < wanted;
                                        });
    return found != names.end() && found->codePage == codePage ? found->name : u"";
}

std::size_t LeadingDeclarationLength(std::u16string_view text) {
    if (!IsXmlDeclarationStart(text))
        return 0;
    const std::size_t end = text.find(u"?>");
    return end == std::u16string_view::npos ? 0 : end + 2;
}

std::optional<DeclarationEdit> DeclareEncoding(std::u16string_view text, unsigned codePage,
                                               std::u16string_view name) {
    const bool selfEvident = codePage == kCodePageUtf8 || CharacterWidth(codePage) != 1;
    std::u16string quoted;
    quoted.reserve(name.size() + 2);
    quoted.append(1, u'"').append(name).append(1, u'"');
    if (!IsXmlDeclarationStart(text)) {
        if (selfEvident || text.empty())
            return std::nullopt;
        // Replaces 0 characters, so the new declaration simply goes in front of the text.
        return DeclarationEdit{0, u"<?xml version=\"1.0\" encoding=" + quoted + u"?>"};
    }
    const std::size_t end = text.find(u"?>");
    if (end == std::u16string_view::npos)
        return std::nullopt; // not a declaration that other tools would read
    const std::u16string_view declaration = text.substr(0, end);
    const std::u16string_view declared = PseudoAttribute(declaration, u"encoding");
    if (declared.data() == nullptr) {
        if (selfEvident)
            return std::nullopt;
        // After the version, where the encoding belongs.
        const std::u16string_view version = PseudoAttribute(declaration, u"version");
        // One past the closing quote of the version. In `<?xml version="1.0"?>` the value starts
        // at 15 and has 3 characters, so `at` is 15 + 3 + 1 = 19. Without a version the encoding
        // goes right after "<?xml", at 5.
        const std::size_t at =
            version.data() ? std::size_t(version.data() - text.data()) + version.size() + 1 : 5;
        return DeclarationEdit{at, std::u16string(text.substr(0, at)) + u" encoding=" + quoted};
    }
    const unsigned declaredCodePage = CodePageOfName(declared);
    const unsigned width = CharacterWidth(codePage);
    // An alias of the same code page stays as written, such as "latin1" for 28591. For UTF-16 and
    // UTF-32 an equal width is enough, so "UTF-16" (1200) also stands in a file saved as 1201. An
    // unknown or empty name gives 0 and is replaced.
    if (declaredCodePage == codePage || (width != 1 && CharacterWidth(declaredCodePage) == width))
        return std::nullopt;
    // `declared` is a view into `text`, so the pointer difference is its offset. Only the value is
    // exchanged; the quotes around it stay.
    const std::size_t at = std::size_t(declared.data() - text.data());
    return DeclarationEdit{at + declared.size(),
                           std::u16string(text.substr(0, at)) + std::u16string(name)};
}

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

ByteOrderMark DetectByteOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The four-byte mark goes before the two-byte one because FF FE also begins it; "<\0\0\0"
    // precedes "<\0" for the same reason. The sv suffix keeps the embedded zeros: as a C string,
    // "\0\0\xFE\xFF" would be empty and match everything.
    if (bytes.starts_with("\xFF\xFE\0\0"sv))
        return {kCodePageUtf32LE, 4};
    if (bytes.starts_with("\0\0\xFE\xFF"sv))
        return {kCodePageUtf32BE, 4};
    if (bytes.starts_with("\xEF\xBB\xBF"sv))
        return {kCodePageUtf8, 3};
    if (bytes.starts_with("\xFF\xFE"sv))
        return {kCodePageUtf16LE, 2};
    if (bytes.starts_with("\xFE\xFF"sv))
        return {kCodePageUtf16BE, 2};
    // Length 0, as the "<" is part of the document and must not be skipped like a mark.
    if (bytes.starts_with("<\0\0\0"sv))
        return {kCodePageUtf32LE, 0};
    if (bytes.starts_with("\0\0\0<"sv))
        return {kCodePageUtf32BE, 0};
    if (bytes.starts_with("<\0"sv))
        return {kCodePageUtf16LE, 0};
    if (bytes.starts_with("\0<"sv))
        return {kCodePageUtf16BE, 0};
    return {};
}

std::u16string DeclaredEncoding(std::u16string_view text) {
    if (IsXmlDeclarationStart(text)) {
        const std::size_t end = text.find(u"?>");
        // Without a "?>" the whole text is searched, since substr clips npos. A declaration that
        // names no encoding gives "" without a search for "meta".
        return std::u16string(PseudoAttribute(text.substr(0, end), u"encoding"));
    }
    return HtmlMetaCharset(text);
}

// ---------------------------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------------------------

void SetFileModeServices(const FileModeServices& services) {
    // Holds a copy, so the caller's table may go away after the call. A second call overwrites
    // this same object, which references handed out earlier still point to.
    static FileModeServices installed;
    installed = services;
    // Pairs with the acquire load in GetFileModeServices: a thread that sees the pointer also sees
    // the filled table.
    g_services.store(&installed, std::memory_order_release);
}

const FileModeServices& GetFileModeServices() {
    const FileModeServices* services = g_services.load(std::memory_order_acquire);
    return services ? *services : kBuiltIn;
}

const FileModeServices& BuiltInFileModeServices() {
    return kBuiltIn;
}

} // namespace xml
