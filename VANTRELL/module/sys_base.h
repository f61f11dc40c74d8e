// CSysBase, the common root of the system's service classes.
#pragma once

/// Root of the system's service classes. It has no virtual operations, so it adds nothing to
/// a derived class's table of operations, and no operation that a module uses.
class CSysBase {};
