// The shared library as a host meets it: loaded by path, its three exports found by name and
// nothing else, the module driven through its slots, and unloaded with the module still alive,
// also while a tone sounds. The library has its own trace facility, configured here to write a
// trace file that the test reads afterwards: on Linux through a registry file, on Windows in
// the system's registry (under Wine, a prefix of these tests' own).
#include "alert_driver.h"

#include "module/exports.h"
#include "platform/system_info.h"
#include "platform/tooling/child_process.h"
#include "platform/tooling/dynamic_library.h"
#include "platform/tooling/program.h"
#include "pqbusio/device_harness.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace alert_test;

/// The library's trace file: UTF-16LE with a byte-order mark and "\r\n" line breaks, as UTF-8
/// with "\n".
std::string ReadTraceFile(const std::filesystem::path& path) {
    std::string bytes = ReadBytes(path);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    std::string utf8 = platform::Utf16ToUtf8(text), lines;
    for (char c : utf8)
        if (c != '\r')
            lines += c;
    return lines;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

/// Checks that `lines` come in `trace` in this order, not necessarily side by side (the tone
/// thread, which ends on its own after EM_Delete, may trace in between), and that the trace ends
/// with `last`: nothing of the library runs after its detach has finished.
void ExpectInOrderAndLast(const std::string& trace, const std::vector<std::string>& lines,
                          const std::string& last) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }
    ASSERT_GE(trace.size(), last.size()) << trace;
    EXPECT_EQ(trace.substr(trace.size() - last.size()), last) << trace;
}

const std::string kDetachFinished = "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH finished";
/// What the detach traces before its last line when it destroys the module itself.
const std::vector<std::string> kDetachDeletingTheModule = {
    "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n",
    "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - deleting module...\n",
    "\nEM DLL (VANTRELL  ) : Destroy module...\n",
    "\nEM DLL (VANTRELL  ) : .. Module destroyed successfully!\n",
    "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - module deleted\n"};

/// A path as the quoted text of a registry file value: every backslash and quote escaped.
std::string Quoted(const std::filesystem::path& path) {
    std::string value = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"')
            value += '\\';
        value += c;
    }
    return value + "\"";
}

/// The trace settings of the loaded library, where it reads them for as long as this lives: on
/// Linux the registry file named by VANTRELL_REGISTRY; on Windows that file imported into the
/// system's registry with reg.exe, the key deleted again at the end.
class LibraryTraceSettings {
public:
    LibraryTraceSettings(const std::filesystem::path& file, const std::filesystem::path& trace) {
        WriteBytes(file, "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n"
                         "\"FileDebugLevel\"=dword:00000005\r\n"
                         "\"TraceFile\"=" +
                             Quoted(trace) + "\r\n");
        if (platform::CurrentSystemKind() == platform::SystemKind::Windows)
            m_imported = Reg({"import", file.string()}) == 0;
        else
            m_file.emplace("VANTRELL_REGISTRY", file.string());
    }
    ~LibraryTraceSettings() {
        if (m_imported)
            Reg({"delete", "HKLM\\SOFTWARE\\Debug\\VANTRELL", "/f"});
    }
    LibraryTraceSettings(const LibraryTraceSettings&) = delete;
    LibraryTraceSettings& operator=(const LibraryTraceSettings&) = delete;

    bool InPlace() const { return m_imported || m_file.has_value(); }

private:
    /// Runs the system's reg.exe; its exit status, -1 if it could not be run.
    static int Reg(const std::vector<std::string>& arguments) {
        platform::ChildProcess reg;
        const std::string program =
            platform::Utf16ToUtf8(platform::GetSystemDirectory()) + "\\reg.exe";
        if (!reg.Start(program, arguments, platform::ChildProcess::ErrorOutput::WithOutput))
            return -1;
        std::string line;
        while (reg.ReadLine(line)) {
        }
        return reg.Wait(60000);
    }

    bool m_imported = false;
    std::optional<ScopedEnvironment> m_file;
};

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settings.InPlace()) << "the trace settings are not in place";
    }

    ScratchFolder folder;
    LibraryTraceSettings settings{folder / "registry.reg", folder / "trace.log"};
    // No device server in the folder: tones are skipped.
    ScopedEnvironment devices{"VANTRELL_DEVICE_DIR", folder.Path().string()};
    platform::DynamicLibrary library;
};

