// Editing: the exact text of every edit, the cursor afterwards, and the index after each one.
#include "xml_test_util.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using xmltest::IndexExact;
using xmltest::Narrow;
using xmltest::Widen;

using Doc = CXmlDocument;

// ---------------------------------------------------------------------------------------------
// The message form
// ---------------------------------------------------------------------------------------------

TEST(Edit, BuildsTheMessageForm) {
    // The steps build a document from nothing, and the text is compared after nearly each one, so
    // a wrong line break or quote shows up at the edit that wrote it.
    Doc doc;
    // A null value gives an empty-element tag, and flags 0 adds beside the main position. As there
    // is no element yet, the new one becomes the root, is followed by a line break, and main moves
    // onto it.
    ASSERT_TRUE(doc.AddElementEx(u"SIP", nullptr, 0));
    EXPECT_EQ(Narrow(doc.GetDocumentText()), "<SIP/>\r\n");
    EXPECT_EQ(doc.GetMainPosition(), doc.GetRootElement());
    ASSERT_TRUE(doc.SetAttributeNumber(doc.GetMainPosition(), u"Version", 1));
    EXPECT_EQ(Narrow(doc.GetDocumentText()), "<SIP Version=\"1\"/>\r\n");
    // Entering makes SIP the parent and leaves main at 0, because there is no child position to
    // take over. The next add with flags 0 therefore lands inside SIP, not after it. SIP must then
    // give up its slash and gain an end tag on a line of its own.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElementEx(u"CMD", nullptr, 0));
    EXPECT_EQ(Narrow(doc.GetDocumentText()), "<SIP Version=\"1\">\r\n<CMD/>\r\n</SIP>\r\n");
    // A new attribute goes after the last one, so the order of this list is the order in the text.
    for (const char16_t* name : {u"OC", u"OE", u"OI", u"CA"})
        ASSERT_TRUE(doc.SetAttributeAt(doc.GetMainPosition(), name, u"2322"));
    // With kAddAsChild the new element goes under main, here CMD, so no EnterElement is needed
    // first. Main stays on CMD.
    ASSERT_TRUE(doc.AddElementEx(u"STATUS", u"0", Doc::kAddAsChild));
    EXPECT_TRUE(IndexExact(doc));
    EXPECT_EQ(Narrow(doc.GetDocumentText()),
              "<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"2322\" OI=\"2322\" CA=\"2322\">\r\n"
              "<STATUS>0</STATUS>\r\n</CMD>\r\n</SIP>\r\n");
    EXPECT_TRUE(doc.GetDocumentFlags() & Doc::kDocModified);
    // What the parser makes of it is what the edits built.
    Doc reread;
    EXPECT_TRUE(reread.SetDocumentText(doc.GetDocumentText().c_str()));
    // No FindElement comes first: from a freshly loaded document this search looks below the root,
    // and it sets the child position that GetChildAttribute reads from.
    EXPECT_TRUE(reread.FindChildElement(u"CMD"));
    EXPECT_EQ(reread.GetChildAttribute(u"CA"), u"2322");
}

// ---------------------------------------------------------------------------------------------
// Edits, one per row: the text before, the cursor and edit, the text after
// ---------------------------------------------------------------------------------------------

struct EditCase {
    // Printed with each failed check, as it is the only thing that tells one row from another.
    const char* name;
    const char* before;
    // Sets the cursor itself, since each row starts on a freshly loaded document, and returns the
    // result of the edit. Rows on removal return whether the position handed back is the expected
    // one.
    std::function<bool(Doc&)> edit;
    // Also the expected state of kDocModified: a refused edit must leave the flag clear.
    bool succeeds;
    // Compared for refused edits too, where it repeats the text before, because a refusal may not
    // leave half an edit behind.
    const char* after;
};

/// Main on the first element named `name` anywhere (parent its parent), child 0.
bool At(Doc& doc, const char16_t* name) {
    // The reset makes the search start at the top of the document, so the result doesn't depend on
    // where the cursor was. For the name a the path becomes //a, which finds an element at any
    // depth.
    doc.ResetPosition();
    std::u16string path = u"//";
    path += name;
    return doc.FindElement(path.c_str());
}

/// Main on `name`, child on its first child named `child`.
bool AtChild(Doc& doc, const char16_t* name, const char16_t* child) {
    // Main has to be set first, because FindChildElement searches below it.
    return At(doc, name) && doc.FindChildElement(child);
}

