// The kind of system: Windows.
#include "platform/system_kind.h"

namespace platform {

SystemKind CurrentSystemKind() {
    return SystemKind::Windows;
}

} // namespace platform
