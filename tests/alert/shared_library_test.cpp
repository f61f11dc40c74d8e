// The shared library as a host meets it: loaded by path, its three exports found by name and
// nothing else, the module driven through its slots, and unloaded with the module still alive.
// The library has its own trace facility, configured here through a registry file to write a
// trace file that the test reads afterwards.
#include "alert_driver.h"

#include "module/exports.h"
#include "platform/dynamic_library.h"
#include "platform/system_kind.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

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

class SharedLibrary : public ::testing::Test {
protected:
    SharedLibrary() {
        WriteBytes(folder / "registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n"
                                            "\"FileDebugLevel\"=dword:00000005\r\n"
                                            "\"TraceFile\"=\"" +
                                                (folder / "trace.log").string() + "\"\r\n");
    }

    ScratchFolder folder;
    ScopedEnvironment registry{"VANTRELL_REGISTRY", (folder / "registry.reg").string()};
    // No device server in the folder: tones are skipped.
    ScopedEnvironment devices{"VANTRELL_DEVICE_DIR", folder.Path().string()};
    platform::DynamicLibrary library;
};

/// Skips a test that reads the library's trace file: the registry file above configures the
/// trace of the loaded library on Linux only, where the library reads its registry from the
/// file VANTRELL_REGISTRY names; on Windows it reads the system's registry.
#define SKIP_WITHOUT_REGISTRY_FILE()                                                               \
    if (platform::CurrentSystemKind() == platform::SystemKind::Windows)                            \
    GTEST_SKIP() << "the library's trace is configured through VANTRELL_REGISTRY, which only "     \
                    "the Linux registry reads"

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
    SKIP_WITHOUT_REGISTRY_FILE();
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
    // The tone thread still traces while the library detaches, so its lines may fall between
    // the detach lines: they must come in this order, not necessarily side by side.
    size_t at = 0;
    for (const char* line : {"\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH\n",
                             "\nEM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - deleting module...\n",
                             "\nEM DLL (VANTRELL  ) : Destroy module...\n"}) {
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }
    std::string ending = "\nEM DLL (VANTRELL  ) : .. Module destroyed successfully!\n"
                         "EM DLL (VANTRELL  ) : DLL_PROCESS_DETACH - module deleted\n"
                         "EM DLL (VANTRELL  ) : DLL_PROCESS_DETACH finished";
    ASSERT_GE(trace.size(), ending.size());
    EXPECT_EQ(trace.substr(trace.size() - ending.size()), ending) << trace;
    EXPECT_EQ(Count(trace, "Destroy module..."), 1u);
    EXPECT_EQ(Count(trace, "~CThread"), 1u);
}

TEST_F(SharedLibrary, LoadAndUnloadWithoutAModule) {
    SKIP_WITHOUT_REGISTRY_FILE();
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

} // namespace