// Rows are independent, so they can be added or moved freely. The texts pin down layout rules: a
// value that is set is written in double quotes while its neighbours keep theirs, white space
// before the end of a tag stays behind a new attribute, and an added element is followed by a line
// break unless kAddNoLineBreak is given.
const EditCase kEdits[] = {
    // Attributes
    {"add an attribute to an empty element", "<a/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"1"); }, true,
     "<a x=\"1\"/>"},
    {"add after the last attribute", "<a x='1' >t</a>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"y", u"2"); }, true,
     "<a x='1' y=\"2\" >t</a>"},
    {"replace a single-quoted value", "<r><a x='1' y='2'/><b/></r>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"10"); }, true,
     "<r><a x=\"10\" y='2'/><b/></r>"},
    {"attribute values are escaped", "<a/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"<&>\"'"); },
     true, "<a x=\"&lt;&amp;&gt;&quot;&apos;\"/>"},
    {"a bare attribute gets its value", "<a x/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"1"); }, true,
     "<a x=\"1\"/>"},
    {"number attribute", "<a/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeNumber(d.GetMainPosition(), u"n", -42); },
     true, "<a n=\"-42\"/>"},
    {"the name as the parser reads it stays whole", "<x?y/>",
     [](Doc& d) { return At(d, u"x") && d.SetAttributeAt(d.GetMainPosition(), u"a", u"1"); }, true,
     "<x?y a=\"1\"/>"},
    // Attributes in tags laid out as the edits write them, and in layouts just beside that
    {"replace in a written layout", "<a x=\"1\" y=\"2\" />",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"y", u"3"); }, true,
     "<a x=\"1\" y=\"3\" />"},
    {"a name that begins another is new", "<a xy=\"1\">t</a>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"2"); }, true,
     "<a xy=\"1\" x=\"2\">t</a>"},
    {"a slash inside a value", "<a x=\"a/b\"/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"y", u"1"); }, true,
     "<a x=\"a/b\" y=\"1\"/>"},
    {"pairs without a space between", "<a x=\"1\"y=\"2\"/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"y", u"3"); }, true,
     "<a x=\"1\"y=\"3\"/>"},
    {"two spaces and a tab before pairs", "<a  x=\"1\"\ty=\"2\"/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"z", u"3"); }, true,
     "<a  x=\"1\"\ty=\"2\" z=\"3\"/>"},
    {"white space around the equals sign", "<a x = \"1\">t</a>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"2"); }, true,
     "<a x = \"2\">t</a>"},
    // Values taken from the text itself (its tail) are read before the text changes
    {"attribute value from the text", "<a/>z",
     [](Doc& d) {
         // The tag <a/> is 4 characters long, so the pointer starts at the z and lies inside the
         // document's own buffer. Inserting the attribute moves that z, so reading the value late
         // would give other characters.
         const char16_t* tail = d.GetDocumentText().c_str() + 4;
         return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", tail);
     },
     true, "<a x=\"z\"/>z"},
    {"element value from the text", "<p/>",
     [](Doc& d) {
         // Offset 1 skips the <, so the value is p/> up to the end of the text. It is escaped like
         // other values and comes out as p/&gt;.
         const char16_t* tail = d.GetDocumentText().c_str() + 1;
         return At(d, u"p") && d.AddElementEx(u"c", tail, Doc::kAddAsChild);
     },
     true, "<p>\r\n<c>p/&gt;</c>\r\n</p>"},
    {"data from the text", "<a/>",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), d.GetDocumentText().c_str()); }, true,
     "<a>&lt;a/&gt;</a>"},
    {"attribute on position 0 fails", "<a/>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(0, u"x", u"1"); }, false, "<a/>"},
    {"attribute needs node type 1", "<a/>",
     [](Doc& d) { return d.SetAttributeAt(d.GetRootElement(), u"x", u"1"); }, false, "<a/>"},
    // Text content
    {"data into an empty element", "<a/>",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u"v"); }, true, "<a>v</a>"},
    {"empty data into an empty element", "<a x='1' />",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u""); }, true, "<a x='1' ></a>"},
    {"data replaces text", "<r><a>old<!--c--></a><b/></r>",
     [](Doc& d) { return At(d, u"a") && d.SetDataAt(d.GetMainPosition(), u"new"); }, true,
     "<r><a>new</a><b/></r>"},
    {"data into no content", "<a></a>",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u"v"); }, true, "<a>v</a>"},
    {"data is escaped", "<a/>", [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u"<&>\""); },
     true, "<a>&lt;&amp;&gt;\"</a>"},
    {"data fails on an element with children", "<a>x<b/></a>",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u"v"); }, false, "<a>x<b/></a>"},
    {"data gives an unended element its end tag", "<r><a><b/></r>",
     [](Doc& d) { return At(d, u"a") && d.SetDataAt(d.GetMainPosition(), u"v"); }, true,
     "<r><a>v</a><b/></r>"},
    // Adding
    {"first element of a new document", "",
     [](Doc& d) { return d.AddElementEx(u"SIP", nullptr, 0); }, true, "<SIP/>\r\n"},
    {"child of an element without content", "<p></p>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"c", nullptr, Doc::kAddAsChild); }, true,
     "<p>\r\n<c/>\r\n</p>"},
    {"child of an empty element", "<p/>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"c", nullptr, Doc::kAddAsChild); }, true,
     "<p>\r\n<c/>\r\n</p>"},
    {"child of an empty element, no line break", "<p />",
     [](Doc& d) {
         // The flag drops both breaks, the one after the parent's start tag and the one after the
         // child. Only the slash leaves <p />, so its space remains in <p >.
         return At(d, u"p") &&
                d.AddElementEx(u"c", nullptr, Doc::kAddAsChild | Doc::kAddNoLineBreak);
     },
     true, "<p ><c/></p>"},
    {"child of an unended element", "<r><p><q/></r>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"c", nullptr, Doc::kAddAsChild); }, true,
     "<r><p>\r\n<c/>\r\n</p><q/></r>"},
    {"last child after the line break", "<p>\r\n<a/>\r\n</p>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"c", u"v", Doc::kAddAsChild); }, true,
     "<p>\r\n<a/>\r\n<c>v</c>\r\n</p>"},
    {"sibling after main", "<p>\r\n<a/>\r\n<b/>\r\n</p>",
     [](Doc& d) { return At(d, u"a") && d.AddElementEx(u"x", nullptr, 0); }, true,
     "<p>\r\n<a/>\r\n<x/>\r\n<b/>\r\n</p>"},
    {"sibling before main", "<p>\r\n<a/>\r\n<b/>\r\n</p>",
     [](Doc& d) { return At(d, u"b") && d.AddElementEx(u"x", nullptr, Doc::kAddBefore); }, true,
     "<p>\r\n<a/>\r\n<x/>\r\n<b/>\r\n</p>"},
    {"before the first child", "<p>\r\n<a/>\r\n</p>",
     [](Doc& d) { return At(d, u"a") && d.AddElementEx(u"x", nullptr, Doc::kAddBefore); }, true,
     "<p>\r\n<x/>\r\n<a/>\r\n</p>"},
    {"first child without a reference", "<p>\r\n<a/>\r\n</p>",
     [](Doc& d) {
         // With no child position set, kAddBefore means before the first child, while kAddAsChild
         // alone appends after the last. The new element goes behind the line break that follows
         // <p>, so a keeps its own line.
         return At(d, u"p") && d.AddElementEx(u"x", nullptr, Doc::kAddAsChild | Doc::kAddBefore);
     },
     true, "<p>\r\n<x/>\r\n<a/>\r\n</p>"},
    {"child after the child position", "<p><a/><b/></p>",
     [](Doc& d) {
         // A child position that is set serves as the reference: x goes right after a, not at the
         // end of p. The break written after x then puts b on a new line.
         return AtChild(d, u"p", u"a") && d.AddElementEx(u"x", nullptr, Doc::kAddAsChild);
     },
     true, "<p><a/><x/>\r\n<b/></p>"},
    {"sibling followed by text stays at the offset", "<p><a/>t</p>",
     [](Doc& d) { return At(d, u"a") && d.AddElementEx(u"x", nullptr, 0); }, true,
     "<p><a/><x/>\r\nt</p>"},
    {"document level, at the end", "<a/>\r\n",
     [](Doc& d) { return d.AddElementEx(u"b", nullptr, 0); }, true, "<a/>\r\n<b/>\r\n"},
    {"document level, at the start", "\r\n<a/>",
     [](Doc& d) { return d.AddElementEx(u"b", nullptr, Doc::kAddBefore); }, true,
     "\r\n<b/>\r\n<a/>"},
    {"space before the slash", "<p/>",
     [](Doc& d) {
         // The flag affects the tag that is written, giving <c />; the parent's tag and the line
         // breaks come out as without it.
         return At(d, u"p") &&
                d.AddElementEx(u"c", nullptr, Doc::kAddAsChild | Doc::kAddSpaceBeforeSlash);
     },
     true, "<p>\r\n<c />\r\n</p>"},
    {"start tag only", "<p/>",
     [](Doc& d) {
         // The new c has no end tag and so ends where p ends. That works only while no enclosing
         // element has the same name: in the next row </r> would pair with the new r and leave the
         // outer one unended, so the add is refused.
         return At(d, u"p") &&
                d.AddElementEx(u"c", nullptr, Doc::kAddAsChild | Doc::kAddStartTagOnly);
     },
     true, "<p>\r\n<c>\r\n</p>"},
    {"start tag only inside an element of its name fails", "<r><p/></r>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"r", nullptr, Doc::kAddStartTagOnly); },
     false, "<r><p/></r>"},
    {"start tag only with a value fails", "<p/>",
     [](Doc& d) {
         // A value needs an end tag behind it, which kAddStartTagOnly rules out, so the pair is
         // refused before the text is touched.
         return At(d, u"p") && d.AddElementEx(u"c", u"v", Doc::kAddAsChild | Doc::kAddStartTagOnly);
     },
     false, "<p/>"},
    {"value as cdata", "<p/>",
     [](Doc& d) {
         // A CDATA section ends at the first ]]>, so a value holding that sequence is split inside
         // it. For a]]>b the first section holds a]] and the second >b, and read one after the
         // other they give the value again.
         return At(d, u"p") && d.AddElementEx(u"c", u"a]]>b", Doc::kAddAsChild | Doc::kAddCdata);
     },
     true, "<p>\r\n<c><![CDATA[a]]]]><![CDATA[>b]]></c>\r\n</p>"},
    {"value escaped", "<p/>",
     [](Doc& d) { return At(d, u"p") && d.AddElementEx(u"c", u"a<b", Doc::kAddAsChild); }, true,
     "<p>\r\n<c>a&lt;b</c>\r\n</p>"},
    {"replace the content", "<p>\r\n<a><b/></a>text\r\n</p>",
     [](Doc& d) {
         // Everything between <p> and </p> goes, the leading line break included, so c follows the
         // start tag directly. Only the break after c is written.
         return At(d, u"p") &&
                d.AddElementEx(u"c", nullptr, Doc::kAddAsChild | Doc::kAddReplaceContent);
     },
     true, "<p><c/>\r\n</p>"},
    {"child needs a main element", "<p/>",
     [](Doc& d) { return d.AddElementEx(u"c", nullptr, Doc::kAddAsChild); }, false, "<p/>"},
    {"name too long for the end tag", "<p/>",
     [](Doc& d) {
         // An end tag adds three characters to the name, </ and >, so a name of kMaxEndTagLength -
         // 2 makes a tag one character over the limit.
         const std::u16string name(Doc::kMaxEndTagLength - 2, u'n');
         // The value makes the end tag necessary, and so brings the limit into play.
         return At(d, u"p") && d.AddElementEx(name.c_str(), u"v", Doc::kAddAsChild);
     },
     false, "<p/>"},
    // Removing
    {"remove the only child", "<p>\r\n<a><b/></a>\r\n</p>",
     [](Doc& d) { return At(d, u"a") && d.RemoveElementAt(d.GetMainPosition()) == 0; }, true,
     "<p>\r\n</p>"},
    {"remove a middle child", "<p><a/> <b>t</b>\r\n<c/></p>",
     [](Doc& d) {
         // Removal returns the previous sibling, here a, which is the first child both before and
         // after, so it doesn't matter which side of the comparison is evaluated first. The line
         // break after b goes with it, while the space before b stays.
         return At(d, u"b") && d.RemoveElementAt(d.GetMainPosition()) ==
                                   d.GetElementInfo(d.GetRootElement()).firstChild;
     },
     true, "<p><a/> <c/></p>"},
    {"white space before text stays", "<p><a/> t</p>",
     [](Doc& d) { return At(d, u"a") && d.RemoveElementAt(d.GetMainPosition()) == 0; }, true,
     "<p> t</p>"},
    {"remove the last child", "<p><a/><b/></p>",
     [](Doc& d) {
         // Nothing follows b, but the result is still its previous sibling a, not 0. The rows that
         // remove an only child expect 0.
         return At(d, u"b") && d.RemoveElementAt(d.GetMainPosition()) ==
                                   d.GetElementInfo(d.GetRootElement()).firstChild;
     },
     true, "<p><a/></p>"},
    {"remove the root", "<p/>\r\n",
     [](Doc& d) { return d.RemoveElementAt(d.GetRootElement()) == 0; }, true, ""},
    // Edits that would give odd text another meaning when it is read again
    {"attribute hidden by a stray quote fails", "<a '></a>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"x", u"1"); }, false,
     "<a '></a>"},
    {"attribute into a dangling value fails", "<r><a x=/></r>",
     [](Doc& d) { return At(d, u"a") && d.SetAttributeAt(d.GetMainPosition(), u"y", u"1"); }, false,
     "<r><a x=/></r>"},
    {"data into a double-slash tag fails", "<a//>",
     [](Doc& d) { return d.SetDataAt(d.GetRootElement(), u"v"); }, false, "<a//>"},
    {"appending after an unterminated comment fails", "<a/><!-- x",
     [](Doc& d) { return d.AddElementEx(u"b", nullptr, 0); }, false, "<a/><!-- x"},
    {"appending after a stray < works", "<a/><",
     [](Doc& d) { return d.AddElementEx(u"b", nullptr, 0); }, true, "<a/><<b/>\r\n"},
    {"start tag only before a lone end tag fails", "<r><x/></a></r>",
     [](Doc& d) { return At(d, u"x") && d.AddElementEx(u"a", nullptr, Doc::kAddStartTagOnly); },
     false, "<r><x/></a></r>"},
    {"removal keeps a stray < apart from what follows", "<r><<a/>b/></r>",
     [](Doc& d) { return At(d, u"a") && d.RemoveElementAt(d.GetMainPosition()) == 0; }, true,
     "<r>< b/></r>"},
};

