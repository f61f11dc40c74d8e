// CXmlDocument: one XML document held as a single UTF-16 text with an index of its elements,
// parsed without changing the text, walked with a three-position cursor and edited in place.
//
// The text is the only copy of the content. The parser records where each element lies (start,
// length, tag lengths, nesting, links to parent, children and siblings) in an element index of
// fixed 32-byte records; text, comments, CDATA sections and the like are found again by scanning
// between element boundaries. Every edit replaces one range of the text and then corrects the
// index so that it describes the new text exactly, without reparsing. What the editing
// operations write (line breaks, quoting, empty elements) is the wire form of the host messages.
//
// Limits of the record format, and what the engine does at them (nothing is ever truncated or
// wrapped around, so the index always describes the text):
// - A text longer than kMaxTextLength characters is refused: SetDocumentText leaves an empty
//   document, an empty index and the result entry "text_too_long", and returns false. An edit
//   that would make the text longer fails and changes nothing.
// - A start tag longer than kMaxStartTagLength or an end tag longer than kMaxEndTagLength is
//   parsed as an error node: the result entry "tag_too_long" with its offset, no record, the
//   document not well-formed. The element of such a start tag does not exist; an element whose
//   end tag is too long stays open and is closed as unended. Edits that would make a tag longer
//   than its limit fail and change nothing.
// - A start tag nested deeper than kMaxLevel levels is parsed as an error node with the result
//   entry "nesting_too_deep"; adding a child below level kMaxLevel fails.
// Nothing in the engine recurses as deep as the input nests, and closing unended elements moves
// each element at most once.
//
// Edits keep the parser's reading of the text: what an edit writes reads back, on a new parse,
// as the index says. Where odd text would read otherwise, the edit fails and changes nothing: an
// attribute that the parser or the attribute scan would read differently in a malformed start
// tag ("<a x=/>", "<a '>"), an element appended after a text that ends inside an unterminated
// tag or comment, an unended element (kAddStartTagOnly) inside an element of its name or before
// an end tag of its name, text for a "<p//>" tag. Removing an element from between a broken tag
// and text (the "<" and "b/>" of "<<a/>b/>") leaves one space there instead of nothing, so they
// do not join into a new tag. Names passed to edits are the caller's: they are not checked.
#pragma once

#include "xml/xml_document_text.h"
#include "xml/xml_file_stream.h"
#include "xml/xml_index.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace xml {

struct CSavedPositions;
struct CAttributeCache;
struct CFileMode;
struct PathSegment;
struct AttributeKey;
struct ScannedNode;
class CTextWriter;
class CXmlComposer;

/// A copy of one element record, decoded.
struct ElementInfo {
    int start = 0;          ///< Offset of the element's "<" (document record: 0).
    int length = 0;         ///< Through the end tag (start tag when empty or unended).
    int startTagLength = 0; ///< Through the start tag's ">".
    int endTagLength = 0;   ///< 0 when there is no end tag.
    int level = 0;          ///< Nesting level: top-level elements 0.
    uint32_t flags = 0;     ///< CXmlDocument::kRecord... flags.
    int parent = 0;
    int firstChild = 0;
    int nextSibling = 0;
    int previousSibling = 0; ///< For a first child: the last child of the same parent.
};

/// The start tag of an element where it lies in the text's storage: its "<" and length, and the
/// end of the characters in place after it (the text's end, or the gap of an edited text).
struct TagInPlace {
    const char16_t* tag;
    int length;
    const char16_t* textEnd;
    const char16_t* End() const { return tag + length; }
};

/// Where one element of a composed text lies, in characters (see SetComposedText).
struct ComposedElement {
    int start;          ///< Offset of its "<".
    int length;         ///< Through its end tag (its start tag when empty).
    int startTagLength; ///< Through the start tag's ">".
    int endTagLength;   ///< 0 for an empty element.
    int parent;         ///< Position of its parent, an element listed before it; 0 for the root.
    int previous;       ///< Its previous sibling, listed before it; 0 for a first child.
};

} // namespace xml

class CXmlDocument {
    /// The composer hands its finished text and layout to SetComposedText.
    friend class xml::CXmlComposer;
    /// Lists the attribute places of the element read last.
    friend struct xml::CAttributeCache;

public:
    // -----------------------------------------------------------------------------------------
    // Constants
    // -----------------------------------------------------------------------------------------

    /// Node kinds: the codes of the node type field.
    static constexpr int kNodeNone = 0;
    static constexpr int kNodeElement = 1;
    static constexpr int kNodeText = 2;
    static constexpr int kNodeWhiteSpace = 4;
    static constexpr int kNodeCdata = 8;
    static constexpr int kNodeProcessingInstruction = 16;
    static constexpr int kNodeComment = 32;
    static constexpr int kNodeDocumentType = 64;
    static constexpr int kNodeEndTag = 128;

