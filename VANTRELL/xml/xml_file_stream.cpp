// Block reading and writing of the XML file mode, with encoding detection and conversion.
#include "xml/xml_file_stream.h"

#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace xml {
namespace {

/// Result entry flags (AddResultEntry): where the text value and the number go.
constexpr unsigned kValueEncoding = 0x08;
constexpr unsigned kValueMessage = 0x40;
constexpr unsigned kNumberN = 0x04;
constexpr unsigned kNumberCount = 0x01;
constexpr unsigned kNumberLength = 0x10;

/// Longest cut sequence carried from one block to the next (a character takes at most four
/// bytes; the rest allows for shift sequences of stateful encodings).
constexpr std::size_t kMaxCarry = 8;

/// Longest "msg" of a "file_error" entry.
constexpr std::size_t kMaxMessage = 100;

/// Bytes at the start of a file that the encoding detection looks at.
constexpr std::size_t kDetectionWindow = 4096;

constexpr bool kLittleEndianMachine = std::endian::native == std::endian::little;

// Only meaningful for code pages with units of 2 or 4 bytes. The 8-bit ones would land in the
// default case too, so the callers check the width first.
bool IsBigEndian(unsigned codePage) {
    switch (codePage) {
    case kCodePageUtf16BE:
    case kCodePageUtf32BE:
        return true;
    case kCodePageUtf16LE:
    case kCodePageUtf32LE:
        return false;
    default:
        return !kLittleEndianMachine; // "UTF-32": the machine's order
    }
}

/// The unit at `p` of `width` bytes in the machine's order, swapped when asked.
uint32_t Unit(const char* p, unsigned width, bool swap) {
    // The unit is put together by shifts, so `p` needs no alignment. On a little-endian machine
    // the bytes 3C 00 without swap give 0x003C; the bytes 00 3C with swap are taken last one first
    // and give 0x003C as well.
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned byte = swap ? width - 1 - i : i;
        const uint32_t part = uint8_t(p[byte]);
        value |= kLittleEndianMachine ? part << (8 * i) : part << (8 * (width - 1 - i));
    }
    return value;
}

// Works by shifts on the value, so the bytes come out in the order asked for whatever the
// machine's own order is: 0xFEFF with width 2 gives FE FF for big-endian and FF FE for
// little-endian.
void PutUnit(std::string& out, uint32_t value, unsigned width, bool bigEndian) {
    for (unsigned i = 0; i < width; ++i) {
        const unsigned shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        out.push_back(char(value >> shift & 0xFF));
    }
}

/// Removes the NUL characters (units of `width` bytes) from `bytes`; returns how many.
std::size_t RemoveNulls(std::string& bytes, unsigned width) {
    // Compacts in place: `kept` is the write offset and never runs ahead of the read offset `at`.
    // A unit counts as NUL only when all its bytes are zero, so the zero half of a UTF-16 "<" (3C
    // 00) stays.
    std::size_t kept = 0;
    std::size_t removed = 0;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        if (std::all_of(bytes.begin() + at, bytes.begin() + at + width,
                        [](char b) { return b == '\0'; })) {
            ++removed;
            continue;
        }
        std::copy(bytes.begin() + at, bytes.begin() + at + width, bytes.begin() + kept);
        kept += width;
    }
    // This also cuts off a part unit at the end, which the loop does not visit. ConvertBlock has
    // already taken such a rest away before it calls.
    bytes.resize(kept);
    return removed;
}

/// The first part of a block as text for finding a declaration: 8-bit bytes read as Latin-1
/// (every encoding a declaration can name spells the declaration in ASCII).
std::u16string WidenBytes(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    // The step through uint8_t matters where char is signed: byte 0xE9 must become 0x00E9, not
    // 0xFFE9.
    std::transform(bytes.begin(), bytes.end(), text.begin(),
                   [](char b) { return char16_t(uint8_t(b)); });
    return text;
}

/// Entries that tell of characters lost or an operation failed.
bool TellsOfALoss(std::u16string_view name) {
    return name == u"conversion_loss" || name == u"conversion_error" ||
           name == u"truncation_error" || name == u"nulls_removed" || name == u"file_error" ||
           name == u"unknown_encoding";
}