/// A document whose count of text changes the test reads.
struct CountedDoc : Doc {
    using Doc::TextChanges;
};

// Each row gets its own document, and EXPECT rather than ASSERT lets the remaining rows run after
// a failure.
TEST(Edit, Cases) {
    for (const EditCase& c : kEdits) {
        CountedDoc doc;
        // The result is left unchecked because some rows load text that is not well-formed, such
        // as <a '></a>, and edit it all the same.
        doc.SetDocumentText(Widen(c.before).c_str());
        // Read after loading, so that whatever loading did to the count stays out of the
        // comparison.
        const auto changes = doc.TextChanges();
        EXPECT_EQ(c.edit(doc), c.succeeds) << c.name;
        EXPECT_EQ(Narrow(doc.GetDocumentText()), c.after) << c.name;
        // What was read from the text is kept while the count stays: every change counts.
        if (c.after != c.before) {
            EXPECT_NE(doc.TextChanges(), changes) << c.name;
        }
        EXPECT_TRUE(IndexExact(doc)) << c.name;
        // Loading doesn't set the flag, so it shows this edit alone. The conversion to bool
        // matters: the masked value is a bit of the flags, and compared directly with true it
        // would match only if that bit were 1.
        EXPECT_EQ(bool(doc.GetDocumentFlags() & Doc::kDocModified), c.succeeds) << c.name;
    }
}