TEST_F(SharedLibrary, ExportsTheThreeFunctionsOnly) {
    ASSERT_TRUE(library.Load(VANTRELL_LIBRARY_PATH)) << library.ErrorText();
    EXPECT_NE(library.FindFunction(kExportCreate), nullptr);
    EXPECT_NE(library.FindFunction(kExportDelete), nullptr);
    auto getName = library.Find<EM_GetModuleNameFunction>(kExportGetModuleName);
    ASSERT_NE(getName, nullptr);
    EXPECT_EQ(std::u16string(getName()), u"VANTRELL");
    for (const char* hidden :
         {"_Z12LibraryEntryPvjS_", "g_Debug", "_ZN21CAlertExtensionModuleC1Ev", "LibraryEntry"})
        EXPECT_EQ(library.FindFunction(hidden), nullptr) << hidden;
}

TEST_F(SharedLibrary, HostDrivesTheModuleAndUnloadsItAlive) {
    ASSERT_TRUE(library.Load(VANTRELL_LIBRARY_PATH)) << library.ErrorText();
    auto create = library.Find<EM_CreateFunction>(kExportCreate);
    ASSERT_NE(create, nullptr);

    CIExtensionModule* module = nullptr;
    ASSERT_EQ(create(&module), 1);
    ASSERT_NE(module, nullptr);
    CIExtensionModule* again = nullptr;
    EXPECT_EQ(create(&again), 1);
    EXPECT_EQ(again, module);

    TestHost host;
    host.QueueRequestReply(HostReply::Text(Answer(0xE001, 0, 1)));
    host.SetRequestHandler(
        [](const std::u16string&) { return HostReply::Text(Answer(0x230F, 0, 3)); });
    EXPECT_EQ(module->SetCabinetNumber(kCabinet), 1);
    EXPECT_EQ(module->Start(&host, 0), 1);

    char16_t* buffer = platform::GlobalAllocText(AlertMessage(3));
    EXPECT_EQ(module->ProcessReplyBuffer(&buffer), 1);
    EXPECT_EQ(AlertDriver::TakeText(buffer), AlertMessage(3));
    EXPECT_EQ(host.Notifications(), std::vector<std::u16string>{Notification(0x2240)});

    buffer = platform::GlobalAllocText(HostMessage(0x2240, 0, u"", kCabinet, 0));
    EXPECT_EQ(module->ProcessRequestBuffer(&buffer), 1);
    EXPECT_EQ(AlertDriver::TakeText(buffer),
              u"<SIP Version=\"1\"><CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"03\">\r\n"
              u"<STATUS>0</STATUS>\r\n<DATA Type=\"BYTE\">01</DATA>\r\n</CMD></SIP>");

    library.Unload(); // without EM_Delete

    std::string trace = ReadTraceFile(folder / "trace.log");
    EXPECT_EQ(trace.find("\n\n ** VANTRELL Loaded **"), 0u) << trace;
    std::string attach = "\nEM DLL (VANTRELL  ) : DLL_PROCESS_ATTACH\n";
    EXPECT_NE(trace.find(attach), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nEM DLL (VANTRELL  ) : Create module\n"
                         "EM DLL (VANTRELL  ) : ## ERROR: Module already existing!\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\nVANTRELL            : Add error alert to be acknowledged\n"),
              std::string::npos);
    EXPECT_NE(trace.find("\nVANTRELL            : Play beep tone error sequence\n"),
              std::string::npos);
    ExpectInOrderAndLast(trace, kDetachDeletingTheModule, kDetachFinished);
    EXPECT_EQ(Count(trace, "Destroy module..."), 1u);
    EXPECT_EQ(Count(trace, "~CThread"), 1u);
}

TEST_F(SharedLibrary, LoadAndUnloadWithoutAModule) {
    ASSERT_TRUE(library.Load(VANTRELL_LIBRARY_PATH)) << library.ErrorText();
    auto destroy = library.Find<EM_DeleteFunction>(kExportDelete);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(destroy(), 0);
    library.Unload();
    std::string trace = ReadTraceFile(folder / "trace.log");
    std::string ending = "\nEM DLL (VANTRELL  ) : Module already destroyed!\n"
                         "EM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n\n"
                         "EM DLL (VANTRELL  ) : DLL_PROCESS_DETACH finished";
    ASSERT_GE(trace.size(), ending.size()) << trace;
    EXPECT_EQ(trace.substr(trace.size() - ending.size()), ending) << trace;
}

/// The module of a loaded library, started with beeping on, the host answering every status
/// query with "warning".
struct StartedModule {
    explicit StartedModule(platform::DynamicLibrary& library) {
        auto create = library.Find<EM_CreateFunction>(kExportCreate);
        if (create == nullptr || create(&module) != 1)
            return;
        host.QueueRequestReply(HostReply::Text(Answer(0xE001, 0, 1)));
        host.SetRequestHandler(
            [](const std::u16string&) { return HostReply::Text(Answer(0x230F, 0, 2)); });
        module->SetCabinetNumber(kCabinet);
        module->Start(&host, 0);
    }
    void Reply(const std::u16string& text) {
        char16_t* buffer = platform::GlobalAllocText(text);
        module->ProcessReplyBuffer(&buffer);
        platform::GlobalFreeText(buffer);
    }

