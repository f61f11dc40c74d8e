// Test harness: private device folders and a pqbusio server running inside the test process.
#pragma once

#include "platform/device.h"
#include "server.h"
#include "speaker_model.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

/// A tone sequence as the module hands it to the player: its words (frequency, duration, pause,
/// ...) in little-endian bytes.
inline std::vector<uint8_t> SequenceBytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    return bytes;
}

/// A fresh, empty folder of this test alone, removed with everything in it at the end.
class PrivateFolder {
public:
    PrivateFolder() {
        std::random_device random;
        for (;;) {
            m_path = std::filesystem::temp_directory_path() /
                     ("vantrell-tones-" + std::to_string(random()));
            if (std::filesystem::create_directory(m_path)) {
                break;
            }
        }
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::string Path() const { return m_path.string(); }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Points the platform's device lookup at a private folder for its lifetime.
class PrivateDeviceFolder {
public:
    PrivateDeviceFolder() : m_previous(platform::SetDeviceDirectoryForTesting(m_folder.Path())) {}
    ~PrivateDeviceFolder() { platform::SetDeviceDirectoryForTesting(m_previous); }
    PrivateDeviceFolder(const PrivateDeviceFolder&) = delete;
    PrivateDeviceFolder& operator=(const PrivateDeviceFolder&) = delete;

    const PrivateFolder& Folder() const { return m_folder; }

private:
    PrivateFolder m_folder;
    std::string m_previous;
};

/// A device server on its own thread, answering as \\.\Global\PqBusIo from a private folder.
class InProcessDevice {
public:
    explicit InProcessDevice(pqbusio::PortBackend& backend)
        : m_server({m_folder.Folder().Path(), "PqBusIo"}, backend) {
        std::string error;
        if (!m_server.Open(error)) {
            throw std::runtime_error("device server: " + error);
        }
        m_thread = std::thread([this] { m_server.Run(); });
    }
    ~InProcessDevice() {
        m_server.RequestStop();
        m_thread.join();
    }
    InProcessDevice(const InProcessDevice&) = delete;
    InProcessDevice& operator=(const InProcessDevice&) = delete;

    const PrivateFolder& Folder() const { return m_folder.Folder(); }

private:
    PrivateDeviceFolder m_folder;
    pqbusio::Server m_server;
    std::thread m_thread;
};

/// An emulated speaker that logs every port access, served in-process.
struct EmulatedSpeaker {
    explicit EmulatedSpeaker(uint8_t initialSpeakerPort = 0)
        : model(pqbusio::SteadyClockMs, initialSpeakerPort) {
        model.SetAccessLogging(true);
    }
    pqbusio::SpeakerModel model;
    InProcessDevice device{model};
};

/// An emulated speaker whose port writes wait while its gate is closed, so that a beep thread
/// can be held inside a device request.
class GatedSpeaker final : public pqbusio::PortBackend {
public:
    uint32_t ReadPort(uint16_t port, uint8_t& value) override {
        return model.ReadPort(port, value);
    }
    uint32_t WritePort(uint16_t port, uint8_t value) override {
        std::unique_lock lock(m_mutex);
        m_held += m_closed ? 1 : 0;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
        return model.WritePort(port, value);
    }
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_held > 0; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }

    pqbusio::SpeakerModel model;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_held = 0;
};

/// Polls `condition` until it holds or `limit` passes; returns whether it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
