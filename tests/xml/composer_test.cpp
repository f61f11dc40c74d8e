// The composer writes in document order what the edits from an empty document write: the same
// text, records, flags and cursor; misuse is refused without changing what was written.
#include "xml_test_util.h"

#include "xml/xml_composer.h"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using xmltest::ExpectSameRecords;
using xmltest::IndexExact;
using xmltest::Narrow;

// One element of a test document, written by both Compose and Edit so that their results can be
// compared. An empty text stands for none. A shape with children must leave its text empty,
// because the composer refuses a child after a text.
struct Shape {
    const char16_t* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
    const char16_t* text = u"";
    std::vector<Shape> children = {};
};

// Keeps the order the composer demands: attributes before the text, the text before the children,
// then Close. A failed ASSERT returns from this call only, so the callers up the tree carry on and
// may report further failures.
void Compose(xml::CXmlComposer& composer, const Shape& shape) {
    ASSERT_TRUE(composer.Open(shape.name));
    for (const auto& [name, value] : shape.attributes)
        ASSERT_TRUE(composer.Attribute(name, value));
    // Called for every shape, also with an empty text; that must succeed and must still let
    // children follow.
    ASSERT_TRUE(composer.Text(shape.text));
    for (const Shape& child : shape.children)
        Compose(composer, child);
    ASSERT_TRUE(composer.Close());
}

// The edits: the element after the main one (the first child after EnterElement), then its
// attributes; its children inside it, and back out.
void Edit(CXmlDocument& document, const Shape& shape) {
    // An empty text is passed as nullptr. The `value` in the loop below is another variable, the
    // attribute's, and hides this one.
    const char16_t* value = *shape.text ? shape.text : nullptr;
    ASSERT_TRUE(document.AddElementEx(shape.name, value, 0));
    for (const auto& [name, value] : shape.attributes)
        ASSERT_TRUE(document.SetAttributeAt(document.GetMainPosition(), name, value));
    // A leaf is not entered, so it stays the main element and the next sibling is added after it.
    if (shape.children.empty())
        return;
    ASSERT_TRUE(document.EnterElement());
    for (const Shape& child : shape.children)
        Edit(document, child);
    // Makes this shape's element the main one again; without it the caller's next sibling would
    // land among the children.
    ASSERT_TRUE(document.LeaveElement());
}

struct ShapeCase {
    const char* name;
    Shape root;
};

// The braces follow the order of Shape's fields: name, attributes, text, children. A shape with
// children therefore has to spell out its empty text.
const ShapeCase kShapes[] = {
    {"an empty root", {u"a", {}}},
    {"a root with text", {u"a", {}, u"x"}},
    {"attributes on an empty root", {u"a", {{u"k", u"v"}, {u"n:m", u""}}}},
    {"the message",
     {u"SIP",
      {{u"Version", u"1"}},
      u"",
      {{u"CMD",
        {{u"OC", u"2322"}, {u"OE", u"00"}, {u"OI", u"00"}, {u"CA", u"01"}},
        u"",
        {{u"STATUS", {}, u"0"}, {u"DATA", {{u"Type", u"BYTE"}}, u"01"}}}}}},
    {"siblings, grandchildren, empty and text leaves",
     {u"r",
      {},
      u"",
      {{u"a", {}},
       {u"b", {{u"k", u"v"}}, u"", {{u"c", {}, u"1"}, {u"c", {}}}},
       {u"d", {}, u"", {{u"e", {}, u"", {{u"f", {{u"g", u"h"}}}}}}}}}},
    {"attribute names that the repeat check first takes for one", // "a" and "A"
     {u"r", {{u"a", u"1"}, {u"A", u"2"}}}},
    {"escaped text and values",
     {u"_x-1.y",
      {{u"q", u"say \"hi\" & 'bye' <now>"}, {u"amp", u"&amp;"}},
      u"",
      {{u"t", {}, u"a<b&c>d \"'\" &lt;"}, {u"u", {}, u"\u00e9\u4e2d]]>"}}}},
};