    /// Add flags of AddElementEx.
    /// The value is written as CDATA section(s) instead of escaped text.
    static constexpr unsigned kAddCdata = 0x0001;
    /// No line break: the new element is not followed by "\r\n".
    static constexpr unsigned kAddNoLineBreak = 0x0002;
    /// An empty element is closed with " />" instead of "/>".
    static constexpr unsigned kAddSpaceBeforeSlash = 0x0004;
    /// Only the start tag is written (an unended element); not allowed with a non-empty value.
    static constexpr unsigned kAddStartTagOnly = 0x0010;
    /// The new element replaces the whole content of its parent (children included).
    static constexpr unsigned kAddReplaceContent = 0x1000;
    /// Insert before the reference sibling instead of after it (or as first child).
    static constexpr unsigned kAddBefore = 0x2000;
    /// Add as a child of the main element (after the child position) instead of after main.
    static constexpr unsigned kAddAsChild = 0x4000;

    /// Document flags.
    /// The text was changed by an edit since the last parse.
    static constexpr unsigned kDocModified = 0x0002;
    /// Names compare without regard to ASCII letter case.
    static constexpr unsigned kDocIgnoreCase = 0x0008;
    /// File modes (see Open): reading, writing, writing at the end of an existing file.
    static constexpr unsigned kDocFileRead = 0x0010;
    static constexpr unsigned kDocFileWrite = 0x0020;
    static constexpr unsigned kDocFileAppend = 0x0040;
    /// Getters trim leading and trailing white space.
    static constexpr unsigned kDocTrimWhiteSpace = 0x0100;
    /// Getters trim and collapse inner runs of white space to one space.
    static constexpr unsigned kDocCollapseWhiteSpace = 0x0200;

    /// Record flags (ElementInfo::flags; the low 16 bits of the record word hold the level).
    static constexpr uint32_t kRecordReleased = 0x00020000;
    static constexpr uint32_t kRecordFirstChild = 0x00080000;
    static constexpr uint32_t kRecordUnended = 0x00100000;
    static constexpr uint32_t kRecordContentError = 0x00200000;
    /// Document record only: the document is not well-formed.
    static constexpr uint32_t kRecordNotWellFormed = 0x00800000;
    /// The record's start lacks the document's pending shift (see StartOf); never shown in
    /// ElementInfo::flags.
    static constexpr uint32_t kRecordShiftPending = 0x00400000;

    /// Limits of the record format (see the file comment).
    static constexpr size_t kMaxTextLength = 0x7FFFFFFF;
    static constexpr int kMaxStartTagLength = 0x3FFFFF;
    static constexpr int kMaxEndTagLength = 0x3FF;
    static constexpr int kMaxLevel = 0xFFFF;

    // -----------------------------------------------------------------------------------------
    // Life cycle and parsing
    // -----------------------------------------------------------------------------------------

    /// An empty document, as SetDocumentText(nullptr) leaves one.
    CXmlDocument();
    ~CXmlDocument();
    /// Documents are not copied or moved: copy a document by its text.
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    /// Replaces the text by a copy of `text` and parses it; returns IsWellFormed(). Null empties
    /// the document and releases the text and index storage; "" keeps the storage for reuse.
    /// Returns false at once, changing nothing, while a file mode is open.
    bool SetDocumentText(const char16_t* text);
    /// As above for `length` characters (which may include NUL characters).
    bool SetDocumentText(const char16_t* text, size_t length);

    /// True when the last parse found no error, a root element and nothing beside it.
    bool IsWellFormed() const;

    /// The current document text (the host's buffers are copied from it).
    const std::u16string& GetDocumentText() const { return m_strDoc.String(); }
    /// Result entries of the last parse: concatenated empty elements, e.g.
    /// <lone_end_tag tagname="b" offset="7"/>.
    const std::u16string& GetResultText() const { return m_strResult; }
    /// The document flags (kDoc...).
    unsigned GetDocumentFlags() const { return m_nDocFlags; }

    // -----------------------------------------------------------------------------------------
    // Cursor and navigation
    // -----------------------------------------------------------------------------------------

    /// Makes the next element matching `path` after main (or the first under the parent when
    /// main is 0) the main position; child cleared. Null or "" matches any element. Fails,
    /// leaving the cursor, when nothing matches or the path is malformed.
    bool FindElement(const char16_t* path = nullptr);
    /// Makes the next matching child of main after the child position the child position
    /// (first does FindElement() when main is 0).
    bool FindChildElement(const char16_t* path = nullptr);
    /// The first child element of `parent` (0 or an element position; 0: the top level) named
    /// `name` whose attribute `attribute` reads as `value` (unescaped, as GetAttributeAt reads
    /// it): the element FindChildElement finds first among the children for the path
    /// name[@attribute='value'], without reading a path ("*" for any name). 0 when there is
    /// none. The cursor is not moved.
    int FindChildWithAttribute(int parent, std::u16string_view name, std::u16string_view attribute,
                               std::u16string_view value) const;
    /// parent <- main, main <- child, child <- 0. Fails when main is 0.
    bool EnterElement();
    /// The way back: main <- parent, parent <- its parent, child <- the old main. Fails at the
    /// document level (parent 0).
    bool LeaveElement();
    /// All three positions and the node fields become 0.
    void ResetPosition();
    /// Child position and node fields become 0 (node type 1 when main is not 0).
    void ResetChildPosition();
    /// Stores the cursor under `name` (child, else main, else parent).
    bool SavePosition(const char16_t* name);
    /// Restores the cursor stored under `name`; fails for a name never saved (or whose element
    /// was removed since).
    bool RestorePosition(const char16_t* name);

