// Listening Unix stream sockets for the device server and its tone stream.
#pragma once

#include <map>
#include <string>

namespace pqbusio {

/// Binds a non-blocking listening socket at `path`, replacing a stale socket left there by a
/// server that died. Returns its descriptor, or -1 with `error` set: the path is too long,
/// something other than a socket is in the way, another server already answers there, or the
/// system refuses.
int ListenOnSocket(const std::string& path, std::string& error);

/// Connects to the stream socket at `path`; -1 with `error` set when no one answers.
int ConnectToSocket(const std::string& path, std::string& error);

/// The listening sockets a service manager handed over at start (the LISTEN_FDS protocol:
/// descriptors from 3 on, LISTEN_PID naming this process), by the path each is bound to; empty
/// when the program was started by hand. Each is made non-blocking and close-on-exec, and the
/// protocol's variables are removed so that no child takes them for its own.
std::map<std::string, int> TakeActivatedSockets();

} // namespace pqbusio
