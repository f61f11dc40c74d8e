// The tone stream: a second socket beside the device's on which observers (the host simulator
// watching a server it did not start, a user in another terminal) receive one line per tone
// event, the same lines the server prints.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pqbusio {

/// The stream's socket name for a device socket name: "PqBusIo" gives "PqBusIo.tones".
std::string ToneStreamName(const std::string& deviceName);

/// Accepts observers on its own thread and hands every published line to each of them. An
/// observer's stream opens with one greeting line, "pqbusio: tone stream of PATH": from then on
/// it receives every line.
/// Observers only read: what they send is ignored. One that falls so far behind that its
/// socket buffer is full is dropped rather than allowed to hold up the server.
class ToneStream {
public:
    ToneStream() = default;
    ~ToneStream();
    ToneStream(const ToneStream&) = delete;
    ToneStream& operator=(const ToneStream&) = delete;

    /// Listens at `path` (replacing a stale socket) and starts accepting. False with `error`
    /// set when it cannot. A `listeningFd` handed over by the service manager is served
    /// instead of a socket of our own, and left in place at the end.
    bool Open(const std::string& path, std::string& error, int listeningFd = -1);
    /// Sends `line` and a line break to every observer. Safe from any thread.
    void Publish(const std::string& line);
    /// Disconnects every observer, stops accepting and removes the socket.
    void Close();

    /// Observers connected now.
    size_t ObserverCount() const;

private:
    void AcceptObservers();

    std::string m_path;
    bool m_ownSocket = false; ///< made here, so removed at the end
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_acceptor;
    mutable std::mutex m_lock;
    std::vector<int> m_observers;
};

} // namespace pqbusio