    int GetParentPosition() const { return m_iPosParent; }
    int GetMainPosition() const { return m_iPos; }
    int GetChildPosition() const { return m_iPosChild; }
    int GetNodeType() const { return m_nNodeType; }

    // -----------------------------------------------------------------------------------------
    // Reading
    // -----------------------------------------------------------------------------------------

    /// The unescaped value of attribute `name` of the element at `pos`, or "" (also when the
    /// node type is not 1). An attribute written without a value reads as its own name.
    std::u16string GetAttributeAt(int pos, const char16_t* name) const;
    std::u16string GetAttribute(const char16_t* name) const { return GetAttributeAt(m_iPos, name); }
    std::u16string GetChildAttribute(const char16_t* name) const {
        return GetAttributeAt(m_iPosChild, name);
    }
    /// The text content of a leaf element, unescaped (text and CDATA joined, comments and
    /// processing instructions dropped); "" for an empty element or one with child elements.
    std::u16string GetDataAt(int pos) const;
    std::u16string GetChildData() const { return GetDataAt(m_iPosChild); }

    /// Reads as GetAttributeAt reads, without a string of its own: the value as a view into the
    /// text where it stands unchanged there, else into `scratch` (which it overwrites). The view
    /// lives until the next edit, or the next change of `scratch`. The attributes of the element
    /// read last are kept listed, so that reading several of one element walks its tag once.
    std::u16string_view ReadAttributeAt(int pos, std::u16string_view name,
                                        std::u16string& scratch) const;
    /// Reads as GetDataAt reads, the text as a view into the document's text when it stands
    /// unchanged there (no reference, markup or white space handling), else into `scratch`.
    /// Inline: the empty elements that are the usual leaves of data documents read as "" without
    /// a call.
    std::u16string_view ReadDataAt(int pos, std::u16string& scratch) const {
        if (!IsLivePosition(pos))
            return {};
        const xml::ElementRecord& r = m_elementIndex[pos];
        if (!HoldsOnlyContent(r))
            return {};
        return ReadContentOf(r, scratch);
    }

    // -----------------------------------------------------------------------------------------
    // Editing (each marks the document modified and keeps the index exact)
    // -----------------------------------------------------------------------------------------

    /// Replaces the value of attribute `name` (rewritten in double quotes) or appends
    /// ` name="value"` after the last attribute. The value is escaped for attributes.
    bool SetAttributeAt(int pos, const char16_t* name, const char16_t* value);
    /// SetAttributeAt with `value` in decimal.
    bool SetAttributeNumber(int pos, const char16_t* name, int32_t value);
    /// Replaces the content of an element without child elements by the escaped `value`, on
    /// the same line: "<a/>" becomes "<a>value</a>". Fails for an element with children.
    bool SetDataAt(int pos, const char16_t* value);
    /// Adds element `name` with optional text `value` (null or "" for none) as the add flags
    /// say; it becomes the main position (with kAddAsChild: the child position).
    bool AddElementEx(const char16_t* name, const char16_t* value, unsigned flags);
    /// Removes the element at `pos` with its descendants and the line break after it; returns
    /// its previous sibling (0 when it was the first child), to become the main position.
    int RemoveElementAt(int pos);

    // -----------------------------------------------------------------------------------------
    // Files: whole documents, and the file mode that reads or writes one piece by piece
    // -----------------------------------------------------------------------------------------
    //
    // The encoding of a file read is taken from its byte-order mark, an XML declaration or an
    // HTML meta charset, else UTF-8 when the bytes are valid UTF-8, else the ANSI code page;
    // a name given to the operation overrides the declaration. Encodings other than UTF-8,
    // UTF-16 and UTF-32 are converted by the services of xml/xml_encoding.h. Every step is
    // reported in the result text (see xml/xml_file_stream.h for the entries).

    /// Open flags: read element by element; write element by element; with kFileWrite, add at
    /// the end of an existing file (created when missing).
    static constexpr unsigned kFileRead = kDocFileRead;
    static constexpr unsigned kFileWrite = kDocFileWrite;
    static constexpr unsigned kFileAppend = kDocFileAppend;

