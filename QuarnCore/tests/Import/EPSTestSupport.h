#pragma once

#include <memory>
#include <string_view>

#include "QuarnCore/Import/EPS/EPSImporter.h"

namespace quarn::epstest {

inline EPSImporter::Bytes bytesOf(std::string_view s) { return EPSImporter::Bytes(s.begin(), s.end()); }

// A Scanner run over PostScript text to its end.
inline std::unique_ptr<EPSImporter::Scanner> runText(std::string_view text) {
    auto s = std::make_unique<EPSImporter::Scanner>(EPSImporter::Bytes(text.begin(), text.end()));
    s->run();
    return s;
}

} // namespace quarn::epstest
