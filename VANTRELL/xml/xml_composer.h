// CXmlComposer: writes a new document element by element in document order, as the edits
// from an empty document would write it, and hands text and layout to a document at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "xml/xml_chars.h"
#include "xml/xml_document.h"
#include "xml/xml_escape.h"

namespace xml {

/// Composes the text that AddElementEx / SetAttributeAt / SetDataAt from an empty document
/// write, without editing a document: each element is opened with its name, given its
/// attributes and then either a text value or child elements, and closed. The text is exactly
/// what the edits write: a "\r\n" after each element, "<x/>" for an empty one, "<x>value</x>"
/// for one with text, "<x>\r\n" children "</x>" for one with children; attribute values in
/// double quotes, escaped as SetAttributeAt escapes them, text escaped as AddElementEx does.
///
/// Misuse is refused: the call returns false and changes nothing. Refused are names other than
/// plain ASCII names (a letter or "_", then letters, digits, "_-.:"), an attribute after the
/// element's text or children, or one repeating a name of the same element, a text after the
/// text or children, a child of an element with text, a second root, Close with nothing open,
/// and anything beyond the document's limits. MoveInto refuses a composition that has no root
/// or still has open elements, so a document never receives a text its index disagrees with.
///
/// A composer writes into storage of its own, which MoveInto hands to the document; it is meant
/// to live on the stack for one document, and is neither copied nor moved. Its calls are
/// inline: given views of lengths known when compiled (literals written u"name"sv), their
/// copies and name checks are mostly done by the compiler.
class CXmlComposer {
public:
    /// `expectedLength`: the characters the text is expected to take, reserved once.
    explicit CXmlComposer(size_t expectedLength = 256);
    CXmlComposer(const CXmlComposer&) = delete;
    CXmlComposer& operator=(const CXmlComposer&) = delete;

    /// Opens element `name` as the last child of the open element (or as the root).
    bool Open(std::u16string_view name);
    /// Adds attribute `name` with `value` to the element opened last, before its content.
    bool Attribute(std::u16string_view name, std::u16string_view value);
    /// Gives the element opened last its text; an empty value leaves it empty.
    bool Text(std::u16string_view value);
    /// Closes the element opened last.
    bool Close();

    /// Open, Text and Close in one call: a leaf element without attributes.
    bool Element(std::u16string_view name, std::u16string_view value = {});

    /// Makes `document` the document these steps build (text, index, flags; the cursor is
    /// reset, as after ResetPosition) and empties the composer. The text's storage moves to the
    /// document, which gives the composer its old storage to write the next text into. False,
    /// changing neither, when elements are still open, no root was written, or the document has
    /// a file mode open.
    bool MoveInto(CXmlDocument& document);

    /// The text written so far.
    std::u16string_view GetText() const { return {m_text.data(), m_length}; }
    /// The number of elements still open.
    size_t GetOpenCount() const { return m_openCount; }

private:
    /// Where the element opened last stands: its start tag still open for attributes, or its
    /// content begun with text or with a child.
    enum class Content { StartTagOpen, Text, Children };

    /// Elements a composer lays out before it needs storage beyond its own.
    static constexpr size_t kInlineElements = 16;

    ComposedElement& Current() { return m_layout[static_cast<size_t>(m_current) - 1]; }
    char16_t* Room(size_t length);
    void Grow(size_t length);
    ComposedElement& AddElement();
    void GrowLayout();
    void AppendEscaped(std::u16string_view value, unsigned flags);
    bool HasAttribute(std::u16string_view name) const;
    bool StartTagFits() const;
    void EndStartTag(std::u16string_view tagEnd);