    /// Reads the file in `encoding` (null: detected) and parses it. Returns true when the file
    /// was read (then IsWellFormed() tells about the document and the result text holds the
    /// parse's entries; the reading's entries go to `fileResult` when given). False, leaving
    /// the document as it was and the reading's entries in the result text, when the file
    /// cannot be read or the encoding is not known; also while a file mode is open.
    bool Load(const char16_t* fileName, const char16_t* encoding = nullptr,
              std::u16string* fileResult = nullptr);
    /// Writes the document text to the file in `encoding` (null: UTF-8; UTF-16 and UTF-32
    /// with a byte-order mark). The result text receives the writing's entries, among them
    /// "conversion_loss" when a character has no form in the encoding.
    bool Save(const char16_t* fileName, const char16_t* encoding = nullptr);

    /// Opens a file mode: the document becomes a window on the file, read in blocks of
    /// `blockSize` bytes (kFileRead) or written as it is built (kFileWrite), in `encoding`
    /// (null: detected when reading, UTF-8 when writing). The document text is emptied.
    ///
    /// Reading: FindElement (null, "", "*" or one name) finds the next element of the current
    /// level, EnterElement makes its children the level, LeaveElement returns to the level
    /// above. The element found is the main position, with its attributes, and its text when
    /// it has no child elements; when nothing more is found, there is no current element.
    /// Edits, FindChildElement and saved positions fail.
    ///
    /// Writing: AddElementEx (without kAddAsChild, kAddBefore, kAddReplaceContent) writes out
    /// the element added before and adds the next one; SetAttributeAt and SetDataAt work on the
    /// element added last while it is still empty; EnterElement writes its start tag so that
    /// the next elements are its children; LeaveElement writes its end tag. The file receives
    /// exactly the text that the same steps build in memory. FindElement fails.
    ///
    /// Fails while a file mode is open, and when the file cannot be opened or the encoding is
    /// not known (reported in the result text).
    bool Open(const char16_t* fileName, unsigned modeFlags, const char16_t* encoding = nullptr,
              size_t blockSize = xml::kDefaultFileBlockSize);
    /// Ends the file mode (the destructor does it too): writes out what the writer still holds
    /// and the end tags of the elements still open, closes the file, puts the file mode's
    /// result entries into the result text and empties the document. False when nothing was
    /// open or a write or the close failed.
    bool Close();

    // -----------------------------------------------------------------------------------------
    // Inspection (read-only walks over the index, for tools, tests and measurements)
    // -----------------------------------------------------------------------------------------

    /// True when `pos` names an element of the current index (not released).
    bool IsElementPosition(int pos) const { return IsLivePosition(pos); }
    /// The record of the element at `pos` (0: the document record); `pos` must be 0 or an
    /// element position. Inline, as the walks of a reader call it for every element.
    xml::ElementInfo GetElementInfo(int pos) const {
        const xml::ElementRecord& r = m_elementIndex[pos];
        return {StartOf(r),
                r.length,
                r.StartTagLength(),
                r.EndTagLength(),
                r.Level(),
                r.level & ~(xml::ElementRecord::kLevelMask | kRecordShiftPending),
                r.parent,
                r.firstChild,
                r.next,
                r.previous};
    }
    /// The root element (the document record's first child), or 0.
    int GetRootElement() const { return m_elementIndex[0].firstChild; }
    /// The element after `pos` in document order (0 after the last).
    int GetNextElement(int pos) const { return xml::NextInDocumentOrder(m_elementIndex, pos); }
    /// The element's name as the engine compares it (a view into the document text).
    std::u16string_view GetElementName(int pos) const;
    /// Bytes held by the element index (segments and segment pointer array).
    size_t GetIndexMemoryBytes() const;

protected:
    /// Selects the constructor of a document whose text is set at once.
    struct TextFollows {};
    /// A document without text and index, for a derived document that calls SetDocumentText
    /// or SetComposedText before anything else: what the empty document's parse would set up,
    /// that call sets up anyway.
    explicit CXmlDocument(TextFollows) noexcept;

    /// One attribute for AddElementWithAttributes.
    struct AttributeText {
        const char16_t* name;
        std::u16string_view value;
    };
    /// Adds the element `name` with text `value` carrying `attributes` in this order in one
    /// edit: the text, index and cursor become exactly those of AddElementEx(name, value, flags)
    /// followed by SetAttributeAt on the new element for each attribute. False, changing
    /// nothing, when that needs the separate steps (then take them): a file mode; a name that is
    /// not a plain ASCII name, or attribute names repeated; an attribute value other than ASCII
    /// letters, digits and "._-:"; a start tag or text beyond the limits; or the add failing.
    bool AddElementWithAttributes(const char16_t* name, const char16_t* value,
                                  const AttributeText* attributes, size_t count, unsigned flags);

