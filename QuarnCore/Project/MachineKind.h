#pragma once

namespace quarn {

enum class MachineKind { router, laser };

} // namespace quarn