    /// The text written: its first m_length characters (the rest is room to write into).
    std::u16string m_text;
    size_t m_length = 0;
    /// The elements written, in m_inlineLayout or else in m_heapLayout. An open one holds the
    /// length of its end tag to come, and in place of its length its last child so far.
    ComposedElement* m_layout;
    size_t m_layoutCount = 0;
    size_t m_layoutCapacity = kInlineElements;
    std::unique_ptr<ComposedElement[]> m_heapLayout;
    ComposedElement m_inlineLayout[kInlineElements];
    int m_current = 0; ///< The element opened last and not closed, or 0.
    size_t m_openCount = 0;
    Content m_content = Content::Children;
    /// One bit for each attribute name of the start tag still open (see NameBit), so that the
    /// check for a repeated name reads the tag only when a name may repeat.
    uint64_t m_tagNameBits = 0;
};

// The calls are short and mostly given literal names, whose checks the compiler then folds, so
// they are defined here; the rare paths (growing, escaping, a possibly repeated name) are not.

/// The copies and checks of the composer.
namespace composing {

/// Copies `piece` to `out` and returns the end of the copy (a few moves for a literal).
inline char16_t* Put(char16_t* out, std::u16string_view piece) {
    std::memcpy(out, piece.data(), piece.size() * sizeof(char16_t));
    return out + piece.size();
}

/// Copies `name` to `out` when it is a plain name, checking it as it is copied; returns the end
/// of the copy, or null when it is not a plain name.
inline char16_t* PutPlainName(char16_t* out, std::u16string_view name) {
    if (name.empty() || !IsPlainNameStart(name[0]))
        return nullptr;
    for (char16_t c : name) {
        if (!IsPlainNameCharacter(c))
            return nullptr;
        *out++ = c;
    }
    return out;
}

/// Copies `value` to `out` up to its first character that escaping replaces in the mode of
/// `flags`; returns the characters copied. Short values are checked as they are copied, long
/// ones searched first and then copied whole.
inline size_t PutUntilEscaped(char16_t* out, std::u16string_view value, unsigned flags) {
    if (value.size() >= 16) {
        const size_t unescaped = FirstEscaped(value, flags);
        std::memcpy(out, value.data(), unescaped * sizeof(char16_t));
        return unescaped;
    }
    const uint64_t escaped = detail::EscapedSet(flags);
    size_t i = 0;
    for (; i < value.size() && !detail::InSet(value[i], escaped); ++i)
        out[i] = value[i];
    return i;
}

/// The bit that stands for `name` among the attribute names of a start tag; names that share
/// it are told apart by reading the tag.
inline uint64_t NameBit(std::u16string_view name) {
    return uint64_t{1} << ((name.front() * 5 + name.back() * 3 + name.size()) & 63);
}

} // namespace composing

// Lengthens the text by `length` characters for the caller to write, and returns where they go.
inline char16_t* CXmlComposer::Room(size_t length) {
    const size_t size = m_length;
    if (size + length > m_text.size()) [[unlikely]]
        Grow(size + length);
    m_length += length;
    return m_text.data() + size;
}

// Adds a record to the layout and returns it.
inline ComposedElement& CXmlComposer::AddElement() {
    if (m_layoutCount == m_layoutCapacity) [[unlikely]]
        GrowLayout();
    return m_layout[m_layoutCount++];
}

// Whether the start tag of the element opened last, and the "/>" that ends it at the longest,
// stay within the limit.
inline bool CXmlComposer::StartTagFits() const {
    const ComposedElement& element = m_layout[static_cast<size_t>(m_current) - 1];
    return m_length + 2 - static_cast<size_t>(element.start) <=
           static_cast<size_t>(CXmlDocument::kMaxStartTagLength);
}

// Ends the start tag of the element opened last with `tagEnd` (">" or ">\r\n").
inline void CXmlComposer::EndStartTag(std::u16string_view tagEnd) {
    ComposedElement& element = Current();
    composing::Put(Room(tagEnd.size()), tagEnd);
    element.startTagLength = static_cast<int>(m_length - tagEnd.size() + 1) - element.start;
}

inline bool CXmlComposer::Open(std::u16string_view name) {
    if (name.size() + 3 > static_cast<size_t>(CXmlDocument::kMaxEndTagLength))
        return false;
    if (m_current == 0 ? m_layoutCount != 0 : m_content == Content::Text)
        return false;
    if (m_openCount > static_cast<size_t>(CXmlDocument::kMaxLevel))
        return false;
    const size_t before = m_length;
    const bool endParentTag = m_current != 0 && m_content == Content::StartTagOpen;
    char16_t* out = Room((endParentTag ? 3 : 0) + 1 + name.size());
    if (endParentTag)
        out = composing::Put(out, u">\r\n");
    *out = u'<';
    if (composing::PutPlainName(out + 1, name) == nullptr) {
        m_length = before;
        return false;
    }
    if (endParentTag)
        Current().startTagLength = static_cast<int>(before + 1) - Current().start;
    const int start = static_cast<int>(out - m_text.data());
    int previous = 0;
    if (m_current != 0) {
        previous = Current().length;
        Current().length = static_cast<int>(m_layoutCount) + 1;
    }
    AddElement() = {start, 0, 0, static_cast<int>(name.size()) + 3, m_current, previous};
    m_current = static_cast<int>(m_layoutCount);
    ++m_openCount;
    m_content = Content::StartTagOpen;
    m_tagNameBits = 0;
    return true;
}

inline bool CXmlComposer::Attribute(std::u16string_view name, std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen || name.empty())
        return false;
    const uint64_t nameBit = composing::NameBit(name);
    if ((m_tagNameBits & nameBit) != 0 && HasAttribute(name))
        return false;
    const size_t before = m_length;
    char16_t* out = Room(name.size() + value.size() + 4);
    *out++ = u' ';
    out = composing::PutPlainName(out, name);
    if (out == nullptr) {
        m_length = before;
        return false;
    }
    *out++ = u'=';
    *out++ = u'"';
    const size_t unescaped = composing::PutUntilEscaped(out, value, kEscapeAttribute);
    if (unescaped == value.size()) {
        out[unescaped] = u'"';
    } else {
        m_length -= value.size() - unescaped + 1;
        AppendEscaped(value.substr(unescaped), kEscapeAttribute);
        *Room(1) = u'"';
    }
    if (!StartTagFits()) {
        m_length = before;
        return false;
    }
    m_tagNameBits |= nameBit;
    return true;
}