// Pins where the cursor stands after an add as child and after an add as sibling, since callers go
// on to edit at these positions.
TEST(Edit, CursorAfterAdding) {
    Doc doc;
    doc.SetDocumentText(u"<p><a/></p>");
    ASSERT_TRUE(At(doc, u"p"));
    // Main stays on the parent and the child position moves to the new element, so the next add as
    // child would go after c.
    ASSERT_TRUE(doc.AddElementEx(u"c", nullptr, Doc::kAddAsChild));
    const int p = doc.GetRootElement();
    EXPECT_EQ(doc.GetMainPosition(), p);
    EXPECT_EQ(doc.GetElementName(doc.GetChildPosition()), u"c");
    // Entering turns main into the parent and the child position into main, so main is now c. The
    // add that follows with flags 0 is therefore a sibling after c.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElementEx(u"d", nullptr, 0));
    EXPECT_EQ(doc.GetParentPosition(), p);
    EXPECT_EQ(doc.GetElementName(doc.GetMainPosition()), u"d");
    EXPECT_EQ(doc.GetChildPosition(), 0);
    // Levels start at 0 with the root, so a child of p is on level 1.
    EXPECT_EQ(doc.GetElementInfo(doc.GetMainPosition()).level, 1);
}

// Positions are numbers that get used again, so a number kept across a removal may later name a
// different element. The test shows this for the removed element and for its descendant.
TEST(Edit, RemovalReleasesPositionsForReuse) {
    Doc doc;
    doc.SetDocumentText(u"<p><a><b/></a><c/></p>");
    ASSERT_TRUE(AtChild(doc, u"a", u"b"));
    // Saves a cursor with main on a and the child on b, both about to be removed. The one saved
    // next stands on c, which survives.
    ASSERT_TRUE(doc.SavePosition(u"b"));
    ASSERT_TRUE(At(doc, u"c"));
    ASSERT_TRUE(doc.SavePosition(u"c"));
    ASSERT_TRUE(At(doc, u"a"));
    const int a = doc.GetMainPosition();
    // Read before the removal, since the link from a to its child is gone afterwards.
    const int b = doc.GetElementInfo(a).firstChild;
    doc.RemoveElementAt(a);
    EXPECT_FALSE(doc.IsElementPosition(a));
    // A saved cursor on removed elements must fail to restore; otherwise it would come back on
    // whatever takes over their positions.
    EXPECT_FALSE(doc.RestorePosition(u"b"));
    // Puts main on c, the reference for the next add. Adding x moves main to x, so y goes after x
    // and not between c and x.
    ASSERT_TRUE(doc.RestorePosition(u"c"));
    ASSERT_TRUE(doc.AddElementEx(u"x", nullptr, 0));
    ASSERT_TRUE(doc.AddElementEx(u"y", nullptr, 0));
    // Released positions come back, the last released (the descendant) first.
    const int c = doc.GetElementInfo(doc.GetRootElement()).firstChild;
    // The element after c is x, and it has been given the position that b had; y, the second add,
    // gets the one of a.
    EXPECT_EQ(doc.GetElementInfo(c).nextSibling, b);
    EXPECT_EQ(doc.GetMainPosition(), a);
    EXPECT_EQ(Narrow(doc.GetDocumentText()), "<p><c/><x/>\r\n<y/>\r\n</p>");
    EXPECT_TRUE(IndexExact(doc));
}