/// The name of an encoding the bytes tell by themselves (UTF-8, UTF-16, UTF-32); "" otherwise.
std::u16string_view CanonicalName(unsigned codePage) {
    const bool selfEvident = codePage == kCodePageUtf8 || CharacterWidth(codePage) != 1;
    return selfEvident ? PreferredEncodingName(codePage) : u"";
}

/// True when the services convert `codePage` (engine-decoded code pages always are).
bool IsConvertible(unsigned codePage) {
    if (codePage == 0)
        return false;
    if (CharacterWidth(codePage) != 1 || codePage == kCodePageUtf8)
        return true;
    // An empty conversion serves as the probe: only the yes or no of the service counts, and the
    // text and the consumed count are thrown away.
    std::u16string text;
    std::size_t consumed = 0;
    return GetFileModeServices().toUtf16(codePage, {}, true, text, consumed);
}

} // namespace

// Covers a stream dropped without Close, such as after a failed write of the byte-order mark.
// Close sets m_file to null, so the file is not closed twice. An error of this fclose is lost;
// callers that need to know must call Close.
CFileStream::~CFileStream() {
    if (m_file)
        std::fclose(m_file);
}

void CFileStream::Report(std::u16string_view name, std::u16string_view value, unsigned flags,
                         int number) {
    const auto text = value.empty() ? std::nullopt : std::optional(value);
    const std::size_t before = m_result.size();
    AddResultEntry(m_result, name, text, flags, number);
    // Past the result's limit the steps of a long file are dropped, but what tells of a loss or
    // a failure still comes through, once for each kind, or the file would seem to be whole.
    if (m_result.size() != before || !TellsOfALoss(name) ||
        std::find(m_kindsPastLimit.begin(), m_kindsPastLimit.end(), name) != m_kindsPastLimit.end())
        return;
    std::u16string entry;
    AddResultEntry(entry, name, text, flags, number);
    m_result += entry;
    m_kindsPastLimit.emplace_back(name);
}

void CFileStream::ReportFileError() {
    std::u16string message;
    const uint32_t code = GetFileModeServices().lastFileError(message);
    message = message.substr(0, std::min(message.find_first_of(u"\r\n"), kMaxMessage));
    Report(u"file_error", message, kValueMessage | kNumberN, int(code));
    m_failed = true;
}

void CFileStream::ReportConversionError() {
    Report(u"conversion_error", m_encoding, kValueEncoding);
    m_failed = true;
}

// Code page 0 stands for "not decided yet": OpenRead passes it as the fallback and DetectEncoding
// then fills it in, while OpenWrite passes UTF-8 because it has nothing to detect from. A name
// that cannot be converted fails the open before the file is touched.
bool CFileStream::UseEncodingName(const char16_t* name, unsigned fallbackCodePage) {
    if (name == nullptr || *name == u'\0') {
        m_codePage = fallbackCodePage;
        m_encoding = CanonicalName(fallbackCodePage);
        return true;
    }
    m_codePage = CodePageOfName(name);
    if (!IsConvertible(m_codePage)) {
        Report(u"unknown_encoding", name, kValueEncoding);
        m_failed = true;
        return false;
    }
    m_encoding = name;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

bool CFileStream::OpenRead(const char16_t* path, const char16_t* encoding, std::size_t blockSize) {
    // At least 4 bytes, so that the first block holds the longest byte-order mark (UTF-32) whole;
    // ReadBlock removes the mark from that one block.
    m_blockSize = std::max<std::size_t>(blockSize, 4);
    if (!UseEncodingName(encoding, 0))
        return false;
    m_file = GetFileModeServices().openFile(path, "rb");
    if (!m_file) {
        ReportFileError();
        return false;
    }
    // Set before DetectEncoding, which adds the byte-order flag to this value.
    m_modeFlags = CXmlDocument::kDocFileRead;
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        m_fileSize = std::ftell(m_file);
        std::fseek(m_file, 0, SEEK_SET);
    }
    // ReadBlock asks ferror after a short read, so an error flag left over from the seeks would be
    // reported there as a read error.
    std::clearerr(m_file);
    DetectEncoding();
    return true;
}

