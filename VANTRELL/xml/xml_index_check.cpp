// The index checker: the live index of a document against the index of a fresh parse.
#include "xml/xml_index_check.h"

#include "xml/xml_document.h"

#include <vector>

namespace xml {

namespace {

// These bits must be equal in both indexes; a difference either way fails the check.
constexpr uint32_t kComparedFlags =
    CXmlDocument::kRecordFirstChild | CXmlDocument::kRecordUnended | CXmlDocument::kRecordReleased;
// These bits are compared one way only: the live record may carry more of them than the fresh one,
// but not fewer.
constexpr uint32_t kDiagnosticFlags =
    CXmlDocument::kRecordContentError | CXmlDocument::kRecordNotWellFormed;

// Returns false whatever happens, so a caller can report and leave in one statement. A null `why`
// drops the text.
bool Fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

std::string Describe(const char* what, int freshPos, int livePos, long fresh, long live) {
    return std::string(what) + " differs at element " + std::to_string(freshPos) +
           " (live position " + std::to_string(livePos) + "): fresh " + std::to_string(fresh) +
           ", live " + std::to_string(live);
}

} // namespace

// Parses a copy of the document's text into a second document, pairs both indexes in document
// order, then compares each pair field by field. Stops at the first difference, so `why` describes
// just that one.
bool CheckElementIndex(const CXmlDocument& doc, std::string* why) {
    const std::u16string& text = doc.GetDocumentText();
    CXmlDocument fresh;
    fresh.SetDocumentText(text.data(), text.size());

    // Pair the elements in document order; a fresh parse numbers them in that order.
    std::vector<int> liveOf{0};
    int live = doc.GetRootElement();
    for (int pos = fresh.GetRootElement(); pos != 0; pos = fresh.GetNextElement(pos)) {
        // liveOf is indexed by fresh position, with slot 0 pairing the two document records. Each
        // fresh position must therefore equal the next free slot: 1 for the root, then 2, and so
        // on.
        if (pos != static_cast<int>(liveOf.size()))
            return Fail(why, "fresh parse out of document order");
        if (live == 0)
            return Fail(why, "live index ends before element " + std::to_string(pos));
        // Tested before the position is stored or followed, since the comparisons below read every
        // stored position. The live walk takes one step per fresh element, so links that form a
        // loop cannot keep it running.
        if (!doc.IsElementPosition(live))
            return Fail(why, "live index reaches a released or invalid position " +
                                 std::to_string(live));
        liveOf.push_back(live);
        live = doc.GetNextElement(live);
    }
    if (live != 0)
        return Fail(why, "live index has more elements than the text");

    // Links hold positions, which may differ between the indexes, so a fresh link is translated
    // before comparing. With liveOf {0, 1, 5}, fresh link 2 must be live link 5; 0 stays 0, and a
    // link out of range gives -1.
    auto map = [&](int freshPos) {
        return freshPos >= 0 && freshPos < static_cast<int>(liveOf.size()) ? liveOf[freshPos] : -1;
    };
    for (int pos = 0; pos < static_cast<int>(liveOf.size()); ++pos) {
        const ElementInfo f = fresh.GetElementInfo(pos);
        const ElementInfo l = doc.GetElementInfo(liveOf[pos]);
        const int lp = liveOf[pos];
        if (pos == 0 && l.length != static_cast<int>(text.size()))
            return Fail(
                why, Describe("document length", 0, 0, static_cast<long>(text.size()), l.length));
        if (f.start != l.start)
            return Fail(why, Describe("start", pos, lp, f.start, l.start));
        if (f.length != l.length)
            return Fail(why, Describe("length", pos, lp, f.length, l.length));
        if (f.startTagLength != l.startTagLength)
            return Fail(why,
                        Describe("start tag length", pos, lp, f.startTagLength, l.startTagLength));
        if (f.endTagLength != l.endTagLength)
            return Fail(why, Describe("end tag length", pos, lp, f.endTagLength, l.endTagLength));
        if (f.level != l.level)
            return Fail(why, Describe("level", pos, lp, f.level, l.level));
        if ((f.flags & kComparedFlags) != (l.flags & kComparedFlags))
            return Fail(why, Describe("flags", pos, lp, static_cast<long>(f.flags),
                                      static_cast<long>(l.flags)));
        // Nonzero only for a bit set in the fresh flags and clear in the live ones: fresh 01
        // against live 11 passes, fresh 11 against live 01 fails.
        if ((f.flags & kDiagnosticFlags) & ~(l.flags & kDiagnosticFlags))
            return Fail(why, Describe("diagnostic flags", pos, lp, static_cast<long>(f.flags),
                                      static_cast<long>(l.flags)));
        if (map(f.firstChild) != l.firstChild)
            return Fail(why, Describe("first child", pos, lp, map(f.firstChild), l.firstChild));
        // The document record is compared up to its first child; its parent and sibling links are
        // not checked.
        if (pos == 0)
            continue;
        if (map(f.parent) != l.parent)
            return Fail(why, Describe("parent", pos, lp, map(f.parent), l.parent));
        if (map(f.nextSibling) != l.nextSibling)
            return Fail(why, Describe("next sibling", pos, lp, map(f.nextSibling), l.nextSibling));
        if (map(f.previousSibling) != l.previousSibling)
            return Fail(why, Describe("previous sibling", pos, lp, map(f.previousSibling),
                                      l.previousSibling));
    }
    return true;
}

// Looks for the content error flag alone; kRecordNotWellFormed does not count here.
bool HasErrorFlags(const CXmlDocument& doc) {
    int pos = 0; // the document record, then every element in document order
    do {
        if (doc.GetElementInfo(pos).flags & CXmlDocument::kRecordContentError)
            return true;
        pos = doc.GetNextElement(pos);
    } while (pos != 0);
    return false;
}

} // namespace xml
