// The node scanner: one forward pass over the text that returns one node at a time (tags,
// text, white space, comments, CDATA sections, processing instructions, the document type) and
// records each syntax problem as a result entry.
#pragma once

#include "xml/xml_chars.h"

#include <cstddef>
#include <string>

namespace xml {

/// A start tag (CXmlDocument::kNodeElement).
inline constexpr int kScanStartTag = 1;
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
    CNodeScanner(const char16_t* text, size_t length, std::u16string* results = nullptr)
        : m_text(text), m_end(text + length), m_p(text), m_results(results) {}

    size_t Offset() const { return static_cast<size_t>(m_p - m_text); }
    void SetOffset(size_t offset) { m_p = m_text + offset; }
    bool AtEnd() const { return m_p == m_end; }

    /// Returns the node at the offset (a CXmlDocument node kind, kScanEndTag, kScanError, or
    /// kScanEnd at the end of the text) and moves past it.
    int ScanNode(ScannedNode& node);

    /// Moves past text and white space to the next "<" (or the end): what the tree builder does
    /// with character data, which it does not look at.
    void SkipText() { m_p = FindChar(m_p, m_end, u'<'); }

    /// Scans the markup node starting at the "<" at the offset.
    int ScanMarkup(ScannedNode& node);

    /// A start tag from its name (a start character at `name`) to its closing ">" (or `end`, the
    /// end of the text), with the name's end, and whether the tag ends with "/>". For a tag
    /// that ends before the end of the text, ScanMarkup returns this start tag.
    [[gnu::always_inline]] static const char16_t* FindStartTagEnd(const char16_t* name,
                                                                  const char16_t* end,
                                                                  const char16_t*& nameEnd,
                                                                  bool& empty);

    /// The end (after its ">") of the comment ("<!--") or CDATA section ("<![C") that starts at
    /// `start`, before `end`, as ScanMarkup reads it; null when the markup at `start` is neither
    /// or runs to the end of the text.
    static const char16_t* FindCommentOrCdataEnd(const char16_t* start, const char16_t* end);

private:
    const char16_t* m_text;
    const char16_t* m_end;
    const char16_t* m_p;
    std::u16string* m_results;

    int ScanText(ScannedNode& node);
    int ScanOtherMarkup(ScannedNode& node);
    // The start tag's scan, from the end of its name to `end` (the end of the text).
    static const char16_t* ScanStartTag(const char16_t* p, const char16_t* end, bool& empty);
    static const char16_t* FindQuotedTagEnd(const char16_t* p, const char16_t* end, TagBits bits,
                                            uint32_t stops);
    static const char16_t* FindSingleQuotedTagEnd(const char16_t* p, const char16_t* end,
                                                  uint32_t stops);
    static const char16_t* FindPlainTagEnd(const char16_t* p, const char16_t* end, TagBits bits,
                                           char quote);
    static const char16_t* ScanStartTagFrom(const char16_t* p, const char16_t* end, bool& empty);
    static const char16_t* FindTerminator(const char16_t* open, const char16_t* p,
                                          const char16_t* end, char16_t a, char16_t b);
    const char16_t* ScanDocumentType(const char16_t* p, ScannedNode& node, int& kind);
    int Finish(ScannedNode& node, const char16_t* end, int kind);
    int SyntaxError(ScannedNode& node, const char16_t* offending, const char16_t* entry);
    int Unterminated(ScannedNode& node, const char16_t* type);
    void Report(const char16_t* entry, const char16_t* type, size_t offset);
    size_t At(const char16_t* p) const { return static_cast<size_t>(p - m_text); }
};

// ---------------------------------------------------------------------------------------------
// The common nodes, inline for the tree builder's loop
// ---------------------------------------------------------------------------------------------

inline int CNodeScanner::ScanMarkup(ScannedNode& node) {
    if (m_results)
        m_results->clear();
    const char16_t* const start = m_p;
    const char16_t* const p = start + 1;
    if (p != m_end) {
        if (Is(*p, kCharTagStart)) {
            const char16_t* nameEnd;
            bool empty = false;
            const char16_t* gt = FindStartTagEnd(p, m_end, nameEnd, empty);
            if (gt != m_end) {
                node = ScannedNode{kScanStartTag, At(start),   static_cast<size_t>(gt + 1 - start),
                                   At(p),         At(nameEnd), empty,
                                   false};
                m_p = gt + 1;
                return node.kind;
            }
        } else if (*p == '/') {
            // The name cannot hold a ">", so the tag's ">" is at the name's end or after it.
            const char16_t* nameEnd = FindScanNameEnd(p + 1, m_end);
            const char16_t* gt =
                nameEnd != m_end && *nameEnd == '>' ? nameEnd : FindChar(nameEnd, m_end, u'>');
            if (gt != m_end) {
                node = ScannedNode{kScanEndTag, At(start),   static_cast<size_t>(gt + 1 - start),
                                   At(p + 1),   At(nameEnd), false,
                                   false};
                m_p = gt + 1;
                return kScanEndTag;
            }
        }
    }
    return ScanOtherMarkup(node);
}

