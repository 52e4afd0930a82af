/*
 * Checks a layer from its text forms to its effect on a toolpath: colour normalising, reading and
 * writing JSON, laser settings applied to a spec or exchanged with a form, and the choice between
 * a set depth and one read from the name. Two policies run through the tests: JSON of the wrong
 * type mostly throws, while values from a form or going into a tool are brought into range. Each
 * test builds its own layers and specs, so they can run in any order.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Layer.h"

using namespace quarn;
using nlohmann::json;

namespace {

// An input with an empty expected value must be refused, not replaced by a fallback colour; the
// fallback to black belongs to the layer itself.
struct ColorCase {
    const char* input;
    std::optional<std::string> expected;
};

class LayerColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(LayerColor, Normalizes) {
    EXPECT_EQ(Layer::normalizedColor(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

// Three digits are doubled one by one, so "#abc" becomes "#AABBCC". Results are always a hash sign
// and six capitals, which lets equal colours compare equal as strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerColor,
    ::testing::Values(ColorCase{"  #abc\t", "#AABBCC"},            // short form, blanks around
                      ColorCase{"00e000", "#00E000"},              // no hash sign
                      ColorCase{"\u3000#ff8000\u00A0", "#FF8000"}, // ideographic and no-break spaces trim
                      ColorCase{"\uFF46\uFF10\uFF41", "#FF00AA"},  // fullwidth digits fold to ASCII
                      ColorCase{"#abcde", std::nullopt},           // five digits
                      ColorCase{"#abcdeg", std::nullopt},          // not hexadecimal
                      ColorCase{"##abc", std::nullopt},            // only one hash sign is removed
                      ColorCase{"\n#abc", std::nullopt},           // line breaks are not blanks
                      ColorCase{"a\u0301bc", std::nullopt},        // a combining accent is part of a character
                      ColorCase{"red", std::nullopt}, ColorCase{"", std::nullopt}, ColorCase{"#", std::nullopt},
                      ColorCase{"\xff\xfe\xfd", std::nullopt}));   // not UTF-8

TEST(Layer, HexRoundsHalvesUpAndClampsChannels) {
    // A channel is scaled by 255 and rounded: 0.5 gives 127.5, then 128, written 80. Values
    // outside 0 to 1 are clamped first.
    EXPECT_EQ(Layer::hex(1, 0.5, -1), "#FF8000");
    EXPECT_EQ(Layer::hex(2, 0, 0), "#FF0000");
    // NaN counts as 0, since a comparison-based clamp could let it through to the integer
    // conversion. 0.2 x 255 is 51, written 33.
    EXPECT_EQ(Layer::hex(NAN, 0.2, 1), "#0033FF");
    Layer l(Uuid::random(), "L", "#FF8000");
    // Reading back gives 128/255, not the 0.5 that hex() may have started from: a colour is only
    // as fine as its two digits per channel.
    EXPECT_EQ(l.rgb(), (Layer::RGB{1, 128 / 255.0, 0}));
    EXPECT_FALSE(Layer::rgb("blue").has_value());
}

TEST(Layer, ColoursThatDoNotNormaliseBecomeBlack) {
    EXPECT_EQ(Layer(Uuid::random(), "L", "teal").color, "#000000");
    EXPECT_EQ(Layer(Uuid::random(), "L", " 0af").color, "#00AAFF");
    // The nested braces hold one pair whose first item is a string, which the JSON library turns
    // into an object with that key. A string that is no colour is tolerated here, whereas a colour
    // that is not a string makes reading fail.
    EXPECT_EQ(Layer::fromJson(json{{"color", "teal"}}).color, "#000000");
    EXPECT_EQ(Layer::fromJson(json{{"color", "#0af"}}).color, "#00AAFF");
}

TEST(Layer, EmptyObjectReadsAllDefaults) {
    Layer a = Layer::fromJson(json::object());
    Layer b = Layer::fromJson(json::object());
    EXPECT_NE(a.id, b.id); // each gets a fresh id
    // The fresh ids are bound to differ, so one is copied over before the layers are compared as a
    // whole.
    b.id = a.id;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.name, "Layer");
    EXPECT_EQ(a.color, "#000000");
    EXPECT_TRUE(a.visible);
    EXPECT_FALSE(a.locked);
    EXPECT_EQ(a.priority, 0);
    EXPECT_TRUE(a.output);
    EXPECT_FALSE(a.laser.has_value());
    EXPECT_FALSE(a.cutDepth.has_value());
}

TEST(Layer, OlderLaserKeysGivePriorityAndOutputOnlyWhenTopLevelIsMissing) {
    // Neither key is a current laser setting, yet the object's presence alone gives the layer
    // laser settings, filled with defaults.
    json old{{"laser", {{"priority", 4}, {"enabled", false}}}};
    Layer l = Layer::fromJson(old);
    EXPECT_EQ(l.priority, 4);
    EXPECT_FALSE(l.output);
    EXPECT_EQ(l.laser, LayerLaserSettings{}); // the older object still reads as default settings
    // The older values 4 and false are still there, so this shows that the top-level keys win.
    old["priority"] = 2;
    old["output"] = true;
    l = Layer::fromJson(old);
    EXPECT_EQ(l.priority, 2);
    EXPECT_TRUE(l.output);
    // Wrong values in the older keys are ignored, never an error.
    l = Layer::fromJson(json{{"laser", {{"priority", "high"}, {"enabled", 0}}}});
    // "high" is no number and 0 is no boolean, so both fall back to the defaults. The same
    // mistakes in the top-level keys would throw.
    EXPECT_EQ(l.priority, 0);
    EXPECT_TRUE(l.output);
    // Nor is the older object written back.
    EXPECT_FALSE(l.toJson()["laser"].contains("priority"));
}

TEST(Layer, WritesOptionalKeysOnlyWhenTheyDifferFromDefaults) {
    Layer l(Uuid::random(), "Cuts", "#0000ff");
    json j = l.toJson();
    // Priority 0, output true, no laser and no cut depth are left out, and reading fills them in
    // again. The five keys here are written even at their defaults.
    EXPECT_EQ(j, (json{{"id", l.id.string()}, {"name", "Cuts"}, {"color", "#0000FF"}, {"visible", true},
                       {"locked", false}}));
    l.priority = -3;
    l.output = false;
    // Zero is a set depth and must be written: if the key were dropped, the layer would read back
    // as unset and take its depth from its name.
    l.cutDepth = 0;
    l.laser = LayerLaserSettings{LayerLaserSettings::Mode::fillLine, 0.25, 900, 3, -0.5};
    j = l.toJson();
    EXPECT_EQ(j["priority"], -3);
    EXPECT_EQ(j["output"], false);
    EXPECT_EQ(j["cutDepth"], 0.0);
    EXPECT_EQ(j["laser"], (json{{"mode", "fillLine"}, {"power", 0.25}, {"speed", 900.0}, {"passes", 3}, {"zStep", -0.5}}));
    // Going through text, not just the JSON value, also proves that the numbers survive printing
    // and parsing.
    EXPECT_EQ(Layer::fromJson(json::parse(j.dump())), l);
    // Equal layers must hash equally, or hashed containers would lose them.
    EXPECT_EQ(std::hash<Layer>{}(Layer::fromJson(j)), std::hash<Layer>{}(l));
}

TEST(Layer, NegativeCutDepthReadsAsZero) {
    // The value is raised to 0 rather than discarded, so the layer counts as having an explicit
    // depth and its name is not consulted.
    Layer l = Layer::fromJson(json{{"cutDepth", -3}});
    EXPECT_EQ(l.cutDepth, 0.0);
    EXPECT_FALSE(l.depthIsFromName());
}

TEST(Layer, WrongTypesMakeTheLayerUnreadable) {
    // Nothing is converted between types: 1 is not true, "3" is not a number, and 1.5 is not cut
    // down to an integer priority. Each pair stands alone in its object, so the exception can only
    // come from that key.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, json>>{{"id", "x"},        {"id", 5},           {"name", 1},
                                                   {"color", 0xff},    {"visible", "yes"},  {"locked", 1},
                                                   {"output", 0},      {"priority", 1.5},   {"priority", true},
                                                   {"cutDepth", "3"},  {"laser", "cut"},    {"laser", json::array()}}) {
        EXPECT_THROW(Layer::fromJson(json{{key, value}}), DecodingError) << key << " = " << value.dump();
    }
    for (const char* key : {"power", "speed", "passes", "zStep"})
        EXPECT_THROW(Layer::fromJson(json{{"laser", {{key, "1"}}}}), DecodingError) << key;
    // A fraction is refused here, while the same kind of value from a form is rounded.
    EXPECT_THROW(LayerLaserSettings::fromJson(json{{"passes", 1.5}}), DecodingError);
}

TEST(LayerLaserSettings, ModeIsLenientAndTheRestDefaults) {
    EXPECT_EQ(LayerLaserSettings::fromJson(json::object()), LayerLaserSettings{});
    // An unknown or null mode reads as cut, so a mode name this code does not know does not make
    // the whole layer unreadable.
    EXPECT_EQ(LayerLaserSettings::fromJson(json{{"mode", "engrave"}}).mode, LayerLaserSettings::Mode::cut);
    EXPECT_EQ(LayerLaserSettings::fromJson(json{{"mode", nullptr}}).mode, LayerLaserSettings::Mode::cut);
    EXPECT_EQ(LayerLaserSettings::fromJson(json{{"mode", "offsetFill"}}).mode, LayerLaserSettings::Mode::offsetFill);
}

TEST(LayerLaserSettings, ModeTable) {
    using M = LayerLaserSettings::Mode;
    // Covers every listed mode, so a mode whose stored name is missing or shared with another
    // fails here.
    for (M m : LayerLaserSettings::allModes)
        EXPECT_EQ(LayerLaserSettings::modeFromRawValue(LayerLaserSettings::rawValue(m)), m);
    // Several modes can share one toolpath kind: line belongs to the fill kind, while cut and
    // image have their own.
    EXPECT_EQ(LayerLaserSettings::kind(M::cut), "laser-cut");
    EXPECT_EQ(LayerLaserSettings::kind(M::line), "laser-fill");
    EXPECT_EQ(LayerLaserSettings::kind(M::image), "laser-image");
    EXPECT_EQ(LayerLaserSettings::label(M::fillLine), "Engrave: fill + line");
    EXPECT_EQ(LayerLaserSettings::symbol(M::image), "photo");
}

TEST(Layer, NonFiniteNumbersCannotBeWritten) {
    Layer l(Uuid::random(), "L", "#000000");
    // The settings are optional and must exist before a member is set through the arrow.
    l.laser = LayerLaserSettings{};
    // JSON has no infinity, and the library would print null in its place, so toJson must throw
    // before such a value reaches the text.
    l.laser->speed = INFINITY;
    EXPECT_THROW(l.toJson(), EncodingError);
}

} // namespace

#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace {

// Power 0.5 and feed 800 differ from the limits expected after apply(), so an untouched tool
// cannot pass for a clamped one.
ToolpathSpec laserSpec(const char* kind) {
    ToolpathSpec spec;
    spec.kind = kind;
    spec.tool.type = ToolType::laser;
    spec.tool.laserPower = 0.5;
    spec.tool.feedRate = 800;
    return spec;
}

// Only the key is filled in, as these tests need no more than which parameters a toolpath
// declares.
std::vector<ParameterDescriptor> declaring(std::initializer_list<const char*> keys) {
    std::vector<ParameterDescriptor> list;
    for (const char* k : keys) {
        ParameterDescriptor d;
        d.key = k;
        list.push_back(d);
    }
    return list;
}

TEST(LayerLaserSettings, ApplyClampsIntoTheToolAndDeclaredParameters) {
    using M = LayerLaserSettings::Mode;
    ToolpathSpec spec = laserSpec("laser-cut");
    // Every number lies outside its range: power 1.7 drops to 1, speed and passes rise from 0 to
    // 1, and a zStep of 0.3 becomes 0 because a step may only go down.
    LayerLaserSettings{M::cut, 1.7, 0, 0, 0.3}.apply(spec, declaring({"passes", "zStep"}));
    EXPECT_EQ(spec.tool.laserPower, 1);
    EXPECT_EQ(spec.tool.feedRate, 1);
    EXPECT_EQ(spec.parameters.get("passes"), ParameterValue::ofInteger(1));
    EXPECT_EQ(spec.parameters.get("zStep"), ParameterValue::ofDouble(0));
    EXPECT_FALSE(spec.parameters.get("mode")); // not an engrave spec
    EXPECT_EQ(spec.kind, ToolpathKind("laser-cut"));

    ToolpathSpec quiet = laserSpec("laser-cut");
    // NaN ends at the lower limit, power 0 and feed 1, so a broken number cannot produce a strong
    // beam or a zero feed to divide by.
    LayerLaserSettings{M::cut, NAN, NAN, 3, -0.4}.apply(quiet, {});
    EXPECT_EQ(quiet.tool.laserPower, 0);
    EXPECT_EQ(quiet.tool.feedRate, 1);
    EXPECT_TRUE(quiet.parameters.isEmpty()); // nothing declared, nothing written
}

TEST(LayerLaserSettings, ApplyWritesTheEngraveStyleOnlyBetweenEngraveKinds) {
    using M = LayerLaserSettings::Mode;
    ToolpathSpec fill = laserSpec("laser-fill");
    // The declared list is empty, yet the mode is written: unlike passes and zStep, it depends on
    // the kinds, not on the declaration. The two cases below mix a cut with an engrave kind and
    // must write no mode.
    LayerLaserSettings{M::fillLine, 0.5, 1000, 1, 0}.apply(fill, {});
    EXPECT_EQ(fill.parameters.get("mode"), ParameterValue::ofString("fillLine"));

    ToolpathSpec cut = laserSpec("laser-cut");
    LayerLaserSettings{M::fillLine, 0.5, 1000, 1, 0}.apply(cut, {});
    EXPECT_FALSE(cut.parameters.get("mode"));

    ToolpathSpec fill2 = laserSpec("laser-fill");
    LayerLaserSettings{M::cut, 0.5, 1000, 1, 0}.apply(fill2, {});
    EXPECT_FALSE(fill2.parameters.get("mode"));

    ToolpathSpec router = laserSpec("laser-fill");
    router.tool.type = ToolType::endMill;
    // A full copy is compared afterwards, so a change to any compared field shows, not just one to
    // power or feed.
    const ToolpathSpec before = router;
    LayerLaserSettings{M::fill, 0.9, 2000, 4, -1}.apply(router, declaring({"passes", "zStep"}));
    EXPECT_EQ(router, before); // not a laser: nothing at all
}

TEST(LayerLaserSettings, FormValuesRoundTripAndAreBroughtIntoRange) {
    using M = LayerLaserSettings::Mode;
    const LayerLaserSettings s{M::offsetFill, 0.35, 2400, 7, -0.25};
    // All five values are in range and differ from the defaults seen in these tests, so a field
    // lost on the way cannot go unnoticed.
    EXPECT_EQ(LayerLaserSettings(s.parameterValues()), s);

    ParameterValues v;
    v.set("mode", "image");
    v.set("passes", 0);
    v.set("power", 3);        // an integer under a percent, clamped
    v.set("speed", "fast");   // wrong kind: the default
    v.set("zStep", 2.5);      // above the range
    // Each value is repaired by itself and nothing throws: one unusable entry does not spoil the
    // others.
    const LayerLaserSettings read(v);
    EXPECT_EQ(read.mode, M::image);
    EXPECT_EQ(read.passes, 1);
    EXPECT_EQ(read.power, 1);
    EXPECT_EQ(read.speed, 1500);
    EXPECT_EQ(read.zStep, 0);

    ParameterValues odd;
    odd.set("mode", "Fill"); // not an offered choice
    odd.set("passes", 2.5);  // rounds half away from zero
    EXPECT_EQ(LayerLaserSettings(odd).mode, M::cut);
    EXPECT_EQ(LayerLaserSettings(odd).passes, 3);
}

TEST(LayerLaserSettings, DescriptorsMatchTheForm) {
    const auto& list = LayerLaserSettings::parameters();
    // Stops the test on a wrong size, since indexing past the end below would be undefined. The
    // order matters too, as entries are checked by position.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].key, "mode");
    ASSERT_EQ(list[0].kind.choices.size(), 6u);
    EXPECT_EQ(list[0].kind.choices[3].value, "fillLine");
    EXPECT_EQ(list[0].kind.choices[3].label, "Engrave: fill + line");
    EXPECT_EQ(list[3].range, (ParameterDescriptor::Range{1, 50}));
    EXPECT_EQ(list[4].label, "Lower each pass by");
    // Compares addresses, not contents: the function must return a reference to one lasting
    // object.
    EXPECT_EQ(&LayerLaserSettings::powerParameter(), &LayerLaserSettings::powerParameter()); // built once
    const auto& out = Layer::outputParameters();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].defaultValue, ParameterValue::ofInteger(0));
    EXPECT_EQ(out[1].kind.tag, ParameterDescriptor::Kind::boolean);
    EXPECT_EQ(out[1].section, "Output");
}

TEST(Layer, EffectiveDepthPrefersAnExplicitDepth) {
    Layer l(Uuid::random(), "Pocket 6mm", "#000000");
    EXPECT_TRUE(l.depthIsFromName());
    EXPECT_EQ(l.effectiveDepth(Units::millimeters), 6);
    l.cutDepth = 2;
    EXPECT_EQ(l.effectiveDepth(Units::millimeters), 2);
    l.cutDepth = 0; // zero means no depth, and the name is not consulted
    EXPECT_FALSE(l.effectiveDepth(Units::millimeters));
    // nameDepth() reads the name whatever cutDepth holds; only effectiveDepth() weighs the two.
    EXPECT_EQ(l.nameDepth(Units::millimeters), 6);
    Layer z(Uuid::random(), "z=2", "#000000");
    // The units are passed with each call, so a bare number in a name follows the job: 2 x 25.4 =
    // 50.8.
    EXPECT_EQ(z.effectiveDepth(Units::inches), 50.8);
}

} // namespace
