// The library before its attach notification: the exports work and their lines show the
// placeholder name. A program of its own, so that nothing has attached the library before.
#include "module/exports.h"

#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LibraryBeforeAttach, ExportsAnswerWithThePlaceholderName) {
    EXPECT_EQ(std::u16string(EM_GetModuleName()), u"VANTRELL");
    TraceCapture capture(5);
    EXPECT_EQ(EM_Delete(), 0);
    EXPECT_EQ(capture.Utf8(), "\nEM DLL (EM_?????  ) : Module already destroyed!");
    EXPECT_EQ(std::u16string(EM_GetModuleName()), u"VANTRELL");
}

} // namespace