TEST(Edit, AttributeMayNotOutgrowTheStartTag) {
    Doc doc;
    doc.SetDocumentText(u"<a/>");
    // SetAttributeAt needs the cursor on an element. Without this step the edit would be refused
    // for that reason and the length limit would not be tested.
    ASSERT_TRUE(doc.FindElement());
    // The value alone is as long as a whole start tag may be, so the name, the quotes and the
    // brackets push the tag over the limit.
    const std::u16string value(Doc::kMaxStartTagLength, u'v');
    EXPECT_FALSE(doc.SetAttributeAt(doc.GetMainPosition(), u"x", value.c_str()));
    EXPECT_EQ(doc.GetDocumentText(), u"<a/>");
}

TEST(Edit, NoChildBelowTheDeepestLevel) {
    std::u16string text;
    // The loop includes kMaxLevel itself: levels start at 0, so kMaxLevel + 1 nested elements are
    // needed to reach the deepest one allowed.
    for (int i = 0; i <= Doc::kMaxLevel; ++i)
        text += u"<a>";
    for (int i = 0; i <= Doc::kMaxLevel; ++i)
        text += u"</a>";
    Doc doc;
    ASSERT_TRUE(doc.SetDocumentText(text.c_str()));
    int deepest = doc.GetRootElement();
    // Each element has at most one child here, so following firstChild until it is 0 ends at the
    // innermost one.
    while (doc.GetElementInfo(deepest).firstChild)
        deepest = doc.GetElementInfo(deepest).firstChild;
    ASSERT_EQ(doc.GetElementInfo(deepest).level, Doc::kMaxLevel);
    // The path spells its count out, so it must be changed together with kMaxLevel. The check
    // after it confirms that it hits the deepest element.
    ASSERT_TRUE(doc.FindElement(u"//a[65536]"));
    ASSERT_EQ(doc.GetMainPosition(), deepest);
    EXPECT_FALSE(doc.AddElementEx(u"b", nullptr, Doc::kAddAsChild));
    EXPECT_TRUE(doc.AddElementEx(u"b", nullptr, 0)); // a sibling still fits
}