// Appends the next block to `text`, which keeps what it holds. True means that reading may go on,
// even if this block added nothing; false means the end, an error or a stream not open for
// reading.
bool CFileStream::ReadBlock(std::u16string& text) {
    if (!m_file || m_atEnd || !(m_modeFlags & CXmlDocument::kDocFileRead))
        return false;
    // Bytes left over from the previous block go in front of the new ones, so that a character cut
    // by the block border is converted in one piece.
    std::string bytes = std::move(m_carry);
    m_carry.clear();
    const std::size_t carried = bytes.size();
    bytes.resize(carried + m_blockSize);
    const std::size_t got = std::fread(bytes.data() + carried, 1, m_blockSize, m_file);
    if (got < m_blockSize && std::ferror(m_file)) {
        ReportFileError();
        m_atEnd = true;
        return false;
    }
    bytes.resize(carried + got);
    m_bytesDone += int64_t(got);
    // The comparison with the file size spares an empty read at the end: with blocks of 4096 and a
    // file of 8192 bytes the second block is full, yet already known to be the last. With a
    // negative size only a short read tells the end.
    const bool final = got < m_blockSize || (m_fileSize >= 0 && m_bytesDone >= m_fileSize);
    m_atEnd = final;
    // The exchange makes this happen once: the mark is cut from the first block, and later blocks
    // erase 0 bytes.
    bytes.erase(0, std::exchange(m_markLength, 0));
    // A block that held just the byte-order mark is empty here but not the end, so the caller is
    // told to go on.
    if (bytes.empty())
        return !final;
    ConvertBlock(bytes, final, text);
    return true;
}

void CFileStream::DetectEncoding() {
    // The detection looks at the start of the file whatever the block size, then reads again
    // from the start (a stream that cannot go back keeps the bytes for its first block).
    std::string start(kDetectionWindow, '\0');
    start.resize(std::fread(start.data(), 1, start.size(), m_file));
    const bool whole = start.size() < kDetectionWindow;
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        m_carry = start;
        m_bytesDone = int64_t(start.size());
    }
    std::clearerr(m_file);

    const ByteOrderMark mark = DetectByteOrderMark(start);
    m_markLength = mark.length;
    start.erase(0, mark.length);
    if (mark.codePage != 0 && (mark.length != 0 || m_codePage == 0)) {
        // A byte-order mark decides; a mere "<" of a wider form only when nothing was named.
        m_codePage = mark.codePage;
        m_encoding = CanonicalName(mark.codePage);
        Report(mark.length != 0 ? u"byte_order_mark" : u"width_detection", m_encoding,
               kValueEncoding);
    }
    if (m_codePage == 0)
        UseDeclaredEncoding(WidenBytes(start));
    if (m_codePage == 0) {
        const bool utf8 = platform::IsValidUtf8(start, whole);
        m_codePage = utf8 ? kCodePageUtf8 : GetFileModeServices().ansiCodePage();
        m_encoding = utf8 ? u"UTF-8" : u"ANSI";
        m_detectedUtf8 = true; // reported with the first block
    }
    m_width = CharacterWidth(m_codePage);
    if (m_width == 2)
        m_modeFlags |=
            IsBigEndian(m_codePage) == kLittleEndianMachine ? kOppositeOrder : kMachineOrder;
}

void CFileStream::UseDeclaredEncoding(std::u16string_view start) {
    const std::u16string declared = DeclaredEncoding(start);
    if (declared.empty())
        return;
    const unsigned codePage = CodePageOfName(declared);
    if (CharacterWidth(codePage) != 1)
        return; // "UTF-16" in a file of 8-bit bytes: the bytes tell better
    if (IsConvertible(codePage)) {
        m_codePage = codePage;
        m_encoding = declared;
        Report(u"declared_encoding", declared, kValueEncoding);
    } else {
        // The declaration stands in ASCII at the start: its offset in bytes is the one in
        // characters of any encoding it is read in.
        const std::size_t at = start.find(declared);
        Report(u"unknown_encoding", declared, kValueEncoding,
               at == std::u16string_view::npos ? -1 : int(at));
    }
}

