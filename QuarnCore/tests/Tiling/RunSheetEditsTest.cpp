#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/RunSheet.h"

using namespace quarn;
using nlohmann::json;

namespace {

std::vector<std::string> titles(const std::vector<RunStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.title);
    return out;
}

TEST(RunSheetText, LinesAndComments) {
    EXPECT_EQ(RunSheet::lines("a\r\n\r\n  b  \n\t\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(RunSheet::lines("x\u2028y\u0085\u00A0z\u3000\vw\u2029"), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_TRUE(RunSheet::lines("  \n \t ").empty());
    EXPECT_EQ(RunSheet::comment("5\u00B0 \u00D7 3 (y)"), "( Note: 5 deg x 3 [y])");
    EXPECT_EQ(RunSheet::comment("Clamp (left)"), "( Note: Clamp [left])");
    EXPECT_EQ(RunSheet::comment("\u201Cfree\u201D \u2018it\u2019"), "( Note: \"free\" 'it')");
    EXPECT_EQ(RunSheet::comment("\u041F\u0438\u043B\u0430"), "( Note: Pila)");
}

TEST(RunSheetText, NotesAndJson) {
    RunSheet r;
    r.setNote("  ", "router-a");
    EXPECT_EQ(r.note("router-a"), "  ");
    EXPECT_EQ(r.toJson(), json::parse(R"({"notes": {"router-a": "  "}})"));
    EXPECT_TRUE(r.headerComments("router-a", true, {"router-a"}).empty());
    r.setNote("", "router-a");
    EXPECT_TRUE(r.isEmpty());
    const RunStep fresh = RunStep::fromJson(json::object());
    EXPECT_FALSE(fresh.afterStepID);
    const json back = fresh.toJson();
    EXPECT_TRUE(back.contains("id") && back.contains("title") && back.contains("text"));
    EXPECT_FALSE(back.contains("afterStepID"));
}

TEST(RunSheetSteps, AnchorsMovesAndNudges) {
    const std::vector<std::string> keys = {"a", "b"};
    RunSheet r;
    const auto s1 = r.addStep("a", "A1", "");
    const auto s2 = r.addStep("b", "B1", "");
    const auto s3 = r.addStep("a", "A2", "");
    const auto orphan = r.addStep("gone", "Orphan", "line one\nline two");
    EXPECT_EQ(titles(r.stepsAfter("a", keys)), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(titles(r.stepsAfter(std::nullopt, keys)), (std::vector<std::string>{"Orphan"}));

    // nudging skips the neighbour of another group
    r.nudgeStep(s1.id, false, keys);
    EXPECT_EQ(titles(r.extraSteps), (std::vector<std::string>{"B1", "A2", "A1", "Orphan"}));
    r.nudgeStep(s3.id, true, keys); // first of its group: no change
    r.nudgeStep(s1.id, false, keys); // last of its group: no change
    EXPECT_EQ(titles(r.extraSteps), (std::vector<std::string>{"B1", "A2", "A1", "Orphan"}));

    const RunSheet before = r;
    r.moveStep(s2.id, s2.id, true);
    r.moveStep(Uuid::random(), s2.id, true);
    r.moveStep(s2.id, Uuid::random(), true);
    EXPECT_EQ(r, before);
    r.moveStep(s2.id, s1.id, true);
    EXPECT_EQ(titles(r.extraSteps), (std::vector<std::string>{"A2", "A1", "B1", "Orphan"}));
    EXPECT_EQ(r.extraSteps[2].afterStepID, "a");

    // the orphan keeps its anchor and goes to the first file only
    EXPECT_EQ(r.headerComments("a", true, keys),
              (std::vector<std::string>{"( Note: A2)", "( Note: A1)", "( Note: B1)", "( Note: Orphan)",
                                        "( Note: line one)", "( Note: line two)"}));
    EXPECT_EQ(r.headerComments("b", false, keys), std::vector<std::string>{});
    EXPECT_EQ(r.extraSteps[3].afterStepID, "gone");
    EXPECT_EQ(titles(r.stepsAfter("gone", {"a", "gone"})), (std::vector<std::string>{"Orphan"}));

    r.updateStep(orphan.id, [](RunStep& s) { s.text = ""; });
    EXPECT_EQ(r.extraSteps[3].text, "");
    r.removeStep(orphan.id);
    EXPECT_EQ(r.extraSteps.size(), 3u);
    r.setDone("a", true);
    r.setDone("b", true);
    r.clearDone(std::vector<std::string>{"a", "x"});
    EXPECT_EQ(r.done, (std::set<std::string>{"b"}));
}

TEST(RunSheetKeys, KeysAndUniqueness) {
    const Uuid t = *Uuid::parse("AB12CD34-0000-4000-8000-00000000000F");
    EXPECT_EQ(RunSheetStep::key(MachineKind::router, 3, t, "Left Side"),
              "router-tile3-ab12cd34-0000-4000-8000-00000000000f-left_side");
    EXPECT_EQ(RunSheetStep::key(MachineKind::laser, 0, t, ""), "laser-tile0-ab12cd34-0000-4000-8000-00000000000f");
    EXPECT_EQ(RunSheetStep::key(MachineKind::router, std::nullopt, t, std::nullopt),
              "router-ab12cd34-0000-4000-8000-00000000000f");
    EXPECT_EQ(RunSheetStep::uniqueKeys({"a", "a", "b", "a"}), (std::vector<std::string>{"a", "a-2", "b", "a-3"}));
}

TEST(RunSheetKeys, Header) {
    JobSetup j;
    j.width = 600;
    j.height = 300;
    j.thickness = 19;
    auto h = RunSheetHeader::make(j, "Shapeoko", "", "");
    EXPECT_EQ(h.jobName, "Untitled");
    EXPECT_EQ(h.material, "600.00 \u00D7 300.00 \u00D7 19.00 mm");
    EXPECT_EQ(h.zero, "XY zero: Bottom left \u00B7 Z zero: Material top");
    EXPECT_EQ(h.machine, "Shapeoko");
    j.tiling.enabled = true;
    j.tiling.tileWidth = 400;
    j.species = WoodSpecies::blackWalnut;
    h = RunSheetHeader::make(j, std::nullopt, "Diode", "Name: Ann");
    EXPECT_EQ(h.zero, "XY zero: Bottom left (tiled jobs use the bottom-left corner) \u00B7 Z zero: Material top");
    EXPECT_EQ(h.machine, "Laser: Diode");
    EXPECT_EQ(h.material.rfind(std::string(WoodSpecies(WoodSpecies::blackWalnut).label()) + ", 600.00", 0), 0u);
    EXPECT_EQ(h.fields, "Name: Ann");
}

} // namespace