    TestHost host;
    CIExtensionModule* module = nullptr;
};

TEST_F(SharedLibrary, UnloadWhileAToneSoundsSilencesItWithoutTerminatingTheThread) {
    // On Windows the library's own device is the system's, which Wine does not have: the tone is
    // skipped there and the thread waits out the pause between passes instead.
    EmulatedSpeaker speaker;
    ScopedEnvironment device{"VANTRELL_DEVICE_DIR", speaker.device.Folder().Path()};
    const bool onWindows = platform::CurrentSystemKind() == platform::SystemKind::Windows;
    ASSERT_TRUE(library.Load(VANTRELL_LIBRARY_PATH)) << library.ErrorText();
    StartedModule started(library);
    ASSERT_NE(started.module, nullptr);
    // A pushed warning sequence of one 60 s tone.
    started.Reply(HostMessage(0xE002, 0x401,
                              u"<STATUS>0</STATUS><DATA Type=\"BINARY\">E803000060EA0000</DATA>"));
    started.Reply(AlertMessage(2));
    if (!onWindows) {
        ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
    }

    const auto start = std::chrono::steady_clock::now();
    library.Unload(); // without Stop or EM_Delete
    const auto unloadMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("unload_ms", std::to_string(unloadMs));
    EXPECT_LT(unloadMs, 4000.0) << "the unload waited for the thread's time-outs";

    if (!onWindows) {
        auto tones = speaker.model.Tones();
        ASSERT_EQ(tones.size(), 1u) << "the tone was silenced";
        EXPECT_LT(tones[0].endMs - tones[0].startMs, 10000.0);
    }
    std::string trace = ReadTraceFile(folder / "trace.log");
    EXPECT_EQ(trace.find("TEMINATED"), std::string::npos) << trace;
    ExpectInOrderAndLast(trace, kDetachDeletingTheModule, kDetachFinished);
}

TEST_F(SharedLibrary, UnloadRightAfterDeleteWhileAToneSoundsWaitsForTheThreadToLeave) {
    // EM_Delete does not wait for the tone thread; the unload right after it must, so that no
    // code of the library runs once it is unmapped. On Linux the second thread is held in its
    // switch-off request while the unload begins, and let go a little later.
    GatedSpeaker gated;
    gated.model.SetAccessLogging(true);
    InProcessDevice device(gated);
    ScopedEnvironment deviceDir{"VANTRELL_DEVICE_DIR", device.Folder().Path()};
    const bool onWindows = platform::CurrentSystemKind() == platform::SystemKind::Windows;
    ASSERT_TRUE(library.Load(VANTRELL_LIBRARY_PATH)) << library.ErrorText();
    auto destroy = library.Find<EM_DeleteFunction>(kExportDelete);
    ASSERT_NE(destroy, nullptr);
    for (size_t round = 1; round <= 2; ++round) { // the second after the first thread's end
        const size_t accesses = gated.model.Accesses().size();
        StartedModule started(library);
        ASSERT_NE(started.module, nullptr);
        started.Reply(HostMessage(
            0xE002, 0x401, u"<STATUS>0</STATUS><DATA Type=\"BINARY\">E803000060EA0000</DATA>"));
        started.Reply(AlertMessage(2));
        if (onWindows) {
            EXPECT_EQ(destroy(), 1);
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return gated.model.Accesses().size() >= accesses + 5; }));
        if (round == 2)
            gated.Close();
        EXPECT_EQ(destroy(), 1);
        if (round == 1) {
            ASSERT_TRUE(WaitUntil([&] { return gated.model.Tones().size() == 1; }))
                << "EM_Delete silences the tone";
        }
    }
    std::thread opener;
    if (!onWindows) {
        ASSERT_TRUE(gated.WaitUntilHeld());
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gated.Open();
        });
    }

    library.Unload();
    if (!onWindows) {
        EXPECT_EQ(gated.model.Tones().size(), 2u) << "the unload returned before the thread left";
        opener.join();
    }
    std::string trace = ReadTraceFile(folder / "trace.log");
    EXPECT_EQ(trace.find("TEMINATED"), std::string::npos) << trace;
    EXPECT_EQ(Count(trace, ".. Module destroyed successfully!"), 2u) << trace;
    ExpectInOrderAndLast(trace, {"\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n"}, kDetachFinished);
}

} // namespace
