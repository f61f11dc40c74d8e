// Fuzz target: parses a text, then runs a sequence of navigation and edit operations decoded
// from the input and checks after every step that the live element index agrees with a fresh
// parse of the text, that the cursor names live elements, and that written values read back
// (in a well-formed document: malformed start tags may hide an attribute from the reader).
//
// Input: the document text (fuzz_text.h), a 0 byte, then operations: one byte choosing the
// operation, followed by the bytes of its arguments (each choosing from a small set). Two of
// them make edits far apart in a large text: one embeds the text between fillers, one moves
// the cursor to an element anywhere in document order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "xml/xml_document.h"
#include "xml/xml_index_check.h"

namespace {

const char16_t* const kPaths[] = {
    nullptr,        u"",
    u"*",           u"SIP",
    u"CMD",         u"STATUS",
    u"DATA",        u"a",
    u"SIP/CMD",     u"/SIP",
    u"/SIP/*",      u"//STATUS",
    u"//a",         u"CMD[2]",
    u"CMD[@OC]",    u"CMD[@OC='2322']",
    u"SIP[CMD]",    u"a[@x=\"1\"]",
    u"SIP/CMD/@OC", u"*/*",
    u"[",           u"//a/b",
    u"CMD[0]",      u"a/",
};
const char16_t* const kElementNames[] = {u"SIP", u"CMD", u"STATUS", u"DATA", u"a", u"b"};
const char16_t* const kAttributeNames[] = {u"Version", u"OC", u"OE", u"CA", u"Type", u"x"};
const char16_t* const kValues[] = {
    nullptr,    u"",
    u"0",       u"1",
    u"2322",    u"a<b&c>d",
    u"\"q'",    u" sp  ace ",
    u"]]>x]]>", u"line\r\nbreak",
    u"&amp;",   u"\u00e9\U0001F600",
};
const char16_t* const kSaveNames[] = {u"", u"one", u"two"};

// The add flags, one bit of the argument byte each, so every combination is reachable.
constexpr unsigned kAddFlags[] = {
    CXmlDocument::kAddCdata,
    CXmlDocument::kAddNoLineBreak,
    CXmlDocument::kAddSpaceBeforeSlash,
    CXmlDocument::kAddStartTagOnly,
    CXmlDocument::kAddReplaceContent,
    CXmlDocument::kAddBefore,
    CXmlDocument::kAddAsChild,
};

template <typename T, std::size_t N> T Pick(T (&choices)[N], std::uint8_t byte) {
    return choices[byte % N];
}

void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "xml_edit_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

bool SameText(const std::u16string& read, const char16_t* written) {
    return read == (written ? written : u"");
}

// The cursor is set directly after a removal, as the message layer does.
class FuzzDocument : public CXmlDocument {
public:
    void Remove(bool child) {
        const int pos = child ? m_iPosChild : m_iPos;
        if (pos == 0 || m_nNodeType != kNodeElement) {
            return; // the caller's part: only an element is removed
        }
        const int previous = RemoveElementAt(pos);
        if (child) {
            m_iPosChild = previous;
        } else {
            m_iPos = previous;
            m_iPosChild = 0;
            m_nNodeType = previous != 0 ? kNodeElement : kNodeNone;
        }
    }

    int Position(std::uint8_t which) const {
        switch (which % 3) {
        case 0:
            return m_iPos;
        case 1:
            return m_iPosChild;
        default:
            return m_iPosParent;
        }
    }

    /// Main becomes the element at `share` / 255 of the document order, its parent the parent:
    /// a jump that takes the next edit far from the last one in a large document.
    void Jump(std::uint8_t share) {
        int count = 0;
        for (int pos = GetRootElement(); pos != 0; pos = GetNextElement(pos)) {
            ++count;
        }
        int pos = GetRootElement();
        for (int i = count * share / 255; i > 0 && pos != 0; --i) {
            pos = GetNextElement(pos);
        }
        if (pos == 0) {
            return;
        }
        m_iPos = pos;
        m_iPosParent = GetElementInfo(pos).parent;
        m_iPosChild = 0;
        m_nNodeType = kNodeElement;
    }

