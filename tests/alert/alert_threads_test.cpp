// The alert module called from several host threads at once: alerts, requests and switch
// changes interleaved, with the tone thread started and stopped underneath. Run under the
// thread sanitizer, it must show no data race.
#include "alert_driver.h"

#include "pqbusio/device_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace alert_test;

TEST(AlertThreads, AlertsRequestsAndSwitchesFromSeveralThreads) {
    PrivateDeviceFolder devices; // no device server: tones are skipped
    AlertDriver driver;
    driver.StartWithBeep(true);
    // The system state cycles through warning, error and ok, whichever thread asks.
    std::atomic<int> queries{0};
    driver.host.SetRequestHandler([&](const std::u16string&) {
        return HostReply::Text(Answer(0x230F, 0, 1 + (queries++ + 1) % 3));
    });

    constexpr int kRounds = 150;
    std::atomic<int> answersWithData{0};
    auto alerts = [&] {
        for (int i = 0; i < kRounds; ++i)
            driver.Reply(AlertMessage(static_cast<uint8_t>(2 + i % 2)));
    };
    auto requests = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::u16string answer;
            int result = driver.Request(HostMessage(i % 2 ? 0x2241 : 0x2240, 0, u""), answer);
            if (result == 1 && answer.find(u"<DATA Type=\"BYTE\">") != std::u16string::npos)
                ++answersWithData;
        }
    };
    auto switches = [&] {
        for (int i = 0; i < kRounds; ++i) {
            driver.Reply(HostMessage(0xE002, 0x400, ByteData(static_cast<uint8_t>(i % 2))));
            driver.Reply(HostMessage(0xE002, 0x410 + 0x10 * (i % 2), ByteData(1)));
            if (i % 10 == 0)
                driver.Reply(HostMessage(0xE002, 0x401 + i % 2,
                                         u"<STATUS>0</STATUS><DATA Type=\"QWORD\">"
                                         u"0000001400000FA0</DATA>"));
        }
    };
    auto pendingChecks = [&] {
        for (int i = 0; i < kRounds; ++i) {
            CSipMessage newest;
            if (driver.module.GetLastPendingAlert(newest)) {
                EXPECT_EQ(newest.GetCommandValue(u"OC"), 0x2322u);
            }
            driver.module.HasPendingAlerts();
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(alerts);
    threads.emplace_back(alerts);
    threads.emplace_back(requests);
    threads.emplace_back(switches);
    threads.emplace_back(pendingChecks);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(answersWithData.load(), kRounds);
    // Every warning or error answer added one alert and sent one notification.
    int added = 0;
    for (int n = 1; n <= queries.load(); ++n)
        added += n % 3 != 0; // states 2 and 3; state 1 (ok) every third query
    auto notifications = driver.host.Notifications();
    EXPECT_EQ(std::count(notifications.begin(), notifications.end(), Notification(0x2240)), added);

    std::u16string answer;
    driver.Request(HostMessage(0x2241, 0, u""), answer);
    EXPECT_FALSE(driver.module.HasPendingAlerts());
    EXPECT_EQ(driver.module.Stop(), 1);
}

} // namespace
