// CXmlComposer: writes a new document element by element in document order, as the edits
// from an empty document would write it, and hands text and layout to a document at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "xml/xml_document.h"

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
/// to live on the stack for one document, and is neither copied nor moved.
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
    void EndStartTag(const char16_t* close);

    /// The text written: its first m_length characters (the rest is room to write into).
    std::u16string m_text;
    size_t m_length = 0;
    /// The elements written, in m_inlineLayout or else in m_heapLayout; an open one holds the
    /// length of its end tag to come.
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

} // namespace xml
