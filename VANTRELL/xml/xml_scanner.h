// The node scanner: one forward pass over the text that returns one node at a time (tags,
// text, white space, comments, CDATA sections, processing instructions, the document type) and
// records each syntax problem as a result entry.
#pragma once

#include <cstddef>
#include <string>

namespace xml {

/// Kind codes the scanner returns besides the node kinds of CXmlDocument.
inline constexpr int kScanEndTag = 0;
inline constexpr int kScanError = -1;
inline constexpr int kScanEnd = -2;

/// One scanned node. Offsets count characters from the start of the text.
struct ScannedNode {
    int kind = kScanEnd;
    size_t start = 0;
    size_t length = 0;
    /// Tags and processing instructions: the name as [nameStart, nameEnd).
    size_t nameStart = 0;
    size_t nameEnd = 0;
    /// A start tag ended by "/>".
    bool empty = false;
    /// An error node cut off by the end of the text inside a construct (a tag, comment, CDATA
    /// section, processing instruction or document type) that text added after it would join.
    bool open = false;
};

class CNodeScanner {
public:
    /// Scans `length` characters of `text`. Result entries of a node go to `results` (emptied
    /// at the start of every node); with null they are not recorded.
    CNodeScanner(const char16_t *text, size_t length, std::u16string *results = nullptr)
        : m_text(text), m_end(text + length), m_p(text), m_results(results)
    {
    }

    size_t Offset() const { return static_cast<size_t>(m_p - m_text); }
    void SetOffset(size_t offset) { m_p = m_text + offset; }
    bool AtEnd() const { return m_p == m_end; }

    /// Returns the node at the offset (a CXmlDocument node kind, kScanEndTag, kScanError, or
    /// kScanEnd at the end of the text) and moves past it.
    int ScanNode(ScannedNode &node);

    /// Moves past text and white space to the next "<" (or the end): what the tree builder does
    /// with character data, which it does not look at.
    void SkipText();

    /// Scans the markup node starting at the "<" at the offset.
    int ScanMarkup(ScannedNode &node);

private:
    const char16_t *m_text;
    const char16_t *m_end;
    const char16_t *m_p;
    std::u16string *m_results;

    int ScanText(ScannedNode &node);
    const char16_t *ScanStartTag(const char16_t *p, ScannedNode &node);
    const char16_t *FindTerminator(const char16_t *open, const char16_t *p, char16_t a,
                                  char16_t b) const;
    const char16_t *ScanDocumentType(const char16_t *p, ScannedNode &node, int &kind);
    int Finish(ScannedNode &node, const char16_t *end, int kind);
    int SyntaxError(ScannedNode &node, const char16_t *offending, const char16_t *entry);
    int Unterminated(ScannedNode &node, const char16_t *type);
    void Report(const char16_t *entry, const char16_t *type, size_t offset);
    size_t At(const char16_t *p) const { return static_cast<size_t>(p - m_text); }
};

} // namespace xml
