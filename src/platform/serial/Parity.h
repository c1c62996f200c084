// The parity of a serial line's characters.
#pragma once

namespace qor::platform {

enum class Parity { None, Odd, Even, Mark, Space };

}  // namespace qor::platform