    /// Takes `text` as the document built by edits from an empty document: the caller composed
    /// it as exactly the text that those edits write, and `elements` is its layout: every
    /// element in document order (the one listed at index i gets position i + 1), the first one
    /// the root holding the others, with nothing else in the text but white space. The index is
    /// written from the layout as a parse of the text writes it, without reading the text (so
    /// the positions are those the edits give); the result text is emptied, the document marked
    /// modified, as the edits mark it, and the cursor reset. `text` must not lie in the
    /// document's own storage. Debug and fuzz builds parse the text as well and abort when the
    /// layout is not what the parse finds. Returns false, changing nothing, while a file mode
    /// is open, else true.
    bool SetComposedText(std::u16string_view text, std::span<const xml::ComposedElement> elements);
    /// SetComposedText that takes the storage of `text` instead of copying it: the document's
    /// old storage is left in `text`, emptied, for the caller to write its next text into.
    bool TakeComposedText(std::u16string& text, std::span<const xml::ComposedElement> elements);

    /// The first child element of `parent` (0 or an element position; 0: the top level) named
    /// `name`, compared as FindElement compares a path of that one name; 0 when there is none.
    /// `name` is a non-empty element name without the characters that end a compared name
    /// (white space, quotes, "!", "/", ";", "<", "=", ">", "?", "\"); it is never read as a
    /// path. The cursor is not moved.
    int FindChildNamed(int parent, std::u16string_view name) const;

    /// GetAttributeAt as a view into the text, when the value reads back unchanged (no "&", no
    /// white space handling by the document flags); null when only GetAttributeAt can read it.
    /// The view lives until the next edit.
    std::optional<std::u16string_view> AttributeViewAt(int pos, const char16_t* name) const;
    /// AttributeViewAt for `name`, an attribute name of the caller's own that holds none of the
    /// characters that end a compared name (as FindChildNamed takes element names): it is not
    /// measured, and where the tag carries it first, after one space, it is read at once.
    std::optional<std::u16string_view> PlainAttributeViewAt(int pos,
                                                            std::u16string_view name) const;

    /// Where one attribute lies in the text, in characters: its name, and its value as
    /// GetAttributeAt reads it. Left unset when made, so that a list of them costs nothing
    /// before it is filled.
    struct AttributePlace {
        uint32_t name;
        uint32_t nameLength;
        uint32_t value;
        uint32_t valueLength;
        bool operator==(const AttributePlace&) const = default;
    };
    /// The attributes of an element as AttributePlacesAt listed them: where its start tag lies,
    /// and its places.
    struct AttributeListing {
        uint32_t tag;
        uint32_t tagLength;
        std::span<const AttributePlace> places;
    };
    /// What AttributePlacesAt returns when it cannot list the attributes.
    static constexpr size_t kNoAttributePlaces = static_cast<size_t>(-1);
    /// The attributes of the element at `pos` in the order of its start tag, stored into
    /// `places`, when the tag is of the usual form: closed by its ">", white space, then
    /// name="value" pairs with the name right before "=" and a quote, at most `capacity` of them,
    /// no "&" in a value, and the document flags handle no white space (so that each value
    /// reads back as it stands). Returns their number, else kNoAttributePlaces. For each name,
    /// GetAttributeAt reads (while the node type is kNodeElement) the value of its first pair,
    /// names compared as the document flags say. The places hold until the next change of the
    /// text. Given `before`, a listing of another element of the same text, the tag is compared
    /// with that element's from the "<" through each pair's opening quote in turn, and then its
    /// end (consecutive elements mostly begin alike): what compares equal reads as it read
    /// there, unscanned.
    size_t AttributePlacesAt(int pos, AttributePlace* places, size_t capacity,
                             const AttributeListing* before = nullptr) const;
    /// The storage the places of AttributePlacesAt count from. The characters it listed lie in
    /// place there until the next change of the text; reading through it does not close an
    /// edit's gap, as GetDocumentText does.
    const char16_t* PlacesText() const { return m_strDoc.Through(0); }

    /// How often the text has changed: every writer of the text counts a change, so that what
    /// was read from the text may be kept while the count stays the same.
    std::uint64_t TextChanges() const { return m_nTextChanges; }

    /// GetDataAt as a view into the text, when the content is a plain text without "&" or
    /// markup and the document flags handle no white space; null when only GetDataAt can read
    /// it. The view lives until the next edit.
    std::optional<std::u16string_view> DataViewAt(int pos) const;

    // The cursor, read and set directly by derived documents (the message layer). Invariants
    // kept by every operation: main is a child of the parent position (a top-level element when
    // parent is 0); child is a child of main; node type is kNodeElement when main is not 0,
    // else kNodeNone; node offset and length are 0 (other values occur only in a file mode).

