/*
 * Checks how parameter descriptors become a form: grouped into sections, matched to a control,
 * then read and written through a row model. A row works on a ParameterValues store that the test
 * also touches directly, so each check sets a raw value and reads it through the row, or writes
 * through the row and inspects the store. The zero-row test follows parameters whose stored 0
 * means off or automatic, including the value a row remembers between switching off and on.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Forms/FormCategory.h"
#include "QuarnKit/Forms/ParameterFormModel.h"

#include <cmath>

using namespace quarn;
namespace PFM = ParameterFormModel;
using PD = ParameterDescriptor;

namespace {

// The key doubles as the label, so only key and section vary between the descriptors under test.
PD numberIn(const char* key, std::optional<std::string> section) {
    return PD::number(key, key, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(section));
}

// Flattens each section to one line such as "Depth: A C", so order, grouping and titles are
// compared at once. A section without items ends at its colon.
std::vector<std::string> shape(const std::vector<ParameterFormSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) {
        std::string line = s.title.value_or("<untitled>") + ":";
        for (const auto& d : s.items) line += " " + d.key;
        out.push_back(line);
    }
    return out;
}

TEST(ParameterFormModel, Sections) {
    // C returns to "Depth" after the untitled B, which shows that grouping goes by title and not
    // by runs of neighbours.
    const std::vector<PD> abc{numberIn("A", "Depth"), numberIn("B", std::nullopt), numberIn("C", "Depth")};
    struct Row {
        const char* what;
        std::vector<PD> descriptors;
        std::set<std::string> callerKeys;
        PFM::Rank rank;
        std::vector<std::string> expected;
    };
    // Caller keys add empty sections for titles no descriptor uses, in the set's sorted order.
    // Matching is exact, so "depth" and "Depth " each stand beside "Depth". An empty rank leaves
    // this order alone, and a rank must sort stably: with Tabs at 0 and the rest at 5, Tabs leads
    // and the others keep their places.
    const Row rows[] = {
        {"sections by first appearance", abc, {}, {}, {"Depth: A C", "<untitled>: B"}},
        {"caller sections follow, sorted", abc, {"Tabs", "Cut order"}, {}, {"Depth: A C", "<untitled>: B", "Cut order:", "Tabs:"}},
        {"exact titles only", abc, {"depth"}, {}, {"Depth: A C", "<untitled>: B", "depth:"}},
        {"an existing title adds nothing", abc, {"Depth"}, {}, {"Depth: A C", "<untitled>: B"}},
        {"equal ranks keep the order", abc, {"Tabs"}, [](const auto&) { return 7; },
         {"Depth: A C", "<untitled>: B", "Tabs:"}},
        {"rank sorts, stable", abc, {"Tabs"},
         [](const std::optional<std::string>& t) { return t ? (*t == "Tabs" ? 0 : 5) : 5; },
         {"Tabs:", "Depth: A C", "<untitled>: B"}},
        {"blanks count in titles", {numberIn("A", "Depth"), numberIn("B", "Depth ")}, {}, {}, {"Depth: A", "Depth : B"}},
    };
    for (const auto& r : rows) EXPECT_EQ(shape(PFM::sections(r.descriptors, r.callerKeys, r.rank)), r.expected) << r.what;
    // A title with a trailing blank still heads with the depth chip.
    EXPECT_EQ(FormCategories::fromSectionHeading("Depth "), FormCategory::depth);
}

TEST(ParameterFormModel, ControlsByKind) {
    using C = PFM::Control;
    struct Row { const char* what; PD d; C control; int decimals; std::optional<std::string> unit; };
    // An integer gets a stepper only when its range is finite and the right way up; otherwise it
    // falls back to a plain field. The unit text comes from the descriptor for numbers and is
    // fixed for angles and percentages.
    const Row rows[] = {
        {"number with unit", PD::number("n", "N", 1, "rpm"), C::number, 3, "rpm"},
        {"length", PD::length("l", "L", 1), C::length, 0, std::nullopt},
        {"feed", PD::feed("f", "F", 1), C::feed, 0, std::nullopt},
        {"angle", PD::angle("a", "A", 1), C::angle, 2, "\u00B0"},
        {"percent", PD::percent("p", "P", 0.5), C::percent, 1, "%"},
        {"integer without range", PD::integer("i", "I", 1), C::integerField, 0, std::nullopt},
        {"integer with range", PD::integer("i", "I", 1, PD::Range{1.9, 10.7}), C::stepper, 0, std::nullopt},
        {"integer with an upside-down range", PD::integer("i", "I", 1, PD::Range{5, 2}), C::integerField, 0, std::nullopt},
        {"integer with an infinite bound", PD::integer("i", "I", 1, PD::Range{0, INFINITY}), C::integerField, 0, std::nullopt},
        {"bool", PD::boolean("b", "B", true), C::toggle, 0, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto c = PFM::control(r.d);
        EXPECT_EQ(c.control, r.control) << r.what;
        EXPECT_EQ(c.decimals, r.decimals) << r.what;
        EXPECT_EQ(c.unitText, r.unit) << r.what;
    }
    // Fractional bounds lose their fraction: 1.9 to 10.7 steps from 1 to 10.
    const auto stepper = PFM::control(PD::integer("i", "I", 1, PD::Range{1.9, 10.7}));
    EXPECT_EQ(stepper.stepperLower, 1);
    EXPECT_EQ(stepper.stepperUpper, 10);
    const auto negative = PFM::control(PD::integer("i", "I", 1, PD::Range{-3.7, -1.2}));
    EXPECT_EQ(negative.stepperLower, -3); // toward zero, not down
    EXPECT_EQ(negative.stepperUpper, -1);
    const auto choices = PFM::control(PD::choice("c", "C", {{"ten", "10 mm"}, {"two", "2 mm"}, {"none", "None"}}, "two"));
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(choices.choices.size(), 3u);
    // "None" comes first, then the labels by number: 2 mm before 10 mm, which a plain text sort
    // would reverse. The order given in the descriptor does not survive.
    EXPECT_EQ(choices.choices[0].value, "none");
    EXPECT_EQ(choices.choices[1].value, "two");
    EXPECT_EQ(choices.choices[2].value, "ten");
}

TEST(ParameterRowModel, TypedReadsAndWrites) {
    ParameterValues values;
    ParameterRowModel percent(PD::percent("p", "P", 0.2), values);
    // Set after the row was built, so the read below shows that the row looks in the store at call
    // time and keeps no copy from construction.
    values.set("p", 0.125);
    EXPECT_DOUBLE_EQ(percent.percentShown(), 12.5);
    // The store holds the fraction and the row shows a hundred times that: 0.125 reads as 12.5,
    // and a typed 50 is stored as 0.5.
    percent.setPercentTyped(50);
    EXPECT_EQ(values.get("p"), ParameterValue::ofDouble(0.5));

    ParameterRowModel stepper(PD::integer("i", "I", 4, PD::Range{1.9, 10.7}), values);
    // A stored 2.5 reads as 3, so halves round away from zero here, while the stepper's bounds are
    // cut off instead.
    values.set("i", 2.5);
    EXPECT_EQ(stepper.integer(), 3);
    stepper.setInteger(7);
    EXPECT_EQ(values.get("i"), ParameterValue::ofInteger(7));

    ParameterRowModel choice(PD::choice("c", "C", {{"a", "A"}}, "a"), values);
    values.set("c", 3.0); // wrong type reads as the default and is replaced by a text
    EXPECT_EQ(choice.text(), "a");
    // The written text need not be one of the listed choices; it is stored as given.
    choice.setText("zzz");
    EXPECT_EQ(values.get("c"), ParameterValue::ofString("zzz"));

    ParameterRowModel toggle(PD::boolean("b", "B", true), values);
    // A text is the wrong type for a toggle, so the read gives the descriptor's default, true, and
    // does not interpret the word.
    values.set("b", "yes");
    EXPECT_TRUE(toggle.boolean());
    toggle.setBoolean(false);
    EXPECT_EQ(values.get("b"), ParameterValue::ofBool(false));

    ParameterRowModel real(PD::length("l", "L", 2), values);
    // An integer is accepted where a real number is expected, and the next write stores a double.
    values.set("l", std::int64_t{4});
    EXPECT_EQ(real.real(), 4);
    real.setReal(1.5);
    EXPECT_EQ(values.get("l"), ParameterValue::ofDouble(1.5));
}

TEST(ParameterRowModel, ZeroRows) {
    // Here 0 means off, and 3 is the value to start from when nothing better is known.
    const PD off = PD::length("cleanup", "Cleanup", 0, PD::Range{0, 10}).withZero(PD::ZeroOff{"Cleanup pass", 3});
    {
        ParameterValues values;
        values.set("cleanup", 0.0);
        ParameterRowModel row(off, values);
        EXPECT_FALSE(row.isOn());
        row.switchOn();
        EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(3));
        // Changing the value while the row is on matters below: switching off stores 0 but
        // remembers this 5, so switching on again brings back 5 and not the initial 3.
        row.setReal(5);
        row.switchOff();
        EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(0));
        EXPECT_EQ(row.lastOn(), 5);
        row.switchOn();
        EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(5));
    }
    {
        ParameterValues values;
        // The third argument takes precedence over the descriptor's 3, and is held to the range 0
        // to 10, so 12 ends as 10.
        ParameterRowModel row(off, values, 12.0);
        row.switchOn();
        EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(10)) << "the form's zero value, clamped";
    }
    {
        ParameterValues values;
        // Any value not above zero has to count as off; -2 lies outside the range as well, so
        // remembering it would bring back an invalid setting.
        values.set("cleanup", -2.0);
        ParameterRowModel row(off, values);
        EXPECT_FALSE(row.isOn());
        row.switchOff();
        EXPECT_FALSE(row.lastOn().has_value()) << "a negative value is never remembered";
        row.switchOn();
        EXPECT_EQ(values.get("cleanup"), ParameterValue::ofDouble(3));
    }
    {
        // The starting value 0.1 lies below the range's lower end of 0.5, and so does the 0 that
        // stands for automatic. Only the starting value is clamped; the 0 must keep its special
        // meaning.
        const PD autoDepth =
            PD::length("floor", "Floor", 0, PD::Range{0.5, 20}).withZero(PD::ZeroAuto{"Model's base", "Depth", 0.1});
        ParameterValues values;
        values.set("floor", 0.0);
        ParameterRowModel row(autoDepth, values);
        EXPECT_FALSE(row.isOn()) << "a stored 0 is automatic even below the range";
        row.switchOn();
        EXPECT_EQ(values.get("floor"), ParameterValue::ofDouble(0.5)) << "raised to the lower end";
    }
}

} // namespace
