#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ArraysTestSupport.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

using Part = TextFields::Part;

using testing::listField;

JobField numberField(std::string name, std::int64_t start, std::int64_t step, std::int64_t digits,
                     std::int64_t position) {
    JobField f;
    f.name = std::move(name);
    f.kind = JobField::Kind::number;
    f.start = start;
    f.step = step;
    f.digits = digits;
    f.position = position;
    return f;
}

// Thursday 2005-09-15 14:05:09, counter 7.
TextFieldValues thursday() {
    TextFieldValues v;
    v.year = 2005;
    v.month = 9;
    v.day = 15;
    v.hour = 14;
    v.minute = 5;
    v.second = 9;
    v.weekday = 5;
    v.file = "plate";
    v.counter = 7;
    v.material = "Oak";
    v.job = "Signs";
    v.jobFields = {listField("Wood", "Oak, Ash, Elm", 1)};
    return v;
}

TEST(TextFields, Substitution) {
    struct Case {
        std::string text;
        std::int64_t counter;
        std::string expected;
    };
    const Case cases[] = {
        {"{serial:4}", 7, "0007"},
        {"{serial:04}", 7, "0007"},
        {"{serial:12}", 7, "000000000007"},
        {"{serial} {serial:} {serial:0} {serial:13} {serial:+4} {serial:0013}", 7,
         "{serial} {serial:} {serial:0} {serial:13} {serial:+4} {serial:0013}"},
        {"{counter}", -3, "-3"},
        {"{serial:3}", -3, "-003"},
        {"{serial:2}", 12345, "12345"},
        {"{date:} {counter:2} {date", 1, "{date:} {counter:2} {date"},
        {"{{date}}", 1, "{2005-09-15}"},
        {"{Wood} {wood} {Size}", 1, "Ash {wood} {Size}"},
        {"{file}/{job}/{material} at {time}", 1, "plate/Signs/Oak at 14:05"},
        {"{date:'at' HH:mm}", 1, "at 14:05"},
        {"{date:{x}", 1, "{date:{x}"},
        {"no fields", 1, "no fields"},
        {"", 1, ""},
        {"{{{{{{Wood}", 1, "{{{{{Ash"},
        {"{é\u0301}{Wood}", 1, "{é\u0301}Ash"},
    };
    for (const Case& c : cases) {
        TextFieldValues v = thursday();
        v.counter = c.counter;
        EXPECT_EQ(TextFields::substitute(c.text, v), c.expected) << c.text;
    }
    EXPECT_FALSE(TextFields::containsFields("no fields", thursday()));
    EXPECT_FALSE(TextFields::containsFields("{wood}", thursday()));
    EXPECT_TRUE(TextFields::containsFields("{Wood}", thursday()));
    EXPECT_TRUE(TextFields::usesCounter("A{serial:3}"));
    EXPECT_FALSE(TextFields::usesCounter("{counter:3}"));
    EXPECT_TRUE(TextFields::usesClock("{time}"));
    EXPECT_FALSE(TextFields::usesClock("{Wood}"));
}

