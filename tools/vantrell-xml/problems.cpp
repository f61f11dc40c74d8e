// The problems vantrell-xml reports: from the engine's entries and from the checks of --strict.
#include "problems.h"

#include "platform/text.h"
#include "xml/xml_document.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tool {
namespace {

// Short name for the conversion, as messages are built in UTF-8 while the engine's names and
// values are UTF-16.
std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

// For what makes the document not well-formed in every mode.
Problem Error(std::size_t offset, std::string message) {
    return {Problem::Severity::kError, offset, std::move(message)};
}

// For what counts against the document only under --strict, where the tool treats warnings as
// errors.
Problem Warning(std::size_t offset, std::string message) {
    return {Problem::Severity::kWarning, offset, std::move(message)};
}

// An entry without a readable offset is reported for the file as a whole, with no line or column.
std::size_t OffsetOf(const ResultEntry& entry) {
    const auto offset = entry.Number(u"offset");
    return offset ? std::size_t(*offset) : Problem::kWholeFile;
}

// A missing attribute gives an empty string, so a message can always be put together, if with a
// gap in it.
std::string Attribute(const ResultEntry& entry, std::u16string_view name) {
    const std::u16string* value = entry.Find(name);
    return value ? Utf8(*value) : std::string();
}

/// What "unterminated_tag_syntax" names as "type", in words.
std::string ConstructName(const std::string& type) {
    if (type == "start_tag")
        return "a start tag";
    if (type == "end_tag")
        return "an end tag";
    if (type == "cdata_section")
        return "a CDATA section";
    if (type == "processing_instruction")
        return "a processing instruction";
    if (type == "comment")
        return "a comment";
    if (type == "document_type")
        return "the document type declaration";
    return "a tag";
}

/// The words for one parse entry, or "" for an entry the tool does not know.
std::string ParseMessage(const ResultEntry& entry) {
    const std::u16string& name = entry.name;
    if (name == u"first_tag_syntax")
        return "\"<\" that starts no tag (write \"&lt;\" for a \"<\" in text)";
    if (name == u"exclamation_tag_syntax")
        return "\"<!\" that starts no comment, CDATA section or document type";
    if (name == u"comment_tag_syntax")
        return "\"<!-\" that starts no comment (\"<!--\")";
    if (name == u"cdata_section_syntax")
        return "\"<![\" that starts no CDATA section (\"<![CDATA[\")";
    if (name == u"doctype_tag_syntax")
        return "a declaration in the document type that is not <!ELEMENT, <!ATTLIST, <!ENTITY, "
               "<!NOTATION or a comment";
    if (name == u"unterminated_tag_syntax")
        return "the text ends inside " + ConstructName(Attribute(entry, u"type"));
    if (name == u"lone_end_tag")
        return "end tag </" + Attribute(entry, u"tagname") + "> has no start tag";
    if (name == u"unended_start_tag")
        return "start tag <" + Attribute(entry, u"tagname") + "> is never ended";
    if (name == u"no_root_element")
        return "the document has no element";
    if (name == u"root_has_sibling")
        return "a second root element (a document has one)";
    return {};
}

/// The entry written as it stands, for entries the tool has no words for.
std::string EntryText(const ResultEntry& entry) {
    // Gives the name followed by each attribute as name="value", so an unfamiliar entry still
    // reaches the user with all its details.
    std::string text = Utf8(entry.name);
    for (const auto& [attribute, value] : entry.attributes)
        text.append(" ").append(Utf8(attribute)).append("=\"").append(Utf8(value)).append("\"");
    return text;
}

/// The start of the second top-level element.
std::size_t SecondRootOffset(const CXmlDocument& document) {
    // Top-level elements are the children of position 0. Zero also means "none" for a child or
    // sibling, so a document with fewer than two roots falls through to kWholeFile.
    const int first = document.GetElementInfo(0).firstChild;
    const int second = first != 0 ? document.GetElementInfo(first).nextSibling : 0;
    return second != 0 ? std::size_t(document.GetElementInfo(second).start) : Problem::kWholeFile;
}

// ---------------------------------------------------------------------------------------------
// The checks of --strict
// ---------------------------------------------------------------------------------------------

bool IsXmlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

/// Characters that XML 1.0 allows: tab, line feed, carriage return, U+0020-U+D7FF, surrogate
/// pairs, U+E000-U+FFFD.
bool IsAllowedCodePoint(std::uint32_t code) {
    // The last range serves numeric references such as &#x1F600;. CheckCharacters passes single
    // units only and never reaches it. Surrogates fall between the first two ranges and are
    // refused.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Every unit from 0x80 up counts, surrogate halves included, so a name outside ASCII is read
// through unit by unit without decoding pairs.
bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           c >= 0x80;
}

bool IsNameCharacter(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

std::string CodePointName(std::uint32_t code) {
    char name[16];
    // At least four digits, so 0xB becomes U+000B; a longer code simply takes more, and 16
    // characters hold any 32-bit value.
    std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
    return name;
}

// Makes the checks of --strict in one pass over the characters and one over the nodes of the
// scanner. Entities declared in the document type are remembered during the second pass and
// consulted for the references that follow. An object serves for one run, since Run gives its
// problem list away.
class StrictChecker {
public:
    // Keeps a view only; the text has to live as long as the checker.
    explicit StrictChecker(std::u16string_view text) : m_text(text) {}

    std::vector<Problem> Run() {
        // Runs apart from the node scan, so characters inside comments, tags and the document type
        // are checked as well.
        CheckCharacters();
        xml::CNodeScanner scanner(m_text.data(), m_text.size());
        xml::ScannedNode node;
        // Number of elements open at the current node. Zero means outside the root, before or
        // after it.
        std::size_t depth = 0;
        // Tells the two cases at depth 0 apart: text before the first element and text after it.
        bool rootSeen = false;
        for (int kind; (kind = scanner.ScanNode(node)) != xml::kScanEnd;) {
            const std::u16string_view span = m_text.substr(node.start, node.length);
            switch (kind) {
            case CXmlDocument::kNodeElement:
                CheckStartTag(node);
                rootSeen = true;
                // An empty element such as <c/> has no end tag to take the depth back, so it adds
                // nothing.
                depth += node.empty ? 0 : 1;
                break;
            case xml::kScanEndTag:
                // An end tag with nothing open leaves the depth at 0; the unsigned count would
                // otherwise wrap to a huge value.
                depth -= depth > 0 ? 1 : 0;
                break;
            case CXmlDocument::kNodeText:
            case CXmlDocument::kNodeCdata:
                if (depth == 0) {
                    // Points at the first visible character rather than at the blanks before it: a
                    // span at offset 10 holding a line feed, two spaces and "x" is reported at 13.
                    const std::size_t first = span.find_first_not_of(u" \t\r\n");
                    m_problems.push_back(Warning(node.start + (first == span.npos ? 0 : first),
                                                 rootSeen ? "text after the root element"
                                                          : "text before the root element"));
                }
                if (kind == CXmlDocument::kNodeText)
                    CheckReferences(span, node.start);
                break;
            case CXmlDocument::kNodeDocumentType:
                // Has to happen in node order, so that the declared names are known when the
                // references after the declaration are checked.
                ReadDocumentType(span);
                break;
            default:
                break;
            }
        }
        // Character problems were all added first, so sorting is what puts the two passes into
        // text order.
        std::stable_sort(m_problems.begin(), m_problems.end(),
                         [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
        // Moves the list out, which leaves the member unfit for a second run.
        return std::move(m_problems);
    }

private:
    std::u16string_view m_text;
    std::vector<Problem> m_problems;
    // The transparent comparison lets CheckReference look a name up by view, without building a
    // string. The names are stored as copies.
    std::set<std::u16string, std::less<>> m_declaredEntities;
    // Once set, undefined entities are no longer reported, because the names declared outside the
    // document are not read here.
    bool m_externalSubset = false;

    void CheckCharacters() {
        for (std::size_t at = 0; at < m_text.size(); ++at) {
            std::uint32_t code = m_text[at];
            if (code >= 0xD800 && code <= 0xDBFF && at + 1 < m_text.size() &&
                m_text[at + 1] >= 0xDC00 && m_text[at + 1] <= 0xDFFF) {
                // A proper pair encodes U+10000 to U+10FFFF, all of which XML allows, so it is
                // stepped over without decoding. A lone half goes on to the test below and is
                // reported.
                ++at;
                continue;
            }
            if (!IsAllowedCodePoint(code))
                m_problems.push_back(
                    Warning(at, "character " + CodePointName(code) + " is not allowed in XML"));
        }
    }

    /// Entity names the internal subset declares; an external subset may declare any.
    void ReadDocumentType(std::u16string_view declaration) {
        // Steps over the keyword, the blanks and the root name, to reach the place where SYSTEM or
        // PUBLIC can stand.
        std::size_t at = 9; // "<!DOCTYPE"
        while (at < declaration.size() && IsXmlSpace(declaration[at]))
            ++at;
        while (at < declaration.size() && IsNameCharacter(declaration[at]))
            ++at;
        while (at < declaration.size() && IsXmlSpace(declaration[at]))
            ++at;
        const std::u16string_view rest = declaration.substr(at);
        m_externalSubset = rest.starts_with(u"SYSTEM") || rest.starts_with(u"PUBLIC");
        for (std::size_t found = declaration.find(u"<!ENTITY"); found != std::u16string_view::npos;
             found = declaration.find(u"<!ENTITY", found + 8)) {
            // Eight is the length of "<!ENTITY"; the name follows after blanks.
            std::size_t p = found + 8;
            while (p < declaration.size() && IsXmlSpace(declaration[p]))
                ++p;
            const std::size_t start = p;
            while (p < declaration.size() && IsNameCharacter(declaration[p]))
                ++p;
            // In <!ENTITY % name the "%" is no name character, so nothing is collected. That suits
            // parameter entities, which are not referred to with "&".
            if (p > start)
                m_declaredEntities.emplace(declaration.substr(start, p - start));
        }
    }

    /// Every "&" of a text or an attribute value (`offset`: where it starts in the document).
    void CheckReferences(std::u16string_view text, std::size_t offset) {
        // Passes the rest of this text only, so a reference cannot run on past the end of an
        // attribute value. The search resumes one unit later, whether or not the reference was
        // good.
        for (std::size_t at = text.find(u'&'); at != std::u16string_view::npos;
             at = text.find(u'&', at + 1))
            CheckReference(text.substr(at), offset + at);
    }

    // The view begins at the "&" and may go on far beyond the reference; the offset is that of the
    // "&" in the document and serves for every report made here.
    void CheckReference(std::u16string_view reference, std::size_t offset) {
        if (reference.starts_with(u"&#")) {
            // Digits begin at index 3 after "&#x" and at 2 after "&#". Only a small "x" marks
            // hexadecimal, as in XML.
            const bool hex = reference.size() > 2 && reference[2] == u'x';
            std::size_t at = hex ? 3 : 2;
            std::uint32_t code = 0;
            const std::size_t digits = at;
            for (; at < reference.size() && at < 16; ++at) {
                const char16_t c = reference[at];
                const int digit = c >= u'0' && c <= u'9'          ? c - u'0'
                                  : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10
                                  : hex && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                                  : -1;
                if (digit < 0)
                    break;
                // Capped just above the last code point, so long digit runs cannot overflow 32
                // bits. A capped value stays at the cap and is refused below. For &#65; the code
                // goes from 6 to 65.
                code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
            }
            // Refuses a reference without digits, one that the text cuts off, and one whose digits
            // are followed by something other than ";".
            if (at == digits || at == reference.size() || reference[at] != u';')
                m_problems.push_back(Warning(offset, "\"&#\" that starts no character reference"));
            else if (!IsAllowedCodePoint(code))
                m_problems.push_back(Warning(offset, "character reference to a character that "
                                                     "XML does not allow"));
            return;
        }
        std::size_t end = 1;
        if (end < reference.size() && IsNameStart(reference[end])) {
            while (end < reference.size() && IsNameCharacter(reference[end]))
                ++end;
        }
        // Still 1 means that no name start followed the "&", as in "a & b". The other two tests
        // catch a name without its ";", as in "&lt" at the end of the text.
        if (end == 1 || end == reference.size() || reference[end] != u';') {
            m_problems.push_back(
                Warning(offset, "\"&\" that starts no reference (write \"&amp;\" for a \"&\")"));
            return;
        }
        // Leaves out the "&" and the ";": for "&lt;" the end is 3 and the name has two characters.
        const std::u16string_view name = reference.substr(1, end - 1);
        static constexpr std::u16string_view kPredefined[] = {u"amp", u"lt", u"gt", u"quot",
                                                              u"apos"};
        if (std::find(std::begin(kPredefined), std::end(kPredefined), name) !=
                std::end(kPredefined) ||
            m_externalSubset || m_declaredEntities.contains(name))
            return;
        m_problems.push_back(Warning(offset, "undefined entity &" + Utf8(name) + ";"));
    }

    // Reads the attributes of one start tag from the end of its name, each turn of the loop taking
    // one attribute. Each turn moves forward or returns.
    void CheckStartTag(const xml::ScannedNode& node) {
        // Cut at the end of the tag but not at its start, so that indexes into the view are
        // document offsets and can be reported as they are. The cut also keeps searches from
        // leaving the tag.
        const std::u16string_view tag = m_text.substr(0, node.start + node.length);
        // Views into the document text, compared as written, with prefix and case.
        std::set<std::u16string_view> names;
        std::size_t at = node.nameEnd;
        for (;;) {
            while (at < tag.size() && IsXmlSpace(tag[at]))
                ++at;
            if (at >= tag.size() || tag[at] == u'>' || tag[at] == u'/')
                return;
            const std::size_t nameStart = at;
            while (at < tag.size() && !IsXmlSpace(tag[at]) && tag[at] != u'=' && tag[at] != u'>' &&
                   tag[at] != u'/')
                ++at;
            const std::u16string_view name = tag.substr(nameStart, at - nameStart);
            // Happens when "=" stands where a name should, as in <r ="1">. With no name to go on
            // from, the rest of the tag is not examined.
            if (name.empty()) {
                m_problems.push_back(Warning(nameStart, "malformed attribute"));
                return;
            }
            // The report points at the repeated name, not at its first use.
            if (!names.insert(name).second)
                m_problems.push_back(
                    Warning(nameStart, "duplicate attribute \"" + Utf8(name) + "\""));
            while (at < tag.size() && IsXmlSpace(tag[at]))
                ++at;
            // Nothing of what follows has been consumed but blanks, so in <r a b="1"> the next
            // turn begins at "b".
            if (at >= tag.size() || tag[at] != u'=') {
                m_problems.push_back(
                    Warning(nameStart, "attribute \"" + Utf8(name) + "\" has no value"));
                continue;
            }
            ++at;
            while (at < tag.size() && IsXmlSpace(tag[at]))
                ++at;
            if (at >= tag.size() || (tag[at] != u'"' && tag[at] != u'\'')) {
                m_problems.push_back(Warning(nameStart, "the value of attribute \"" + Utf8(name) +
                                                            "\" is not in quotes"));
                // Read on after the value, as far as it goes.
                while (at < tag.size() && !IsXmlSpace(tag[at]) && tag[at] != u'>')
                    ++at;
                continue;
            }
            // The value ends at the same kind of quote that opened it; the other kind may stand
            // inside.
            const std::size_t close = tag.find(tag[at], at + 1);
            if (close == std::u16string_view::npos)
                return; // the engine reports the tag
            const std::u16string_view value = tag.substr(at + 1, close - at - 1);
            // One report for each value, at its first "<". With the quote at 5 and the "<" at
            // index 2 of the value, the offset is 5 + 1 + 2 = 8.
            if (const std::size_t lt = value.find(u'<'); lt != std::u16string_view::npos)
                m_problems.push_back(Warning(at + 1 + lt, "\"<\" in the value of attribute \"" +
                                                              Utf8(name) + "\" (write \"&lt;\")"));
            CheckReferences(value, at + 1);
            at = close + 1;
        }
    }
};

} // namespace

TextPositions::TextPositions(std::u16string_view text) : m_text(text), m_lineStarts{0} {
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A line feed ends a line, and so does a carriage return not followed by one. A CR LF pair
        // thus counts once, at the line feed: "a", CR, LF, "b" gives the starts 0 and 3.
        if (text[at] == u'\n' ||
            (text[at] == u'\r' && (at + 1 == text.size() || text[at + 1] != u'\n')))
            m_lineStarts.push_back(at + 1);
    }
}

TextPositions::Position TextPositions::At(std::size_t offset) const {
    // An offset beyond the text, as for a file cut short, is placed just after the last character.
    offset = std::min(offset, m_text.size());
    // Finds the first line start beyond the offset; the line wanted is the one before it. The
    // first start is 0 and no offset is smaller, so stepping back stays inside the list.
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    const std::size_t lineStart = *(next - 1);
    std::size_t column = 1;
    for (std::size_t at = lineStart; at < offset; ++at) {
        // The second half of a pair adds no column, so columns count characters rather than UTF-16
        // units: after one emoji at the start of a line, offset 2 is column 2.
        const bool secondOfPair = m_text[at] >= 0xDC00 && m_text[at] <= 0xDFFF && at > lineStart &&
                                  m_text[at - 1] >= 0xD800 && m_text[at - 1] <= 0xDBFF;
        column += secondOfPair ? 0 : 1;
    }
    return {std::size_t(next - m_lineStarts.begin()), column};
}

// Turns each parse entry into an error, in the order of the entries; main sorts them later.
std::vector<Problem> ParseProblems(const CXmlDocument& document,
                                   const std::vector<ResultEntry>& parse) {
    std::vector<Problem> problems;
    for (const ResultEntry& entry : parse) {
        // An entry without words of its own is not dropped: it is shown as it stands and counts as
        // an error like the others.
        std::string message = ParseMessage(entry);
        if (message.empty())
            message = EntryText(entry);
        const std::size_t offset = entry.name == u"root_has_sibling"  ? SecondRootOffset(document)
                                   : entry.name == u"no_root_element" ? 0
                                                                      : OffsetOf(entry);
        problems.push_back(Error(offset, std::move(message)));
    }
    // Keeps the report in step with the engine's verdict: if no entry explains why the document is
    // not well-formed, one general error is added, so the tool does not call it well-formed.
    if (problems.empty() && !document.IsWellFormed())
        problems.push_back(Error(0, document.GetDocumentText().empty()
                                        ? "the document is empty"
                                        : "the document is not well-formed"));
    return problems;
}

std::vector<Problem> LoadProblems(const std::vector<ResultEntry>& load, std::u16string_view text) {
    std::vector<Problem> problems;
    // The encoding the file was really read in, from the first "read" entry that names one. It is
    // found in a pass of its own, so the message for an unknown encoding does not depend on the
    // order of the entries.
    std::u16string taken;
    for (const ResultEntry& entry : load) {
        if (entry.name == u"read" && taken.empty() && entry.Find(u"encoding"))
            taken = *entry.Find(u"encoding");
    }
    for (const ResultEntry& entry : load) {
        const std::string encoding = Attribute(entry, u"encoding");
        if (entry.name == u"unknown_encoding") {
            problems.push_back(
                Warning(OffsetOf(entry),
                        "encoding \"" + encoding + "\" is not known here; read as " + Utf8(taken)));
        } else if (entry.name == u"nulls_removed") {
            problems.push_back(Warning(Problem::kWholeFile,
                                       Attribute(entry, u"count") + " NUL characters removed"));
        } else if (entry.name == u"truncation_error") {
            // Placed at the end of the text, where the cut character was read; TextPositions
            // accepts this offset.
            problems.push_back(Warning(text.size(), "the file ends inside a character of " +
                                                        encoding + ", read as U+FFFD"));
        }
    }
    return problems;
}

// The checker lives for this call only; the problems it returns own their messages and hold no
// view of the text.
std::vector<Problem> StrictProblems(std::u16string_view text) {
    return StrictChecker(text).Run();
}

// Reads the name and the way it was found independently of each other, so the two may come from
// different entries.
EncodingFound FindEncoding(const std::vector<ResultEntry>& load, bool named) {
    EncodingFound found;
    for (const ResultEntry& entry : load) {
        if (entry.name == u"read" && found.name.empty() && entry.Find(u"encoding"))
            found.name = *entry.Find(u"encoding");
        // The first entry that tells how the encoding was found decides. The test stands after the
        // name is read, so that a later "read" entry can still supply the name.
        if (!found.how.empty())
            continue;
        if (entry.name == u"byte_order_mark") {
            found.how = "byte-order mark";
        } else if (entry.name == u"width_detection") {
            found.how = "zero bytes beside the first \"<\"";
        } else if (entry.name == u"declared_encoding") {
            found.how = "declared in the file";
        } else if (entry.name == u"utf8_detection") {
            const std::u16string* encoding = entry.Find(u"encoding");
            found.how =
                encoding && *encoding == u"UTF-8" ? "valid UTF-8" : "not UTF-8: the ANSI code page";
        }
    }
    // Only when no entry explains the choice is it put down to the option, and without the option
    // it stays empty.
    if (found.how.empty())
        found.how = named ? "--input-encoding" : "";
    return found;
}

} // namespace tool
