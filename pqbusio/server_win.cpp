// The device server on Windows: a named pipe in place of the Unix socket, for tests that serve
// the bus I/O device themselves (platform::DevicePipeNameForTesting names it after the folder).
//
// Each connection is served by a thread of its own with blocking reads; the backend is called
// under one lock, as the single-threaded loop of the Linux server calls it.
#include "server.h"

#include "platform/device.h"
#include "platform/last_error.h"
#include "protocol.h"

#include <mutex>
#include <thread>
#include <vector>

namespace pqbusio {

namespace {

constexpr size_t kBufferSize = 4096;

void Serve(platform::PipeConnection& pipe, PortBackend& backend, std::mutex& backendLock) {
    const RequestHandler handle = [&](const RequestHeader& header, std::span<const uint8_t> input) {
        std::lock_guard lock(backendLock);
        return HandleRequest(backend, header, input);
    };
    RequestReader reader;
    uint8_t chunk[kBufferSize];
    for (size_t got; (got = pipe.Read(chunk)) > 0;) {
        reader.Append({chunk, got});
        std::vector<uint8_t> answers;
        const bool more = AnswerRequests(reader, handle, answers);
        if ((!answers.empty() && !pipe.Write(answers)) || !more) {
            return;
        }
    }
}

} // namespace

Server::Server(ServerOptions options, PortBackend& backend)
    : m_options(std::move(options)), m_backend(backend),
      m_path(platform::DevicePipeNameForTesting(m_options.directory, m_options.name)) {}

Server::~Server() = default;

bool Server::Open(std::string& error) {
    if (!PrepareToServe(m_options, error)) {
        return false;
    }
    m_pipe = platform::ListenOnPipe(m_path);
    if (m_pipe == nullptr) {
        const uint32_t code = platform::GetLastError();
        error = code == kErrorAccessDenied
                    ? "another server already answers on " + m_path
                    : "cannot create " + m_path + ": error " + std::to_string(code);
        return false;
    }
    return true;
}

void Server::RequestStop() {
    if (m_pipe != nullptr) {
        m_pipe->Stop();
    }
}

void Server::Run() {
    std::mutex backendLock;
    std::vector<std::unique_ptr<platform::PipeConnection>> connections;
    std::vector<std::thread> threads;
    while (std::unique_ptr<platform::PipeConnection> connection = m_pipe->Accept()) {
        platform::PipeConnection& pipe = *connection;
        connections.push_back(std::move(connection));
        threads.emplace_back([&, &pipe = pipe] { Serve(pipe, m_backend, backendLock); });
    }
    // Ending the connections ends their threads' reads.
    for (const auto& connection : connections) {
        connection->Cancel();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    connections.clear();
    m_backend.Finish();
}

} // namespace pqbusio
