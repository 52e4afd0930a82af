/*
 * Pins the tools an assistant is offered: their names, order, descriptions and JSON parameter
 * schemas. The first flag of schemas() selects the creative wording and the second adds the two
 * editing tools. Golden files hold the exact text, while the other tests state rules of their own,
 * so a rule broken by a deliberate rewrite of the golden files can still be caught there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssistantFixtures.h"
#include "QuarnCore/AI/AssistantTools.h"

using namespace quarn;

namespace {

std::string toolsGoldenPath(const std::string& name) {
    return std::string(QUARN_FIXTURES_DIR) + "/assistant/tools/" + name + ".txt";
}

std::vector<std::string> toolsNamesOf(const std::vector<ToolSchema>& tools) {
    std::vector<std::string> out;
    for (const ToolSchema& t : tools) out.push_back(t.name);
    return out;
}

// Returns a reference into the list passed in, so the list must be a variable that outlives the
// result, not a temporary. Throwing makes gtest report the missing name instead of reading past
// the end.
const ToolSchema& toolsFind(const std::vector<ToolSchema>& tools, const std::string& name) {
    const auto it = std::find_if(tools.begin(), tools.end(), [&](const ToolSchema& t) { return t.name == name; });
    if (it == tools.end()) throw std::runtime_error("no tool " + name);
    return *it;
}

} // namespace

// Each file is the description, a line feed, the parameters text and a line
// feed. Rerun with QUARN_UPDATE_FIXTURES=1 after a deliberate change and read the diff.
TEST(AssistantTools, EveryToolMatchesItsGoldenFileByteForByte) {
    // Any value turns rewriting on, even an empty one or 0, since just the presence of the
    // variable is tested.
    const bool update = std::getenv("QUARN_UPDATE_FIXTURES") != nullptr;
    for (bool creative : {false, true}) {
        for (const ToolSchema& tool : AssistantTools::schemas(creative, true)) {
            const std::vector<std::string> creativeOnes{"create_text", "generate_artwork"};
            const bool differs = std::find(creativeOnes.begin(), creativeOnes.end(), tool.name) != creativeOnes.end();
            // The other tools read the same under both flags and share one file, so only these two
            // have a second one, such as create_text.creative.txt.
            if (creative && !differs) continue;
            const std::string path = toolsGoldenPath(tool.name + (creative ? ".creative" : ""));
            const std::string text = tool.description + "\n" + tool.parametersJSON + "\n";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the next line reads it back. Binary mode keeps line feeds from being
            // translated.
            if (update) std::ofstream(path, std::ios::binary) << text;
            EXPECT_EQ(text, assistantFixtures::readFile(path)) << path;
        }
    }
}

TEST(AssistantTools, TheListHoldsThirteenToolsAndTheTwoEditingOnesLast) {
    const std::vector<std::string> thirteen{
        "create_rectangle", "create_ellipse",   "create_polygon",    "create_line",     "create_svg_path",
        "create_text",      "create_pattern",   "generate_artwork",  "combine_shapes",  "propose_job_setup",
        "generate_relief",  "modify_selection", "suggest_toolpath"};
    std::vector<std::string> fifteen = thirteen;
    fifteen.push_back("transform_group");
    fifteen.push_back("delete_group");
    for (bool creative : {false, true}) {
        EXPECT_EQ(toolsNamesOf(AssistantTools::schemas(creative, false)), thirteen);
        EXPECT_EQ(toolsNamesOf(AssistantTools::schemas(creative, true)), fifteen);
    }
    // names() takes no flags and includes the editing tools.
    EXPECT_EQ(AssistantTools::names(), fifteen);
}

TEST(AssistantTools, CreativeLicenceChangesOnlyThreeDescriptions) {
    const auto strict = AssistantTools::schemas(false, true);
    const auto creative = AssistantTools::schemas(true, true);
    ASSERT_EQ(strict.size(), creative.size());
    for (std::size_t i = 0; i < strict.size(); ++i) {
        const std::string& name = strict[i].name;
        nlohmann::json a = strict[i].parameters(), b = creative[i].parameters();
        if (name == "generate_artwork") {
            // The prompt's description is the third text that may differ. It is removed from both
            // sides once checked, so that the comparison below covers all the rest.
            EXPECT_NE(a["properties"]["prompt"]["description"], b["properties"]["prompt"]["description"]);
            a["properties"]["prompt"].erase("description");
            b["properties"]["prompt"].erase("description");
        }
        EXPECT_EQ(a, b) << name;
        const bool describedApart = name == "create_text" || name == "generate_artwork";
        // Comparing two booleans fails both ways: when another tool starts to differ and when one
        // of these two stops differing.
        EXPECT_EQ(strict[i].description != creative[i].description, describedApart) << name;
    }
    EXPECT_TRUE(toolsFind(creative, "create_text").description.starts_with(
        "Add text as carvable outlines. Use when text complements or completes the design. TYPOGRAPHY GUIDE:"));
}

TEST(AssistantTools, RequiredListsIntentsAndKeyOrder) {
    const auto tools = AssistantTools::schemas(false, true);
    struct Row {
        const char* tool;
        std::vector<std::string> required;
    };
    const std::vector<Row> rows{
        {"create_rectangle", {"x", "y", "width", "height", "intent"}},
        {"create_svg_path", {"d", "x", "y", "width", "height", "intent"}},
        {"create_text", {"text", "x", "y", "capHeight", "align", "intent"}},
        {"combine_shapes", {"refs", "operation"}},
        {"propose_job_setup", {"reason"}},
        {"generate_relief", {"prompt"}},
        {"modify_selection", {"action"}},
        {"suggest_toolpath", {"pathRefs", "intent"}},
        {"transform_group", {"ref"}},
    };
    // JSON arrays compare element by element, so the order of the required names counts too.
    for (const Row& row : rows)
        EXPECT_EQ(toolsFind(tools, row.tool).parameters()["required"], nlohmann::json(row.required)) << row.tool;

    const std::vector<std::string> relief{"relief_rough", "relief_finish", "relief_detail"};
    for (const ToolSchema& tool : tools) {
        const nlohmann::json p = tool.parameters();
        EXPECT_EQ(p["additionalProperties"], false) << tool.name;
        // p is const, and nlohmann's const operator[] must not be given a key that is absent, so
        // tools without an intent leave the loop first.
        if (!p["properties"].contains("intent")) continue;
        const auto values = p["properties"]["intent"]["enum"].get<std::vector<std::string>>();
        // Counting, rather than searching, also catches an intent that is listed twice.
        for (const std::string& r : relief)
            EXPECT_EQ(std::count(values.begin(), values.end(), r), tool.name == "suggest_toolpath" ? 1 : 0)
                << tool.name << " " << r;
    }
    // combine_shapes offers an intent it does not ask for.
    EXPECT_TRUE(toolsFind(tools, "combine_shapes").parameters()["properties"].contains("intent"));

    EXPECT_EQ(toolsFind(tools, "delete_group").parametersJSON,
              R"({"additionalProperties":false,"properties":{"ref":{"description":"Group label from the design )"
              R"(summary, \"selection\", or \"last\" / \"all\".","type":"string"}},"required":["ref"],"type":"object"})");
}

TEST(AssistantTools, SchemaSortsKeysAndKeepsTheRequiredOrder) {
    // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
    // object, while a single {"type", "number"} would become an array. Keys go in as b, a and come
    // out sorted, whereas the required list keeps its order.
    const nlohmann::json properties = {{"b", {{"type", "number"}}}, {"a", {{"type", "string"}}}};
    EXPECT_EQ(AssistantTools::schema(properties, {"b", "a"}),
              R"({"additionalProperties":false,"properties":{"a":{"type":"string"},"b":{"type":"number"}},)"
              R"("required":["b","a"],"type":"object"})");
    // Text that is not UTF-8 cannot be written.
    EXPECT_EQ(AssistantTools::schema({{"a", {{"description", "\xff"}}}}, {}), "{}");
}
