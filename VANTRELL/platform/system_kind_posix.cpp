// The kind of system: Linux.
#include "platform/system_kind.h"

namespace platform {

SystemKind CurrentSystemKind() {
    return SystemKind::Linux;
}

} // namespace platform
