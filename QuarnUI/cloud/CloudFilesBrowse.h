#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"

namespace quarn::CloudFilesBrowse {

// Which files the browser lists.
struct Filter {
    enum class Case { all, kind, deleted };
    Case value = Case::all;
    CloudFileKind kind = CloudFileKind::other; // `kind` only

    static Filter all() { return {}; }
    static Filter of(CloudFileKind kind) { return {Case::kind, kind}; }
    static Filter deleted() { return {Case::deleted, CloudFileKind::other}; }
    bool operator==(const Filter& other) const {
        return value == other.value && (value != Case::kind || kind == other.kind);
    }
};

enum class Sort { date, name };
std::string sortTitle(Sort sort); // "Newest First", "Name"
// The sort menu's entries in the application's display order.
std::vector<Sort> sortMenu();

// What the sheet is for, as far as listing goes.
struct Accepts {
    std::set<CloudFileKind> kinds;
    std::optional<std::set<std::string>> extensions;
};

// The filter a presentation starts on: Recently deleted only for "deleted" exactly.
Filter initialFilter(const std::optional<std::string>& environmentValue);
std::vector<CloudFileKind> kindsOffered(const std::set<CloudFileKind>& kinds);

struct Chip {
    std::string title;
    Filter filter;
    std::optional<std::string> symbol;
    bool operator==(const Chip&) const = default;
};
std::vector<Chip> chips(const std::set<CloudFileKind>& kinds);

// The files listed, in order; computed afresh at every call.
std::vector<CloudFile> shown(const std::vector<CloudFile>& files, const Accepts& accepts, const Filter& filter,
                             const std::string& search, Sort sort);
// The selection while it is listed and not deleted.
std::optional<CloudFile> selectedFile(const std::vector<CloudFile>& shown, const std::optional<std::string>& selected);

struct Placeholder {
    std::optional<std::string> symbol; // none: a spinner
    std::string title;
    std::optional<std::string> message;
    bool operator==(const Placeholder&) const = default;
};
Placeholder loading();
Placeholder emptyState(const std::string& search, const Filter& filter);

std::string trashTitle(const CloudFile& file);
std::string deleteNowTitle(const CloudFile& file);
inline constexpr const char* trashMessage =
    "You can restore it from Recently deleted for 30 days. Copies on your devices stay where they are.";
inline constexpr const char* deleteNowMessage = "It can't be restored after this. Its space in Tavren Cloud is freed at once.";

// Spaces, tabs and line breaks off both ends.
std::string trimmed(const std::string& text);

} // namespace quarn::CloudFilesBrowse
