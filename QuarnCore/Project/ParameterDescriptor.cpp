/*
 * Builds descriptors of single settings and hashes them. The static factories pair a tag with a
 * default value held in the matching ParameterValue case, so callers of the factories cannot mix
 * the two up. The four measures go through one helper, while the other kinds fill in their own
 * Kind, and all end in the same constructor. The factories leave the meaning of a stored 0 unset;
 * withZero() adds it afterwards on a copy. The hash at the end reads the same fields that the
 * defaulted equality compares.
 */
#include "QuarnCore/Project/ParameterDescriptor.h"

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

using Tag = ParameterDescriptor::Kind::Tag;

// Takes its text arguments by value and moves them in, so a caller passing temporaries pays for no
// extra copy. Nothing here checks that the default's case fits the kind; the factories see to
// that.
ParameterDescriptor::ParameterDescriptor(std::string key_, std::string label_, Kind kind_,
                                         ParameterValue defaultValue_, std::optional<Range> range_,
                                         std::optional<std::string> help_, std::optional<std::string> detail_,
                                         std::optional<std::string> section_, std::optional<ZeroMeans> zero_)
    : key(std::move(key_)), label(std::move(label_)), kind(std::move(kind_)), defaultValue(std::move(defaultValue_)),
      range(range_), help(std::move(help_)), detail(std::move(detail_)), section(std::move(section_)),
      zero(std::move(zero_)) {}

namespace {
// Shared by length, feed, angle and percent, which differ in their tag alone. The two empty braces
// leave the unit unset and the choices empty, and the omitted last constructor argument leaves
// zero unset.
ParameterDescriptor measure(Tag tag, std::string key, std::string label, double def,
                            std::optional<ParameterDescriptor::Range> range, ParameterDescriptor::Text help,
                            ParameterDescriptor::Text detail, ParameterDescriptor::Text section) {
    return {std::move(key), std::move(label), ParameterDescriptor::Kind{tag, {}, {}}, ParameterValue::ofDouble(def),
            range, std::move(help), std::move(detail), std::move(section)};
}
} // namespace

ParameterDescriptor ParameterDescriptor::length(std::string key, std::string label, double def,
                                                std::optional<Range> range, Text help, Text detail, Text section) {
    return measure(Tag::length, std::move(key), std::move(label), def, range, std::move(help), std::move(detail),
                   std::move(section));
}

ParameterDescriptor ParameterDescriptor::feed(std::string key, std::string label, double def,
                                              std::optional<Range> range, Text help, Text detail, Text section) {
    return measure(Tag::feed, std::move(key), std::move(label), def, range, std::move(help), std::move(detail),
                   std::move(section));
}

ParameterDescriptor ParameterDescriptor::angle(std::string key, std::string label, double def,
                                               std::optional<Range> range, Text help, Text detail, Text section) {
    return measure(Tag::angle, std::move(key), std::move(label), def, range, std::move(help), std::move(detail),
                   std::move(section));
}

ParameterDescriptor ParameterDescriptor::percent(std::string key, std::string label, double def,
                                                 std::optional<Range> range, Text help, Text detail, Text section) {
    return measure(Tag::percent, std::move(key), std::move(label), def, range, std::move(help), std::move(detail),
                   std::move(section));
}

// Stores a double like the measures but can carry a unit, which goes into the Kind. The unit comes
// before the range in the argument list, unlike in the measure factories.
ParameterDescriptor ParameterDescriptor::number(std::string key, std::string label, double def, Text unit,
                                                std::optional<Range> range, Text help, Text detail, Text section) {
    return {std::move(key),  std::move(label),  Kind{Tag::number, std::move(unit), {}}, ParameterValue::ofDouble(def),
            range,           std::move(help),   std::move(detail),                      std::move(section)};
}

// The default is kept as a 64-bit integer, yet the range still has double bounds. ParameterValues
// cuts those toward zero when it clamps, so an upper bound of 9.9 acts as 9.
ParameterDescriptor ParameterDescriptor::integer(std::string key, std::string label, std::int64_t def,
                                                 std::optional<Range> range, Text help, Text detail, Text section) {
    return {std::move(key), std::move(label), Kind{Tag::integer, {}, {}}, ParameterValue::ofInteger(def),
            range,          std::move(help),  std::move(detail),         std::move(section)};
}

// The default names an option by its value, the text that sanitize() matches, not by its label. It
// is stored as given, without a look at the options. A choice has no range, since its option list
// is what limits it.
ParameterDescriptor ParameterDescriptor::choice(std::string key, std::string label, std::vector<Choice> options,
                                                std::string def, Text help, Text detail, Text section) {
    return {std::move(key),
            std::move(label),
            Kind{Tag::choice, {}, std::move(options)},
            ParameterValue::ofString(std::move(def)),
            std::nullopt,
            std::move(help),
            std::move(detail),
            std::move(section)};
}

ParameterDescriptor ParameterDescriptor::boolean(std::string key, std::string label, bool def, Text help,
                                                 Text detail, Text section) {
    return {std::move(key), std::move(label), Kind{Tag::boolean, {}, {}}, ParameterValue::ofBool(def),
            std::nullopt,   std::move(help),  std::move(detail),         std::move(section)};
}

// Works on a copy, so a descriptor shared by several callers keeps its own meaning of 0. It can be
// chained onto a factory call, and a second call replaces the meaning set by the first.
ParameterDescriptor ParameterDescriptor::withZero(ZeroMeans z) const {
    ParameterDescriptor copy = *this;
    copy.zero = std::move(z);
    return copy;
}

} // namespace quarn

// Each field added here must also take part in operator==, or two equal descriptors could hash
// differently and a hashed container would miss one of them. The order of the add() calls has to
// be the same for every descriptor, which is why it is fixed here.
std::size_t std::hash<quarn::ParameterDescriptor>::operator()(const quarn::ParameterDescriptor& d) const noexcept {
    quarn::Hasher h;
    h.add(d.key).add(d.label).add(static_cast<int>(d.kind.tag)).add(d.kind.unit);
    for (const auto& c : d.kind.choices) h.add(c.value).add(c.label);
    h.addHashed(d.defaultValue);
    // The presence flag goes in ahead of the bounds, so a missing range and a range of 0 to 0 feed
    // different data to the hasher.
    h.add(d.range.has_value());
    if (d.range) h.add(d.range->lower).add(d.range->upper);
    h.add(d.help).add(d.detail).add(d.section);
    h.add(d.zero.has_value());
    if (d.zero) {
        // The index tells the alternatives apart before their fields are added: 0 for ZeroOff, 1
        // for ZeroAuto.
        h.add(static_cast<int>(d.zero->index()));
        if (const auto* off = std::get_if<quarn::ParameterDescriptor::ZeroOff>(&*d.zero))
            h.add(off->switchLabel).add(off->onValue);
        else if (const auto* a = std::get_if<quarn::ParameterDescriptor::ZeroAuto>(&*d.zero))
            h.add(a->autoLabel).add(a->valueLabel).add(a->setValue);
    }
    return h.value();
}
