/*
 * Compares a toolpath's feed and plunge with the router's limits, then words the result or changes
 * the speeds. check judges one toolpath, and its Check holds a limit only when that speed exceeds
 * it, so a present field tells the other functions what to change or mention. cap, halve and apply
 * run check afresh and return false, changing nothing, when no speed is over. Stored speeds stay
 * in mm/min; units matter only for typed input, rounding and text.
 */
#include "QuarnCore/JobRun/CNCSpeedCheck.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn::CNCSpeedCheck {

namespace {

// Slack in mm/min, so that a speed equal to its limit except for floating-point error is not
// reported.
constexpr double overBy = 0.000001;
constexpr double inch = 25.4;

// A missing, zero or negative limit counts as unknown, so check raises nothing for it.
std::optional<double> knownLimit(const std::optional<double>& limit) {
    if (limit && *limit > 0) return *limit;
    return std::nullopt;
}

double roundHalfAway(double v) { return std::round(v); }

} // namespace

std::optional<Check> check(const ToolpathSpec& spec, const RouterMachine& machine) {
    // Laser toolpaths get no Check, so cap, halve and apply leave them alone too.
    if (spec.tool.type == ToolType::laser) return std::nullopt;
    Check c;
    if (auto f = knownLimit(machine.maxFeed); f && spec.tool.feedRate > *f + overBy) c.feedLimit = f;
    if (auto p = knownLimit(machine.maxPlunge); p && spec.tool.plungeRate > *p + overBy) c.plungeLimit = p;
    if (!c.feedLimit && !c.plungeLimit) return std::nullopt;
    return c;
}

std::vector<Item> over(const std::vector<ToolpathSpec>& specs, const RouterMachine& machine) {
    std::vector<Item> items;
    for (const auto& s : specs) {
        if (auto c = check(s, machine)) items.push_back({s.id, s.name, s.tool.feedRate, s.tool.plungeRate, *c});
    }
    return items;
}

// Half the limit, rounded to a step of 10 mm/min or one inch per minute. A limit of 1270 halves to
// 635: in millimetres that is 63.5 steps, rounded to 64, so 640; in inches it is exactly 25 steps,
// so it stays 635.
double recommended(double limit, Units units) {
    const double half = limit / 2;
    const double step = units == Units::inches ? inch : 10.0;
    double r = roundHalfAway(half / step) * step;
    // Under half a step, rounding gives zero, which would stop the bit, so the plain half is used:
    // a limit of 8 mm/min gives 4. A limit of 10 is just enough to round up to one step, and
    // returns the limit itself.
    if (r <= 0) r = half;
    return std::min(r, limit);
}

// One suggestion for a whole list. The first feed limit found wins over any plunge limit, even one
// in an earlier item, and 0 means that no item has either. Items from one call of over share a
// machine, so the first limit stands for the rest.
double recommended(const std::vector<Item>& items, Units units) {
    for (const auto& i : items)
        if (i.check.feedLimit) return recommended(*i.check.feedLimit, units);
    for (const auto& i : items)
        if (i.check.plungeLimit) return recommended(*i.check.plungeLimit, units);
    return 0;
}

double clamp(double typed, Units units, double limit) {
    // The floor applies before conversion, so it is 1 in the typed unit: typing 0 in inches gives
    // 25.4 mm/min. NaN and infinity also become 1. The limit comes last and wins over this floor.
    double v = (!std::isfinite(typed) || typed <= 1) ? 1.0 : typed;
    if (units == Units::inches) v *= inch;
    return std::min(v, limit);
}

void capFeed(ToolpathSpec& spec, double at) {
    if (spec.tool.feedRate > at) spec.tool.feedRate = at;
}

void capPlunge(ToolpathSpec& spec, double at) {
    if (spec.tool.plungeRate > at) spec.tool.plungeRate = at;
}

bool cap(ToolpathSpec& spec, const RouterMachine& machine) {
    const auto c = check(spec, machine);
    if (!c) return false;
    if (c->feedLimit) capFeed(spec, *c->feedLimit);
    if (c->plungeLimit) capPlunge(spec, *c->plungeLimit);
    return true;
}

// Only a speed over its limit is replaced. The other one keeps its value, even if that is above
// half of its own limit.
bool halve(ToolpathSpec& spec, const RouterMachine& machine, Units units) {
    const auto c = check(spec, machine);
    if (!c) return false;
    if (c->feedLimit) spec.tool.feedRate = recommended(*c->feedLimit, units);
    if (c->plungeLimit) spec.tool.plungeRate = recommended(*c->plungeLimit, units);
    return true;
}

bool apply(ToolpathSpec& spec, double typed, Units units, const RouterMachine& machine) {
    const auto c = check(spec, machine);
    if (!c) return false;
    // HUGE_VAL leaves the value uncapped here, since feed and plunge have separate limits below.
    // With limits of 3000 and 500 both exceeded, typing 1000 in millimetres sets the feed to 1000
    // and the plunge to 500.
    const double v = clamp(typed, units, HUGE_VAL);
    if (c->feedLimit) spec.tool.feedRate = std::min(v, *c->feedLimit);
    if (c->plungeLimit) spec.tool.plungeRate = std::min(v, *c->plungeLimit);
    return true;
}