    /// Element whose children are being walked; 0 = the document level.
    int m_iPosParent = 0;
    /// The current element; 0 = none.
    int m_iPos = 0;
    /// The current child of the main element; 0 = none.
    int m_iPosChild = 0;
    /// Kind of the current node (kNode...).
    int m_nNodeType = kNodeNone;
    /// Start and length of the current non-element node (0 for an element).
    int m_nNodeOffset = 0;
    int m_nNodeLength = 0;

private:
    // Fields in this order: text, its change count, result text, cursor (above), position
    // allocation, flags, file mode, saved positions, element index.
    xml::CDocumentText m_strDoc;
    std::uint64_t m_nTextChanges = 0;
    std::u16string m_strResult;
    /// The lowest position never handed out since the last parse.
    int m_iPosNew = 1;
    /// First released position (chained through the records' next-sibling field), or 0.
    int m_iPosFree = 0;
    unsigned m_nDocFlags = 0;
    /// The open file mode, or null.
    std::unique_ptr<xml::CFileMode> m_pFileMode;
    std::unique_ptr<xml::CSavedPositions> m_pSavedPositions;
    /// The attributes of the element read last by ReadAttributeAt (made at its first call).
    mutable std::unique_ptr<xml::CAttributeCache> m_pAttributeCache;
    /// The element index lives in the document, so that a new document allocates nothing for
    /// it (its first segment is inline).
    xml::CElementIndex m_elementIndex;
    /// The pending shift of the index's starts: every element from m_iPosShifted on, in
    /// document order, carries kRecordShiftPending and starts m_nShift characters after its
    /// stored start; the elements before it hold their starts as they are. 0: no element
    /// carries it. Edits move this point to the first element after them and add their change
    /// of length to the shift, so that an edit corrects only the records between it and the
    /// edit before, as editors keep their line starts.
    int m_iPosShifted = 0;
    int m_nShift = 0;
    /// Scratch text of the edits that escape a value, kept to spare an allocation per edit.
    std::u16string m_strEdit;

    /// Where an attribute was found by ScanAttributes (offsets into the text).
    struct AttributeSpan {
        size_t valueStart = 0; ///< The value token (quotes included), or the bare name.
        size_t valueEnd = 0;
        bool bare = false;  ///< Written without "=" and value.
        size_t scanEnd = 0; ///< Where a new attribute goes: after the last token.
        /// The tag up to here holds only name="value" pairs with quoted values, which the parser
        /// reads as the scan does.
        bool plain = false;
    };
    /// An attribute edit: `inserted` characters in place of `removed` ones at `offset`: the lead
    /// (`lead` characters: " name=", "=" or nothing), then the written value in double quotes.
    struct AttributeEdit {
        size_t offset;
        size_t removed;
        size_t lead;
        std::u16string_view name;
        std::u16string_view value;
        size_t inserted;
    };
    /// Where new text goes into a parent (see PlanPlacement).
    struct Placement {
        size_t offset = 0;
        size_t removed = 0;
        std::u16string_view prefix; ///< Stands before the new text.
        size_t closeParent = 0;     ///< Name length of the parent when its end tag follows.
        int parentStartTag = 0;     ///< The parent's tag lengths afterwards.
        int parentEndTag = 0;
        bool endsUnended = false; ///< The parent was unended and gets its end tag.
    };

    /// Counts a change of the text (see TextChanges); called by every writer of m_strDoc.
    void CountTextChange() { ++m_nTextChanges; }
    bool IsFileModeOpen() const { return (m_nDocFlags & (kDocFileRead | kDocFileWrite)) != 0; }
    bool IsLivePosition(int pos) const {
        return pos > 0 && pos < m_iPosNew && !m_elementIndex[pos].Has(kRecordReleased);
    }
    /// The offset of `p`, a pointer into the characters in place at the start of the text.
    size_t At(const char16_t* p) const { return static_cast<size_t>(p - m_strDoc.Through(0)); }
    /// Where the element of record `r` starts: its stored start, plus the pending shift when
    /// the record carries it.
    int StartOf(const xml::ElementRecord& r) const {
        return r.storedStart + (r.Has(kRecordShiftPending) ? m_nShift : 0);
    }
    int EndOf(const xml::ElementRecord& r) const { return StartOf(r) + r.length; }
    /// The start tag of `r`, in place.
    xml::TagInPlace TagOf(const xml::ElementRecord& r) const {
        const auto start = static_cast<size_t>(StartOf(r));
        const std::u16string_view text = m_strDoc.PrefixThrough(start + r.StartTagLength());
        return {text.data() + start, r.StartTagLength(), text.data() + text.size()};
    }
    /// Calls `walk(tagOf)`, `tagOf(r)` giving where the start tag of `r` lies in place: where
    /// the storage holds it (see TagAsStored), the gap moved only for the one tag it lies in.
    /// While the text has no gap and no start a pending shift, every tag lies at its stored
    /// start, which spares the walk the checks for each record.
    template <class Walk> decltype(auto) WalkInPlace(Walk&& walk) const {
        if (m_iPosShifted == 0 && !m_strDoc.HasGap()) {
            const char16_t* const text = m_strDoc.Through(0);
            return walk([text](const xml::ElementRecord& r) { return text + r.storedStart; });
        }
        return walk([this](const xml::ElementRecord& r) {
            const char16_t* const tag = TagAsStored(r);
            return tag != nullptr ? tag : TextThroughTag(r) + StartOf(r);
        });
    }
    /// The start tag of `r` where the storage holds it as it stands (the gap not moved), or null
    /// when the gap lies within the tag. Edits leave the gap at the last edit point and the
    /// pending shift on the records after it, so that this holds for all tags but at most one.
    const char16_t* TagAsStored(const xml::ElementRecord& r) const {
        return m_strDoc.InStorage(static_cast<size_t>(StartOf(r)),
                                  static_cast<size_t>(r.StartTagLength()));
    }
    /// The storage with the text in place through the end of the start tag of `r`.
    const char16_t* TextThroughTag(const xml::ElementRecord& r) const {
        return m_strDoc.Through(static_cast<size_t>(StartOf(r) + r.StartTagLength()));
    }
    /// The storage with the text in place through the end of the element of `r`.
    const char16_t* TextThroughEnd(const xml::ElementRecord& r) const {
        return m_strDoc.Through(static_cast<size_t>(EndOf(r)));
    }

