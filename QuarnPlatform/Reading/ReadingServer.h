#pragma once

#include <string_view>

namespace quarn::reading {

// The reading program's life: starts up, shuts itself in (see
// Confinement.h), says which build it is of, then answers requests (see
// ReadingProtocol.h) until its channel ends; none when `build`, what the
// application was built as, is not its own. Returns the program's exit status.
int serve(std::string_view build);

} // namespace quarn::reading
