#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Post/PostProcessor.h"

namespace quarn::postdetail {

// The output lines of one file, joined once at the end.
struct Lines {
    std::vector<std::string> items;

    void add(std::string line) { items.push_back(std::move(line)); }
    void add(const char* line) { items.emplace_back(line); }
    void add(const std::optional<std::string>& line) {
        if (line) items.push_back(*line);
    }
    std::int64_t count() const { return static_cast<std::int64_t>(items.size()); }
    const std::string& last() const { return items.back(); }
    bool empty() const { return items.empty(); }
    // Every line followed by the line end, the last one too.
    std::string joined(std::string_view end) const;
};

// prefix + text, built by appending (GCC 12 warns falsely on "F" + a temporary).
inline std::string prefixed(std::string_view prefix, std::string_view text) {
    std::string s;
    s.reserve(prefix.size() + text.size());
    s.append(prefix).append(text);
    return s;
}

// The spindle speed written for a tool: below 1 is 0, and a positive post
// maximum below the tool's speed replaces it.
std::int64_t spindleSpeed(const PostProcessor& post, const Tool& tool);

// The toolpath names joined with ", ".
std::string toolpathNames(const std::vector<PostToolpath>& toolpaths);

// Whether a laser toolpath wants dynamic power (M4) on that machine.
bool effectiveDynamicPower(const ToolpathSpec& spec, const LaserMachine& machine);
// The spec's air-assist setting, or none when its strategy has no such setting.
std::optional<bool> airAssistSetting(const ToolpathSpec& spec);

} // namespace quarn::postdetail