// A start tag from its name (a start character at `name`) to its closing ">" (or the end of the
// text), with the name's end. The window at the name gives both the name's end and the
// attributes' stops.
inline const char16_t* CNodeScanner::FindStartTagEnd(const char16_t* name, const char16_t* end,
                                                     const char16_t*& nameEnd, bool& empty) {
    if (end - name >= 16) {
        NameEndBits found = FindNameEndCandidateBits(name);
        // A name of sixteen characters or more ends in the window's second half.
        if (found.candidates == 0 && end - name >= kTagWindow) {
            found = FindNameEndCandidateBits(name + 16);
            found.candidates <<= 16;
            found.greater <<= 16;
        }
        if (const uint32_t candidates = found.candidates) {
            const int i = std::countr_zero(candidates);
            nameEnd = name + i;
            // A name ends before any "/", so a ">" right after it ends a tag that is not empty.
            if (found.greater & candidates & (0u - candidates))
                return nameEnd;
            if (IsNameEndCandidateEnd(*nameEnd)) {
                if (end - name < kTagWindow)
                    return ScanStartTagFrom(nameEnd, end, empty);
                // The name's own characters are no stops; it holds no ">", which would end it.
                TagBits bits = FindValueBits(name, '"');
                const uint32_t attributes = ~((1u << i) - 1);
                bits.equals &= attributes;
                bits.quotes &= attributes;
                if (const char16_t* gt = FindQuotedTagEnd(name, end, bits, attributes)) {
                    empty = gt[-1] == '/';
                    return gt;
                }
                return ScanStartTagFrom(nameEnd, end, empty);
            }
        }
    }
    nameEnd = FindScanNameEnd(name, end);
    return nameEnd != end && *nameEnd == '>' ? nameEnd : ScanStartTag(nameEnd, end, empty);
}

// From the end of a start tag's name to its closing ">" (or the end of the text), tracking
// attribute values: "=" starts a value; a quoted value ends only at the same quote, an unquoted
// one at white space ("/" and "=" belong to it). A window a step takes the common values (a '"'
// right after "="); any other tag goes through the general loop.
inline const char16_t* CNodeScanner::ScanStartTag(const char16_t* p, const char16_t* end,
                                                  bool& empty) {
    if (end - p >= kTagWindow)
        if (const char16_t* gt = FindQuotedTagEnd(p, end, FindValueBits(p, '"'), ~0u)) {
            empty = gt[-1] == '/';
            return gt;
        }
    return ScanStartTagFrom(p, end, empty);
}

// FindPlainTagEnd with values in double quotes (`bits` holds those of the window at `p`), else
// with values in single quotes; `stops` masks the window's characters that are no stops.
inline const char16_t* CNodeScanner::FindQuotedTagEnd(const char16_t* p, const char16_t* end,
                                                      TagBits bits, uint32_t stops) {
    if (const char16_t* gt = FindPlainTagEnd(p, end, bits, '"'))
        return gt;
    return FindSingleQuotedTagEnd(p, end, stops);
}

// The closing ">" of a start tag from the window at `p` (its stops in `bits`, none of them in
// the name, the quotes those of `quote`), when every "=" up to it outside a value is followed
// directly by `quote` and every `quote` that opens a value follows such an "=": then the values
// run from quote to quote, as the general loop reads them (the other quote is an ordinary
// character), and the first ">" outside them ends the tag. Null when the tag does not have this
// form or reaches within a window of the end of the text.
inline const char16_t* CNodeScanner::FindPlainTagEnd(const char16_t* p, const char16_t* end,
                                                     TagBits bits, char quote) {
    uint32_t carried = 0;   // all bits when a value runs on from the window before
    uint32_t pendingEq = 0; // bit 0 when that window ended with an "=" outside a value
    for (;;) {
        const uint32_t inside = PrefixParity(bits.quotes) ^ carried;
        const uint32_t equals = bits.equals & ~inside;
        // Where the form is broken: an "=" not followed by the quote, a quote opening a value
        // that no "=" precedes.
        const uint32_t broken = ((equals << 1) | pendingEq) ^ (bits.quotes & inside);
        // Mostly the first ">" of the window is outside a value: its place then comes from the
        // compare alone, and the quotes only confirm it.
        const uint32_t first = bits.greater & (0u - bits.greater);
        if (first & ~inside) {
            if (broken & (first ^ (first - 1)))
                return nullptr;
            return p + std::countr_zero(bits.greater);
        }
        const uint32_t greater = bits.greater & ~inside;
        // The bits up to the first ">" outside a value, or the whole window.
        const uint32_t through = greater ? greater ^ (greater - 1) : ~0u;
        if (broken & through)
            return nullptr;
        if (greater)
            return p + std::countr_zero(greater);
        p += kTagWindow;
        if (end - p < kTagWindow)
            return nullptr;
        carried = 0u - (inside >> 31);
        pendingEq = equals >> 31;
        bits = FindValueBits(p, quote);
    }
}

inline const char16_t* CNodeScanner::ScanStartTagFrom(const char16_t* p, const char16_t* end,
                                                      bool& empty) {
    for (;;) {
        p = FindEither(p, end, u'=', u'>');
        if (p == end)
            return p;
        if (*p == '>') {
            empty = p[-1] == '/';
            return p;
        }
        ++p;
        if (p != end && IsWhite(*p))
            p = SkipWhite(p, end);
        if (p == end)
            return p;
        const char16_t open = *p;
        if (open == '"' || open == '\'') {
            p = FindChar(p + 1, end, open);
            if (p == end)
                return p;
            ++p;
            continue;
        }
        if (open == '>')
            continue;
        p = SkipUntil(p + 1, end, kCharValueEnd);
        if (p == end)
            return p;
        if (*p == '>') {
            // A "/" inside an unquoted value is part of it, unless a quote precedes it.
            empty = p[-1] == '/' && (p[-2] == '"' || p[-2] == '\'');
            return p;
        }
    }
}

} // namespace xml