// ---------------------------------------------------------------------------------------------
// Random edit sequences against the index checker
// ---------------------------------------------------------------------------------------------

TEST(Edit, RandomSequencesKeepTheIndexExact) {
    // The fixed seed makes a build repeat the same edits on each run, so the round and step in a
    // failure message lead back to the same edit.
    std::mt19937 random(20261222);
    const char16_t* names[] = {u"a", u"b", u"cd"};
    // Null and an empty string are different inputs to an add: no value, or an empty one. The last
    // two need escaping, and x]]>y also needs splitting when kAddCdata is drawn.
    const char16_t* values[] = {nullptr, u"", u"v", u"<&>", u"x]]>y"};
    // Besides regular text the starts include an empty document, one with unended elements and one
    // with an end tag that matches nothing.
    const char* starts[] = {"", "<r/>", "<r>\r\n<a x='1'>t</a>\r\n<b/>\r\n</r>", "<r><a><b></r>",
                            "<r></x><a/></r>"};
    // With 200 rounds and five starts, each start is used 40 times.
    for (int round = 0; round < 200; ++round) {
        Doc doc;
        doc.SetDocumentText(Widen(starts[round % 5]).c_str());
        for (int step = 0; step < 40; ++step) {
            // Kept for the failure message, since the text that the failing edit was applied to is
            // otherwise gone.
            const std::string before = Narrow(doc.GetDocumentText());
            switch (random() % 9) {
            case 0:
                doc.FindElement();
                break;
            case 1:
                doc.FindChildElement();
                break;
            case 2:
                doc.EnterElement();
                break;
            case 3:
                doc.ResetPosition();
                break;
            case 4:
                // Results of the edits are ignored, because many draws are bound to be refused,
                // such as a child without a main element. Refused or not, the index must match the
                // text.
                doc.AddElementEx(names[random() % 3], values[random() % 5],
                                 (random() % 2 ? Doc::kAddAsChild : 0) |
                                     (random() % 2 ? Doc::kAddBefore : 0) |
                                     (random() % 4 == 0 ? Doc::kAddNoLineBreak : 0) |
                                     (random() % 4 == 0 ? Doc::kAddCdata : 0) |
                                     (random() % 8 == 0 ? Doc::kAddReplaceContent : 0));
                break;
            case 5:
                // Main may be 0 here, which the edit must refuse without harm. The apostrophe in
                // the value has to be escaped.
                doc.SetAttributeAt(doc.GetMainPosition(), names[random() % 3], u"1'2");
                break;
            case 6:
                doc.SetDataAt(doc.GetMainPosition(), values[random() % 5]);
                break;
            case 7:
                if (doc.GetMainPosition()) {
                    // The cursor moves to the element that removal returns, the previous sibling,
                    // or 0 if there was none.
                    const int previous = doc.RemoveElementAt(doc.GetMainPosition());
                    EXPECT_EQ(doc.GetMainPosition(), previous);
                }
                break;
            default:
                // Without the reset the search would go on after the current child and miss the
                // ones before it.
                doc.ResetChildPosition();
                doc.FindChildElement(names[random() % 3]);
                break;
            }
            // ASSERT ends the test at the first mismatch, as later steps would only build on a
            // wrong index.
            ASSERT_TRUE(IndexExact(doc))
                << "round " << round << " step " << step << "\nbefore: " << before;
        }
    }
}

} // namespace

