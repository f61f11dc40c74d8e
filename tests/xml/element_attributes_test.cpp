// Adding an element with its attributes in one edit: the same text, index and cursor as adding
// it and setting each attribute in turn, and a refusal that changes nothing where it cannot.
#include "xml_test_util.h"

#include <vector>

namespace {

using xmltest::IndexExact;
using xmltest::Narrow;

/// Opens the one-edit add to the tests.
class AttributeDocument : public CXmlDocument {
public:
    using CXmlDocument::AddElementWithAttributes;
    using CXmlDocument::AttributeText;
};

struct OneEditCase {
    // Names the case in the trace that surrounds its checks.
    const char* name;
    const char16_t* text;  ///< The document before the add.
    const char16_t* enter; ///< Found and entered first (null: add at the document level).
    const char16_t* after; ///< Then found as the sibling to add after (null: none).
    // Given unchanged to both ways of adding; it also decides whether the new element is found at
    // the child position or at main.
    unsigned flags;
};

/// Everything a caller can see of a document, for comparing two of them.
std::string State(const CXmlDocument& doc) {
    // The fields are joined with separators so that two documents can be compared as one string.
    // Positions are part of it, so equal text is not enough: both documents must also have given
    // their elements the same numbers.
    std::string out =
        Narrow(doc.GetDocumentText()) + "|" + Narrow(doc.GetResultText()) + "|" +
        std::to_string(doc.GetDocumentFlags()) + "|" + std::to_string(doc.IsWellFormed()) + "|" +
        std::to_string(doc.GetParentPosition()) + "," + std::to_string(doc.GetMainPosition()) +
        "," + std::to_string(doc.GetChildPosition()) + "," + std::to_string(doc.GetNodeType()) +
        "|";
    // Starts at position 0, which is recorded as well, and goes on from there to the elements.
    for (int pos = 0;; pos = doc.GetNextElement(pos)) {
        const xml::ElementInfo e = doc.GetElementInfo(pos);
        for (int field :
             {pos, e.start, e.length, e.startTagLength, e.endTagLength, e.level,
              static_cast<int>(e.flags), e.parent, e.firstChild, e.nextSibling, e.previousSibling})
            out += std::to_string(field) + ",";
        // GetNextElement returns 0 after the last element. Going on from there would start the
        // walk over, so the loop has to end here.
        if (pos != 0 && doc.GetNextElement(pos) == 0)
            break;
        // Without a root there is nothing after position 0.
        if (pos == 0 && doc.GetRootElement() == 0)
            break;
    }
    return out;
}

// Returns void because ASSERT macros need that. A failed one leaves only this function, and the
// calling test goes on.
void Prepare(CXmlDocument& doc, const OneEditCase& c) {
    doc.SetDocumentText(c.text);
    if (c.enter) {
        ASSERT_TRUE(doc.FindElement(c.enter));
        // Entering leaves main at 0 inside the element, so the search below looks among its
        // children. If that search is skipped, the add has no sibling as reference.
        ASSERT_TRUE(doc.EnterElement());
    }
    if (c.after) {
        ASSERT_TRUE(doc.FindElement(c.after));
    }
}

TEST(ElementAttributes, OneEditEqualsTheSteps) {
    const OneEditCase cases[] = {
        {"empty document", u"", nullptr, nullptr, 0},
        {"into an empty root", u"<SIP Version=\"1\"/>\r\n", u"SIP", nullptr, 0},
        {"after a sibling", u"<SIP>\r\n<A/>\r\n<B/>\r\n</SIP>\r\n", u"SIP", u"A", 0},
        {"before a sibling", u"<SIP>\r\n<A/>\r\n<B/>\r\n</SIP>\r\n", u"SIP", u"B",
         CXmlDocument::kAddBefore},
        {"as child", u"<SIP><A><X/></A></SIP>", u"SIP", u"A",
         CXmlDocument::kAddAsChild | CXmlDocument::kAddNoLineBreak},
        {"into an unended parent", u"<r><p>text</r>", u"r", u"p", CXmlDocument::kAddAsChild},
        {"space before slash", u"<r/>", u"r", nullptr, CXmlDocument::kAddSpaceBeforeSlash},
        {"start tag only", u"<r></r>", u"r", nullptr, CXmlDocument::kAddStartTagOnly},
        {"replacing content", u"<r><a/>t<b/></r>", u"r", nullptr, CXmlDocument::kAddReplaceContent},
        {"odd layout", u" <?x?>\n<SIP  a = 'b' >\t<!--c--><CMD/>x</SIP >  ", u"SIP", u"CMD", 0},
    };
    // These names and values can be written as they stand, including an empty value and a name
    // with a colon.
    const AttributeDocument::AttributeText attributes[] = {
        {u"OC", u"2240"}, {u"OE", u"00"}, {u"x:y", u""}, {u"CA", u"a.b-c_d"}};
    for (const OneEditCase& c : cases) {
        // The cast gives both entries of the list the same type. The second value needs escaping,
        // which the one edit must do for element text although it refuses it in attributes.
        for (const char16_t* value : {static_cast<const char16_t*>(nullptr), u"v&<1"}) {
            SCOPED_TRACE(std::string(c.name) + (value ? " with a value" : ""));
            AttributeDocument oneEdit, steps;
            Prepare(oneEdit, c);
            Prepare(steps, c);
            const bool added = steps.AddElementEx(u"CMD", value, c.flags);
            // Only the start tag and a value exclude each other.
            EXPECT_EQ(added, !(value && (c.flags & CXmlDocument::kAddStartTagOnly)));
            EXPECT_EQ(oneEdit.AddElementWithAttributes(u"CMD", value, attributes,
                                                       std::size(attributes), c.flags),
                      added);
            // An add as child leaves main on the parent, so the new element has to be looked up at
            // the child position.
            const int pos = (c.flags & CXmlDocument::kAddAsChild) ? steps.GetChildPosition()
                                                                  : steps.GetMainPosition();
            // After a refused add, the position belongs to an older element or is 0, so setting
            // attributes there would spoil the comparison.
            if (added) {
                for (const auto& a : attributes) {
                    ASSERT_TRUE(steps.SetAttributeAt(pos, a.name, std::u16string(a.value).c_str()));
                }
            }
            // Holds for refused adds too. For the empty root without a value, both texts have <CMD
            // OC="2240" OE="00" x:y="" CA="a.b-c_d"/> on a line of its own inside SIP.
            EXPECT_EQ(State(oneEdit), State(steps));
            EXPECT_TRUE(IndexExact(oneEdit));
        }
    }
}

TEST(ElementAttributes, RefusesWhatNeedsTheSteps) {
    struct Refusal {
        const char* name;
        const char16_t* element;
        std::vector<AttributeDocument::AttributeText> attributes;
    };
    // Set one by one, a repeated name would replace the first value, and a value like a&b would be
    // escaped. The one edit does neither and must refuse. The last row has no attributes, so the
    // element name alone is the reason.
    const Refusal refusals[] = {
        {"repeated name", u"CMD", {{u"OC", u"1"}, {u"OC", u"2"}}},
        {"value to escape", u"CMD", {{u"OC", u"a&b"}}},
        {"value with a space", u"CMD", {{u"OC", u"a b"}}},
        {"value with a quote", u"CMD", {{u"OC", u"\""}}},
        {"odd attribute name", u"CMD", {{u"O/C", u"1"}}},
        {"element name with a space", u"C MD", {{u"OC", u"1"}}},
        {"element name starting with a digit", u"1CMD", {}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        AttributeDocument doc;
        doc.SetDocumentText(u"<SIP/>");
        doc.FindElement(u"SIP");
        // Inside an empty SIP a plain CMD could be added, so each refusal comes from the names or
        // values of its row.
        doc.EnterElement();
        // Taken after the cursor is placed, so a refusal that moved the cursor or set a flag would
        // show as well as one that changed the text.
        const std::string before = State(doc);
        EXPECT_FALSE(doc.AddElementWithAttributes(r.element, nullptr, r.attributes.data(),
                                                  r.attributes.size(), 0));
        EXPECT_EQ(State(doc), before);
    }
}

} // namespace
