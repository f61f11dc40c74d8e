// The node scanner: finds node boundaries, tag names and empty-element tags, tracking quotes
// where they matter, and reports syntax problems as result entries.
#include "xml/xml_scanner.h"

#include "xml/xml_chars.h"
#include "xml/xml_document.h"

namespace xml {

namespace {

// Result entry flag: the text value is written as "type".
constexpr unsigned kEntryType = 0x02;

} // namespace

// Picks the path by the character at the offset: "<" goes to ScanMarkup, anything else to
// ScanText. Every path empties the results first, so they hold the entries of the latest node
// alone. At the end of the text nothing moves, and further calls return kScanEnd again.
int CNodeScanner::ScanNode(ScannedNode& node) {
    if (m_p == m_end) {
        if (m_results)
            m_results->clear();
        node = ScannedNode{kScanEnd, Offset(), 0, 0, 0, false};
        return kScanEnd;
    }
    if (*m_p != '<')
        return ScanText(node);
    return ScanMarkup(node);
}

// Needs an offset before the end and not on "<"; the loop then takes at least one character, so
// the scan always advances. The node is white space only if every character in it is. "a>b<" gives
// the text nodes "a>" and "b", while a leading ">" stays joined to what follows it.
int CNodeScanner::ScanText(ScannedNode& node) {
    if (m_results)
        m_results->clear();
    const char16_t* const start = m_p;
    const char16_t* p = start;
    bool white = true;
    // A text node also ends right after a ">" that is not its first character.
    for (; p != m_end && *p != '<'; ++p) {
        if (!IsWhite(*p)) {
            white = false;
            if (*p == '>' && p != start) {
                ++p;
                break;
            }
        }
    }
    node = ScannedNode{white ? CXmlDocument::kNodeWhiteSpace : CXmlDocument::kNodeText,
                       At(start),
                       static_cast<size_t>(p - start),
                       0,
                       0,
                       false};
    m_p = p;
    return node.kind;
}

// Every markup node, with every rule and result entry; ScanMarkup takes the common complete start
// and end tags without coming here.
int CNodeScanner::ScanOtherMarkup(ScannedNode& node) {
    // The caller's node may still hold an earlier result. Finish sets just the kind and length, so
    // the other fields are reset here, and node.start must be set before any exit because Finish
    // measures from it.
    node.empty = node.open = false;
    node.nameStart = node.nameEnd = 0;
    const char16_t* const start = m_p;
    node.start = At(start);
    const char16_t* p = start + 1;
    if (p == m_end)
        return Unterminated(node, u"tag");
    const char16_t c = *p;

    if (c == '/') {
        // Quotes mean nothing in an end tag: the first ">" closes it. The name search is bounded
        // by that ">", so "</>" gives an empty name.
        const char16_t* gt = FindChar(p + 1, m_end, u'>');
        if (gt == m_end)
            return Unterminated(node, u"end_tag");
        node.nameStart = At(p + 1);
        node.nameEnd = At(SkipUntil(p + 1, gt, kCharScanNameEnd));
        return Finish(node, gt + 1, kScanEndTag);
    }
    if (c == '?') {
        const char16_t* gt = FindTerminator(start, p + 1, m_end, u'?', 0);
        if (gt == m_end)
            return Unterminated(node, u"processing_instruction");
        node.nameStart = At(p + 1);
        node.nameEnd = At(SkipUntil(p + 1, gt, kCharScanNameEnd));
        return Finish(node, gt + 1, CXmlDocument::kNodeProcessingInstruction);
    }
    if (c == '!') {
        const char16_t* q = p + 1;
        if (q == m_end)
            return Unterminated(node, u"tag");
        if (*q == '-' || *q == '[') {
            const bool comment = *q == '-';
            ++q;
            if (q == m_end)
                return Unterminated(node, u"tag");
            // One character decides: "<!-" must go on with "-", and "<![" with "C". What follows
            // that "C" is not checked.
            if (*q != (comment ? u'-' : u'C'))
                return SyntaxError(node, q,
                                   comment ? u"comment_tag_syntax" : u"cdata_section_syntax");
            const char16_t* gt =
                FindTerminator(start, q + 1, m_end, comment ? u'-' : u']', comment ? u'-' : u']');
            if (gt == m_end)
                return Unterminated(node, comment ? u"comment" : u"cdata_section");
            return Finish(node, gt + 1,
                          comment ? CXmlDocument::kNodeComment : CXmlDocument::kNodeCdata);
        }
        if (*q == 'D') {
            int kind = CXmlDocument::kNodeDocumentType;
            // `kind` carries the outcome: if it changed, the scan has already called Finish and
            // the returned pointer must not be used. Otherwise the pointer is already past the
            // ">", hence no + 1 below.
            const char16_t* endOfNode = ScanDocumentType(q + 1, node, kind);
            if (kind != CXmlDocument::kNodeDocumentType)
                return kind; // the error node is finished already
            return Finish(node, endOfNode, kind);
        }
        return SyntaxError(node, q, u"exclamation_tag_syntax");
    }
    if (Is(c, kCharTagStart)) {
        const char16_t* nameEnd = SkipUntil(p, m_end, kCharScanNameEnd);
        const char16_t* gt = ScanStartTag(nameEnd, m_end, node.empty);
        if (gt == m_end)
            return Unterminated(node, u"start_tag");
        node.nameStart = At(p);
        node.nameEnd = At(nameEnd);
        return Finish(node, gt + 1, CXmlDocument::kNodeElement);
    }
    return SyntaxError(node, p, u"first_tag_syntax");
}

// Out of the common path: most tags quote their values with '"'.
const char16_t* CNodeScanner::FindSingleQuotedTagEnd(const char16_t* p, const char16_t* end,
                                                     uint32_t stops) {
    TagBits bits = FindValueBits(p, '\'');
    bits.equals &= stops;
    bits.greater &= stops;
    bits.quotes &= stops;
    return FindPlainTagEnd(p, end, bits, '\'');
}

const char16_t* CNodeScanner::FindTerminator(const char16_t* open, const char16_t* p,
                                             const char16_t* end, char16_t a, char16_t b) {
    // The terminator is a ">" preceded by `a` (and `b` before that, when given); the ">" needs
    // more characters between it and the construct's "<" than the terminator is long, so that
    // "<?>" is not a processing instruction while "<!-->" is a comment.
    const ptrdiff_t length = b ? 3 : 2;
    for (;;) {
        p = FindChar(p, end, u'>');
        if (p == end)
            return p;
        // In "<!--a>b-->" the ">" at index 5 follows "a" and is passed over; the one at index 9
        // follows "--" and ends the comment. In "<!-->" the ">" is at index 4, past the length of
        // 3, so the same two dashes open and close it. The distance test also keeps p[-2] inside
        // the construct.
        if (p - open > length && p[-1] == a && (!b || p[-2] == b))
            return p;
        ++p;
    }
}

const char16_t* CNodeScanner::FindCommentOrCdataEnd(const char16_t* start, const char16_t* end) {
    // The length test comes first because start[1] to start[3] are read next. The "<" itself is
    // taken on trust from the caller. No scanner state or result entry is touched.
    if (end - start < 4 || start[1] != '!')
        return nullptr;
    const bool comment = start[2] == '-' && start[3] == '-';
    if (!comment && !(start[2] == '[' && start[3] == 'C'))
        return nullptr;
    const char16_t* gt =
        FindTerminator(start, start + 4, end, comment ? u'-' : u']', comment ? u'-' : u']');
    return gt == end ? nullptr : gt + 1;
}

// Finds the ">" of the document type by stepping over each nested construct whole; "[" and "]"
// play no part. In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the inner ">" goes with its declaration and
// the last one ends the node. On failure the error node, which starts at the outer "<", is
// finished here and `kind` is set to its code.
const char16_t* CNodeScanner::ScanDocumentType(const char16_t* p, ScannedNode& node, int& kind) {
    constexpr const char16_t* kOpen = u"document_type";
    for (;;) {
        while (p != m_end && *p != '>' && *p != '<')
            ++p;
        if (p == m_end) {
            kind = Unterminated(node, kOpen);
            return m_end;
        }
        if (*p == '>')
            return p + 1;
        const char16_t* q = p + 1;
        if (q == m_end) {
            kind = Unterminated(node, kOpen);
            return m_end;
        }
        const char16_t* after = nullptr; // end of the nested construct
        if (*q == '!') {
            const char16_t* r = q + 1;
            // Text that stops after "<!" or "<!-" could still become valid, so it counts as
            // unterminated and not as a syntax error. The test also keeps the r[1] read below
            // within the text.
            if (r == m_end || (*r == '-' && r + 1 == m_end)) {
                kind = Unterminated(node, kOpen);
                return m_end;
            }
            if (*r == 'A' || *r == 'E' || *r == 'N') {
                // A markup declaration: ends at its own ">", quotes tracked.
                char16_t quote = 0;
                for (++r; r != m_end; ++r) {
                    if (quote) {
                        if (*r == quote)
                            quote = 0;
                    } else if (*r == '"' || *r == '\'') {
                        quote = *r;
                    } else if (*r == '>') {
                        break;
                    }
                }
                after = r == m_end ? r : r + 1;
            } else if (*r == '-' && r[1] == '-') {
                // The distance is measured from the nested "<" at `p`, not from the document
                // type's start, so a nested "<!-->" is complete too.
                const char16_t* gt = FindTerminator(p, r + 2, m_end, u'-', u'-');
                after = gt == m_end ? gt : gt + 1;
            } else {
                kind = SyntaxError(node, r, u"doctype_tag_syntax");
                return m_end;
            }
        } else if (*q == '/') {
            const char16_t* gt = FindChar(q + 1, m_end, u'>');
            after = gt == m_end ? gt : gt + 1;
        } else if (*q == '?') {
            const char16_t* gt = FindTerminator(p, q + 1, m_end, u'?', 0);
            after = gt == m_end ? gt : gt + 1;
        } else if (Is(*q, kCharTagStart)) {
            bool empty = false;
            // Nested tags are only stepped over: `empty` is dropped, and start and end tags are
            // not matched up.
            const char16_t* gt = ScanStartTag(SkipUntil(q, m_end, kCharScanNameEnd), m_end, empty);
            after = gt == m_end ? gt : gt + 1;
        } else {
            kind = SyntaxError(node, q, u"first_tag_syntax");
            return m_end;
        }
        // Covers both a construct that never closes and one whose ">" is the last character of the
        // text: either way the document type's own ">" is missing.
        if (after == m_end) {
            kind = Unterminated(node, kOpen);
            return m_end;
        }
        p = after;
    }
}

// Moves the scanner past the node; `end` is one past its last character.
int CNodeScanner::Finish(ScannedNode& node, const char16_t* end, int kind) {
    node.kind = kind;
    node.length = static_cast<size_t>(end - (m_text + node.start));
    m_p = end;
    return kind;
}

int CNodeScanner::SyntaxError(ScannedNode& node, const char16_t* offending, const char16_t* entry) {
    // The entry carries the offset of the node's "<", not of the offending character.
    Report(entry, nullptr, node.start);
    // The error node runs through the next ">" or up to the next "<".
    for (const char16_t* p = offending; p != m_end; ++p) {
        if (*p == '>')
            return Finish(node, p + 1, kScanError);
        // The "<" is left for the next scan: "<<a>" gives an error node of one character, then the
        // tag.
        if (*p == '<')
            return Finish(node, p, kScanError);
    }
    // Reaching the end of the text adds a second entry after the syntax error's own.
    return Unterminated(node, u"tag");
}

int CNodeScanner::Unterminated(ScannedNode& node, const char16_t* type) {
    Report(u"unterminated_tag_syntax", type, node.start);
    // "<", "<!" and error nodes stop before a "<" that follows them; the others run on.
    node.open = std::u16string_view(type) != u"tag";
    return Finish(node, m_end, kScanError);
}

void CNodeScanner::Report(const char16_t* entry, const char16_t* type, size_t offset) {
    if (m_results)
        AddResultEntry(*m_results, entry,
                       type ? std::optional<std::u16string_view>(type) : std::nullopt,
                       type ? kEntryType : 0, static_cast<int>(offset));
}

} // namespace xml
