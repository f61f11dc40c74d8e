// Registry-editor files: the grammar of the files the Windows registry editor exports and
// imports, parsed into keys and values, and the file a test puts in place of the registry.
#include "registry_file.h"

#include "platform/last_error.h"
#include "platform/text.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace platform::registry_file {

namespace {

/// Keys by case-folded full path ("HKEY_LOCAL_MACHINE\SOFTWARE\...").
using KeyMap = std::map<std::u16string, ValueMap>;

// Taken from the header line. It matters only to hex(2) and hex(7) data, whose bytes are UTF-16 in
// one format and 8-bit text in the other.
enum class FileFormat { Regedit4, Version5 };

// ---- text helpers --------------------------------------------------------------------------

char16_t FoldCase(char16_t c) {
    // Folds ASCII letters only; other letters, such as u'ä' and u'Ä', stay different.
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// Key and value names are folded both when stored and when looked up; a lookup with an unfolded
// name would miss.
std::u16string Folded(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) {
        c = FoldCase(c);
    }
    return result;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The trimming functions return views into the caller's text, which must outlive them.
std::u16string_view TrimLeft(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::u16string_view TrimRight(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::u16string_view Trim(std::u16string_view text) {
    return TrimLeft(TrimRight(text));
}

/// Consumes a case-insensitive ASCII prefix.
bool ConsumePrefix(std::u16string_view& text, std::u16string_view prefix) {
    // The size is checked first, and text stays as it was on a mismatch, so callers can try one
    // prefix after another.
    if (text.size() < prefix.size() || Folded(text.substr(0, prefix.size())) != Folded(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    c = FoldCase(c);
    // -1 marks a character that is no hex digit; 'f' folds to 'F' and gives 15.
    return c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
}

/// Parses 1 to maxDigits hex digits from the front of text.
std::optional<uint32_t> ConsumeHex(std::u16string_view& text, size_t maxDigits) {
    uint32_t value = 0;
    size_t digits = 0;
    // Callers pass at most 8 digits, which just fill 32 bits. Further digits stay in text: after
    // "dword:123456789" a "9" is left, and ParseData rejects the line.
    while (digits < text.size() && digits < maxDigits && HexDigit(text[digits]) >= 0) {
        value = value * 16 + uint32_t(HexDigit(text[digits]));
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

// ---- file text -----------------------------------------------------------------------------

/// The file's text: UTF-16LE after a byte-order mark, else UTF-8 (with or without a mark).
std::u16string DecodeFile(std::string_view bytes) {
    // The casts to uint8_t matter here and below: where char is signed, 0xFF would compare as -1
    // and spill into the high byte.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // An odd last byte is dropped, as it makes no whole character.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        }
        return text;
    }
    std::string_view utf8 = bytes;
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        utf8.remove_prefix(3);
    }
    return Utf8ToUtf16(utf8);
}

/// The file's logical lines: "\r\n" or "\n" ends a line, and a line ending in '\' continues on
/// the next one (whose leading blanks are dropped). Comment lines never continue.
std::vector<std::u16string> LogicalLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::u16string pending;
    bool continuing = false;
    while (!text.empty()) {
        size_t end = text.find(u'\n');
        // Without a line feed end is npos, and the line is all the remaining text.
        std::u16string_view line = text.substr(0, end);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        line = continuing ? TrimLeft(line) : line;
        // Looked for only at the start of a logical line, so a ';' that opens a continuation line
        // belongs to the value being continued.
        bool comment = !continuing && TrimLeft(line).starts_with(u';');
        std::u16string_view body = TrimRight(line);
        // Blanks behind the backslash do not stop the continuation. The lines `"a"=hex:01,\` and `
        // 02` become `"a"=hex:01,02`.
        continuing = !comment && body.ends_with(u'\\');
        if (continuing) {
            pending.append(body.substr(0, body.size() - 1));
            continue;
        }
        pending.append(line);
        lines.push_back(std::move(pending));
        pending.clear();
    }
    // The text ended on a continued line; what was gathered still counts as a line.
    if (continuing) {
        lines.push_back(std::move(pending));
    }
    return lines;
}

// ---- value lines ---------------------------------------------------------------------------

/// A quoted text with the escapes \\ and \"; text starts after the opening quote.
std::optional<std::u16string> ConsumeQuoted(std::u16string_view& text) {
    // Returns the unescaped text and leaves text behind the closing quote: from `C:\\a" ;x` come
    // `C:\a` and the rest ` ;x`. Any other escape, or a missing closing quote, gives nullopt with
    // text unchanged.
    std::u16string result;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c == u'\\') {
            // The end is tested first, since a backslash may be the last character.
            if (i + 1 == text.size() || (text[i + 1] != u'\\' && text[i + 1] != u'"')) {
                return std::nullopt;
            }
            c = text[++i];
        }
        result.push_back(c);
    }
    return std::nullopt;
}

/// Comma-separated bytes of two hex digits each, blanks allowed around the commas.
std::optional<std::vector<uint8_t>> ConsumeHexBytes(std::u16string_view& text) {
    std::vector<uint8_t> bytes;
    text = TrimLeft(text);
    while (!text.empty() && HexDigit(text.front()) >= 0) {
        // Cannot fail, as the loop has just seen a digit. One digit is enough: "1,2" gives the
        // bytes 01 and 02.
        std::optional<uint32_t> byte = ConsumeHex(text, 2);
        bytes.push_back(uint8_t(*byte));
        text = TrimLeft(text);
        if (text.empty() || text.front() != u',') {
            // Stops without an error at anything but a comma. ParseData judges the rest, so "01
            // zz" is rejected there. A comma at the end is accepted.
            break;
        }
        text = TrimLeft(text.substr(1));
    }
    return bytes;
}

/// The UTF-16LE bytes of text as they stand.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(first, first + text.size() * sizeof(char16_t));
}

/// The bytes of a text value: UTF-16LE with the terminating zero.
std::vector<uint8_t> TextBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes = Utf16Bytes(text);
    bytes.insert(bytes.end(), sizeof(char16_t), 0);
    return bytes;
}

/// What a value line asks for: to set the value or to delete it ("name"=-).
struct ValueLine {
    // When set, value holds nothing of use and the type stays unread.
    bool remove = false;
    Value value;
};

/// The data of a value after its '='; nullopt when malformed.
std::optional<ValueLine> ParseData(std::u16string_view text, FileFormat format) {
    ValueLine line;
    Value& value = line.value;
    if (ConsumePrefix(text, u"-")) {
        line.remove = true;
    } else if (ConsumePrefix(text, u"\"")) {
        std::optional<std::u16string> string = ConsumeQuoted(text);
        if (!string) {
            return std::nullopt;
        }
        value = {RegistryType::String, TextBytes(*string)};
    } else if (ConsumePrefix(text, u"dword:")) {
        std::optional<uint32_t> number = ConsumeHex(text, 8);
        if (!number) {
            return std::nullopt;
        }
        value.type = RegistryType::Dword;
        for (int shift = 0; shift < 32; shift += 8) {
            value.data.push_back(uint8_t(*number >> shift));
        }
    } else if (ConsumePrefix(text, u"hex")) {
        std::optional<uint32_t> type = uint32_t(RegistryType::Binary);
        if (ConsumePrefix(text, u"(")) {
            type = ConsumeHex(text, 8);
            if (!type || !ConsumePrefix(text, u")")) {
                return std::nullopt;
            }
        }
        std::optional<std::vector<uint8_t>> bytes;
        if (!ConsumePrefix(text, u":") || !(bytes = ConsumeHexBytes(text))) {
            return std::nullopt;
        }
        value = {RegistryType(*type), std::move(*bytes)};
        bool eightBitText =
            value.type == RegistryType::ExpandString || value.type == RegistryType::MultiString;
        if (format == FileFormat::Regedit4 && eightBitText) {
            // REGEDIT4 files hold such text in the 8-bit character set, not as UTF-16.
            std::string_view narrow(reinterpret_cast<const char*>(value.data.data()),
                                    value.data.size());
            value.data = Utf16Bytes(Utf8ToUtf16(narrow));
        }
    } else {
        return std::nullopt;
    }
    text = TrimLeft(text);
    if (!text.empty() && text.front() != u';') {
        return std::nullopt;
    }
    return line;
}

// ---- the registry --------------------------------------------------------------------------

/// Applies one line inside the file to keys; currentKey is the key that value lines belong to
/// (nullptr after a deletion or a malformed key line).
void ApplyLine(std::u16string_view line, FileFormat format, KeyMap& keys, ValueMap*& currentKey) {
    line = Trim(line);
    if (line.empty() || line.front() == u';') {
        return;
    }
    if (line.front() == u'[') {
        // Cleared before the line is examined, so values after a deletion or a malformed key line
        // are dropped and do not land in the key before it.
        currentKey = nullptr;
        // At least one character must stand between the brackets, since path.front() is read
        // below.
        if (!line.ends_with(u']') || line.size() < 3) {
            return;
        }
        std::u16string_view path = line.substr(1, line.size() - 2);
        if (path.front() == u'-') {
            std::u16string folded = Folded(path.substr(1));
            // The backslash limits the deletion to real subkeys: deleting A removes A\C but leaves
            // AB.
            std::u16string below = folded + u'\\';
            keys.erase(folded);
            // The map is sorted, so all subkeys lie side by side from here on. The key itself is
            // erased separately because others may sort between: A, AB, A\C.
            auto first = keys.lower_bound(below);
            auto last = first;
            while (last != keys.end() && last->first.starts_with(below)) {
                ++last;
            }
            keys.erase(first, last);
            return;
        }
        // A key named twice keeps its earlier values and gains the new ones. The pointer survives
        // later insertions, as a map's nodes do not move; erasing happens only after currentKey
        // was cleared.
        currentKey = &keys[Folded(path)];
        return;
    }
    if (currentKey == nullptr) {
        return;
    }
    std::optional<std::u16string> name;
    if (ConsumePrefix(line, u"@")) {
        // The default value is stored under the empty name, where QueryValue looks when given
        // nullptr or "".
        name = std::u16string();
    } else if (ConsumePrefix(line, u"\"")) {
        name = ConsumeQuoted(line);
    }
    line = TrimLeft(line);
    if (!name || !ConsumePrefix(line, u"=")) {
        return;
    }
    std::optional<ValueLine> data = ParseData(TrimLeft(line), format);
    if (!data) {
        // A malformed line changes nothing; a value set earlier under that name remains.
        return;
    }
    // Lines apply in file order, so the last one for a name wins, whether it sets or deletes.
    if (data->remove) {
        currentKey->erase(Folded(*name));
    } else {
        (*currentKey)[Folded(*name)] = std::move(data->value);
    }
}

// Skips blank lines, then demands one of the two headers, spelled exactly. With any other first
// line, even a comment, the result is an empty registry.
KeyMap ParseRegistry(std::u16string_view text) {
    KeyMap keys;
    std::vector<std::u16string> lines = LogicalLines(text);
    auto line = lines.begin();
    while (line != lines.end() && Trim(*line).empty()) {
        ++line;
    }
    if (line == lines.end()) {
        return keys;
    }
    std::u16string_view header = Trim(*line);
    FileFormat format;
    if (header == u"Windows Registry Editor Version 5.00") {
        format = FileFormat::Version5;
    } else if (header == u"REGEDIT4") {
        format = FileFormat::Regedit4;
    } else {
        return keys;
    }
    ValueMap* currentKey = nullptr;
    for (++line; line != lines.end(); ++line) {
        ApplyLine(*line, format, keys, currentKey);
    }
    return keys;
}

// Guards g_fileForTesting, which one thread may swap while another copies it.
std::mutex g_fileForTestingMutex;
std::string g_fileForTesting;

} // namespace

