// What the device server does alike on every system before it serves.
#include "server.h"

#include <filesystem>
#include <system_error>

namespace pqbusio {

bool PrepareToServe(const ServerOptions& options, std::string& error) {
    const std::string& name = options.name;
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
        error = "invalid device name \"" + name + "\"";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(options.directory, ec);
    if (ec) {
        error = "cannot create " + options.directory + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace pqbusio
