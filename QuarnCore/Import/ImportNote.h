#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// What the user should know about one import: something approximated, skipped or worth checking.
struct ImportNote {
    enum class Kind { check = 0, imported = 1, notImported = 2, notes = 3 };
    static constexpr std::array<Kind, 4> allKinds{Kind::check, Kind::imported, Kind::notImported, Kind::notes};
    static std::optional<Kind> kindFromRawValue(int raw);
    static std::string_view heading(Kind kind);

    Kind kind = Kind::notes;
    std::optional<std::string> subject; // the entity or layer the note is about
    std::string text;

    ImportNote() = default;
    ImportNote(Kind kind_, std::string text_, std::optional<std::string> subject_ = std::nullopt)
        : kind(kind_), subject(std::move(subject_)), text(std::move(text_)) {}

    static ImportNote check(std::string text, std::optional<std::string> subject = std::nullopt) {
        return {Kind::check, std::move(text), std::move(subject)};
    }
    static ImportNote imported(std::string text, std::optional<std::string> subject = std::nullopt) {
        return {Kind::imported, std::move(text), std::move(subject)};
    }
    static ImportNote notImported(std::string subject, std::string text) {
        return {Kind::notImported, std::move(text), std::move(subject)};
    }
    static ImportNote note(std::string text) { return {Kind::notes, std::move(text)}; }

    // "subject: text", or the text alone without a subject.
    std::string line() const;

    bool operator==(const ImportNote&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::ImportNote> {
    std::size_t operator()(const quarn::ImportNote& n) const noexcept;
};
