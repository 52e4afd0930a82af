#include "FuzzTarget.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/AI/ReplyChecks.h"
#include "QuarnCore/AI/ToolCallFallback.h"

// A model's reply text through the reader of calls written as text, the
// cleaner, the reply checks and the decoder. Recovered calls are numbered
// without gaps and their arguments are always a JSON object. The input's first
// line is also taken as a tool name and the rest as its arguments; nothing but
// a decode error may escape the decoder, and everything it places lies in the
// material and is finite. The argument reader that keeps number pairs out of
// the tree must accept exactly what nlohmann accepts, with the same values to
// the bit.
namespace {

using namespace quarn;
using Command = AssistantCommand;

void fuzzInside(const Rect2& m, double x, double y) {
    // A fitted box ends at its start plus its size, which may round past the edge by an ulp.
    const double slack = 1e-9 * std::max({1.0, m.width(), m.height()});
    if (!std::isfinite(x) || !std::isfinite(y) || x < m.minX - slack || x > m.maxX + slack || y < m.minY - slack ||
        y > m.maxY + slack)
        std::abort();
}

void fuzzInside(const Rect2& m, const Rect2& box) {
    fuzzInside(m, box.minX, box.minY);
    fuzzInside(m, box.maxX, box.maxY);
    if (box.minX > box.maxX || box.minY > box.maxY) std::abort();
}

void fuzzCheck(const Rect2& m, const Command& command) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Command::Rectangle> || std::is_same_v<T, Command::SVGPath> ||
                          std::is_same_v<T, Command::Pattern> || std::is_same_v<T, Command::Artwork>)
                fuzzInside(m, c.box);
            if constexpr (std::is_same_v<T, Command::Ellipse>)
                fuzzInside(m, Rect2(c.center.x - c.rx, c.center.y - c.ry, c.center.x + c.rx, c.center.y + c.ry));
            if constexpr (std::is_same_v<T, Command::Polygon>)
                fuzzInside(m, Rect2(c.center.x - c.radius, c.center.y - c.radius, c.center.x + c.radius,
                                    c.center.y + c.radius));
            if constexpr (std::is_same_v<T, Command::Line>)
                for (Vec2 p : c.points) fuzzInside(m, p.x, p.y);
            if constexpr (std::is_same_v<T, Command::Text>) {
                fuzzInside(m, c.anchor.x, c.anchor.y);
                if (!std::isfinite(c.capHeight) || c.capHeight > 5000) std::abort();
            }
            if constexpr (std::is_same_v<T, Command::Pattern>)
                if (!(c.spacing >= 2) || !std::isfinite(c.spacing)) std::abort();
            if constexpr (std::is_same_v<T, Command::TransformGroup>)
                if (!std::isfinite(c.dx) || !std::isfinite(c.dy) || !std::isfinite(c.rotationDeg) ||
                    !(c.scale >= 0.01 && c.scale <= 100))
                    std::abort();
        },
        command.payload);
}

void fuzzDecode(const std::vector<ToolCall>& calls) {
    // A sign blank, and a material smaller than the smallest feature.
    for (const AssistantLimits& limits :
         {AssistantLimits{Rect2(0, 0, 300, 200), 10, 1.5, 6, 200, 200, 50000, 5000},
          AssistantLimits{Rect2(0, 0, 0.5, 0.25), 10, 1.5, 6, 200, 200, 50000, 5000}}) {
        const auto result = AssistantDecoder(limits).decode(calls);
        if (result.commands.size() + result.rejected.size() != calls.size()) std::abort();
        for (const auto& decoded : result.commands) fuzzCheck(limits.material, decoded.command);
    }
}

void fuzzSame(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) std::abort();
    if (a.is_number()) {
        if (a != b || std::bit_cast<std::uint64_t>(a.get<double>()) != std::bit_cast<std::uint64_t>(b.get<double>()))
            std::abort();
    } else if (a.is_object() || a.is_array()) {
        if (a.size() != b.size()) std::abort();
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (a.is_object() && i.key() != j.key()) std::abort();
            fuzzSame(*i, *j);
        }
    } else if (a != b) {
        std::abort();
    }
}

// nlohmann's parser refusing, as the application's reader of outside text
// does, nesting past 64 levels: written here on its own so the oracle shares
// nothing with the reader it checks, and so the comparison below recurses at
// most that deep (10,000 levels overflowed this program's stack).
nlohmann::json fuzzOracle(const std::string& text) {
    bool deep = false;
    nlohmann::json value = nlohmann::json::parse(
        text,
        [&deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) && depth >= 64)
                deep = true;
            return !deep;
        },
        false);
    return deep ? nlohmann::json(nlohmann::json::value_t::discarded) : value;
}

void fuzzPairedArguments(const std::string& text) {
    const nlohmann::json oracle = fuzzOracle(text);
    const auto read = looseJson::parseKeepingPairs(text, "points");
    if (read.has_value() == oracle.is_discarded()) std::abort();
    if (!read) return;
    nlohmann::json rebuilt = read->object;
    if (read->pairs) {
        if (!rebuilt.is_object() || rebuilt.contains("points")) std::abort();
        nlohmann::json list = nlohmann::json::array();
        for (Vec2 p : *read->pairs) list.push_back({p.x, p.y});
        rebuilt["points"] = std::move(list);
        // The oracle holds whole numbers as integers; the pairs are the doubles they stand for.
        nlohmann::json expected = oracle;
        for (auto& pair : expected["points"])
            for (auto& v : pair) v = v.get<double>();
        fuzzSame(rebuilt, expected);
        return;
    }
    fuzzSame(rebuilt, oracle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto calls = ToolCallFallback::parse(text);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].id != "fallback-" + std::to_string(i + 1)) std::abort();
        const auto arguments = looseJson::parse(calls[i].argumentsJSON);
        if (!arguments || !arguments->is_object()) std::abort();
    }
    fuzzDecode(calls);
    const std::size_t line = text.find('\n');
    fuzzPairedArguments(line == std::string::npos ? text : text.substr(line + 1));
    fuzzDecode({ToolCall{"direct", text.substr(0, line), line == std::string::npos ? "" : text.substr(line + 1),
                         std::nullopt}});
    ToolCallFallback::hasSimulatedCalls(text);
    ToolCallFallback::sanitize(text);
    ToolCallFallback::normalize(text);
    AssistantTextCheck::missing(text, {text}, {});
    AssistantToolpathCheck::mentionsToolpaths(text);
    AssistantToolpathCheck::saysNone(text);
    return 0;
}