TEST(TextFields, ATemplateFillsEachCopyAsItsOwnValuesWould) {
    TextFieldValues v = thursday();
    v.jobFields.push_back(numberField("No", 10, 5, 3, 1));
    JobField finish;
    finish.name = "Finish";
    finish.kind = JobField::Kind::choice;
    finish.values = "Oil, Wax";
    finish.chosen = "Wax";
    v.jobFields.push_back(finish);
    v.jobFields.push_back(listField("Empty", ""));
    struct Case {
        std::string text;
        std::int64_t copy;
        std::string expected;
    };
    const Case cases[] = {
        // Wood: Oak, Ash, Elm from position 1; No: 10 + 5 × position, 3 digits, from position 1.
        {"{Wood} #{No}", 0, "Ash #015"},
        {"{Wood} #{No}", 1, "Elm #020"},
        {"{Wood} #{No}", 2, "Oak #025"},
        {"{Wood} #{No}", 4, "Elm #035"},
        {"{serial:4}-{counter}", 0, "0007-7"},
        {"{serial:4}-{counter}", 993, "1000-1000"},
        {"{Finish} {date} {file}", 3, "Wax 2005-09-15 plate"},
        {"[{Empty}]{Wood}", 1, "[]Elm"},
        {"{Size} {Wood", 2, "{Size} {Wood"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        const TextFields::Template filled(c.text, v);
        EXPECT_EQ(filled.forCopy(c.copy), c.expected) << c.text << " copy " << c.copy;
        EXPECT_EQ(TextFields::substitute(c.text, v.forCopy(c.copy)), c.expected) << c.text << " copy " << c.copy;
    }
}

TEST(TextFields, ParseKeepsLiteralRunsWhole) {
    const std::vector<JobField> fields{listField("Wood", "Oak")};
    EXPECT_EQ(TextFields::parse("a{b{Wood}c{date:d}", fields),
              (std::vector<Part>{Part::literal("a{b"), Part::jobField("Wood"), Part::literal("c"),
                                 Part::field("date", "d")}));
    EXPECT_TRUE(TextFields::parse("", fields).empty());
    EXPECT_EQ(TextFields::jobFieldNames("{Wood}{Wood} {x}", fields), (std::vector<std::string>{"Wood", "Wood"}));
    // A long run of "{" before a placeholder is read in one pass.
    const std::string many = std::string(200000, '{') + "Wood}";
    const std::vector<Part> parts = TextFields::parse(many, fields);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text.size(), 199999u);
}

TEST(TextFields, DatePatterns) {
    struct Case {
        std::string pattern;
        std::int64_t hour;
        std::int64_t minute;
        std::string expected;
    };
    const Case cases[] = {
        {"yy", 14, 5, "05"},
        {"y", 14, 5, "2005"},
        {"yyyyy", 14, 5, "02005"},
        {"h a", 0, 5, "12 AM"},
        {"h a", 12, 5, "12 PM"},
        {"h", 13, 5, "1"},
        {"hh:mm", 9, 5, "09:05"},
        {"HH:mm:ss", 9, 5, "09:05:09"},
        {"aaa", 9, 5, "AM"},
        {"M MM MMM MMMM", 9, 5, "9 09 Sep September"},
        {"E EEE EEEE", 9, 5, "Thu Thu Thursday"},
        {"d ddd", 9, 5, "15 15"},
        {"''", 9, 5, "'"},
        {"'yyyy'", 9, 5, "yyyy"},
        {"'it''s' d", 9, 5, "it's 15"},
        {"d'", 9, 5, "15"},
        {"'open d", 9, 5, "open d"},
        {"Q--", 9, 5, "Q--"},
        {"", 9, 5, ""},
    };
    for (const Case& c : cases) {
        TextFieldValues v = thursday();
        v.hour = c.hour;
        v.minute = c.minute;
        EXPECT_EQ(TextFields::format(v, c.pattern), c.expected) << c.pattern;
    }
}