// A root with `count` children, each with a child of its own: more elements than a composer
// lays out in its own storage.
Shape ManyElements(int count) {
    Shape root{u"r", {}};
    // Each round adds two elements, so a count of 40 gives 81 with the root.
    for (int i = 0; i < count; ++i)
        root.children.push_back({u"c", {{u"n", u"1"}}, u"", {{u"d", {}, u"x"}}});
    return root;
}

TEST(Composer, WritesWhatTheEditsWrite) {
    std::vector<ShapeCase> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({"more elements than the composer lays out in place", ManyElements(40)});
    // One composer writes every shape, each into the storage the last document gave back.
    xml::CXmlComposer composer(16);
    for (const ShapeCase& row : shapes) {
        SCOPED_TRACE(row.name);
        Compose(composer, row.root);
        CXmlDocument edited;
        Edit(edited, row.root);
        // The edits leave the cursor on the element they added last or went back to, while the
        // handed-over document is expected to have its cursor at the start.
        edited.ResetPosition();
        CXmlDocument composed;
        // The target starts with other content and a moved cursor, so the comparisons below fail
        // if MoveInto leaves anything of either behind.
        composed.SetDocumentText(u"<old><y/></old>");
        ASSERT_TRUE(composed.FindElement(u"old"));
        ASSERT_TRUE(composer.MoveInto(composed));
        // The hand-over must empty the composer: the next row opens a new root on it, which would
        // otherwise be refused as a second one.
        EXPECT_EQ(Narrow(composer.GetText()), "");
        EXPECT_EQ(Narrow(composed.GetDocumentText()), Narrow(edited.GetDocumentText()));
        EXPECT_EQ(composed.GetDocumentFlags(), edited.GetDocumentFlags());
        EXPECT_EQ(Narrow(composed.GetResultText()), Narrow(edited.GetResultText()));
        EXPECT_EQ(std::tuple(composed.GetParentPosition(), composed.GetMainPosition(),
                             composed.GetChildPosition(), composed.GetNodeType()),
                  std::tuple(edited.GetParentPosition(), edited.GetMainPosition(),
                             edited.GetChildPosition(), edited.GetNodeType()));
        ExpectSameRecords(composed, edited);
        EXPECT_TRUE(IndexExact(composed));
    }
}

TEST(Composer, ElementIsALeafInOneCall) {
    xml::CXmlComposer composer;
    ASSERT_TRUE(composer.Open(u"a"));
    ASSERT_TRUE(composer.Element(u"b", u"1<2"));
    ASSERT_TRUE(composer.Element(u"c"));
    ASSERT_TRUE(composer.Close());
    // An element with children has a line break after its start tag, a leaf with text stays on one
    // line, and a leaf without text becomes an empty-element tag.
    EXPECT_EQ(Narrow(composer.GetText()), "<a>\r\n<b>1&lt;2</b>\r\n<c/>\r\n</a>\r\n");
}

using Step = std::function<bool(xml::CXmlComposer&)>;

// The steps in `before` bring a new composer into the state in which `refused` must return false.
struct MisuseCase {
    const char* name;
    std::vector<Step> before; // steps that succeed
    Step refused;
};

// Shared steps, used both to prepare a state and as the refused call: kTextX succeeds after kOpenA
// but is refused when repeated.
const auto kOpenA = [](xml::CXmlComposer& c) { return c.Open(u"a"); };
const auto kClose = [](xml::CXmlComposer& c) { return c.Close(); };
const auto kTextX = [](xml::CXmlComposer& c) { return c.Text(u"x"); };
const auto kAttributeK = [](xml::CXmlComposer& c) { return c.Attribute(u"k", u"v"); };
const auto kChildB = [](xml::CXmlComposer& c) { return c.Element(u"b"); };

