// Event-log sources: registration and deregistration by handle.
#include "platform/event_log.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

namespace {

// The second call with the same handle has to be refused with the invalid-handle error, so a
// handle is good for exactly one deregistration.
TEST(EventLog, RegisteredSourceDeregistersOnce) {
    platform::EventLogSourceHandle source = platform::RegisterEventLogSource(u"VantrellTest");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(platform::DeregisterEventLogSource(source));
    EXPECT_FALSE(platform::DeregisterEventLogSource(source));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
}

TEST(EventLog, SourceNeedsAName) {
    // An empty name and a null name both give a null handle. The error code is read right after
    // the empty name, before the next call can change it.
    EXPECT_EQ(platform::RegisterEventLogSource(u""), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
    EXPECT_EQ(platform::RegisterEventLogSource(nullptr), nullptr);
    EXPECT_FALSE(platform::DeregisterEventLogSource(nullptr));
}

// Sources of one process share the log's identity; each stays valid until it is deregistered,
// in any order.
TEST(EventLog, SourcesDeregisterInAnyOrder) {
    // The three sources are open together, and each has to be valid before the order of closing
    // can mean anything.
    auto first = platform::RegisterEventLogSource(u"First");
    auto second = platform::RegisterEventLogSource(u"Second");
    auto third = platform::RegisterEventLogSource(u"Third");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(first, second);
    // The order third, first, second is neither that of creation nor its reverse, so a scheme that
    // only counted or stacked its sources could not pass by luck.
    EXPECT_TRUE(platform::DeregisterEventLogSource(third));
    EXPECT_TRUE(platform::DeregisterEventLogSource(first));
    EXPECT_TRUE(platform::DeregisterEventLogSource(second));
}

} // namespace
