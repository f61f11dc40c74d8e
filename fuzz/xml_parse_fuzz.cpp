// Fuzz target: parses arbitrary text and checks the element index against itself, walks every
// element through the read operations (the views and plain-name finds agreeing with the general
// getters and paths), and round-trips the text through escaping and CDATA.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fuzz_text.h"
#include "xml/xml_document.h"
#include "xml/xml_escape.h"
#include "xml/xml_index_check.h"

namespace {

void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "xml_parse_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void CheckIndex(const CXmlDocument& document) {
    std::string why;
    if (!xml::CheckElementIndex(document, &why)) {
        Fail("index disagrees with a fresh parse:", why);
    }
}

/// The document with its view getters and cursor at hand.
class CViewDocument : public CXmlDocument {
public:
    using CXmlDocument::AttributeListing;
    using CXmlDocument::AttributePlace;
    using CXmlDocument::AttributePlacesAt;
    using CXmlDocument::AttributeViewAt;
    using CXmlDocument::DataViewAt;
    using CXmlDocument::kNoAttributePlaces;
    using CXmlDocument::PlainAttributeViewAt;

    /// Main on `pos` (an element), so that the attribute getters read it.
    void Select(int pos) {
        m_iPos = pos;
        m_iPosParent = GetElementInfo(pos).parent;
        m_iPosChild = 0;
        m_nNodeType = kNodeElement;
    }
};

const char16_t* const kAttributeNames[] = {u"a", u"b", u"x", u"OC", u"Type"};

// A listing of the attributes, where it is given, holds what the getters read: each listed
// name's first value, and none of the names the getters find nothing for.
void CheckListedAttributes(CViewDocument& document, int pos) {
    CViewDocument::AttributePlace places[4];
    const std::size_t count = document.AttributePlacesAt(pos, places, std::size(places));
    if (count == CViewDocument::kNoAttributePlaces) {
        return;
    }
    if (count > std::size(places)) {
        Fail("attribute listing beyond its capacity");
    }
    const std::u16string_view text = document.GetDocumentText();
    const auto name = [&](std::size_t i) {
        return text.substr(places[i].name, places[i].nameLength);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string listed(name(i));
        if (listed.find(u'\0') != std::u16string::npos) {
            continue; // the getters take names as zero-terminated texts
        }
        std::size_t first = 0;
        while (name(first) != name(i)) {
            ++first;
        }
        if (document.GetAttributeAt(pos, listed.c_str()) !=
            text.substr(places[first].value, places[first].valueLength)) {
            Fail("listed attribute differs from the getter");
        }
    }
    for (const char16_t* wanted : kAttributeNames) {
        bool listed = false;
        for (std::size_t i = 0; i < count; ++i) {
            listed = listed || name(i) == wanted;
        }
        if (!listed && !document.GetAttributeAt(pos, wanted).empty()) {
            Fail("attribute missing from the listing");
        }
    }
}

// The views, where they are given, read what the getters read.
void CheckViews(CViewDocument& document, int pos) {
    document.Select(pos);
    for (const char16_t* name : kAttributeNames) {
        const auto view = document.AttributeViewAt(pos, name);
        if (view && *view != document.GetAttributeAt(pos, name)) {
            Fail("attribute view differs from the getter");
        }
        const auto plainView = document.PlainAttributeViewAt(pos, name);
        if (plainView && *plainView != document.GetAttributeAt(pos, name)) {
            Fail("plain attribute view differs from the getter");
        }
    }
    const auto data = document.DataViewAt(pos);
    const std::u16string text = document.GetDataAt(pos);
    if (data && *data != text) {
        Fail("data view differs from the getter");
    }
    CheckListedAttributes(document, pos);
}

/// The `ordinal`-th element in document order (from 0), or 0.
int ElementAt(const CXmlDocument& document, std::size_t ordinal) {
    int pos = document.GetElementInfo(0).firstChild;
    for (; pos != 0 && ordinal != 0; --ordinal) {
        pos = document.GetNextElement(pos);
    }
    return pos;
}

