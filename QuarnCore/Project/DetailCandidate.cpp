/*
 * Hashes a candidate by the same four fields that its equality compares.
 */
#include "QuarnCore/Project/DetailCandidate.h"

#include "QuarnCore/Foundation/Hasher.h"

std::size_t std::hash<quarn::DetailCandidate>::operator()(const quarn::DetailCandidate& c) const noexcept {
    quarn::Hasher h;
    h.addHashed(c.model).add(c.members).add(c.detail).add(c.inferred);
    return h.value();
}