TEST(TextFields, ValuesOfAProjectAndOfCopies) {
    Project p;
    p.job.name = "Plaques";
    EXPECT_EQ(p.textCounter(), 1);
    using namespace std::chrono;
    // 2024-02-29 23:30 UTC is already 1 March in Berlin.
    const auto moment = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{30};
    const TextFieldValues berlin = TextFieldValues::of(p, std::nullopt, moment, "Europe/Berlin");
    EXPECT_EQ(std::vector<std::int64_t>({berlin.year, berlin.month, berlin.day, berlin.hour, berlin.minute,
                                         berlin.weekday}),
              std::vector<std::int64_t>({2024, 3, 1, 0, 30, 6}));
    EXPECT_EQ(berlin.file, "Untitled");
    EXPECT_EQ(berlin.job, "Plaques");
    EXPECT_EQ(berlin.counter, 1);
    const TextFieldValues utc = TextFieldValues::of(p, std::string(""), moment, "UTC");
    EXPECT_EQ(utc.day, 29);
    EXPECT_EQ(utc.file, "Untitled");
    EXPECT_EQ(TextFieldValues::of(p, std::string("sign"), moment, "UTC").file, "sign");

    p.setTextCounter(5);
    EXPECT_EQ(p.pluginData->at("quarn.textCounter").get(), Project::Bytes{'5'});
    EXPECT_EQ(p.textCounter(), 5);
    p.pluginData.mutate()["quarn.textCounter"] = Cow<Project::Bytes>(Project::Bytes{'a', 'b', 'c'});
    EXPECT_EQ(p.textCounter(), 1);

    TextFieldValues v = thursday();
    v.counter = 10;
    const TextFieldValues copy = v.forCopy(3);
    EXPECT_EQ(copy.counter, 13);
    EXPECT_EQ(copy.positionOffset, 3);
    EXPECT_NE(std::hash<TextFieldValues>{}(copy), std::hash<TextFieldValues>{}(v));
    EXPECT_EQ(TextFields::substitute("{Wood}", copy), "Ash");
    EXPECT_EQ(TextFields::substitute("{Wood}", v.forCopy(1)), "Elm");
    // Counters near the 64-bit limit wrap instead of overflowing.
    v.counter = INT64_MAX;
    EXPECT_EQ(v.forCopy(1).counter, INT64_MIN);
    EXPECT_EQ(TextFields::pad(INT64_MIN, 21), "-009223372036854775808");
}

