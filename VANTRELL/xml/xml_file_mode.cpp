// CXmlDocument's file mode: opening and closing a file, the streaming reader (FindElement and
// EnterElement over blocks) and writer (elements written out as soon as they are complete),
// and loading or saving a whole document.
//
// The reader keeps in the document text only what it has not passed yet: the current element
// (through its end tag when it holds text only) and what follows. The index then holds just
// that element, as position 1 at the document level, so the getters work on it unchanged.
// The writer keeps in the text only the element added last (the tail), which can still get
// attributes and text or be entered; adding the next element, entering or leaving writes the
// tail out.
#include "xml/xml_document.h"

#include "xml/xml_encoding.h"
#include "xml/xml_file_mode.h"
#include "xml/xml_index.h"
#include "xml/xml_internal.h"
#include "xml/xml_scanner.h"

#include <algorithm>
#include <string_view>

using xml::CFileMode;
using xml::ElementRecord;

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";

/// The name of a scanned tag.
std::u16string_view NodeName(const std::u16string& text, const xml::ScannedNode& node) {
    return std::u16string_view(text).substr(node.nameStart, node.nameEnd - node.nameStart);
}

/// A path the reader can follow: null, "", "*" (any element) or one plain name.
bool IsPlainName(std::u16string_view path) {
    return path.find_first_of(u"/[]@= ") == std::u16string_view::npos;
}