// Parses all of fileBytes on each call and keeps nothing between calls. values is written only on
// success.
uint32_t FindKey(std::string_view fileBytes, const char16_t* subKey, ValueMap& values) {
    KeyMap keys = ParseRegistry(DecodeFile(fileBytes));
    std::u16string path = Folded(std::u16string(u"HKEY_LOCAL_MACHINE\\") + subKey);
    if (auto found = keys.find(path); found != keys.end()) {
        // keys is local and about to go, so its values can be moved out.
        values = std::move(found->second);
        return kRegistrySuccess;
    }
    std::u16string below = path + u'\\';
    // The first key not below the prefix decides: if it does not start with the prefix, no key
    // does. A file that names only A\B thus still has a key A, without values.
    if (auto sub = keys.lower_bound(below); sub != keys.end() && sub->first.starts_with(below)) {
        values.clear(); // named only through its subkeys
        return kRegistrySuccess;
    }
    return kRegistryNotFound;
}

uint32_t QueryValue(const ValueMap& values, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size) {
    auto found = values.find(Folded(name != nullptr ? name : u""));
    if (found == values.end()) {
        return kRegistryNotFound;
    }
    const Value& value = found->second;
    // Must be read before *size is overwritten with the value's own size.
    uint32_t capacity = *size;
    *type = value.type;
    *size = uint32_t(value.data.size());
    if (data == nullptr) {
        return kRegistrySuccess;
    }
    // Type and size are set already, so the caller can come back with a buffer of *size bytes;
    // data has not been touched.
    if (capacity < value.data.size()) {
        return kRegistryMoreData;
    }
    std::copy(value.data.begin(), value.data.end(), static_cast<uint8_t*>(data));
    return kRegistrySuccess;
}

uint32_t ReadResult(WholeFile result) {
    switch (result) {
    case WholeFile::Read:
    case WholeFile::Missing:
        return kRegistrySuccess;
    case WholeFile::AccessDenied:
        return kRegistryAccessDenied;
    default:
        return kRegistryFileUnusable;
    }
}

// Returns a copy made under the lock; a reference could change while the caller reads it.
std::string FileForTesting() {
    std::lock_guard lock(g_fileForTestingMutex);
    return g_fileForTesting;
}

} // namespace platform::registry_file

namespace platform {

std::string SetRegistryFileForTesting(std::string path) {
    std::lock_guard lock(registry_file::g_fileForTestingMutex);
    // The swap leaves the previous override in path, so a test can hand the returned path back
    // later to restore it.
    std::swap(path, registry_file::g_fileForTesting);
    return path;
}

} // namespace platform
