// Tests of %NAME% expansion from the environment.
#include "platform/environment.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

// One input text and its expected expansion; `name` only labels a failure.
struct ExpansionCase {
    const char* name;
    const char16_t* text;
    const char16_t* expanded;
};

// A reference to an unset variable is copied with both of its percent signs. In
// "%TCFG_UNSET%TCFG_NAME%" the middle sign therefore closes the first reference and does not open
// a second, so TCFG_NAME stays as text although it is set. A variable set to an empty value does
// expand, to nothing.
constexpr ExpansionCase kExpansions[] = {
    {"plain text", u"/tmp/trace.log", u"/tmp/trace.log"},
    {"one reference", u"%TCFG_DIR%/trace.log", u"/var/tcfg/trace.log"},
    {"two references", u"%TCFG_DIR%/%TCFG_NAME%", u"/var/tcfg/t.log"},
    {"unset variable is kept", u"%TCFG_UNSET%/x", u"%TCFG_UNSET%/x"},
    {"unset reference is kept whole", u"%TCFG_UNSET%TCFG_NAME%", u"%TCFG_UNSET%TCFG_NAME%"},
    {"lone percent", u"50%", u"50%"},
    {"empty reference", u"a%%b", u"a%%b"},
    {"empty value", u"[%TCFG_EMPTY%]", u"[]"},
};

TEST(ExpandEnvironmentStrings, Table) {
    // The variables have to stay in place until the loop ends, so these objects live for the whole
    // test.
    ScopedEnvironment dir("TCFG_DIR", "/var/tcfg");
    ScopedEnvironment name("TCFG_NAME", "t.log");
    ScopedEnvironment empty("TCFG_EMPTY", "");
    ScopedEnvironment unset("TCFG_UNSET", std::nullopt);
    for (const ExpansionCase& row : kExpansions) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::ExpandEnvironmentStrings(row.text), row.expanded);
    }
}

} // namespace