// Runs no check first, so unlike apply it can also raise a feed: from 500, typing 1000 mm/min with
// a limit of 3000 gives 1000.
void applyFeed(ToolpathSpec& spec, double typed, Units units, double limit) {
    spec.tool.feedRate = clamp(typed, units, limit);
}

void applyPlunge(ToolpathSpec& spec, double typed, Units units, double limit) {
    spec.tool.plungeRate = clamp(typed, units, limit);
}

std::string speed(double mmPerMin, Units units) {
    if (units == Units::millimeters) return numbers::fixed(roundHalfAway(mmPerMin), 0) + " mm/min";
    const double v = mmPerMin / inch;
    // Slow speeds keep a decimal, because whole inches would be too coarse: 38.1 mm/min is 1.5
    // in/min, while 1270 is shown as 50.
    if (v >= 10) return numbers::fixed(roundHalfAway(v), 0) + " in/min";
    return numbers::compactDecimal(v, 1) + " in/min";
}

std::string useFeed(double mmPerMin, Units units) { return "Use " + speed(mmPerMin, units); }

std::string usePlunge(double mmPerMin, Units units) { return "Use " + speed(mmPerMin, units) + " for the plunge"; }

std::string name(const std::string& cnc) {
    std::string n = text::trim(cnc, " \t\r\n");
    return n.empty() ? "Your CNC" : n;
}

std::string headline(const std::string& cnc) {
    // Trims again instead of calling name, whose fallback would produce "your Your CNC".
    std::string n = text::trim(cnc, " \t\r\n");
    return "Faster than your " + (n.empty() ? std::string("CNC") : n) + " can go";
}

std::optional<std::string> message(const Check& c, const ToolpathSpec& spec, const std::string& cnc, Units units) {
    const std::string n = name(cnc);
    // The case with both limits must come first, since each single test below would also match it
    // and mention only one speed.
    if (c.feedLimit && c.plungeLimit) {
        return n + " tops out at " + speed(*c.feedLimit, units) + " and plunges at up to " +
               speed(*c.plungeLimit, units) + ". The bit is set to " + speed(spec.tool.feedRate, units) + " and " +
               speed(spec.tool.plungeRate, units) +
               " for the plunge; the controller would run them at its own limits, so the time estimate and the chip "
               "load would be off. A good starting point is half of each.";
    }
    if (c.plungeLimit) {
        return n + " plunges at up to " + speed(*c.plungeLimit, units) + ". The bit's plunge is set to " +
               speed(spec.tool.plungeRate, units) +
               "; the controller would run it at its own limit, so the time estimate and the chip load would be off. "
               "A good starting point is half the top plunge speed.";
    }
    if (c.feedLimit) {
        return n + " tops out at " + speed(*c.feedLimit, units) + ". The bit is set to " +
               speed(spec.tool.feedRate, units) +
               "; the controller would run it at its own limit, so the time estimate and the chip load would be off. "
               "A good starting point is half the top speed.";
    }
    // check never returns a Check without a limit, so this is reached only with one built
    // elsewhere.
    return std::nullopt;
}

// Names only the speeds that are over. With both over, a toolpath "Pocket" at 4000 and 900 reads
// "Pocket 4000 mm/min, 900 mm/min plunge".
std::string itemText(const Item& item, Units units) {
    std::string speeds;
    if (item.check.feedLimit) speeds = speed(item.feed, units);
    if (item.check.plungeLimit) {
        if (!speeds.empty()) speeds += ", ";
        speeds += speed(item.plunge, units) + " plunge";
    }
    return item.name + " " + speeds;
}

std::string summary(const std::vector<Item>& items, const std::string& cnc, Units units) {
    if (items.empty()) return {};
    std::optional<double> f, p;
    for (const auto& i : items) {
        // The feed and plunge limits may come from different items; the first of each kind is
        // quoted for the whole list.
        if (!f && i.check.feedLimit) f = i.check.feedLimit;
        if (!p && i.check.plungeLimit) p = i.check.plungeLimit;
    }
    std::string lead = name(cnc);
    if (f) lead += " tops out at " + speed(*f, units);
    if (f && p) lead += " and plunges at up to " + speed(*p, units);
    else if (p) lead += " plunges at up to " + speed(*p, units);
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) list += ", ";
        list += itemText(items[i], units);
    }
    return lead + ". Set faster: " + list + ". The controller would run " +
           (items.size() == 1
                ? "it at its own limit, so the time estimate and the chip load would be off."
                : "them at its own limit, so the time estimates and the chip loads would be off.") +
           " A good starting point is half the machine's limit.";
}

} // namespace quarn::CNCSpeedCheck
