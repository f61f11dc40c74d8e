// A parse that runs out of memory: the document is left empty, with text and index agreeing.
// The program is linked with the allocation countdown, so that a chosen allocation fails.
#include "xml_test_util.h"

#include "support/allocation_failure.h"

#include <new>
#include <string>

namespace {

using xmltest::IndexExact;
using xmltest::Widen;

// Every allocation of the parse fails in turn: the index to grow, the stack of open elements
// (deeper than its inline entries), the text's storage and the result entries of the unended
// elements.
TEST(ParseMemory, AFailedAllocationLeavesAnEmptyDocumentThatParsesAgain) {
    std::string text = "<r>";
    for (int i = 0; i < 40; ++i)
        text += "<a x=\"1\">";
    for (int i = 0; i < 60; ++i)
        text += "<b/>";
    text += "</r>";
    const std::u16string wide = Widen(text);

    int failures = 0;
    for (uint64_t n = 1;; ++n) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.SetDocumentText(u"<old><kept/></old>"));
        bool threw = false;
        {
            allocation_failure::Countdown countdown(n);
            try {
                doc.SetDocumentText(wide.data(), wide.size());
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        EXPECT_TRUE(IndexExact(doc)) << "allocation " << n;
        if (!threw) {
            EXPECT_EQ(doc.GetDocumentText(), wide);
            break;
        }
        ++failures;
        EXPECT_TRUE(doc.GetDocumentText().empty()) << "allocation " << n;
        EXPECT_EQ(doc.GetRootElement(), 0);
        EXPECT_FALSE(doc.IsWellFormed());
        EXPECT_TRUE(doc.SetDocumentText(u"<a><b/></a>"));
        EXPECT_TRUE(IndexExact(doc));
    }
    EXPECT_GE(failures, 3);
}

} // namespace