    void CheckCursor() const {
        for (int pos : {m_iPosParent, m_iPos, m_iPosChild}) {
            if (pos != 0 && (GetElementInfo(pos).flags & kRecordReleased) != 0) {
                Fail("the cursor names a released element");
            }
        }
        if (m_iPosChild != 0 && GetElementInfo(m_iPosChild).parent != m_iPos) {
            Fail("child is not a child of main");
        }
        if (m_iPos != 0 && GetElementInfo(m_iPos).parent != m_iPosParent) {
            Fail("main is not a child of parent");
        }
    }
};

class Operations {
public:
    Operations(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    bool More() const { return at_ < end_; }
    std::uint8_t Next() { return at_ < end_ ? *at_++ : 0; }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

unsigned AddFlags(std::uint8_t bits) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < std::size(kAddFlags); ++i) {
        if ((bits >> i & 1) != 0) {
            flags |= kAddFlags[i];
        }
    }
    return flags;
}

// The current text between `count` elements of filler on either side, in a root: large enough
// that edits work at a gap in the text, and far from each other.
void Embed(FuzzDocument& document, std::uint8_t count) {
    std::u16string filler;
    for (int i = 0; i < 8 * (count % 32 + 1); ++i) {
        filler +=
            u"<f i=\"" + std::u16string(1, char16_t(u'a' + i % 26)) + u"\">filler text</f>\r\n";
    }
    const std::u16string text =
        u"<big>\r\n" + filler + document.GetDocumentText() + filler + u"</big>\r\n";
    document.SetDocumentText(text.data(), text.size());
}

void RunOperation(FuzzDocument& document, Operations& input) {
    switch (input.Next() % 16) {
    case 0:
        document.FindElement(Pick(kPaths, input.Next()));
        break;
    case 1:
        document.FindChildElement(Pick(kPaths, input.Next()));
        break;
    case 2:
        document.EnterElement();
        break;
    case 3:
        document.ResetPosition();
        break;
    case 4:
        document.ResetChildPosition();
        break;
    case 5:
        document.SavePosition(Pick(kSaveNames, input.Next()));
        break;
    case 6:
        document.RestorePosition(Pick(kSaveNames, input.Next()));
        break;
    case 7: {
        const int pos = document.Position(input.Next());
        const char16_t* name = Pick(kAttributeNames, input.Next());
        const char16_t* value = Pick(kValues, input.Next());
        if (value != nullptr && document.SetAttributeAt(pos, name, value) &&
            document.IsWellFormed() && !SameText(document.GetAttributeAt(pos, name), value)) {
            Fail("attribute does not read back");
        }
        break;
    }
    case 8: {
        const int pos = document.Position(input.Next());
        const char16_t* value = Pick(kValues, input.Next());
        if (value == nullptr) {
            value = u""; // a value is required
        }
        if (document.SetDataAt(pos, value) && document.IsWellFormed() &&
            !SameText(document.GetDataAt(pos), value)) {
            Fail("data does not read back");
        }
        break;
    }
    case 9: {
        const char16_t* name = Pick(kElementNames, input.Next());
        const char16_t* value = Pick(kValues, input.Next());
        const unsigned flags = AddFlags(input.Next());
        if (document.AddElementEx(name, value, flags)) {
            const int added = (flags & CXmlDocument::kAddAsChild) != 0 ? document.GetChildPosition()
                                                                       : document.GetMainPosition();
            if (document.GetElementName(added) != name ||
                (document.IsWellFormed() && !SameText(document.GetDataAt(added), value))) {
                Fail("added element does not read back");
            }
        }
        break;
    }
    case 10:
        document.Remove(input.Next() % 2 == 1);
        break;
    case 11: {
        // The reads without strings of their own read what the getters read.
        const int pos = document.Position(input.Next());
        const char16_t* name = Pick(kAttributeNames, input.Next());
        std::u16string scratch;
        if (document.ReadAttributeAt(pos, name, scratch) != document.GetAttributeAt(pos, name)) {
            Fail("ReadAttributeAt differs from GetAttributeAt");
        }
        if (document.ReadDataAt(pos, scratch) != document.GetDataAt(pos)) {
            Fail("ReadDataAt differs from GetDataAt");
        }
        (void)document.GetChildData();
        break;
    }
    case 12: {
        const int pos = document.Position(input.Next());
        document.SetAttributeNumber(pos, Pick(kAttributeNames, input.Next()),
                                    int(input.Next()) - 128);
        break;
    }
    case 14:
        Embed(document, input.Next());
        break;
    case 15:
        document.Jump(input.Next());
        break;
    default: {
        // Reparse the current text: the fresh index must take over where the edits left off.
        const std::u16string text = document.GetDocumentText();
        document.SetDocumentText(text.data(), text.size());
        break;
    }
    }
}

/// A text that the edits work on at a gap (see xml_document_text.h): all but the smallest.
bool LargeText(const CXmlDocument& document) {
    return document.GetElementInfo(0).length > 256;
}

void CheckIndex(const CXmlDocument& document) {
    std::string why;
    if (!xml::CheckElementIndex(document, &why)) {
        Fail("index disagrees with a fresh parse:", why);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t textSize = fuzz::TextPartSize(data, size);
    FuzzDocument document;
    if (textSize > 0) {
        const std::u16string text = fuzz::BytesToText(data, textSize);
        document.SetDocumentText(text.data(), text.size());
    }
    Operations input(data + textSize + (textSize < size ? 1 : 0),
                     size - textSize - (textSize < size ? 1 : 0));
    for (int step = 0; step < 64 && input.More(); ++step) {
        RunOperation(document, input);
        // Reading the whole text closes the gap that edits of a large text leave: there the
        // text is checked after every fourth step, so that edits also meet a gap left by others.
        if (!LargeText(document) || step % 4 == 3) {
            CheckIndex(document);
        }
        document.CheckCursor();
    }
    CheckIndex(document);
    return 0;
}