    // Parsing (xml_document.cpp).
    void Parse();
    /// The positions, saved positions and index of a parse before its first element: the
    /// records that a text of `length` characters is given up front, the document record
    /// cleared.
    void StartIndex(size_t length);
    /// Parses the `length` characters at `text`; with `copyTo` (m_strDoc's storage, sized for
    /// them), the text is copied there as the scan passes, so it is read once.
    void Parse(const char16_t* text, size_t length, char16_t* copyTo);
    /// The index of the composed text just taken, written from its layout (see
    /// SetComposedText).
    void IndexComposedText(std::span<const xml::ComposedElement> elements);
    /// The tree builder of a parse (xml_document.cpp).
    class CTreeBuilder;
    void RecomputeLevels();
    int AllocatePosition();

    // Navigation (xml_navigate.cpp).
    /// Length of the element's name as the parser reads it (to white space, "/" or ">").
    size_t ScannerNameLength(int pos) const;
    bool NamesEqual(std::u16string_view a, std::u16string_view b) const;
    bool HasAttribute(int pos, std::u16string_view name) const;
    /// Whether attribute `name` of the element at `pos` reads as `value` (see GetAttributeAt).
    bool AttributeValueIs(int pos, std::u16string_view name, std::u16string_view value) const;
    /// The first of `c` and its next siblings with the name and attribute value of `key`, whose
    /// name is "*" or one an element can have (no character in it ends a compared name).
    int FindSiblingWithAttribute(int c, const xml::AttributeKey& key) const;
    /// The same for a plain name and names that keep their case: the usual tags read in place.
    int FindSiblingWithAttributeInPlace(int c, const xml::AttributeKey& key) const;
    /// The same, every tag read as GetAttributeAt reads it.
    int FindSiblingWithAttributeRead(int c, const xml::AttributeKey& key) const;
    bool SegmentMatches(int pos, const xml::PathSegment& segment) const;
    /// The first match of `path` among the children of `container` after `after` (null or ""
    /// takes the first candidate), or 0.
    int FindAfter(int container, int after, const char16_t* path) const;
    /// `c` or the first of its next siblings named `name`, a name an element can have, or 0.
    int FindSiblingNamedFrom(int c, std::u16string_view name) const;
    /// FindAfter for a path that is neither a plain name nor the common key (see FindAfter),
    /// whose first candidate is `first`, by the general parse.
    int FindAfterByParsing(int container, int after, int first, const char16_t* path) const;
    int SearchPath(std::u16string_view path, int first, int anywhereFrom) const;
    bool ScanAttributes(int pos, std::u16string_view name, AttributeSpan& span) const;
    /// AttributeViewAt of a live element by the attribute scans.
    std::optional<std::u16string_view> ScannedAttributeView(int pos,
                                                            std::u16string_view name) const;
    std::u16string AttributeValue(const AttributeSpan& span) const;
    /// The attribute cache listing the element at `pos`, a live element (see ReadAttributeAt).
    const xml::CAttributeCache& ListAttributes(int pos) const;
    /// AttributePlacesAt of the start tag `tag`, of an element the document flags allow to list.
    size_t ListPlaces(const xml::TagInPlace& tag, AttributePlace* places, size_t capacity,
                      const AttributeListing* before) const;
    /// ReadAttributeAt where the attribute cache does not list the element at `pos`: lists it,
    /// or reads a tag that cannot be listed by the attribute scans.
    std::u16string_view ReadUnlistedAttribute(int pos, std::u16string_view name,
                                              std::u16string& scratch) const;
    /// Whether the element of `r` has content and no child elements: what the data getters read.
    static bool HoldsOnlyContent(const xml::ElementRecord& r) {
        return r.StartTagLength() != r.length && r.firstChild == 0;
    }
    /// The content of the element of `r`, which HoldsOnlyContent, as DataViewAt reads it; null
    /// when only GetDataAt can read it.
    std::optional<std::u16string_view> ContentViewOf(const xml::ElementRecord& r) const;
    /// ReadDataAt of the live element of `r`, which HoldsOnlyContent.
    std::u16string_view ReadContentOf(const xml::ElementRecord& r, std::u16string& scratch) const;
    /// AppendDataAt of the live element of `r`, which HoldsOnlyContent.
    void AppendContentOf(const xml::ElementRecord& r, std::u16string& out) const;
    /// Appends what GetDataAt reads at `pos` to `out`.
    void AppendDataAt(int pos, std::u16string& out) const;
    void DropReleasedSavedPositions();

