// Character encodings of the XML file mode: encoding names and their code pages, detection of a
// file's encoding, and the services through which the engine reaches the conversions and files
// of the operating system.
//
// The engine depends on nothing outside the standard library but the shared text codec
// ("platform/text.h", header-only and free of system calls), so what it needs of the system
// comes through one table of functions (FileModeServices). The built-in table converts UTF-8,
// UTF-16, UTF-32, Latin-1 and ASCII and opens files with std::fopen; a program that wants every
// code page of the system installs the platform layer's functions with SetFileModeServices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace xml {

// ---------------------------------------------------------------------------------------------
// Encoding names and code pages
// ---------------------------------------------------------------------------------------------

/// Code pages the engine converts itself, by their system numbers.
inline constexpr unsigned kCodePageUtf16LE = 1200;
inline constexpr unsigned kCodePageUtf16BE = 1201;
inline constexpr unsigned kCodePageUtf32LE = 12000;
inline constexpr unsigned kCodePageUtf32BE = 12001;
inline constexpr unsigned kCodePageAscii = 20127;
inline constexpr unsigned kCodePageLatin1 = 28591;
inline constexpr unsigned kCodePageUtf7 = 65000;
inline constexpr unsigned kCodePageUtf8 = 65001;
/// "UTF-32" in the byte order of the machine.
inline constexpr unsigned kCodePageUtf32 = 65005;

/// Names of 100 characters or more are never looked up.
inline constexpr std::size_t kMaxEncodingNameLength = 99;

/// The code page of an encoding name, compared without regard to ASCII letter case: "UTF-8"
/// 65001, "UTF-16" 1200 (the machine's byte order on every machine this runs on), "UTF-32"
/// 65005, "ANSI" the system's ANSI code page (asked of the services), any other name through the
/// alias table ("latin1" 28591, "shift_jis" 932, ...). 0 for an unknown or too long name.
unsigned CodePageOfName(std::u16string_view name);

/// Bytes per character unit of a code page: 2 for UTF-16, 4 for UTF-32, 1 for the rest.
unsigned CharacterWidth(unsigned codePage);

/// The name a file saved in `codePage` declares: "UTF-16" and "UTF-32" for their byte orders,
/// else the name other tools know best for the code page ("ISO-8859-1", "Shift_JIS",
/// "windows-1252", "MacCyrillic", ...); "" for a code page the alias table lacks.
std::u16string_view PreferredEncodingName(unsigned codePage);

/// How the start of a text is written so that its XML declaration names the file's encoding.
struct DeclarationEdit {
    std::size_t replaced = 0; ///< Characters at the start of the text that `head` stands for.
    std::u16string head;      ///< Written instead of them.
};

/// Characters of the XML declaration at the start of `text` ("<?xml" through "?>"); 0 when
/// there is none.
std::size_t LeadingDeclarationLength(std::u16string_view text);

/// What makes the start of `text`, written in `codePage`, declare that encoding (as `name`): a
/// declaration that names another encoding gets `name`; where the bytes of the file do not tell
/// the encoding by themselves (neither UTF-8 nor UTF-16 or UTF-32, which are written with a
/// byte-order mark), a declaration without an encoding gets one after its version, and a text
/// without a declaration gets `<?xml version="1.0" encoding="NAME"?>` before it. Nothing when
/// the text can stay as it is (an empty text stays empty).
std::optional<DeclarationEdit> DeclareEncoding(std::u16string_view text, unsigned codePage,
                                               std::u16string_view name);

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

/// What the first bytes of a file say about its encoding.
struct ByteOrderMark {
    unsigned codePage = 0;  ///< 0: nothing recognised.
    std::size_t length = 0; ///< Bytes of the mark itself (0 for a form recognised without one).
};

/// The encoding that a byte-order mark names (UTF-8, UTF-16 and UTF-32 in either byte order),
/// or, without a mark, UTF-16 or UTF-32 recognised from a "<" whose other bytes are 0.
ByteOrderMark DetectByteOrderMark(std::string_view bytes);

/// The encoding name that the start of a document declares: the "encoding" of an XML
/// declaration ("<?xml" at the start), or in an HTML document the "charset=NAME" in the
/// "content" of a "meta" element whose "http-equiv" is "Content-Type" (names compared without
/// regard to case; the search ends with "head" or at a first element other than "html").
/// "" when there is none.
std::u16string DeclaredEncoding(std::u16string_view text);

// ---------------------------------------------------------------------------------------------
// System services
// ---------------------------------------------------------------------------------------------

/// What the file mode asks of the system. Every member is set (the built-in table fills all).
struct FileModeServices {
    /// Appends the UTF-16 form of `bytes` in `codePage` to `out`; `consumed` receives the bytes
    /// converted: all, except that with `final` false a sequence cut off at the end is left.
    /// Malformed bytes become replacement characters. False when the code page is not known.
    bool (*toUtf16)(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed);
    /// Appends `text` converted to `codePage` to `out`; `*lossy` (when not null) tells whether
    /// a character had no form in the code page and was replaced. False when the code page is
    /// not known.
    bool (*fromUtf16)(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy);
    /// The system's ANSI code page.
    unsigned (*ansiCodePage)();
    /// std::fopen for a UTF-16 path.
    std::FILE* (*openFile)(const char16_t* path, const char* mode);
    /// The system's error code for the stream operation that just failed, and its message text.
    uint32_t (*lastFileError)(std::u16string& message);
};

/// Replaces the services of every document (call it before any document opens a file).
void SetFileModeServices(const FileModeServices& services);

/// The services in use: the installed ones, else the built-in table.
const FileModeServices& GetFileModeServices();

/// The built-in table: UTF-8, UTF-16, UTF-32, Latin-1 and ASCII; "ANSI" is Latin-1; paths
/// handed to std::fopen in UTF-8; errno and std::strerror for errors.
const FileModeServices& BuiltInFileModeServices();

} // namespace xml
