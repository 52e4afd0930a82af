#pragma once

#include <string>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// One extra field of a service account's form, such as a workspace ID.
// Compared and hashed by value.
struct AccountField {
    std::string key;   // where the entered value is stored in the provider configuration's extras
    std::string label; // the caption shown to the user
    std::string help;  // the line shown under the field

    bool operator==(const AccountField&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::AccountField> {
    std::size_t operator()(const quarn::AccountField& f) const noexcept {
        return quarn::Hasher().add(f.key).add(f.label).add(f.help).value();
    }
};
