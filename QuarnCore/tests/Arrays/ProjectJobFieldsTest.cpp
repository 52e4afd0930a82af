/*
 * Tests how a project keeps its job fields in step with the {Name} placeholders in its text blocks
 * and barcodes. projectWith builds the project; the tests then rename, count, advance or restore
 * fields and read the result from fieldTexts, the positions and the returned notes. Fields are
 * tracked by id, so a placeholder can follow a new name and a position can survive an undo.
 * Advancing depends on use: a field that no text or barcode mentions keeps its position.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

JobField field(std::string name, JobField::Kind kind = JobField::Kind::text, std::string values = "",
               std::int64_t position = 0) {
    JobField f;
    f.name = std::move(name);
    f.kind = kind;
    f.values = std::move(values);
    f.position = position;
    return f;
}

TextBlock text(std::string t) {
    TextBlock b;
    b.id = Uuid::random();
    b.text = std::move(t);
    return b;
}

BarcodeBlock barcode(std::string content) {
    return {Uuid::random(), {BarcodeKind::qr, std::move(content), QRErrorCorrection::M, 1, 0, true, false, false}, "",
            {0, 0}};
}

// The barcodes are collected first because setBarcodes takes the whole list. In fieldTexts the
// text blocks come before them, which fixes the order of the expected texts.
Project projectWith(std::vector<JobField> fields, std::vector<std::string> texts,
                    std::vector<std::string> barcodes = {}) {
    Project p;
    p.jobFields = Cow<std::vector<JobField>>(std::move(fields));
    for (std::string& t : texts) p.textBlocks.mutate().push_back(text(std::move(t)));
    std::vector<BarcodeBlock> blocks;
    for (std::string& c : barcodes) blocks.push_back(barcode(std::move(c)));
    p.setBarcodes(blocks);
    return p;
}

TEST(ProjectJobFields, RenamesFollowTheirPlaceholders) {
    Project p = projectWith({field("A"), field("B")}, {"{A} and {B}"}, {"{B}{A}"});
    std::vector<JobField> swapped = *p.jobFields;
    // Only the names change places; the ids stay. Both renames must be applied in one pass:
    // replacing {A} by {B} first and then {B} by {A} would turn both tokens into {A}.
    std::swap(swapped[0].name, swapped[1].name);
    p.setJobFields(swapped);
    EXPECT_EQ(p.fieldTexts(), (std::vector<std::string>{"{B} and {A}", "{A}{B}"}));

    Project w = projectWith({field("Wood"), field("wood2")}, {"{Wood} {wood}"}, {"x{Wood}"});
    const Uuid woodID = w.jobFields->front().id;
    EXPECT_TRUE(w.renameJobField(woodID, "Species"));
    // Placeholders match with case, so {wood} doesn't belong to the field Wood and stays as typed.
    EXPECT_EQ(w.fieldTexts(), (std::vector<std::string>{"{Species} {wood}", "x{Species}"}));
    // Names clash without regard to case, so WOOD2 is refused because of wood2. An unknown id is
    // refused too, but a field may change the case of its own name, as SPECIES shows.
    EXPECT_FALSE(w.renameJobField(woodID, "WOOD2"));
    EXPECT_FALSE(w.renameJobField(Uuid::random(), "Other"));
    EXPECT_TRUE(w.renameJobField(woodID, "SPECIES"));
    EXPECT_EQ(w.fieldTexts().front(), "{SPECIES} {wood}");

    // Without a new name nothing is rewritten or stored again.
    const Project before = w;
    std::vector<JobField> same = *w.jobFields;
    same[1].position = 4;
    w.setJobFields(same);
    // The copy in before shares its storage with w until one of them writes. That it is still
    // shared shows that setJobFields changed neither the texts nor the barcodes, although a
    // position did change.
    EXPECT_TRUE(w.pluginData.sharesStorageWith(before.pluginData));
    EXPECT_TRUE(w.textBlocks.sharesStorageWith(before.textBlocks));

    // A removed field's token stays as typed.
    w.setJobFields({same[1]});
    EXPECT_EQ(w.fieldTexts().front(), "{SPECIES} {wood}");
    TextFieldValues v;
    v.jobFields = *w.jobFields;
    // Substitution leaves a token alone when no field has its name.
    EXPECT_EQ(TextFields::substitute(w.fieldTexts().front(), v), "{SPECIES} {wood}");
}

TEST(ProjectJobFields, UsesAndClock) {
    const Project p = projectWith({field("Wood"), field("When", JobField::Kind::date), field("Idle")},
                                  {"{Wood} {Wood}", "plain"}, {"{Wood}"});
    // Counts texts and barcodes, not tokens: "{Wood} {Wood}" counts once and the barcode once.
    EXPECT_EQ(p.jobFieldUseCount(p.jobFields->front()), 2);
    EXPECT_EQ(p.usedJobFields().size(), 1u);
    EXPECT_FALSE(p.usesTextCounter());
    // A date field alone doesn't need the clock; it counts only once a text uses it, as the last
    // check shows.
    EXPECT_FALSE(p.showsClock());
    EXPECT_TRUE(projectWith({}, {}, {"{serial:3}"}).usesTextCounter());
    EXPECT_TRUE(projectWith({}, {"{time}"}).showsClock());
    EXPECT_TRUE(projectWith({field("When", JobField::Kind::date)}, {"{When}"}).showsClock());
}

TEST(ProjectJobFields, AdvancingPositions) {
    struct Case {
        JobField::Kind kind;
        std::string values;
        std::int64_t position;
        std::int64_t step;
        bool used;
        std::int64_t expected;
        bool wraps;
    };
    // A list wraps at its end and returns a note: (2 + 1) % 3 = 0. A number has no end and gives
    // no note, but it stops at 0 when stepped below it (2 - 5) and starts again from 0 when the
    // sum would overflow. The unused field keeps its 1.
    const Case cases[] = {
        {JobField::Kind::list, "a, b, c", 2, 1, true, 0, true},
        {JobField::Kind::list, "a, b, c", 0, 1, true, 1, false},
        {JobField::Kind::number, "", 9, 1, true, 10, false},
        {JobField::Kind::number, "", 2, -5, true, 0, false},
        {JobField::Kind::list, "a, b, c", 1, 1, false, 1, false},
        {JobField::Kind::number, "", INT64_MAX, 1, true, 0, false},
    };
    for (const Case& c : cases) {
        // Without braces "F" is plain text, so the field counts as unused.
        Project p = projectWith({field("F", c.kind, c.values, c.position)}, {c.used ? "{F}" : "F"});
        const std::vector<std::string> notes = p.advanceJobFields(c.step);
        EXPECT_EQ(p.jobFields->front().position, c.expected) << c.position << " + " << c.step;
        EXPECT_EQ(notes.size(), c.wraps ? 1u : 0u);
    }
}

TEST(ProjectJobFields, AdvancingAfterARunWithAnArray) {
    Project p = projectWith({field("Names", JobField::Kind::list, "Ann, Bo, Cy", 2)}, {});
    TextBlock label = text("{Names}");
    p.textBlocks.mutate().push_back(label);
    // The group id ties the outline to its text block; loose has none, so it leads to no field.
    const VectorPath letter(Uuid::random(), {{0, 0}, {1, 0}, {1, 1}}, true, label.id);
    const VectorPath loose(Uuid::random(), {{5, 5}, {6, 5}, {6, 6}}, true);
    p.paths.push_back(letter);
    p.paths.push_back(loose);
    const Uuid arrayID = Uuid::random();
    p.arrays.mutate().emplace_back(arrayID, std::vector<Uuid>{label.id}, std::vector<Uuid>{letter.id},
                                   ArraySettings{}, 4);
    // Ids of copies are derived from the array's id and the copy's number, so the project can
    // trace this path back to the label and its field.
    const VectorPath copyLetter(ArrayIDs::copyPath(arrayID, 1, 0), {{20, 0}, {21, 0}, {21, 1}}, true,
                                ArrayIDs::copyGroup(arrayID, 1));
    p.paths.push_back(copyLetter);

    EXPECT_EQ(p.jobFieldsUsedByPaths({copyLetter.id}).size(), 1u);
    EXPECT_TRUE(p.jobFieldsUsedByPaths({loose.id}).empty());
    EXPECT_EQ(p.runCopies(p.jobFields->front()), 5);

    const std::vector<std::string> notes = p.advanceJobFieldsAfterRun();
    // The run used five values starting from index 2, and (2 + 5) % 3 = 1.
    EXPECT_EQ(p.jobFields->front().position, 1);
    // The list started over twice in this run, yet there is a single note.
    EXPECT_EQ(notes, std::vector<std::string>{"All 3 names are done \u2014 starting again from the first."});
}

TEST(ProjectJobFields, UndoKeepsCounterAndPositions) {
    Project current = projectWith({field("N", JobField::Kind::number, "", 3), field("Only here")}, {});
    Project restored = current;
    // The restored project is set back to 1, as after an undo, and has a field that current lacks.
    // Matching by id brings N back to 3, while Other has no counterpart and keeps 7.
    restored.jobFields.mutate()[0].position = 1;
    restored.jobFields.mutate().push_back(field("Other", JobField::Kind::number, "", 7));
    EXPECT_TRUE(restored.keepJobFieldPositions(current));
    EXPECT_EQ(restored.jobFields->at(0).position, 3);
    EXPECT_EQ(restored.jobFields->at(2).position, 7);

    Project a = projectWith({}, {});
    const Project b = projectWith({}, {});
    // Neither project has a counter, so nothing changes and no entry is created.
    EXPECT_FALSE(a.keepTextCounter(b));
    EXPECT_FALSE(a.pluginData->contains("quarn.textCounter"));
    Project c = projectWith({}, {});
    c.setTextCounter(5);
    Project d = projectWith({}, {});
    d.setTextCounter(8);
    EXPECT_TRUE(c.keepTextCounter(d));
    EXPECT_EQ(c.textCounter(), 8);
    // b has no counter, so keeping its state means removing the entry from c, which counts as a
    // change.
    EXPECT_TRUE(c.keepTextCounter(b));
    EXPECT_FALSE(c.pluginData->contains("quarn.textCounter"));
}

} // namespace
} // namespace quarn