void CFileStream::ConvertBlock(std::string& bytes, bool final, std::u16string& text) {
    if (!final && m_width == 1 && platform::CapabilitiesOf(m_codePage).stateful) {
        // A shift state does not pass from one conversion to the next: the file is converted
        // as one piece when its last block has been read.
        Report(u"read", m_encoding, kValueEncoding | kNumberLength, 0);
        m_carry = std::move(bytes);
        return;
    }
    const bool detected = std::exchange(m_detectedUtf8, false);

    // A part unit of UTF-16 or UTF-32 at the end waits for the rest of it.
    const std::size_t partial = bytes.size() % m_width;
    bool truncated = false;
    if (partial != 0) {
        if (final) {
            truncated = true;
        } else {
            m_carry.assign(bytes, bytes.size() - partial, partial);
        }
        bytes.erase(bytes.size() - partial);
    }
    const std::size_t nulls = RemoveNulls(bytes, m_width);
    const bool swap = m_width > 1 && IsBigEndian(m_codePage) == kLittleEndianMachine;

    std::size_t characters = bytes.size() / m_width;
    const std::size_t start = text.size();
    if (m_width == 2) {
        text.reserve(start + characters);
        for (std::size_t at = 0; at < bytes.size(); at += 2)
            text.push_back(char16_t(Unit(bytes.data() + at, 2, swap)));
    } else if (m_width == 4) {
        for (std::size_t at = 0; at < bytes.size(); at += 4) {
            const uint32_t code = Unit(bytes.data() + at, 4, swap);
            const bool valid = code <= 0x10FFFF && !platform::IsSurrogate(code);
            platform::AppendUtf16(text, valid ? code : platform::kReplacementCharacter);
        }
    } else {
        const std::size_t consumed = ConvertMultibyte(bytes, false, text);
        if (consumed < bytes.size()) {
            const std::string_view tail = std::string_view(bytes).substr(consumed);
            if (final || tail.size() > kMaxCarry) {
                truncated = true;
                ConvertMultibyte(tail, true, text);
            } else {
                m_carry = tail;
                characters = consumed;
            }
        }
    }

    Report(u"read", m_encoding, kValueEncoding | kNumberLength, int(characters));
    if (nulls != 0)
        Report(u"nulls_removed", {}, kNumberCount, int(nulls));
    if (swap)
        Report(u"endian_swap", {}, 0);
    if (detected)
        Report(u"utf8_detection", m_encoding, kValueEncoding);
    if (m_width != 2)
        Report(u"converted_to", u"UTF-16", kValueEncoding | kNumberLength,
               int(text.size() - start));
    if (truncated)
        Report(u"truncation_error", m_encoding.empty() ? u"ANSI" : m_encoding, kValueEncoding);
}