// The attribute scan has a shortcut for tags of plain name="value" pairs. A bare attribute put
// right after the element name takes it off that shortcut without changing how the rest of the
// tag reads (unless the tag's first token is "="), so the attributes must read alike with it.
void CheckAgainstFullScan(CViewDocument& document, int pos, std::size_t ordinal) {
    const std::u16string& text = document.GetDocumentText();
    const xml::ElementInfo info = document.GetElementInfo(pos);
    const std::size_t tagEnd = std::size_t(info.start + info.startTagLength);
    std::size_t nameEnd = std::size_t(info.start) + 1;
    while (nameEnd < tagEnd &&
           std::u16string_view(u" \t\r\n/>").find(text[nameEnd]) == std::u16string_view::npos) {
        ++nameEnd;
    }
    std::size_t first = nameEnd;
    while (first < tagEnd &&
           std::u16string_view(u" \t\r\n").find(text[first]) != std::u16string_view::npos) {
        ++first;
    }
    if (first < tagEnd && text[first] == u'=') {
        return;
    }
    std::u16string marked = text;
    marked.insert(nameEnd, u" zz");
    CViewDocument full;
    full.SetDocumentText(marked.data(), marked.size());
    const int fullPos = ElementAt(full, ordinal);
    if (fullPos == 0 || full.GetElementInfo(fullPos).start != info.start) {
        return;
    }
    document.Select(pos);
    full.Select(fullPos);
    for (const char16_t* name : kAttributeNames) {
        if (document.GetAttributeAt(pos, name) != full.GetAttributeAt(fullPos, name) ||
            document.AttributeViewAt(pos, name) != full.AttributeViewAt(fullPos, name)) {
            Fail("the attribute scan's shortcut reads otherwise than the full scan");
        }
    }
}

// A child found by its plain name is the one its path "name[1]" finds.
void CheckPlainNames(CViewDocument& document, int pos) {
    document.Select(pos);
    for (int child = document.GetElementInfo(pos).firstChild; child != 0;
         child = document.GetElementInfo(child).nextSibling) {
        const std::u16string name(document.GetElementName(child));
        if (name.empty() || name == u"*" || name[0] == u'@' ||
            name.find_first_of(u" /=[]") != std::u16string::npos) {
            continue;
        }
        document.ResetChildPosition();
        const bool plainFound = document.FindChildElement(name.c_str());
        const int plainChild = document.GetChildPosition();
        document.ResetChildPosition();
        const bool pathFound = document.FindChildElement((name + u"[1]").c_str());
        if (plainFound != pathFound || plainChild != document.GetChildPosition()) {
            Fail("plain name and its first-match path disagree");
        }
    }
}

// The search by an attribute's value, by the call and by the path name[@attribute='value'],
// finds the first child whose name and attribute the getters read so.
void CheckAttributeSearch(CViewDocument& document, int pos) {
    const auto firstMatch = [&](const std::u16string& name, const char16_t* attribute,
                                const std::u16string& value) {
        for (int c = document.GetElementInfo(pos).firstChild; c != 0;
             c = document.GetElementInfo(c).nextSibling) {
            if ((name == u"*" || document.GetElementName(c) == name) &&
                document.GetAttributeAt(c, attribute) == value) {
                return c;
            }
        }
        return 0;
    };
    for (int child = document.GetElementInfo(pos).firstChild; child != 0;
         child = document.GetElementInfo(child).nextSibling) {
        const std::u16string name(document.GetElementName(child));
        for (const char16_t* attribute : kAttributeNames) {
            // An absent attribute reads as empty: only values that are there are looked for.
            const std::u16string value = document.GetAttributeAt(child, attribute);
            if (value.empty() || name.empty()) {
                continue;
            }
            for (const std::u16string& wanted : {name, std::u16string(u"*")}) {
                const int expected = firstMatch(wanted, attribute, value);
                if (document.FindChildWithAttribute(pos, wanted, attribute, value) != expected) {
                    Fail("the search by attribute value finds another child than the getters");
                }
                if (name.find_first_of(u" /=[]'") != std::u16string::npos ||
                    value.find_first_of(u"'") != std::u16string::npos ||
                    name.find(u'\0') != std::u16string::npos ||
                    value.find(u'\0') != std::u16string::npos) {
                    continue; // not a path of one segment
                }
                document.Select(pos);
                const std::u16string path = wanted + u"[@" + attribute + u"='" + value + u"']";
                const bool found = document.FindChildElement(path.c_str());
                if (found != (expected != 0) ||
                    (found && document.GetChildPosition() != expected)) {
                    Fail("the path by attribute value finds another child than the call");
                }
            }
        }
    }
}

