/*
 * Gives import notes their headings, their one-line form and a hash over the three fields that
 * equality also compares.
 */
#include "QuarnCore/Import/ImportNote.h"

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

std::optional<ImportNote::Kind> ImportNote::kindFromRawValue(int raw) {
    // The bounds are the first and last enumerator, so a new kind needs this check, allKinds and
    // heading() changed together.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view ImportNote::heading(Kind kind) {
    switch (kind) {
    case Kind::check: return "Check before cutting";
    case Kind::imported: return "Imported";
    case Kind::notImported: return "Not imported";
    case Kind::notes: break;
    }
    return "Notes";
}

std::string ImportNote::line() const {
    if (subject && !subject->empty()) return *subject + ": " + text;
    return text;
}

} // namespace quarn

std::size_t std::hash<quarn::ImportNote>::operator()(const quarn::ImportNote& n) const noexcept {
    return quarn::Hasher().add(static_cast<int>(n.kind)).add(n.subject).add(n.text).value();
}