// Edits that each lie just before the one before move only the characters up to the gap that
// the first one left, and the gap stays there: reads on both sides of it, the text and the index
// see every edit.
TEST(Edit, EditsWalkingBackTowardsTheStartOfASmallText) {
    // Builds both the starting text and the expected one, so they differ in the id values alone:
    // item 7 has id 7 before and item-7 after.
    const auto catalogue = [](bool edited) {
        std::string text = "<catalog>\r\n";
        for (int i = 0; i < 40; ++i)
            text += "<item id=\"" + std::string(edited ? "item-" : "") + std::to_string(i) +
                    "\">part</item>\r\n";
        return text + "</catalog>\r\n";
    };
    Doc doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(catalogue(false)).c_str()));
    ASSERT_TRUE(doc.FindElement(u"catalog")); // attribute edits need an element cursor
    // Positions are collected once and stay valid, because attribute edits neither remove elements
    // nor change their order.
    std::vector<int> items;
    for (int pos = doc.GetElementInfo(doc.GetRootElement()).firstChild; pos != 0;
         pos = doc.GetElementInfo(pos).nextSibling)
        items.push_back(pos);
    // The test compares before it decrements, so the unsigned index runs from 39 down to 0 and
    // stops without wrapping round.
    for (size_t i = items.size(); i-- > 0;) {
        const std::string value = "item-" + std::to_string(i);
        // Each edit makes the text five characters longer, so the items behind it shift again with
        // every step.
        ASSERT_TRUE(doc.SetAttributeAt(items[i], u"id", Widen(value).c_str()));
        EXPECT_EQ(Narrow(doc.GetAttributeAt(items[i], u"id")), value);
        if (i + 1 < items.size()) {
            // The item just behind was edited in the previous step and must show its new value;
            // the last item has none behind it.
            EXPECT_EQ(Narrow(doc.GetAttributeAt(items[i + 1], u"id")),
                      "item-" + std::to_string(i + 1));
        }
        if (i > 0) {
            // The item just ahead has not been edited yet, so it must still have its bare number.
            EXPECT_EQ(Narrow(doc.GetAttributeAt(items[i - 1], u"id")), std::to_string(i - 1));
        }
    }
    EXPECT_EQ(Narrow(doc.GetDocumentText()), catalogue(true));
    EXPECT_TRUE(IndexExact(doc));
}