/// True when an element of that name is open in the streaming reader.
bool IsOpen(const CFileMode& fileMode, std::u16string_view name) {
    return std::any_of(
        fileMode.open.begin(), fileMode.open.end(),
        [name](const CFileMode::OpenElement& element) { return element.name == name; });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::Open(const char16_t* fileName, unsigned modeFlags, const char16_t* encoding,
                        size_t blockSize) {
    const bool read = (modeFlags & kFileRead) != 0;
    const bool write = (modeFlags & kFileWrite) != 0;
    if (IsFileModeOpen() || fileName == nullptr || read == write)
        return false;
    auto fileMode = std::make_unique<CFileMode>();
    const bool opened =
        read ? fileMode->stream.OpenRead(fileName, encoding, blockSize)
             : fileMode->stream.OpenWrite(fileName, encoding, (modeFlags & kFileAppend) != 0);
    if (!opened) {
        m_strResult = fileMode->stream.Result();
        return false;
    }
    m_strResult.clear();
    m_strDoc.clear();
    Parse();
    m_pFileMode = std::move(fileMode);
    m_nDocFlags |= read ? kFileRead : kFileWrite | (modeFlags & kFileAppend);
    return true;
}

bool CXmlDocument::Close() {
    if (!m_pFileMode)
        return false;
    CFileMode& fileMode = *m_pFileMode;
    ResetPosition();
    bool written = true;
    if (m_nDocFlags & kDocFileWrite) {
        written = WriteTail();
        while (written && !fileMode.open.empty())
            written = WriteEndTag();
    }
    const bool closed = fileMode.stream.Close();
    m_strResult = fileMode.stream.Result();
    m_pFileMode.reset();
    m_nDocFlags &= ~(kDocFileRead | kDocFileWrite | kDocFileAppend);
    m_strDoc.clear();
    Parse();
    return written && closed;
}

bool CXmlDocument::Load(const char16_t* fileName, const char16_t* encoding,
                        std::u16string* fileResult) {
    if (IsFileModeOpen() || fileName == nullptr)
        return false;
    xml::CFileStream stream;
    std::u16string text;
    if (stream.OpenRead(fileName, encoding, xml::kDefaultFileBlockSize)) {
        while (stream.ReadBlock(text)) {
        }
    }
    const bool read = stream.Close();
    if (!read) {
        m_strResult = stream.Result();
        return false;
    }
    SetDocumentText(text.data(), text.size());
    if (fileResult)
        *fileResult = stream.Result();
    return true;
}

bool CXmlDocument::Save(const char16_t* fileName, const char16_t* encoding) {
    if (IsFileModeOpen() || fileName == nullptr)
        return false;
    xml::CFileStream stream;
    bool saved = stream.OpenWrite(fileName, encoding, false) && stream.Write(m_strDoc);
    saved = stream.Close() && saved;
    m_strResult = stream.Result();
    return saved;
}

bool CXmlDocument::FileModeWellFormed() const {
    const CFileMode& fileMode = *m_pFileMode;
    return !fileMode.stream.Failed() && !fileMode.syntaxError && fileMode.topLevelElements == 1;
}

// ---------------------------------------------------------------------------------------------
// Cursor operations in a file mode
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::FileModeEnterElement() {
    if (m_iPos == 0 || m_nNodeType != kNodeElement)
        return false;
    CFileMode& fileMode = *m_pFileMode;
    const ElementRecord& element = m_elementIndex[m_iPos];
    if (m_nDocFlags & kDocFileRead) {
        fileMode.levels.push_back(size_t(element.Level()) + 1);
    } else {
        if (element.StartTagLength() != element.length)
            return false; // not empty any more: its content is in the tail already
        // "<a x="1"/>" goes out as "<a x="1">": what follows is its content.
        std::u16string startTag = m_strDoc.substr(0, size_t(element.StartTagLength()));
        if (!element.Has(kRecordUnended)) {
            startTag.erase(startTag.size() - 2, 1);
            if (startTag.size() >= 2 && startTag[startTag.size() - 2] == u' ')
                startTag.erase(startTag.size() - 2, 1);
        }
        const bool lineBreak = !fileMode.tailWithoutLineBreak;
        if (lineBreak)
            startTag += kLineBreak;
        if (!fileMode.stream.Write(startTag))
            return false;
        fileMode.open.push_back({std::u16string(GetElementName(m_iPos)), lineBreak});
        m_strDoc.clear();
        Parse();
    }
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = kNodeNone;
    return true;
}

bool CXmlDocument::FileModeLeaveElement() {
    CFileMode& fileMode = *m_pFileMode;
    if (m_nDocFlags & kDocFileRead) {
        if (fileMode.levels.empty())
            return false;
        fileMode.levels.pop_back();
    } else {
        if (fileMode.open.empty() || !WriteTail() || !WriteEndTag())
            return false;
    }
    ResetPosition();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streaming reader
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::FileModeFindElement(const char16_t* path) {
    if (!(m_nDocFlags & kDocFileRead))
        return false;
    const std::u16string_view wanted = path ? path : u"";
    if (!IsPlainName(wanted))
        return false;
    CFileMode& fileMode = *m_pFileMode;
    const size_t level = fileMode.Level();
    if (fileMode.open.size() < level)
        return false; // the element entered last has ended
    DropPassedText();
    xml::ScannedNode node;
    for (;;) {
        const int kind = ScanStreamNode(node);
        if (kind == xml::kScanEnd)
            return false;
        if (kind == kNodeElement) {
            const size_t depth = fileMode.open.size();
            if (depth == 0)
                ++fileMode.topLevelElements;
            if (!node.empty)
                fileMode.open.push_back({std::u16string(NodeName(m_strDoc, node))});
            const std::u16string_view name = NodeName(m_strDoc, node);
            if (depth == level && (wanted.empty() || wanted == u"*" || NamesEqual(name, wanted))) {
                MakeStreamElement(node, int(depth));
                return true;
            }
        } else if (kind == xml::kScanEndTag && !CloseStreamElement(node, level)) {
            fileMode.scanOffset = node.start; // read again after LeaveElement
            return false;
        }
    }
}

bool CXmlDocument::ReadStreamBlock() {
    CountTextChange();
    return m_pFileMode->stream.ReadBlock(m_strDoc);
}

void CXmlDocument::DropPassedText() {
    CFileMode& fileMode = *m_pFileMode;
    CountTextChange();
    m_strDoc.erase(0, fileMode.scanOffset);
    fileMode.scanOffset = 0;
    ResetPosition();
    m_iPosNew = 1;
    m_elementIndex[0] = ElementRecord{};
}

int CXmlDocument::ScanStreamNode(xml::ScannedNode& node) {
    CFileMode& fileMode = *m_pFileMode;
    std::u16string nodeResult;
    for (;;) {
        xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size(), &nodeResult);
        scanner.SetOffset(fileMode.scanOffset);
        const int kind = scanner.ScanNode(node);
        // A node that reaches the end of the text may go on in the next block.
        if (scanner.AtEnd() && !fileMode.stream.AtEnd()) {
            if (!ReadStreamBlock() && !fileMode.stream.AtEnd())
                return xml::kScanEnd;
            continue;
        }
        fileMode.scanOffset = scanner.Offset();
        if (kind == xml::kScanError) {
            fileMode.stream.Result() += nodeResult;
            fileMode.syntaxError = true;
        }
        return kind;
    }
}

bool CXmlDocument::CloseStreamElement(const xml::ScannedNode& node, size_t level) {
    CFileMode& fileMode = *m_pFileMode;
    const std::u16string_view name = NodeName(m_strDoc, node);
    size_t match = fileMode.open.size();
    while (match > 0 && fileMode.open[match - 1].name != name)
        --match;
    if (match == 0) {
        xml::AddResultEntry(fileMode.stream.Result(), u"lone_end_tag", name, 0, -1);
        fileMode.syntaxError = true;
        return true;
    }
    if (match <= level)
        return false; // it ends the element entered last
    if (match < fileMode.open.size())
        fileMode.syntaxError = true; // elements inside it were never ended
    fileMode.open.resize(match - 1);
    return true;
}

void CXmlDocument::MakeStreamElement(const xml::ScannedNode& node, int depth) {
    CFileMode& fileMode = *m_pFileMode;
    // The element starts the text; the scan goes on after its start tag.
    const std::u16string name(NodeName(m_strDoc, node));
    CountTextChange();
    m_strDoc.erase(0, node.start);
    fileMode.scanOffset -= node.start;
    int length = int(node.length);
    int endTag = 0;
    if (!node.empty)
        MeasureStreamLeaf(name, length, endTag);
    ElementRecord& document = m_elementIndex[0];
    document = ElementRecord{};
    document.length = int(m_strDoc.size());
    document.firstChild = 1;
    ElementRecord& element = m_elementIndex[1];
    element = ElementRecord{};
    element.length = length;
    element.SetTagLengths(int(node.length), endTag);
    element.level = uint32_t(depth) | kRecordFirstChild;
    element.previous = 1;
    m_iPosNew = 2;
    m_iPos = 1;
    m_iPosParent = m_iPosChild = 0;
    m_nNodeType = kNodeElement;
}

// An element without child elements is kept whole, so that GetDataAt reads its text as in
// memory; for one with child elements (or one that an outer end tag leaves unended) only the
// start tag is kept, and its text reads as "" as in memory. As in the tree builder, every other
// node between its tags (text, CDATA, comments, processing instructions, a document type, an
// error node, an end tag that no open element matches) leaves it without child elements.
void CXmlDocument::MeasureStreamLeaf(std::u16string_view name, int& length, int& endTag) {
    CFileMode& fileMode = *m_pFileMode;
    size_t offset = fileMode.scanOffset;
    std::u16string ignored;
    xml::ScannedNode node;
    for (;;) {
        xml::CNodeScanner scanner(m_strDoc.data(), m_strDoc.size(), &ignored);
        scanner.SetOffset(offset);
        const int kind = scanner.ScanNode(node);
        if (scanner.AtEnd() && !fileMode.stream.AtEnd()) {
            if (!ReadStreamBlock() && !fileMode.stream.AtEnd())
                return;
            continue;
        }
        if (kind == xml::kScanEnd || kind == kNodeElement)
            return;
        if (kind == xml::kScanEndTag) {
            const std::u16string_view endName = NodeName(m_strDoc, node);
            if (endName == name) {
                length = int(node.start + node.length);
                endTag = int(node.length);
                return;
            }
            if (IsOpen(fileMode, endName))
                return;
        }
        offset = scanner.Offset();
    }
}

// ---------------------------------------------------------------------------------------------
// Streaming writer
// ---------------------------------------------------------------------------------------------

bool CXmlDocument::FileModeAddElement(const char16_t* name, const char16_t* value, unsigned flags) {
    if ((m_nDocFlags & kDocFileRead) || (flags & (kAddAsChild | kAddBefore | kAddReplaceContent)))
        return false;
    CFileMode& fileMode = *m_pFileMode;
    if (name == nullptr || !WriteTail())
        return false;
    // The tail is a document of its own: the in-memory add builds the element's text.
    const unsigned modes = m_nDocFlags & (kDocFileWrite | kDocFileAppend);
    m_nDocFlags &= ~modes;
    const bool added = AddElementEx(name, value, flags);
    m_nDocFlags |= modes;
    if (!added)
        return false;
    m_elementIndex[m_iPos].SetLevel(int(fileMode.open.size()));
    fileMode.tailWithoutLineBreak = (flags & kAddNoLineBreak) != 0;
    if (fileMode.open.empty())
        ++fileMode.topLevelElements;
    return true;
}

bool CXmlDocument::FileModeAcceptsData(int pos) const {
    if (!(m_nDocFlags & kDocFileWrite) || !IsLivePosition(pos))
        return false;
    const ElementRecord& element = m_elementIndex[pos];
    return element.StartTagLength() == element.length;
}

bool CXmlDocument::WriteTail() {
    if (m_strDoc.empty())
        return true;
    if (!m_pFileMode->stream.Write(m_strDoc))
        return false;
    m_strDoc.clear();
    Parse();
    return true;
}

bool CXmlDocument::WriteEndTag() {
    CFileMode& fileMode = *m_pFileMode;
    const CFileMode::OpenElement& element = fileMode.open.back();
    std::u16string endTag = u"</" + element.name + u">";
    if (element.lineBreak)
        endTag += kLineBreak;
    if (!fileMode.stream.Write(endTag))
        return false;
    fileMode.open.pop_back();
    return true;
}