std::size_t CFileStream::ConvertMultibyte(std::string_view bytes, bool final,
                                          std::u16string& text) {
    if (m_codePage == kCodePageUtf8)
        return platform::DecodeUtf8(bytes, final, text);
    std::size_t consumed = 0;
    if (!GetFileModeServices().toUtf16(m_codePage, bytes, final, text, consumed)) {
        // Refused after the open's check: the bytes are lost, and the reading fails.
        ReportConversionError();
        return bytes.size();
    }
    return consumed;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

bool CFileStream::OpenWrite(const char16_t* path, const char16_t* encoding, bool append) {
    if (!UseEncodingName(encoding, kCodePageUtf8))
        return false;
    m_file = GetFileModeServices().openFile(path, append ? "ab" : "wb");
    if (!m_file) {
        ReportFileError();
        return false;
    }
    m_modeFlags = CXmlDocument::kDocFileWrite;
    m_width = CharacterWidth(m_codePage);
    if (m_width == 2)
        m_modeFlags |=
            IsBigEndian(m_codePage) == kLittleEndianMachine ? kOppositeOrder : kMachineOrder;
    if (std::fseek(m_file, 0, SEEK_END) == 0)
        m_fileSize = std::ftell(m_file);
    m_atFileStart = m_fileSize <= 0;
    if (m_width > 1 && m_atFileStart) {
        std::string mark;
        PutUnit(mark, 0xFEFF, m_width, IsBigEndian(m_codePage));
        return WriteBytes(mark);
    }
    return true;
}

bool CFileStream::Write(std::u16string_view text) {
    if (!m_file || !(m_modeFlags & CXmlDocument::kDocFileWrite))
        return false;
    if (text.empty())
        return true;
    if (!std::exchange(m_atFileStart, false))
        return WriteConverted(text);
    // A text of its own that starts with U+FEFF keeps it: a reader drops the mark put before.
    if (m_codePage == kCodePageUtf8 && text.front() == 0xFEFF && !WriteBytes("\xEF\xBB\xBF"))
        return false;
    const std::optional<DeclarationEdit> edit = DeclarationToWrite(text);
    if (!edit)
        return WriteConverted(text);
    return WriteDeclaration(edit->head) && WriteConverted(text.substr(edit->replaced));
}

std::optional<DeclarationEdit> CFileStream::DeclarationToWrite(std::u16string_view text) {
    std::u16string_view name = PreferredEncodingName(m_codePage);
    if (name.empty())
        name = m_encoding;
    std::optional<DeclarationEdit> edit = DeclareEncoding(text, m_codePage, name);
    if (edit)
        Report(u"declaration_written", name, kValueEncoding);
    if (m_codePage != kCodePageUtf7)
        return edit;
    // The whole declaration goes out as it stands (WriteDeclaration).
    if (!edit)
        edit.emplace();
    const std::size_t end = LeadingDeclarationLength(text);
    if (end > edit->replaced) {
        edit->head.append(text.substr(edit->replaced, end - edit->replaced));
        edit->replaced = end;
    }
    return edit;
}

// UTF-7 may write the characters of a declaration as they are, and a reader can find the
// declaration only so: the usual conversion writes "<" as "+ADw-".
bool CFileStream::WriteDeclaration(std::u16string_view declaration) {
    // "+" starts a base64 run in UTF-7, and the backslash and "~" have only the base64 form.
    const bool direct = std::all_of(declaration.begin(), declaration.end(), [](char16_t c) {
        return c >= 0x20 && c < 0x7F && c != u'+' && c != u'\\' && c != u'~';
    });
    if (m_codePage != kCodePageUtf7 || !direct)
        return WriteConverted(declaration);
    const std::string bytes(declaration.begin(), declaration.end());
    if (!WriteBytes(bytes))
        return false;
    Report(u"write", m_encoding, kValueEncoding | kNumberLength, int(bytes.size()));
    return true;
}

bool CFileStream::WriteConverted(std::u16string_view text) {
    if (text.empty())
        return true;
    std::string bytes;
    if (m_width == 2) {
        bytes.reserve(text.size() * 2);
        for (char16_t unit : text)
            PutUnit(bytes, unit, 2, IsBigEndian(m_codePage));
        if (m_modeFlags & kOppositeOrder)
            Report(u"endian_swap", {}, 0);
    } else {
        bool lossy = false;
        if (m_width == 4) {
            std::size_t loneSurrogates = 0;
            for (std::size_t at = 0; at < text.size();)
                PutUnit(bytes, platform::NextCodePoint(text, at, loneSurrogates), 4,
                        IsBigEndian(m_codePage));
            lossy = loneSurrogates != 0;
        } else if (m_codePage == kCodePageUtf8) {
            lossy = platform::AppendUtf8(bytes, text) != 0;
        } else {
            if (!GetFileModeServices().fromUtf16(m_codePage, text, bytes, &lossy)) {
                ReportConversionError();
                return false;
            }
            // Some conversions map a character to another one without saying so ("\u00A5" to
            // "\\" in EUC-JP), and some cannot tell at all: what counts is what reads back.
            lossy = lossy || !ReadsBackAs(bytes, text);
        }
        Report(u"converted_from", u"UTF-16", kValueEncoding | kNumberLength, int(bytes.size()));
        if (lossy)
            Report(u"conversion_loss", m_encoding, kValueEncoding);
    }
    if (!WriteBytes(bytes))
        return false;
    Report(u"write", m_encoding, kValueEncoding | kNumberLength, int(bytes.size() / m_width));
    return true;
}

bool CFileStream::ReadsBackAs(std::string_view bytes, std::u16string_view text) const {
    std::u16string back;
    std::size_t consumed = 0;
    return GetFileModeServices().toUtf16(m_codePage, bytes, true, back, consumed) &&
           consumed == bytes.size() && back == text;
}

bool CFileStream::WriteBytes(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        ReportFileError();
        return false;
    }
    return true;
}

// Gives the verdict on the whole life of the stream, not just on the closing. It may be called
// after a failed open or a second time, and then returns the outcome already recorded; Load relies
// on this by checking only Close.
bool CFileStream::Close() {
    if (!m_file)
        return !m_failed;
    // Buffered output may reach the disk only now, so a write error can first show here.
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0)
        ReportFileError();
    return !m_failed;
}

} // namespace xml
