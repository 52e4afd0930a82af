/*
 * Tests the draft behind the job fields sheet and the texts shown with it. savedWith builds a
 * project, and JobFieldsDraft takes its fields into drafts, which the tests edit directly or
 * through add and remove. The project's saved names and texts still count: they decide whether a
 * delete needs confirming. The JobFieldTexts tests need no draft; they pass single fields, with
 * the fixed day from dayValues where a date matters.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArraysTestSupport.h"
#include "QuarnCore/Arrays/JobFieldsDraft.h"
#include "QuarnCore/Arrays/TextFields.h"

namespace quarn {
namespace {

using Kind = JobField::Kind;

// The id is left as JobField creates it. Tests that select or remove by id rely on these ids being
// distinct.
JobField named(std::string name, Kind kind = Kind::text) {
    JobField f;
    f.name = std::move(name);
    f.kind = kind;
    return f;
}

// Each text block gets its own random id, and the blocks are added through mutate() because the
// project holds them in shared copy-on-write storage.
Project savedWith(std::vector<JobField> fields, std::vector<std::string> texts) {
    Project p;
    p.jobFields = Cow<std::vector<JobField>>(std::move(fields));
    for (std::string& t : texts) {
        TextBlock b;
        b.id = Uuid::random();
        b.text = std::move(t);
        p.textBlocks.mutate().push_back(b);
    }
    return p;
}

// Day and month have one digit each, so the expected texts also show whether a pattern pads with
// zeros.
TextFieldValues dayValues() {
    TextFieldValues v;
    v.year = 2026;
    v.month = 3;
    v.day = 9;
    return v;
}

TEST(JobFieldsDraft, NewFieldsTakeFreshNamesAndTheSelection) {
    JobFieldsDraft d(savedWith({}, {}));
    EXPECT_FALSE(d.selected);
    for (const char* expected : {"Message", "Message 2", "Message 3"}) {
        const JobField& f = d.add(Kind::text);
        EXPECT_EQ(f.name, expected);
        EXPECT_EQ(d.selected, f.id);
    }
    // Names compare without case.
    JobFieldsDraft lower(savedWith({named("message")}, {}));
    // A draft opened on existing fields selects the first; one opened on none has no selection.
    EXPECT_EQ(lower.selected, lower.drafts.front().id);
    EXPECT_EQ(lower.add(Kind::text).name, "Message 2");

    // The members of n are read before the next add, so the test doesn't depend on the reference
    // staying valid as drafts grows.
    const JobField& n = d.add(Kind::number);
    EXPECT_EQ(n.name, "Number");
    EXPECT_EQ(n.digits, 3);
    EXPECT_EQ(n.start, 1);
    EXPECT_EQ(n.step, 1);
    EXPECT_EQ(d.add(Kind::date).digits, 0);
    EXPECT_EQ(d.drafts.back().name, "Due date");
    EXPECT_EQ(d.drafts.back().datePattern, "yyyy-MM-dd");

    std::vector<std::string_view> menu;
    for (Kind k : JobFieldTexts::addMenuKinds()) menu.push_back(JobField::label(k));
    // The menu is sorted by label, whatever order the kinds are declared in.
    EXPECT_EQ(menu, (std::vector<std::string_view>{"Choice", "Date", "List", "Number", "Text"}));
}

TEST(JobFieldsDraft, DeletingAsksOnlyForUsedSavedFields) {
    JobField batch = named("Batch");
    JobField lot = named("Lot");
    JobFieldsDraft d(savedWith({batch, lot}, {"{Batch} one", "two {Batch}", "{Lot}"}));
    EXPECT_EQ(d.uses(batch), 2);
    // With no delete pending, the title has empty quotes and the message is empty; neither call
    // needs a pending field.
    EXPECT_EQ(d.deleteTitle(), "Delete \u201c\u201d?");
    EXPECT_EQ(d.deleteMessage(), "");

    // Renamed in the sheet: the title shows the new name, the message the saved one.
    d.drafts[0].name = "Run";
    d.requestDelete(0);
    ASSERT_TRUE(d.pendingDelete);
    EXPECT_EQ(d.deleteTitle(), "Delete \u201cRun\u201d?");
    // The message uses the saved name because the project's texts still contain {Batch}; the
    // rename exists only in the draft.
    EXPECT_EQ(d.deleteMessage(), "It's in 2 texts or barcodes. They'll show {Batch} as typed.");
    d.cancelDelete();
    EXPECT_EQ(d.drafts.size(), 2u);

    d.requestDelete(1);
    EXPECT_EQ(d.deleteMessage(), "It's in 1 text or barcode. They'll show {Lot} as typed.");
    // Only confirmDelete removes a saved field that is in use; requestDelete just marks it and
    // leaves drafts as it was.
    d.confirmDelete();
    EXPECT_FALSE(d.pendingDelete);
    EXPECT_EQ(d.drafts.size(), 1u);

    // A field added here goes at once, even with its placeholder in a text.
    JobFieldsDraft fresh(savedWith({}, {"{Message}"}));
    fresh.add(Kind::text);
    fresh.requestDelete(0);
    EXPECT_FALSE(fresh.pendingDelete);
    EXPECT_TRUE(fresh.drafts.empty());
    // Removing the last field also clears the selection that add had set.
    EXPECT_FALSE(fresh.selected);
}

TEST(JobFieldsDraft, RemovingRepairsTheSelection) {
    JobFieldsDraft d(savedWith({named("A"), named("B"), named("C")}, {}));
    // C is selected. Removing B moves C from index 2 to 1, and the selection holds because it is
    // an id and not an index. Removing C itself moves the selection to A, the neighbour that is
    // left.
    d.selected = d.drafts[2].id;
    d.remove(d.drafts[1].id);
    EXPECT_EQ(d.selected, d.drafts[1].id); // another field's selection stays
    d.remove(d.drafts[1].id);
    EXPECT_EQ(d.selected, d.drafts[0].id);
    d.remove(d.drafts[0].id);
    EXPECT_FALSE(d.selected);
    EXPECT_EQ(d.selectedField(), nullptr);
}

TEST(JobFieldsDraft, NameProblemsHoldDone) {
    JobFieldsDraft d(savedWith({named("Size"), named("size")}, {}));
    // The names differ only in case, so they clash, and the problem is reported on both fields.
    EXPECT_TRUE(d.problem(d.drafts[0]));
    EXPECT_TRUE(d.problem(d.drafts[1]));
    EXPECT_TRUE(d.hasProblem());
    d.drafts[1].name = "Width";
    EXPECT_FALSE(d.hasProblem());
    d.drafts[1].name = "";
    // An empty name is a problem even with no other field like it; the row shows "Untitled" in its
    // place.
    EXPECT_TRUE(d.hasProblem());
    EXPECT_EQ(JobFieldTexts::rowTitle(d.drafts[1]), "Untitled");
    EXPECT_FALSE(JobFieldsDraft(savedWith({}, {})).hasProblem());
}

TEST(JobFieldTexts, ShiftLabels) {
    // Yesterday, today and tomorrow have words of their own. The lowest value is included because
    // its magnitude, 9223372036854775808, doesn't fit in int64_t, so negating the number would
    // overflow. The sign is U+2212, not a hyphen.
    const std::pair<std::int64_t, std::string> cases[] = {
        {-1, "Yesterday"},
        {0, "Today"},
        {1, "Tomorrow"},
        {5, "Today + 5 days"},
        {30, "Today + 30 days"},
        {-5, "Today \u2212 5 days"},
        {INT64_MIN, "Today \u2212 9223372036854775808 days"},
    };
    for (const auto& [days, label] : cases) EXPECT_EQ(JobFieldTexts::shiftLabel(days), label) << days;
}

TEST(JobFieldTexts, Previews) {
    const TextFieldValues v = dayValues();
    JobField number = named("N", Kind::number);
    number.digits = 3;
    JobField list = named("L", Kind::list);
    JobField choice = named("C", Kind::choice);
    choice.values = "Oak, Walnut";
    // The chosen value is not among the options, so the preview falls back to the first one,
    // "Oak".
    choice.chosen = "Cherry";
    JobField date = named("D", Kind::date);
    date.shiftDays = 1;
    struct Case {
        JobField field;
        std::string values;
        std::string preview;
    };
    // Numbers show three values and an ellipsis. A list of three also ends with the ellipsis, but
    // a list of two does not. Blank items are dropped, and a list with nothing left shows a dash,
    // whereas a choice without options shows nothing. The date is 9 March shifted by one day.
    const Case cases[] = {
        {number, "", "001 \u00b7 002 \u00b7 003 \u2026"},
        {[&] { JobField f = number; f.digits = 0; return f; }(), "", "1 \u00b7 2 \u00b7 3 \u2026"},
        {list, "A, B, C", "A \u00b7 B \u00b7 C \u2026"},
        {list, "A, B", "A \u00b7 B"},
        {list, "A, B, C, D", "A \u00b7 B \u00b7 C \u2026"},
        {list, " , ,, ", "\u2014"},
        {choice, "Oak, Walnut", "Oak"},
        {[&] { JobField f = choice; f.values = ""; return f; }(), "", ""},
        {date, "", "2026-03-10"},
    };
    for (const Case& c : cases) {
        JobField f = c.field;
        // Only list rows take their values from the table; the choice fields already carry their
        // own.
        if (f.kind == Kind::list) f.values = c.values;
        EXPECT_EQ(JobFieldTexts::previewText(f, v), c.preview) << f.name << " " << c.values;
    }
    // Switching the kind keeps the other kind's settings.
    JobField both = list;
    both.values = "A, B";
    both.kind = Kind::number;
    both.kind = Kind::list;
    EXPECT_EQ(JobFieldTexts::previewText(both, v), "A \u00b7 B");
}

TEST(JobFieldTexts, NextValues) {
    const TextFieldValues v = dayValues();
    JobField list = testing::listField("L", "Oak, Walnut, Cherry", 4);
    // Positions wrap around the list: 4 % 3 = 1, which is Walnut, the second of three.
    EXPECT_EQ(JobFieldTexts::nextValueIndex(list), 1);
    EXPECT_EQ(JobFieldTexts::nextValueItems(list)[1], "2. Walnut");
    EXPECT_EQ(JobFieldTexts::startsAt(list, v), "Starts at Walnut (2 of 3)");
    list.position = -1;
    // A negative position counts back from the end, so -1 gives index 2. The plain % operator
    // would give -1 here.
    EXPECT_EQ(JobFieldTexts::nextValueIndex(list), 2);
    list.values = " ";
    EXPECT_FALSE(JobFieldTexts::nextValueIndex(list));

    JobField n = named("N", Kind::number);
    n.position = 4;
    n.digits = 3;
    // The number is start + position * step, here 1 + 4 * 1 = 5, padded to three digits in the
    // label.
    EXPECT_EQ(JobFieldTexts::nextNumber(n), 5);
    EXPECT_EQ(JobFieldTexts::startsAt(n, v), "Starts at 005");
    n.start = INT64_MAX;
    // Four steps past INT64_MAX would overflow, so there is no next number.
    EXPECT_FALSE(JobFieldTexts::nextNumber(n));

    // The format picker is ordered by its samples' numbers: 03/…, 09/…, then 2026-….
    const std::vector<std::string> formats = JobFieldTexts::datePatternChoices(v);
    ASSERT_EQ(formats.size(), 4u);
    EXPECT_EQ(formats[0], "MM/dd/yyyy");
    const auto at = [&](const char* p) { return std::find(formats.begin(), formats.end(), p) - formats.begin(); };
    // On 9 March the samples begin with 3, 9, 9 and 2026. The two that begin with 9 are each
    // compared with the last only, so their order among themselves is left open.
    EXPECT_LT(at("dd/MM/yyyy"), at("yyyy-MM-dd"));
    EXPECT_LT(at("d MMMM yyyy"), at("yyyy-MM-dd"));
    JobField choice = named("C", Kind::choice);
    choice.values = "Oak 10, Oak 2";
    // Numbers inside the options compare by value; a plain string sort would put "Oak 10" first.
    EXPECT_EQ(JobFieldTexts::choiceOptions(choice), (std::vector<std::string>{"Oak 2", "Oak 10"}));
}

} // namespace
} // namespace quarn
