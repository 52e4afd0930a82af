/*
 * Builds list-type job fields for tests, with the position at 0 unless a test starts partway
 * through the values.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "QuarnCore/Project/JobField.h"

namespace quarn::testing {

inline JobField listField(std::string name, std::string values, std::int64_t position = 0) {
    JobField f;
    f.name = std::move(name);
    f.kind = JobField::Kind::list;
    f.values = std::move(values);
    f.position = position;
    return f;
}

} // namespace quarn::testing