TEST(TextFields, ShiftedByDays) {
    struct Case {
        std::int64_t y, m, d, shift;
        std::int64_t ey, em, ed, weekday;
    };
    const Case cases[] = {
        {2024, 2, 28, 1, 2024, 2, 29, 5},
        {2024, 3, 1, -1, 2024, 2, 29, 5},
        {2024, 2, 29, 365, 2025, 2, 28, 6},
        {2024, 12, 31, 1, 2025, 1, 1, 4},
        {1970, 1, 1, -1, 1969, 12, 31, 4},
    };
    for (const Case& c : cases) {
        TextFieldValues v = thursday();
        v.year = c.y, v.month = c.m, v.day = c.d;
        const TextFieldValues s = v.shifted(c.shift);
        EXPECT_EQ(std::vector<std::int64_t>({s.year, s.month, s.day, s.weekday, s.hour}),
                  std::vector<std::int64_t>({c.ey, c.em, c.ed, c.weekday, v.hour}))
            << c.y << "-" << c.m << "-" << c.d << " + " << c.shift;
    }
    const TextFieldValues same = thursday();
    EXPECT_EQ(same.shifted(0), same);
    EXPECT_EQ(JobFields::daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(JobFields::daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(JobFields::daysFromCivil(1969, 12, 31), -1);
    for (std::int64_t d : {-1000000LL, -1LL, 0LL, 11017LL, 20000000LL})
        EXPECT_EQ(JobFields::daysFromCivil(JobFields::civilFromDays(d).year, JobFields::civilFromDays(d).month,
                                           JobFields::civilFromDays(d).day),
                  d);
    // Shifts read from a file at the 64-bit limits run without overflow.
    TextFieldValues v = thursday();
    v.shifted(INT64_MAX);
    v.shifted(INT64_MIN);
}

TEST(JobFields, ReadingDefaults) {
    const JobField f = JobField::fromJson(nlohmann::json::parse(R"({"name":"Only"})"));
    EXPECT_EQ(f.kind, JobField::Kind::text);
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(f.start, 1);
    EXPECT_EQ(f.step, 1);
    EXPECT_EQ(f.digits, 0);
    EXPECT_EQ(f.datePattern, "yyyy-MM-dd");
    EXPECT_EQ(f.shiftDays, 0);
    EXPECT_EQ(f.position, 0);
    EXPECT_NE(f.id, JobField::fromJson(nlohmann::json::parse(R"({"name":"Only"})")).id);
    EXPECT_EQ(JobField::fromJson(nlohmann::json::parse(R"({"name":"a","type":"colour"})")).kind,
              JobField::Kind::text);
    EXPECT_EQ(JobField::fromJson(nlohmann::json::parse(R"({"name":"a","position":-3})")).position, 0);
    EXPECT_ANY_THROW(JobField::fromJson(nlohmann::json::parse(R"({"type":"list"})")));
    // A day shift from a file is held to ten years either way.
    for (auto [stored, held] : {std::pair<std::int64_t, std::int64_t>{3650, 3650},
                                {-3650, -3650},
                                {3651, 3650},
                                {INT64_MIN, -3650},
                                {INT64_MAX, 3650}}) {
        nlohmann::json j = {{"name", "d"}, {"type", "date"}, {"shiftDays", stored}};
        EXPECT_EQ(JobField::fromJson(j).shiftDays, held) << stored;
    }
}

TEST(JobFields, SplitList) {
    const std::string dq = "\"";
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"Oak, Ash ,, Elm", {"Oak", "Ash", "Elm"}},
        {"Oak\nAsh", {"Oak", "Ash"}},
        {"Oak\r\nAsh\r\n", {"Oak", "Ash"}},
        {dq + "Walnut, oiled" + dq + " , Ash", {"Walnut, oiled", "Ash"}},
        {dq + "a" + dq + dq + "b" + dq, {"a\"b"}},
        {dq + " padded " + dq, {" padded "}},
        {"a" + dq + "b", {"a\"b"}},
        {dq + "x, y", {"x, y"}},
        {dq + dq, {}},
        {dq + " " + dq, {}},
        {dq + "x" + dq + " y", {"xy"}},
        {"  " + dq + "two\nlines" + dq + ", z", {"two\nlines", "z"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(JobFields::splitList(c.text), c.entries) << c.text;
}

TEST(JobFields, ValuesAtPositions) {
    const TextFieldValues v = thursday();
    const JobField abc = listField("L", "A, B, C", 2);
    EXPECT_EQ(abc.value(0, v), "C");
    EXPECT_EQ(abc.value(1, v), "A");
    EXPECT_EQ(abc.value(-3, v), "C");
    EXPECT_EQ(abc.preview(5, v), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(abc.valuesLeft(), 1);
    EXPECT_EQ(listField("L", "Oak, Ash", 3).nextValueLabel(v), "Ash (2 of 2)");
    EXPECT_EQ(listField("L", "").nextValueLabel(v), "No values yet");
    EXPECT_EQ(listField("L", "").value(0, v), "");
    EXPECT_TRUE(listField("L", "").preview(3, v).empty());
    EXPECT_FALSE(listField("L", "").valuesLeft());

    JobField n = numberField("N", 7, 5, 3, 2);
    EXPECT_EQ(n.value(0, v), "017");
    EXPECT_EQ(n.value(1, v), "022");
    EXPECT_EQ(n.preview(2, v), (std::vector<std::string>{"017", "022"}));
    n.digits = 20;
    EXPECT_EQ(n.value(0, v), "000000000017");
    EXPECT_EQ(numberField("N", 0, -1, 0, 3).value(0, v), "-3");
    // Extreme numbers from a file wrap around.
    EXPECT_EQ(numberField("N", INT64_MAX, INT64_MAX, 0, INT64_MAX).value(INT64_MAX, v),
              "-9223372036854775807");

    const JobField byFive = numberField("N", 10, 5, 0, 0);
    EXPECT_EQ(byFive.positionFor(20), 2);
    EXPECT_FALSE(byFive.positionFor(22));
    EXPECT_FALSE(byFive.positionFor(5));
    EXPECT_EQ(numberField("N", 10, 0, 0, 0).positionFor(10), 0);
    EXPECT_FALSE(numberField("N", 10, 0, 0, 0).positionFor(11));
    EXPECT_EQ(numberField("N", 10, -1, 0, 0).positionFor(7), 3);
    EXPECT_EQ(numberField("N", 1, 2, 0, 0).positionFor(7), 3);
    EXPECT_FALSE(numberField("N", 1, 2, 0, 0).positionFor(4));
    EXPECT_FALSE(numberField("N", 1, 2, 0, 0).positionFor(-1));
    // A difference or a position beyond 64 bits is refused, never wrapped round.
    struct Far {
        std::int64_t start, step, typed;
        std::optional<std::int64_t> position;
    };
    const Far far[] = {
        {-10, 1, INT64_MAX, std::nullopt},
        {INT64_MIN, 1, INT64_MAX, std::nullopt},
        {INT64_MIN, 2, INT64_MAX - 1, INT64_MAX},
        {INT64_MAX, -1, INT64_MIN, std::nullopt},
        {0, -1, INT64_MIN, std::nullopt},
        {0, INT64_MIN, INT64_MIN, 1},
        {10, 5, INT64_MIN, std::nullopt},
        {1, 1, INT64_MIN, std::nullopt},
        {0, 1, INT64_MAX, INT64_MAX},
    };
    for (const Far& c : far)
        EXPECT_EQ(numberField("N", c.start, c.step, 0, 0).positionFor(c.typed), c.position)
            << c.start << " " << c.step << " " << c.typed;

    JobField choice;
    choice.kind = JobField::Kind::choice;
    choice.values = "Red, Blue";
    choice.chosen = "Green";
    EXPECT_EQ(choice.chosenOption(), "Red");
    choice.chosen = "Blue";
    EXPECT_EQ(choice.value(4, v), "Blue");

    JobField date;
    date.kind = JobField::Kind::date;
    date.shiftDays = 1;
    date.datePattern = "d MMMM yyyy";
    TextFieldValues eve = v;
    eve.year = 2024, eve.month = 12, eve.day = 31;
    EXPECT_EQ(date.value(0, eve), "1 January 2025");
    date.datePattern = "";
    EXPECT_EQ(date.value(0, eve), "2025-01-01");
}

TEST(JobFields, Names) {
    JobField wood = listField("Wood", "");
    const std::vector<JobField> among{wood};
    struct Case {
        std::string name;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"", "Give the field a name."},
        {"   ", "Give the field a name."},
        {" Wood", "Names can't start or end with a space."},
        {"Wood\t", "Names can't start or end with a space."},
        {"a:b", "Names can't have { } or : in them."},
        {"a{b", "Names can't have { } or : in them."},
        {"a\u2028b", "Names can't have { } or : in them."},
        {"a\r\nb", "Names can't have { } or : in them."},
        {std::string(41, 'x'), "Keep the name under 40 letters."},
        {std::string(40, 'x'), std::nullopt},
        {"Serial", "{serial} is built in. Pick another name."},
        {"DATE", "{date} is built in. Pick another name."},
        {"wood", "Another field is called wood."},
        {"Species", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(JobFields::nameProblem(c.name, among), c.problem) << c.name;
    // 40 letters with accents written as combining marks are still 40 letters.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "e\u0301";
    EXPECT_EQ(JobFields::nameProblem(accented, among), std::nullopt);
    EXPECT_EQ(JobFields::nameProblem("WOOD", among, wood.id), std::nullopt);

    EXPECT_EQ(JobFields::freshName("Names", {listField("Names", ""), listField("Names 2", "")}), "Names 3");
    EXPECT_EQ(JobFields::freshName("Tag", among), "Tag");
    EXPECT_EQ(JobFields::renameToken("{Wood} and {wood}", "Wood", "Species"), "{Species} and {wood}");
    const std::vector<JobField> abc{listField("A", ""), listField("B", ""), listField("C", "")};
    const std::vector<JobField> used = JobFields::used({"{C}", "{A} {A}"}, abc);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].name, "A");
    EXPECT_EQ(used[1].name, "C");
    EXPECT_EQ(JobFields::wrap(-1, 3), 2);
    EXPECT_EQ(JobFields::wrap(INT64_MIN, -1), 0);
}

TEST(JobFields, NotesAndSummaries) {
    const TextFieldValues v = thursday();
    const JobField names = listField("Names", "a, b, c, d, e");
    EXPECT_EQ(JobFields::wrapNote(names), "All 5 names are done \u2014 starting again from the first.");
    EXPECT_EQ(JobFields::wrapNote(listField("Wood", "a, b, c")),
              "All 3 Wood values are done \u2014 starting again from the first.");
    EXPECT_EQ(JobFields::wrapNote(listField("Colours", "a, b, c")),
              "All 3 colours are done \u2014 starting again from the first.");

    struct Split {
        std::int64_t entries, position, perRun;
        std::optional<std::string> note;
    };
    const Split splits[] = {
        {5, 0, 2, "5 names; this run uses 1\u20132, then 3\u20134, 5"},
        {5, 3, 2, "5 names; this run uses 4\u20135"},
        {5, 4, 3, "5 names; this run uses 5"},
        {3, 0, 0, "3 names; this run uses 1, then 2, 3"},
        {0, 0, 2, std::nullopt},
    };
    const std::string letters[] = {"", "a", "a, b", "a, b, c", "a, b, c, d", "a, b, c, d, e"};
    for (const Split& s : splits)
        EXPECT_EQ(JobFields::runSplit(listField("Names", letters[s.entries], s.position), s.perRun), s.note)
            << s.entries << " " << s.position << " " << s.perRun;
    EXPECT_FALSE(JobFields::runSplit(numberField("Names", 1, 1, 0, 0), 2));
    EXPECT_FALSE(JobFields::shortRunNote(names, 5, 5));
    EXPECT_EQ(JobFields::shortRunNote(names, 2, 5), "2 names left \u2014 this run cuts 2.");
    EXPECT_EQ(JobFields::shortRunNote(names, 0, 3), "0 names left \u2014 this run cuts 0.");

    JobField wood = listField("Wood", "Oak, Ash, Elm", 1);
    JobField tag = numberField("Tag (A)", 1, 1, 3, 4);
    JobField note;
    note.name = "Note";
    note.text = "(fragile)\r\nG0 X0\x07";
    EXPECT_EQ(JobFields::headerComments({wood, tag, note}, v, {}),
              (std::vector<std::string>{"(Field Wood: Ash, 2 of 3)", "(Field Tag [A]: 005)",
                                        "(Field Note: [fragile] G0 X0 )"}));
    const JobFields::Copies copies{{wood.id, 2}, {tag.id, 3}, {note.id, 4}};
    EXPECT_EQ(JobFields::headerComments({wood, tag, note}, v, copies),
              (std::vector<std::string>{"(Field Wood: Ash to Elm, 2-3 of 3)", "(Field Tag [A]: 005 to 007)",
                                        "(Field Note: [fragile] G0 X0 )"}));
    EXPECT_EQ(JobFields::headerComments({listField("L", "a, b, c", 2)}, v, {{wood.id, 3}}),
              (std::vector<std::string>{"(Field L: c, 3 of 3)"}));
    JobField l = listField("L", "a, b, c", 2);
    EXPECT_EQ(JobFields::headerComments({l}, v, {{l.id, 3}}),
              (std::vector<std::string>{"(Field L: c to b, 3-5 of 3)"}));
    EXPECT_EQ(JobFields::headerComments({wood}, v.forCopy(2), {}),
              (std::vector<std::string>{"(Field Wood: Oak, 1 of 3)"}));

    EXPECT_EQ(JobFields::summary({wood, tag}, v, {{wood.id, 2}, {tag.id, 3}}),
              "Wood: Ash \u2026 Elm \u00b7 Tag (A): 005 \u2026 007");
    EXPECT_EQ(JobFields::summary({}, v, {}), "");
    EXPECT_EQ(JobFields::menuItems({wood}, v), (std::vector<JobFields::MenuItem>{{"{Wood}", "Wood: Ash"}}));
}

} // namespace
} // namespace quarn