const MisuseCase kMisuses[] = {
    {"an empty name", {}, [](xml::CXmlComposer& c) { return c.Open(u""); }},
    {"a name with a space", {}, [](xml::CXmlComposer& c) { return c.Open(u"a b"); }},
    {"a name starting with a digit", {}, [](xml::CXmlComposer& c) { return c.Open(u"1a"); }},
    {"a name beyond ASCII", {}, [](xml::CXmlComposer& c) { return c.Open(u"\u00e9"); }},
    {"a name with markup", {}, [](xml::CXmlComposer& c) { return c.Open(u"a>"); }},
    {"a name too long for an end tag",
     {},
     [](xml::CXmlComposer& c) {
         // "</" and ">" add three characters, so a name of the maximum less 2 makes an end tag of
         // the maximum plus 1, the shortest that is too long.
         return c.Open(std::u16string(CXmlDocument::kMaxEndTagLength - 2, u'a'));
     }},
    {"an attribute name with \"=\"",
     {kOpenA},
     [](xml::CXmlComposer& c) { return c.Attribute(u"k=", u"v"); }},
    {"an attribute repeated",
     {kOpenA, kAttributeK},
     [](xml::CXmlComposer& c) { return c.Attribute(u"k", u"w"); }},
    {"an attribute with nothing open", {}, kAttributeK},
    {"an attribute after the text", {kOpenA, kTextX}, kAttributeK},
    {"an attribute after a child", {kOpenA, kChildB}, kAttributeK},
    {"a text with nothing open", {}, kTextX},
    {"a second text", {kOpenA, kTextX}, kTextX},
    {"a text after a child", {kOpenA, kChildB}, kTextX},
    {"a child after the text", {kOpenA, kTextX}, kChildB},
    {"a second root", {kOpenA, kClose}, kOpenA},
    {"closing with nothing open", {}, kClose},
    {"closing once too often", {kOpenA, kClose}, kClose},
};

TEST(Composer, MisuseIsRefusedAndChangesNothing) {
    for (const MisuseCase& row : kMisuses) {
        SCOPED_TRACE(row.name);
        xml::CXmlComposer composer;
        for (const Step& step : row.before)
            ASSERT_TRUE(step(composer));
        // A copy of its own, so the comparison does not depend on the composer's storage, which
        // the refused call might touch.
        const std::u16string before(composer.GetText());
        const size_t open = composer.GetOpenCount();
        EXPECT_FALSE(row.refused(composer));
        EXPECT_EQ(Narrow(composer.GetText()), Narrow(before));
        // The text alone would not show a refused call that still opened or closed a level.
        EXPECT_EQ(composer.GetOpenCount(), open);
    }
}

TEST(Composer, OnlyAFinishedDocumentIsHandedOver) {
    CXmlDocument document;
    document.SetDocumentText(u"<keep/>");
    xml::CXmlComposer composer;
    // Two different refusals are tried: nothing written yet, and a root that is not closed. Both
    // must leave the target document as it was.
    EXPECT_FALSE(composer.MoveInto(document)); // no root
    ASSERT_TRUE(composer.Open(u"a"));
    ASSERT_TRUE(composer.Element(u"b"));
    EXPECT_FALSE(composer.MoveInto(document)); // "a" still open
    EXPECT_EQ(Narrow(document.GetDocumentText()), "<keep/>");
    // The refused hand-over must also keep the composer's text, so that closing "a" is all that is
    // needed for the next attempt to succeed.
    EXPECT_EQ(Narrow(composer.GetText()), "<a>\r\n<b/>\r\n");
    ASSERT_TRUE(composer.Close());
    EXPECT_TRUE(composer.MoveInto(document));
    EXPECT_EQ(Narrow(document.GetDocumentText()), "<a>\r\n<b/>\r\n</a>\r\n");
    EXPECT_TRUE(IndexExact(document));
}

} // namespace
