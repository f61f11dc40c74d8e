// Fuzz target: saves a text through the file mode in an encoding chosen by the input and reads
// the file back in blocks of a size chosen by the input. What is read must be the text as the
// save wrote it (with its declaration naming the encoding), unless the save reported a
// "conversion_loss" or the text holds NUL characters (which the reading removes); and for a
// well-formed text the streaming reader must find the same elements and texts as the in-memory
// document.
//
// Input: one byte choosing the encoding, one byte choosing the block size, then the text
// (fuzz_text.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fuzz_text.h"
#include "platform/tooling/code_page_convert.h"
#include "platform/tooling/stdio_file.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"
#include "xml/xml_file_stream.h"

namespace {

const char16_t* const kEncodings[] = {
    u"UTF-8",        u"UTF-16",   u"UTF-16BE",    u"UTF-32",      u"UTF-32BE", u"ISO-8859-1",
    u"windows-1252", u"US-ASCII", u"Shift_JIS",   u"EUC-JP",      u"Big5",     u"GB18030",
    u"EUC-KR",       u"KOI8-R",   u"MacCyrillic", u"ISO-2022-JP", u"UTF-7",
};

void Fail(const char* what) {
    std::fprintf(stderr, "xml_file_round_trip_fuzz: %s\n", what);
    std::abort();
}

/// A file of this process's own in the temporary folder, removed at the exit.
class ScratchFileOwner {
public:
    ScratchFileOwner()
        : m_path(std::filesystem::temp_directory_path() /
                 ("vantrell-round-trip-" + std::to_string(std::random_device{}()) + ".xml")) {}
    ~ScratchFileOwner() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::filesystem::path& ScratchFile() {
    static const ScratchFileOwner owner;
    return owner.Path();
}

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

/// The text as a save in `codePage` writes it.
std::u16string AsSaved(const std::u16string& text, unsigned codePage) {
    const auto edit = xml::DeclareEncoding(text, codePage, xml::PreferredEncodingName(codePage));
    return edit ? edit->head + text.substr(edit->replaced) : text;
}

/// Every element with its depth and GetDataAt, in document order.
void Walk(CXmlDocument& document, int depth, std::u16string& out) {
    while (document.FindElement()) {
        const int pos = document.GetMainPosition();
        out += char16_t(u'0' + depth % 10);
        out += document.GetElementName(pos);
        out += u'=';
        out += document.GetDataAt(pos);
        out += u';';
        if (document.EnterElement()) {
            Walk(document, depth + 1, out);
            document.LeaveElement();
        }
    }
}

/// Where two texts part, for the report of a failure.
void PrintDifference(const std::u16string& got, const std::u16string& wanted) {
    std::size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    std::fprintf(stderr, "at %zu of %zu (wanted %zu):", at, got.size(), wanted.size());
    for (std::size_t i = at; i < at + 8 && i < got.size(); ++i)
        std::fprintf(stderr, " %04X", unsigned(got[i]));
    std::fprintf(stderr, " / wanted");
    for (std::size_t i = at; i < at + 8 && i < wanted.size(); ++i)
        std::fprintf(stderr, " %04X", unsigned(wanted[i]));
    std::fprintf(stderr, "\n");
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xml::SetFileModeServices({&platform::ConvertToUtf16, &platform::ConvertFromUtf16,
                              &platform::GetAnsiCodePage, &platform::OpenStdioFile,
                              &platform::LastStdioError});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const char16_t* const encoding = kEncodings[data[0] % std::size(kEncodings)];
    const std::size_t blockSize = data[1] == 0xFF ? xml::kDefaultFileBlockSize : 4 + data[1] % 61;
    const std::u16string text = fuzz::BytesToText(data + 2, size - 2);
    const unsigned codePage = xml::CodePageOfName(encoding);

    CXmlDocument document;
    document.SetDocumentText(text.data(), text.size());
    const std::u16string path = ScratchFile().u16string();
    if (!document.Save(path.c_str(), encoding))
        Fail("a save in a known encoding failed");
    if (Contains(document.GetResultText(), u"<conversion_loss"))
        return 0;
    if (document.GetDocumentText() != text)
        Fail("the save changed the document");
    // An 8-bit text whose first bytes read as a byte-order mark is taken for another encoding.
    if (xml::CharacterWidth(codePage) == 1 && codePage != xml::kCodePageUtf8 &&
        xml::DetectByteOrderMark(FileBytes(ScratchFile())).length != 0)
        return 0;

    xml::CFileStream stream;
    std::u16string read;
    if (!stream.OpenRead(path.c_str(), encoding, blockSize))
        Fail("the saved file cannot be opened");
    while (stream.ReadBlock(read)) {
    }
    if (!stream.Close())
        Fail("the saved file cannot be read");
    // NUL characters are removed as the file is read (the entry saying so may be past the
    // result text's limit after many small blocks).
    const std::u16string saved = AsSaved(text, codePage);
    if (saved.find(u'\0') != std::u16string::npos)
        return 0;
    if (read != saved) {
        PrintDifference(read, saved);
        Fail("the file reads back as another text, and the save reported no loss");
    }

    CXmlDocument memory;
    memory.SetDocumentText(saved.data(), saved.size());
    if (!memory.IsWellFormed())
        return 0;
    std::u16string expected;
    Walk(memory, 0, expected);
    CXmlDocument streamed;
    if (!streamed.Open(path.c_str(), CXmlDocument::kFileRead, encoding, blockSize))
        Fail("the saved file cannot be opened for streaming");
    std::u16string walked;
    Walk(streamed, 0, walked);
    if (walked != expected)
        Fail("the streaming reader finds other elements or texts than the document");
    return 0;
}
