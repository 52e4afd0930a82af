/*
 * Works out what the cloud browser lists, which chips and sort entries it offers, and how its
 * placeholders and questions are worded. These are free functions over the values passed in and
 * keep no state between calls. A listing runs through shown(), which drops files by kind and
 * extension, then by filter, then by search text, and sorts what is left. The chips carry the
 * Filter values that shown() takes back, and selectedFile() checks a selected id against a listing
 * already made.
 */
#include "QuarnUI/cloud/CloudFilesBrowse.h"

#include <algorithm>
#include <cctype>

#include <QString>

#include "QuarnCore/Foundation/LocalizedCompare.h"
#include "QuarnCore/Tools/DisplayOrder.h"

namespace quarn::CloudFilesBrowse {

namespace {

// Lower-cased by Unicode's rules, so a search in capitals finds accented names too.
std::string lowered(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// With no extension set every extension passes, while a set that is present but empty lets none
// through.
bool accepted(const CloudFile& file, const Accepts& accepts) {
    if (!accepts.kinds.contains(file.kind)) return false;
    return !accepts.extensions || accepts.extensions->contains(file.fileExtension());
}

// Deleted files pass only under the deleted case, so a kind chip never brings them up. The kind
// case compares filter groups, so filter.kind has to be a group's own kind to match anything.
bool passes(const CloudFile& file, const Filter& filter) {
    switch (filter.value) {
    case Filter::Case::all: return !file.deleted;
    case Filter::Case::deleted: return file.deleted;
    case Filter::Case::kind: return !file.deleted && cloudFileKindFilterGroup(file.kind) == filter.kind;
    }
    return false;
}

} // namespace

std::string sortTitle(Sort sort) { return sort == Sort::date ? "Newest First" : "Name"; }

// The visible title is the sort key, so rewording a title can move its entry in the menu.
std::vector<Sort> sortMenu() {
    return DisplayOrder::sorted(std::vector<Sort>{Sort::date, Sort::name}, [](Sort s) { return sortTitle(s); });
}

// Text that is all blanks gives an empty string, because the second loop stops at begin: for two
// spaces both indexes end at 2 and substr(2, 0) is empty. Only the six ASCII blanks listed here
// count.
std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

Filter initialFilter(const std::optional<std::string>& environmentValue) {
    return environmentValue && *environmentValue == "deleted" ? Filter::deleted() : Filter::all();
}

// The result follows the order of allCloudFileKinds(), not that of the set. Accepted kinds that
// share a group yield one entry, and crv and other never get an entry of their own.
std::vector<CloudFileKind> kindsOffered(const std::set<CloudFileKind>& kinds) {
    std::vector<CloudFileKind> out;
    for (CloudFileKind kind : allCloudFileKinds()) {
        if (kind == CloudFileKind::crv || kind == CloudFileKind::other) continue;
        if (std::any_of(kinds.begin(), kinds.end(), [kind](CloudFileKind k) { return cloudFileKindFilterGroup(k) == kind; }))
            out.push_back(kind);
    }
    return out;
}

// Three offered kinds give five chips: All, the three, and Recently deleted. With none offered,
// only Recently deleted remains.
std::vector<Chip> chips(const std::set<CloudFileKind>& kinds) {
    const std::vector<CloudFileKind> offered = kindsOffered(kinds);
    std::vector<Chip> out;
    if (offered.size() >= 2) {
        out.push_back({"All", Filter::all(), std::nullopt});
        for (CloudFileKind kind : offered)
            out.push_back({std::string(cloudFileKindFilterLabel(kind)), Filter::of(kind), std::nullopt});
    } else if (offered.size() == 1) {
        // One kind: its chip stands for everything the sheet lists.
        out.push_back({std::string(cloudFileKindFilterLabel(offered.front())), Filter::all(), std::nullopt});
    }
    out.push_back({"Recently deleted", Filter::deleted(), "trash"});
    return out;
}

std::vector<CloudFile> shown(const std::vector<CloudFile>& files, const Accepts& accepts, const Filter& filter,
                             const std::string& search, Sort sort) {
    // Trimmed first, so a search of blanks alone lists everything the filter allows.
    const std::string query = lowered(trimmed(search));
    std::vector<CloudFile> out;
    for (const CloudFile& file : files) {
        if (!accepted(file, accepts) || !passes(file, filter)) continue;
        if (!query.empty() && lowered(file.path).find(query) == std::string::npos) continue;
        out.push_back(file);
    }
    if (sort == Sort::date) {
        std::stable_sort(out.begin(), out.end(), [](const CloudFile& a, const CloudFile& b) {
            // Equal times fall back to a plain comparison of the names' bytes, which can differ
            // from the order of the name sort below.
            if (a.modified != b.modified) return a.modified > b.modified;
            return a.name() < b.name();
        });
    } else {
        // One collation key per file rather than one collator call per comparison.
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(out.size());
        // The index travels with its key, so the files stay where they are until the order is
        // known. Each index occurs once, so each file is moved out just once.
        for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(localizedStandardSortKey(out[i].name()), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CloudFile> sorted;
        sorted.reserve(out.size());
        for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
        out = std::move(sorted);
    }
    return out;
}

// An id that the filter or search has hidden gives no file, even though the caller may still hold
// it as selected.
std::optional<CloudFile> selectedFile(const std::vector<CloudFile>& shown, const std::optional<std::string>& selected) {
    if (!selected) return std::nullopt;
    for (const CloudFile& file : shown)
        if (file.id == *selected) return file.deleted ? std::nullopt : std::optional<CloudFile>(file);
    return std::nullopt;
}

Placeholder loading() { return {std::nullopt, "Getting your files\u2026", std::nullopt}; }

// Typed text wins over the filter: a search without hits under Recently deleted reports the
// search, not an empty trash.
Placeholder emptyState(const std::string& search, const Filter& filter) {
    const std::string typed = trimmed(search);
    if (!typed.empty()) return {"magnifyingglass", "No files match \u201c" + typed + "\u201d", std::nullopt};
    if (filter.value == Filter::Case::deleted)
        return {"trash", "Nothing deleted lately",
                "Files you delete from Tavren Cloud stay here for 30 days, so you can put them back."};
    return {"cloud", "Nothing here yet",
            "Designs you save and files you import are kept in your Tavren account on their own. They show here on "
            "all your devices."};
}

std::string trashTitle(const CloudFile& file) { return "Move \u201c" + file.name() + "\u201d to Recently Deleted?"; }
std::string deleteNowTitle(const CloudFile& file) { return "Delete \u201c" + file.name() + "\u201d for good?"; }

} // namespace quarn::CloudFilesBrowse