inline bool CXmlComposer::Text(std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen)
        return false;
    if (value.empty())
        return true;
    EndStartTag(u">");
    char16_t* out = Room(value.size());
    const size_t unescaped = composing::PutUntilEscaped(out, value, 0);
    if (unescaped != value.size()) {
        m_length -= value.size() - unescaped;
        AppendEscaped(value.substr(unescaped), 0);
    }
    m_content = Content::Text;
    return true;
}

inline bool CXmlComposer::Close() {
    if (m_current == 0)
        return false;
    ComposedElement& element = Current();
    if (m_content == Content::StartTagOpen) {
        char16_t* out = Room(2);
        out[0] = u'/';
        out[1] = u'>';
        element.startTagLength = static_cast<int>(m_length) - element.start;
        element.endTagLength = 0;
    } else {
        // The name is read back from the start tag, once the room is made.
        const size_t nameLength = static_cast<size_t>(element.endTagLength) - 3;
        char16_t* out = Room(nameLength + 3);
        *out++ = u'<';
        *out++ = u'/';
        out = composing::Put(out, {m_text.data() + element.start + 1, nameLength});
        *out = u'>';
    }
    element.length = static_cast<int>(m_length) - element.start;
    char16_t* lineBreak = Room(2);
    lineBreak[0] = u'\r';
    lineBreak[1] = u'\n';
    m_current = element.parent;
    --m_openCount;
    m_content = Content::Children;
    return true;
}

inline bool CXmlComposer::Element(std::u16string_view name, std::u16string_view value) {
    if (!Open(name))
        return false;
    Text(value);
    return Close();
}

} // namespace xml