    // Editing (xml_edit.cpp).
    /// The attributes of a new start tag, with the characters they add to it (a space, name,
    /// "=", value and quotes each).
    struct NewAttributes {
        const AttributeText* list = nullptr;
        size_t count = 0;
        size_t length = 0;
    };
    bool AddElement(std::u16string_view name, const char16_t* value, unsigned flags,
                    const NewAttributes& attributes);
    /// AddElementPlaced for flags not known when compiled.
    static constexpr unsigned kAnyFlags = ~0u;
    template <unsigned knownFlags>
    bool AddElementPlaced(std::u16string_view name, const char16_t* value, unsigned flags,
                          const NewAttributes& attributes);
    bool AddElementFromCopies(std::u16string_view name, const char16_t* value, unsigned flags,
                              const NewAttributes& attributes);
    bool FitsTextLimit(size_t removed, size_t inserted) const;
    void GrowText(size_t size);
    /// Gives a text of `length` characters new storage, with the room that edits grow a text
    /// by, when the current storage is too small (its text is dropped, not moved); returns the
    /// new storage, empty and without a gap, else null.
    std::u16string* TakeNewStorageFor(size_t length) {
        if (m_strDoc.capacity() >= length)
            return nullptr;
        std::u16string& storage = m_strDoc.DropStorage();
        GrowText(length);
        return &storage;
    }
    bool InText(const char16_t* p) const;
    char16_t* MakeRoom(size_t offset, size_t removed, size_t inserted);
    size_t WhiteSpaceEnd(size_t from) const;
    std::u16string_view WrittenValue(const char16_t* value, unsigned escapeFlags, bool cdata);
    std::u16string_view ComposedValue(const char16_t* value, unsigned escapeFlags, bool cdata);
    bool FindAttribute(int pos, std::u16string_view name, AttributeSpan& span) const;
    void WriteAttribute(const AttributeEdit& edit);
    bool WriteAttributeReadBack(int pos, const AttributeEdit& edit);
    bool StartTagReadsBack(int pos, size_t nameLength, bool empty) const;
    bool PlanPlacement(int parent, int sibling, unsigned flags, Placement& plan) const;
    static size_t ParentEndTagSize(const Placement& plan);
    void WriteParentEndTag(const Placement& plan, int parent, xml::CTextWriter& out) const;
    bool TextEndsOpen() const;
    bool EndTagFollows(size_t from, size_t to, std::u16string_view name) const;
    bool JoinsAcross(int pos) const;
    void LinkElement(int parent, int sibling, int pos, bool before);
    void UnlinkElement(int pos);
    void ReleaseRecord(int pos);
    void ReleaseSubtree(int pos);
    void ReleaseChildren(int parent);
    void CorrectIndex(int container, int firstAfter, int delta);
    void CorrectIndexAfter(int container, int delta);
    int GrowAncestors(int container, int delta);
    void MoveShiftPoint(int first);
    void MoveFollowing(int first, int delta);

    // File mode (xml_file_mode.cpp).
    bool FileModeWellFormed() const;
    bool FileModeFindElement(const char16_t* path);
    bool FileModeEnterElement();
    bool FileModeLeaveElement();
    bool FileModeAddElement(const char16_t* name, const char16_t* value, unsigned flags);
    bool FileModeAcceptsData(int pos) const;
    /// Appends the file's next block to the text.
    bool ReadStreamBlock();
    void DropPassedText();
    int ScanStreamNode(xml::ScannedNode& node);
    bool CloseStreamElement(const xml::ScannedNode& node, size_t level);
    void MakeStreamElement(const xml::ScannedNode& node, int depth);
    void MeasureStreamLeaf(std::u16string_view name, int& length, int& endTag);
    bool WriteTail();
    bool WriteEndTag();
};

namespace xml {

/// Appends one result entry (an empty element with double-quoted attributes) to `target`, unless
/// `target` already holds 1000 characters or more. Attributes, in this order: `value` (when
/// given) as "type" (flag 0x02), "encoding" (0x08), "msg" (0x40) or "tagname"; `number` as "n"
/// (0x04), "count" (0x01), "length" (0x10), or else as "offset" unless it is -1; `number2` as
/// "offset2" unless it is -1. Values are escaped for attributes, numbers written in decimal.
/// With flag 0x20 the first entry named `name` at the document level receives the attributes
/// (a new entry is added when there is none).
void AddResultEntry(std::u16string& target, std::u16string_view name,
                    std::optional<std::u16string_view> value, unsigned flags, int number,
                    int number2 = -1);

} // namespace xml