// A large text is edited at a gap and its index shifted lazily: edits that jump between the
// start, the middle and the end, with reads between them, leave text and index exactly as a
// fresh parse reads them.
TEST(Edit, EditsBackAndForthAcrossALargeDocument) {
    std::string text = "<catalog>\r\n";
    for (int i = 0; i < 3000; ++i)
        text += "<item id=\"" + std::to_string(i) + "\">part " + std::to_string(i) + "</item>\r\n";
    text += "</catalog>\r\n";
    Doc doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(text).c_str()));
    // Holds the original items in document order. The edits below remove only notes, so these
    // positions stay valid to the end.
    std::vector<int> items;
    for (int pos = doc.GetElementInfo(doc.GetRootElement()).firstChild; pos != 0;
         pos = doc.GetElementInfo(pos).nextSibling)
        items.push_back(pos);

    std::mt19937 random(20270103);
    const char16_t* values[] = {u"", u"v", u"a longer value", u"<&>"};
    for (int step = 0; step < 600; ++step) {
        // Mostly far from the last edit: the start, the end, or anywhere.
        const size_t places[] = {random() % 20, items.size() - 1 - random() % 20,
                                 random() % items.size()};
        // Each of the three ranges is taken a third of the time: items 0 to 19, items 2980 to
        // 2999, or any of the 3000.
        const int item = items[places[random() % 3]];
        // The cursor is sent back to the catalog so that the walk starts at its first child,
        // whatever the previous step left behind.
        doc.ResetPosition();
        ASSERT_TRUE(doc.FindElement(u"catalog"));
        // The body is empty on purpose: the condition steps through the children, passing added
        // notes as well, until it meets the item. If the item were missing, the search would run
        // out and the next check would fail.
        while (doc.FindChildElement() && doc.GetChildPosition() != item) {
        }
        ASSERT_EQ(doc.GetChildPosition(), item);
        ASSERT_TRUE(doc.EnterElement()); // main: the item
        const char16_t* value = values[random() % 4];
        switch (random() % 4) {
        case 0:
            ASSERT_TRUE(doc.SetAttributeAt(item, u"id", value));
            // Reading decodes what writing escaped, so the plain value comes back, even for <&>.
            EXPECT_EQ(Narrow(doc.GetAttributeAt(item, u"id")), Narrow(value));
            break;
        case 1:
            // An item given a child keeps it: its text is no longer set.
            ASSERT_EQ(doc.SetDataAt(item, value), doc.GetElementInfo(item).firstChild == 0);
            if (doc.GetElementInfo(item).firstChild == 0) {
                EXPECT_EQ(Narrow(doc.GetDataAt(item)), Narrow(value));
            }
            break;
        case 2: {
            // Main is the item, so the note becomes its sibling and the item's own content stays
            // as it is.
            ASSERT_TRUE(doc.AddElementEx(u"note", value, random() % 2 ? Doc::kAddBefore : 0));
            const int note = doc.GetMainPosition();
            EXPECT_EQ(Narrow(doc.GetDataAt(note)), Narrow(value));
            // About half of the notes go again at once, which frees positions for later adds to
            // take. The others stay and make the document grow.
            if (random() % 2)
                doc.RemoveElementAt(note);
            break;
        }
        default:
            // From now on this item has a child, so a later SetDataAt on it is refused.
            ASSERT_TRUE(doc.AddElementEx(u"sub", value, Doc::kAddAsChild));
            break;
        }
        // Reads far away from the edit see the text as it is.
        const int other = items[random() % items.size()];
        EXPECT_EQ(Narrow(doc.GetElementName(other)), "item");
        // Runs at steps 49, 99 and so on up to 599, which makes 12 full checks. The steps between
        // them rely on their own reads.
        if (step % 50 == 49) {
            ASSERT_TRUE(IndexExact(doc)) << "step " << step;
        }
    }
    ASSERT_TRUE(IndexExact(doc));
}
