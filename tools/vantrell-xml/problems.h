// What vantrell-xml reports about a document: the problems the engine's entries record, the
// further checks of --strict, and where each one stands as a line and column.
#pragma once

#include "result_entries.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CXmlDocument;

namespace tool {

/// One problem, in words a reader can act on.
struct Problem {
    /// Errors make the document not well-formed; warnings count only with --strict.
    enum class Severity { kError, kWarning };

    /// Where the problem is in the document text (UTF-16 units); kWholeFile for none.
    static constexpr std::size_t kWholeFile = static_cast<std::size_t>(-1);

    Severity severity;
    std::size_t offset;
    std::string message; ///< UTF-8, one sentence without a final full stop.
};

/// Lines and columns of offsets in a text, both counted from 1: a line ends at "\n", "\r\n" or
/// a "\r" alone; a column counts characters (a surrogate pair is one).
class TextPositions {
public:
    explicit TextPositions(std::u16string_view text);

    struct Position {
        std::size_t line;
        std::size_t column;
    };
    Position At(std::size_t offset) const;

private:
    std::u16string_view m_text;
    std::vector<std::size_t> m_lineStarts;
};

/// The problems that the parse entries of `document` record (the engine's repairs: tag syntax,
/// a text that ends inside a tag, end tags without start tags, start tags never ended, no root
/// element, a second root element), all errors. A document that is not well-formed without an
/// entry saying why (an empty text) gets one error too.
std::vector<Problem> ParseProblems(const CXmlDocument& document,
                                   const std::vector<ResultEntry>& parse);

/// The problems that reading the file met (an unknown declared encoding, NUL characters
/// removed, a character cut off at the end of the file), all warnings; `text` is the text read.
std::vector<Problem> LoadProblems(const std::vector<ResultEntry>& load, std::u16string_view text);

/// The further checks of --strict, those a conforming parser makes without reading a document
/// type definition, as warnings: duplicate attributes, an attribute without a quoted value,
/// undefined named references (those of the internal subset are defined; with an external
/// subset none is checked), a "&" that starts no reference, "<" in an attribute value,
/// characters XML does not allow, and text outside the root element.
std::vector<Problem> StrictProblems(std::u16string_view text);

/// How the entries of a load say the encoding was found: the encoding's name and how it was
/// chosen ("byte-order mark", "XML declaration", ...; `named` when the caller gave it).
struct EncodingFound {
    std::u16string name;
    std::string how;
};
EncodingFound FindEncoding(const std::vector<ResultEntry>& load, bool named);

} // namespace tool
