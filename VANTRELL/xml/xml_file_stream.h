// The file under an XML document's file mode: a buffered C runtime stream read or written in
// blocks, with the encoding detected or named, converted to and from UTF-16, and every step
// reported as a result entry.
//
// Entries (attributes in brackets): reading a block gives "read" [encoding, length: characters
// of the file's width in the block], "nulls_removed" [count], "endian_swap", "utf8_detection"
// [encoding found], "converted_to" [encoding "UTF-16", length: UTF-16 units] and, when a
// sequence cut at the block's end cannot be carried to the next block, "truncation_error"
// [encoding]. How the encoding was found: "byte_order_mark" [encoding], "width_detection"
// [encoding] (UTF-16 or UTF-32 told by the zero bytes around a first "<"), "declared_encoding"
// [encoding] (an XML declaration or HTML meta charset), "utf8_detection"; a declared name that
// is not known (or that the system does not convert) gives "unknown_encoding" [encoding,
// offset: where the name stands] and the detection goes on. Writing gives "declaration_written"
// [encoding] when the start of the file was made to declare its encoding, "endian_swap",
// "converted_from" [encoding "UTF-16", length: bytes produced], "conversion_loss" [encoding]
// when the bytes do not read back as the text, and "write" [encoding, length: characters
// written]. A failing stream operation gives "file_error" [msg, n]; a conversion the system
// refuses after all, "conversion_error" [encoding]; an encoding name given by the caller that
// is not known, "unknown_encoding" [encoding], and the open fails. The entries that tell of a
// loss or failure come through even when the result text has reached the limit past which the
// other entries are dropped (once for each kind there).
#pragma once

#include "xml/xml_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

/// Bytes read per block unless the opener asks for another size.
inline constexpr std::size_t kDefaultFileBlockSize = 64 * 1024;

class CFileStream {
public:
    /// Mode flags: UTF-16 in the byte order opposite to the machine's, or in the machine's.
    static constexpr unsigned kOppositeOrder = 0x80;
    static constexpr unsigned kMachineOrder = 0x01;

    CFileStream() = default;
    /// Closes the file (without reporting).
    ~CFileStream();
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    /// Opens `path` for reading in blocks of `blockSize` bytes. `encoding` null or "": detected
    /// from the first block (byte-order mark, XML declaration, HTML meta charset, else UTF-8 when
    /// the bytes are valid UTF-8, else the ANSI code page).
    bool OpenRead(const char16_t* path, const char16_t* encoding, std::size_t blockSize);
    /// Opens `path` for writing in `encoding` (null or "": UTF-8), replacing the file, or with
    /// `append` adding at its end (created when missing). UTF-16 and UTF-32 start with a
    /// byte-order mark unless appended to a file that is not empty.
    bool OpenWrite(const char16_t* path, const char16_t* encoding, bool append);

    /// Reads the next block and appends its text to `text`. False at the end of the file and on
    /// failure (see Failed()).
    bool ReadBlock(std::u16string& text);
    /// Converts `text` and writes it. False, reported, when the stream fails. The first text
    /// written at the start of a file is made to declare the file's encoding (DeclareEncoding),
    /// and one starting with U+FEFF in UTF-8 gets a byte-order mark before it, so that the mark
    /// a reader drops is not the text's own.
    bool Write(std::u16string_view text);
    /// Writes out what the stream buffers and closes it; a failure is reported as "file_error".
    /// Returns false on a failure (also an earlier one).
    bool Close();

    bool IsOpen() const { return m_file != nullptr; }
    /// Nothing is left to read.
    bool AtEnd() const { return m_atEnd; }
    /// A stream operation or a conversion has failed since the open.
    bool Failed() const { return m_failed; }
    /// The encoding's name as it was given, declared or detected ("" before the first block).
    const std::u16string& Encoding() const { return m_encoding; }
    /// The result entries of this file so far.
    std::u16string& Result() { return m_result; }

private:
    std::FILE* m_file = nullptr;
    unsigned m_modeFlags = 0;
    std::size_t m_blockSize = kDefaultFileBlockSize;
    /// -1 when the stream cannot tell its size (a pipe).
    int64_t m_fileSize = -1;
    int64_t m_bytesDone = 0;
    unsigned m_width = 1;
    unsigned m_codePage = 0; ///< 0 until the first block decides.
    std::u16string m_encoding;
    std::u16string m_result;
    /// Bytes of a sequence cut at the end of the last block, for the next one.
    std::string m_carry;
    /// Bytes of a byte-order mark still to drop from the first block.
    std::size_t m_markLength = 0;
    /// The first block was tested as UTF-8 (its entry is still to be written).
    bool m_detectedUtf8 = false;
    bool m_atEnd = false;
    bool m_failed = false;
    /// Kinds of loss reported after the result text reached its limit.
    std::vector<std::u16string> m_kindsPastLimit;
    /// Writer: nothing has been written at the start of the file yet.
    bool m_atFileStart = false;

    bool UseEncodingName(const char16_t* name, unsigned fallbackCodePage);
    void DetectEncoding();
    void UseDeclaredEncoding(std::u16string_view start);
    void ConvertBlock(std::string& bytes, bool final, std::u16string& text);
    std::size_t ConvertMultibyte(std::string_view bytes, bool final, std::u16string& text);
    bool WriteConverted(std::u16string_view text);
    std::optional<DeclarationEdit> DeclarationToWrite(std::u16string_view text);
    bool WriteDeclaration(std::u16string_view declaration);
    bool WriteBytes(std::string_view bytes);
    bool ReadsBackAs(std::string_view bytes, std::u16string_view text) const;
    void ReportFileError();
    void ReportConversionError();
    void Report(std::u16string_view name, std::u16string_view value, unsigned flags,
                int number = -1);
};

} // namespace xml