/// The attributes of an element as AttributePlacesAt lists them.
struct Listing {
    std::uint32_t tag = 0;
    std::uint32_t tagLength = 0;
    CViewDocument::AttributePlace places[4];
    std::size_t count = CViewDocument::kNoAttributePlaces;
};

// A listing offered the one of another element reads as the listing alone, and the reads through
// the attribute cache (which offers it the element read before) as the getters.
void CheckListingAfter(CViewDocument& document, int pos, const Listing& before, Listing& alone) {
    const xml::ElementInfo info = document.GetElementInfo(pos);
    alone.tag = std::uint32_t(info.start);
    alone.tagLength = std::uint32_t(info.startTagLength);
    alone.count = document.AttributePlacesAt(pos, alone.places, std::size(alone.places));
    if (before.count != CViewDocument::kNoAttributePlaces) {
        const CViewDocument::AttributeListing offered{
            before.tag, before.tagLength, {before.places, before.count}};
        Listing after;
        after.count =
            document.AttributePlacesAt(pos, after.places, std::size(after.places), &offered);
        if (after.count != alone.count ||
            (alone.count != CViewDocument::kNoAttributePlaces &&
             !std::equal(alone.places, alone.places + alone.count, after.places))) {
            Fail("a listing offered another one reads otherwise");
        }
    }
    std::u16string scratch;
    for (const char16_t* name : kAttributeNames) {
        if (document.ReadAttributeAt(pos, name, scratch) != document.GetAttributeAt(pos, name)) {
            Fail("ReadAttributeAt differs from GetAttributeAt");
        }
    }
}

// Every element is reached once in document order, and the read operations stay inside it.
void WalkElements(CViewDocument& document) {
    const int textLength = int(document.GetDocumentText().size());
    std::size_t visited = 0;
    Listing listings[2];
    for (int pos = document.GetElementInfo(0).firstChild; pos != 0;
         pos = document.GetNextElement(pos)) {
        const xml::ElementInfo info = document.GetElementInfo(pos);
        if (info.start < 0 || info.length < info.startTagLength ||
            info.start + info.length > textLength || ++visited > std::size_t(textLength)) {
            Fail("element outside the text");
        }
        (void)document.GetElementName(pos);
        CheckViews(document, pos);
        CheckListingAfter(document, pos, listings[visited % 2], listings[(visited + 1) % 2]);
        CheckPlainNames(document, pos);
        CheckAttributeSearch(document, pos);
        if (visited <= 16) {
            CheckAgainstFullScan(document, pos, visited - 1);
        }
    }
}

// Escaping then unescaping gives the value back in both modes, and a value wrapped as CDATA
// reads back as the content of an element.
void RoundTrip(const std::u16string& value) {
    for (unsigned flags : {0u, xml::kEscapeAttribute}) {
        const std::u16string escaped = xml::EscapeText(value, flags);
        if (xml::UnescapeText(escaped.data(), escaped.size()) != value) {
            Fail("escape round trip");
        }
    }
    for (unsigned flags : {0u, xml::kUnescapeTrimWhiteSpace, xml::kUnescapeCollapseWhiteSpace}) {
        (void)xml::UnescapeText(value.data(), value.size(), flags);
    }
    if (value.empty()) {
        return;
    }
    CXmlDocument document;
    const std::u16string text = u"<a>" + xml::WrapCdata(value) + u"</a>";
    document.SetDocumentText(text.data(), text.size());
    CheckIndex(document);
    if (document.GetDataAt(document.GetRootElement()) != value) {
        Fail("CDATA round trip");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = fuzz::BytesToText(data, size);
    CViewDocument document;
    document.SetDocumentText(text.data(), text.size());
    CheckIndex(document);
    WalkElements(document);
    RoundTrip(text);
    return 0;
}
