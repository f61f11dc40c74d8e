// Reading attribute values and element text as views into the document text: a view, when
// given, is exactly what the copying getters return.
#include "xml_test_util.h"

namespace {

using xmltest::Narrow;

/// Opens the view getters to the tests.
class ViewDocument : public CXmlDocument {
public:
    using CXmlDocument::AttributeViewAt;
    using CXmlDocument::DataViewAt;
};

TEST(TextViews, AgreeWithTheCopyingGetters) {
    struct Case {
        const char* name;
        const char16_t* text;
        bool viewed; ///< Whether the attribute "a" and the text of the root come as views.
    };
    const Case cases[] = {
        {"plain", u"<r a=\"12\">34</r>", true},
        {"single quotes", u"<r a='12'>34</r>", true},
        {"bare attribute and empty element", u"<r a/>", true},
        {"unquoted value", u"<r a=12>x</r>", true},
        {"missing attribute, empty text", u"<r b=\"1\"></r>", true},
        {"references", u"<r a=\"&lt;1&#65;\">&amp;x</r>", false},
        {"markup in the text", u"<r a=\"1&amp;\">x<!--c-->y<![CDATA[z]]></r>", false},
        {"child elements", u"<r a=\"&quot;\"><c/></r>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewDocument doc;
        doc.SetDocumentText(c.text);
        ASSERT_TRUE(doc.FindElement());
        const int root = doc.GetMainPosition();
        const auto attribute = doc.AttributeViewAt(root, u"a");
        const auto data = doc.DataViewAt(root);
        if (attribute) {
            EXPECT_EQ(Narrow(*attribute), Narrow(doc.GetAttributeAt(root, u"a")));
        }
        if (data) {
            EXPECT_EQ(Narrow(*data), Narrow(doc.GetDataAt(root)));
        }
        if (c.viewed) {
            EXPECT_TRUE(attribute.has_value());
            EXPECT_TRUE(data.has_value());
        } else {
            EXPECT_FALSE(attribute.has_value() && data.has_value());
        }
        // Positions and cursors that the copying getters answer with "" are "" views.
        EXPECT_EQ(doc.AttributeViewAt(0, u"a"), std::u16string_view());
        EXPECT_EQ(doc.AttributeViewAt(root, nullptr), std::u16string_view());
        EXPECT_EQ(doc.DataViewAt(12345), std::u16string_view());
    }
}

} // namespace
