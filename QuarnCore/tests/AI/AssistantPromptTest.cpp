/*
 * Guards the text of the assistant's system and artwork prompts at two levels. Golden files hold
 * complete system prompts for a fixed set of contexts, and the other tests pin single lines, joins
 * between sections and numbers worked out from the material. Contexts for router jobs come from
 * routerContext, so those cases differ just in job, bits, fonts and the creative flag. The golden
 * test can also rewrite its own files, depending on an environment variable. The artwork tests
 * build on sizeNote, whose own wording is checked first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AssistantFixtures.h"
#include "QuarnCore/AI/AssistantPrompt.h"

using namespace quarn;
namespace fx = quarn::assistantFixtures;
namespace prompt = AssistantPrompt;
using Style = AssistantCommand::ArtworkStyle;

namespace {

// Diameters are millimeters of inch-sized bits: 12.7 is 1/2 in, 6.35 is 1/4 in and 3.175 is 1/8
// in. The prompt rounds them to one decimal, which is why the expected lines say 6.4 and 3.2.
std::vector<Tool> promptSignBits() {
    return {fx::bit("V60", ToolType::vBit, 12.7, 60), fx::bit("Quarter", ToolType::endMill, 6.35),
            fx::bit("Eighth", ToolType::endMill, 3.175)};
}

// Fixes the arguments that the router cases share. The false near the end selects the router
// prompt; the laser cases build their context directly and pass true there.
AssistantContext routerContext(JobSetup job, std::vector<Tool> bits, bool creative,
                               std::vector<std::string> fonts = {"Georgia", "Futura"}) {
    return AssistantContext(std::move(job), std::move(bits), creative, std::move(fonts), 10, 6, false, std::nullopt);
}

struct PromptGoldenRow {
    // Base name without folder or extension; promptGoldenPath adds both.
    const char* file;
    AssistantContext context;
};

std::vector<PromptGoldenRow> promptGoldenRows() {
    std::vector<Tool> twenty;
    std::vector<std::string> fonts;
    const ToolType types[]{ToolType::endMill, ToolType::ballNose, ToolType::vBit, ToolType::drill,
                           ToolType::radiusedEndMill, ToolType::engraving, ToolType::chamfer,
                           ToolType::taperedBallNose, ToolType::roundover, ToolType::keyhole, ToolType::form};
    for (int i = 0; i < 20; ++i) {
        // Eleven types are cycled, so the first eleven bits show each type once and the twelfth is
        // an end mill again. Diameters run from 1 to 11.45 and angles from 30 to 77.5. These steps
        // feed the golden text, so changing them means regenerating that file.
        twenty.push_back(fx::bit("Bit " + std::to_string(i + 1), types[i % 11], 1 + i * 0.55, 30 + i * 2.5));
        fonts.push_back("Font " + std::to_string(i + 1));
    }
    // The first three rows share size and bits and differ in the creative flag or the units, so
    // comparing their files shows what each switch changes. The last row goes past the limit on
    // listed bits and fonts.
    return {
        {"router-300x200-strict", routerContext(fx::job(300, 200, 18), promptSignBits(), false)},
        {"router-300x200-creative", routerContext(fx::job(300, 200, 18), promptSignBits(), true)},
        {"router-300x200-inches", routerContext(fx::job(300, 200, 18, Units::inches), promptSignBits(), false)},
        {"router-100x50", routerContext(fx::job(100, 50, 6), promptSignBits(), false)},
        {"laser-unnamed", AssistantContext(fx::job(300, 200, 3), {fx::bit("Diode", ToolType::laser, 0.1)}, false,
                                           {}, 10, 3, true, std::nullopt)},
        {"router-no-bits", routerContext(fx::job(300, 200, 18), {}, false, {})},
        {"router-twenty-bits-and-fonts", routerContext(fx::job(600, 400, 19.05), twenty, true, fonts)},
    };
}

std::string promptGoldenPath(const std::string& name) {
    // QUARN_FIXTURES_DIR has to come from the build. Writing to this path does not create folders,
    // so the prompts folder must exist before an update run.
    return std::string(QUARN_FIXTURES_DIR) + "/assistant/prompts/" + name + ".txt";
}

// Rerun with QUARN_UPDATE_FIXTURES=1 after a deliberate change, and read the diff.
TEST(AssistantPrompt, SystemPromptsMatchTheirGoldenFilesByteForByte) {
    // Only the presence of the variable counts: setting it to 0 still turns updating on.
    const bool update = std::getenv("QUARN_UPDATE_FIXTURES") != nullptr;
    for (const PromptGoldenRow& row : promptGoldenRows()) {
        const std::string text = prompt::system(row.context);
        const std::string path = promptGoldenPath(row.file);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the next line reads it. Binary mode keeps line ends as they are, which a byte-for-byte
        // comparison needs. In an update run the comparison reads back what was just written, so
        // it proves nothing about the earlier text.
        if (update) std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(text, assistantFixtures::readFile(path)) << row.file << ": rerun with QUARN_UPDATE_FIXTURES=1 and read the diff";
    }
}

// Matches a complete line, not a fragment, so extra words before or after the expected text make
// the check fail. getline removes the line feed, so the line passed in must not contain one.
bool promptHasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

TEST(AssistantPrompt, NumbersDerivedFromTheMaterial) {
    struct Row {
        const char* name;
        AssistantContext context;
        std::vector<std::string> lines;
    };
    // The sizes scale with the material down to fixed floors. On 300 × 200 the title is 22 mm, 11%
    // of 200; the same share of 50 is 5.5, so the 100 × 50 row expects the floor of 6. The inner
    // frame has no such floor in these rows: 8.3% gives 16.6 and 4.15, the latter shown as 4.2. In
    // inches the material line converts 300 / 25.4 to 11.81, but drawing sizes stay in
    // millimeters. Keep the laser row last, because the checks after the loop take it with
    // rows.back().
    const std::vector<Row> rows{
        {"300 × 200 × 18 mm",
         routerContext(fx::job(300, 200, 18), promptSignBits(), false),
         {"Material: 300 mm wide × 200 mm tall × 18 mm thick (the user works in millimeters).",
          "Units: ALL tool arguments are in millimeters (1 in = 25.4 mm). Speak to the user in millimeters, the units "
          "of their material.",
          "Coordinates: origin (0, 0) is the material's BOTTOM-LEFT corner; +X is right, +Y is UP. The top edge is y = "
          "200. Center point: (150, 100).",
          "- V60: v-bit ⌀12.7 mm, 60°", "- Quarter: end mill ⌀6.4 mm", "- Eighth: end mill ⌀3.2 mm",
          "Fonts available: Georgia, Futura.",
          "3. SPACING: Maintain consistent gaps between elements (10 mm between text lines, 16 mm between sections).",
          "   - Main title: about 22 mm, VCARVE intent; ALL CAPS for titles, Title Case for names",
          "   - Subtitle: about 12 mm, VCARVE intent", "   - Body/details: about 8 mm, VCARVE or ON_LINE intent",
          "   - Never below 6 mm: smaller letters cannot be carved cleanly",
          "- Outer decorative border: rectangle inset 10 mm from the edges, ON_LINE intent",
          "- Inner frame: rectangle inset 16.6 mm, CUT_THROUGH intent, for an elegant double-border effect",
          "- Main title: centered, upper third (baseline y ≈ 140–160 mm), cap height about 22 mm, VCARVE",
          "- Award type/subtitle: below the title with a 13.4 mm gap, cap height about 12 mm, VCARVE",
          "- Date/occasion: lower third (baseline y ≈ 34–50 mm), cap height about 8 mm, ON_LINE or VCARVE",
          "- Names/dates: elegant placement, cap height about 14 mm",
          "- Respect the minimum feature size (1.5 mm): no thinner strokes, gaps or details."}},
        {"the same in inches",
         routerContext(fx::job(300, 200, 18, Units::inches), promptSignBits(), false),
         {"Material: 300 mm wide × 200 mm tall × 18 mm thick (the user works in inches: 11.81 × 7.87 in, 0.71 in "
          "thick).",
          "Units: ALL tool arguments are in millimeters (1 in = 25.4 mm). When you speak to the user, give sizes in "
          "inches, the units of their material (millimeters in brackets if it helps); never describe the design to "
          "them in millimeters alone.",
          "- Inner frame: rectangle inset 16.6 mm, CUT_THROUGH intent, for an elegant double-border effect"}},
        {"100 × 50 mm",
         routerContext(fx::job(100, 50, 6), promptSignBits(), false),
         {"3. SPACING: Maintain consistent gaps between elements (4 mm between text lines, 6 mm between sections).",
          "   - Main title: about 6 mm, VCARVE intent; ALL CAPS for titles, Title Case for names",
          "   - Subtitle: about 6 mm, VCARVE intent", "   - Body/details: about 6 mm, VCARVE or ON_LINE intent",
          "- Outer decorative border: rectangle inset 2.5 mm from the edges, ON_LINE intent",
          "- Inner frame: rectangle inset 4.2 mm, CUT_THROUGH intent, for an elegant double-border effect"}},
        {"no bits",
         routerContext(fx::job(300, 200, 18), {}, false, {}),
         {"- no bits listed; assume a 60° V-bit, a 3 mm end mill and a 6 mm end mill",
          "Fonts available: Helvetica, Georgia, Futura, Times New Roman.",
          "Cutting all the way through (a pierced ornament, fretwork, a cut-out sign): every piece left inside the "
          "outline must stay joined to it (stencil rule), so nothing falls out, with every bridge at least 3 mm wide. "
          "Each cutout must be at least 3 mm wide (the smallest end mill), and its inside corners come out rounded to "
          "that bit."}},
        {"laser without a name",
         AssistantContext(fx::job(300, 200, 3), {}, false, {}, 10, 3, true, std::nullopt),
         {"Smallest feature: 0.5 mm. Every bridge (the material left between two cutouts, or between a cutout and an "
          "edge) must be at least 3 mm wide, or the part breaks or burns through.",
          "Laser intents (the \"intent\" argument of every drawing tool):", "=== 3D RELIEFS ==="}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = prompt::system(row.context);
        // Uses EXPECT, so one run reports every missing line, with the row name from the trace.
        for (const std::string& line : row.lines) EXPECT_TRUE(promptHasLine(text, line)) << line;
    }
    const std::string laser = prompt::system(rows.back().context);
    // Without a laser name the prompt falls back to "the job's laser". The next two checks make
    // sure that router sections are left out, not merely joined by laser ones.
    EXPECT_NE(laser.find("\nEverything is made by a LASER (the job's laser), so the design is vectors:"),
              std::string::npos);
    EXPECT_EQ(laser.find("Machining intents"), std::string::npos);
    EXPECT_EQ(laser.find("Available bits:"), std::string::npos);
}

TEST(AssistantPrompt, OnlyTheFirstTwelveBitsAndFontsAreListed) {
    std::vector<Tool> bits;
    std::vector<std::string> fonts;
    for (int i = 1; i <= 20; ++i) {
        bits.push_back(fx::bit("B" + std::to_string(i), ToolType::endMill, i));
        fonts.push_back("F" + std::to_string(i));
    }
    const std::string text = prompt::system(routerContext(fx::job(300, 200, 18), bits, false, fonts));
    EXPECT_TRUE(promptHasLine(text, "- B12: end mill ⌀12 mm"));
    // The colon ties the search to a bit entry. For fonts no such search is needed: the complete
    // line ending in "F12." already shows that F13 was cut.
    EXPECT_EQ(text.find("B13:"), std::string::npos);
    EXPECT_TRUE(promptHasLine(text, "Fonts available: F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12."));
}

TEST(AssistantPrompt, SystemPromptFramesAndCreativeRules) {
    const std::string strict = prompt::system(routerContext(fx::job(300, 200, 18), promptSignBits(), false));
    const std::string creative = prompt::system(routerContext(fx::job(300, 200, 18), promptSignBits(), true));
    // Searching backward from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(strict.rfind("You are a WORLD-CLASS GRAPHIC DESIGNER", 0), 0u);
    for (const std::string* text : {&strict, &creative}) {
        EXPECT_NE(text->back(), '\n');
        EXPECT_TRUE(text->ends_with("\nKeep explanations concise. Let your design work speak for itself."));
    }
    EXPECT_NE(strict.find("(HIGHEST PRIORITY) ===\n"), std::string::npos);
    // Search strings that span a line break check two things at once: the order of neighboring
    // parts and the exact number of line feeds between them. Here both the strict and the creative
    // text must arrive at rule 8, whichever rule comes before it.
    EXPECT_NE(strict.find("placement width/height\n8. When the user asks for a toolpath"), std::string::npos);
    EXPECT_NE(creative.find("\n7. Add complementary borders, text, and decorative elements when they improve the "
                            "design\n8. When"),
              std::string::npos);
    EXPECT_NE(creative.find("\n\n=== CREATIVE LICENSE ENABLED ===\n"), std::string::npos);
    EXPECT_NE(strict.find("do not draw it again\n6. Never call create_text"), std::string::npos);
    EXPECT_NE(strict.find("studios.\n\n=== TECHNICAL SPECIFICATIONS ===\n"), std::string::npos);
    EXPECT_NE(strict.find("cutting.\n\n=== USER INTENT"), std::string::npos);
}

TEST(AssistantPrompt, SizePhrasesAndNotes) {
    EXPECT_EQ(prompt::size(300, 200, Units::inches), "11.81 × 7.87 in");
    EXPECT_EQ(prompt::size(300, 200, Units::millimeters), "300 × 200 mm");
    // Arguments are millimeters for either unit. Millimeters round to one decimal, so 12.25
    // becomes 12.3, and a whole 300 has none. Inches keep two, so 254 / 25.4 is written 10.00 in
    // the note below.
    EXPECT_EQ(prompt::size(12.25, 304.8, Units::millimeters), "12.3 × 304.8 mm");
    // With neither size known the note is empty, not a sentence with gaps. Otherwise the artwork
    // size comes first, the material second, and either may be missing. The note ends in a blank
    // line, so the next section can follow it directly.
    EXPECT_EQ(prompt::sizeNote(std::nullopt, std::nullopt, Units::millimeters), "");
    EXPECT_EQ(prompt::sizeNote(std::nullopt, prompt::Size{300, 200}, Units::millimeters),
              "SIZE (the user works in millimeters): the material is 300 × 200 mm. Keep every line and gap thick "
              "enough to cut at that size; no hairlines.\n\n");
    EXPECT_EQ(prompt::sizeNote(prompt::Size{100, 50}, prompt::Size{300, 200}, Units::millimeters),
              "SIZE (the user works in millimeters): the artwork will be carved at about 100 × 50 mm on a piece of "
              "material 300 × 200 mm. Keep every line and gap thick enough to cut at that size; no hairlines.\n\n");
    EXPECT_EQ(prompt::sizeNote(prompt::Size{254, 127}, std::nullopt, Units::inches),
              "SIZE (the user works in inches): the artwork will be carved at about 10.00 × 5.00 in. Keep every line "
              "and gap thick enough to cut at that size; no hairlines.\n\n");
}

TEST(AssistantPrompt, ArtworkPromptsByStyle) {
    const auto size = prompt::Size{100, 50};
    const auto material = prompt::Size{300, 200};
    // Taken from sizeNote so that the check on the creative prompt tests where the note stands,
    // not its wording.
    const std::string note = prompt::sizeNote(size, material, Units::millimeters);
    // The braces in the subject show that it is inserted as plain text; they must come out
    // unchanged.
    const std::string creative = prompt::artwork("an owl {x}", true, size, material, Units::millimeters, Style::line);
    EXPECT_EQ(creative.rfind("Professional illustration for premium CNC carving and laser engraving: an owl {x}. "
                             "Clean black and white",
                             0),
              0u);
    EXPECT_NE(creative.find("carving-ready design.\n\n" + note + "STYLE REQUIREMENTS:\n- Clean, precise"),
              std::string::npos);
    EXPECT_TRUE(creative.ends_with("\n- Professional quality suitable for luxury awards and premium gifts"));

    const std::string strict = prompt::artwork("an owl", false, std::nullopt, std::nullopt, Units::millimeters,
                                               Style::line);
    EXPECT_EQ(strict.rfind("Black and white line art for CNC carving and laser engraving. Pure white background.\n\n"
                           "Draw ONLY the subject described below — nothing else.\n",
                           0),
              0u);
    // With no sizes given, the style section follows the subject rules after a single line feed,
    // so the empty note leaves no gap.
    EXPECT_NE(strict.find("\n\nSubject: an owl\nDraw exactly one of the subject unless the subject line asks for "
                          "several.\nSTYLE REQUIREMENTS:\n"),
              std::string::npos);

    // The creative flag is true here, yet the expected text holds none of the creative wording and
    // still limits the drawing to the subject. Comparing the whole string also shows that the size
    // note sits between the rules and the style section.
    const std::string stencil = prompt::artwork("a fox", true, size, std::nullopt, Units::millimeters, Style::stencil);
    EXPECT_EQ(stencil, "A black and white STENCIL for laser or CNC cutting. Pure white background.\n\nSubject: a fox\n"
                       "The black shapes are holes that will be cut out; the white is the material that stays. Draw "
                       "ONLY the subject: no border, frame, background, text or extra motifs unless the subject line "
                       "asks for them.\nSIZE (the user works in millimeters): the artwork will be carved at about 100 "
                       "× 50 mm. Keep every line and gap thick enough to cut at that size; no hairlines.\n\n"
                       "STYLE REQUIREMENTS:\n- Solid black filled shapes only: no outlines-only drawing, no hatching, "
                       "no gray, no gradients\n- Every white area stays connected to the white around the design "
                       "through bridges, so nothing falls out\n- Bold, simple shapes with generous white bridges "
                       "between them; no thin black slivers, no tiny dots\n- Balanced, evenly spaced composition that "
                       "fills the picture");
    const std::string silhouette =
        prompt::artwork("a cat", false, std::nullopt, std::nullopt, Units::inches, Style::silhouette);
    // Inches are passed without sizes, so no unit may show up in the text.
    EXPECT_EQ(silhouette,
              "A solid black SILHOUETTE for laser or CNC cutting. Pure white background.\n\nSubject: a cat\nDraw "
              "exactly one subject as a single solid black shape. No border, frame, background, text or extra motifs "
              "unless the subject line asks for them.\nSTYLE REQUIREMENTS:\n- One solid black shape with a crisp, "
              "clean edge; no inner lines, no gray, no gradients\n- Recognizable from its outline alone; no parts "
              "thinner than a pencil line, no separate floating pieces");
}

} // namespace
