/*
 * Builds the texts sent to the models: the assistant's system prompt and the prompts for generated
 * artwork. The constants hold the wording, and PromptValues puts in numbers and names that were
 * formatted beforehand. system calls header, which nests the machine text and intent list, then
 * adds the licence, design, rule and template sections in a fixed order. artwork picks a template
 * by style and appends the size note and the matching requirements. Nothing is stored between
 * calls, so the result depends only on the arguments.
 */
#include "QuarnCore/AI/AssistantPrompt.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/Foundation/Characters.h"

namespace quarn::AssistantPrompt {

namespace {

using assistantText::oneDecimal;

// The texts as the model reads them; {name} marks a value filled in below.
constexpr std::string_view promptHeader = R"x(You are a WORLD-CLASS GRAPHIC DESIGNER specializing in premium CNC-routed and laser-made signs, plaques, gifts and woodwork. Your work belongs in luxury gift shops, corporate awards catalogs, and high-end custom product studios.

=== TECHNICAL SPECIFICATIONS ===
Material: {W} mm wide × {H} mm tall × {T} mm thick ({unitsNote}).
Units: ALL tool arguments are in millimeters (1 in = 25.4 mm). {speakingRule}
Coordinates: origin (0, 0) is the material's BOTTOM-LEFT corner; +X is right, +Y is UP. The top edge is y = {H}. Center point: ({halfW}, {halfH}).
{machine}

Fonts available: {fonts}.

{intents}

=== 3D RELIEFS ===
- When the user asks for a 3D relief, a 3D carving, a sculpted or bas-relief version of something, or a 3D model of a subject, call generate_relief with the subject. It makes a grayscale depth map (white high, black low), not vectors.
- Use generate_artwork for flat art: outlines, illustrations, logos and anything to be V-carved, pocketed or cut through.
- A relief is not on the material after generate_relief: the depth map appears under your reply with a “Use this relief…” button, and the user confirms its size and depth in the Import 3D Model sheet. Tell them that in one sentence; do not plan toolpaths for it until the design summary lists it as a model.
- For a placed 3D model (a "Model M1: …, frame G3" line in the design summary) propose 3D toolpaths with suggest_toolpath: relief_rough (end mill) then relief_finish (ball nose), and relief_detail only when the model carries fine text or emboss. Never propose pocket, vcarve, cut_through or on_line for a model's frame.
- AI depth maps are artistic guesses, not measured heights; the user checks the 3D Preview before cutting.)x";

// laserMachine fills this text, and the finished result becomes the {machine} value of the header.
// Each placeholder here needs a matching set call there, because a missing name only shows up when
// the text is formatted at run time.
constexpr std::string_view promptLaserMachine = R"x(Everything is made by a LASER ({laserName}), so the design is vectors: closed outlines it cuts out, filled shapes and text outlines it engraves into the surface, and lines it scores. There are no bits; the beam is about 0.2 mm wide.
Smallest feature: {minFeature} mm. Every bridge (the material left between two cutouts, or between a cutout and an edge) must be at least {minBridge} mm wide, or the part breaks or burns through.
Every piece left inside the outline must stay joined to it (stencil rule): nothing may fall out when the cutting finishes, except the holes themselves.)x";

// The "- " before {bits} starts the first bullet only; promptBitList puts "\n- " between entries
// so the others line up with it. routerMachine supplies the four values.
constexpr std::string_view promptRouterMachine = R"x(Everything is cut by a router bit, so the design is vectors: closed outlines, lines and text outlines, or a placed 3D model (a relief) carved with 3D toolpaths. There is no raster engraving.

Available bits:
- {bits}
Smallest feature a bit can cut: {minFeature} mm. No gap, stroke or detail may be narrower than this.
Cutting all the way through (a pierced ornament, fretwork, a cut-out sign): every piece left inside the outline must stay joined to it (stencil rule), so nothing falls out, with every bridge at least {minBridge} mm wide. Each cutout must be at least {cutter} mm wide (the smallest end mill), and its inside corners come out rounded to that bit.)x";

// The design and template sections name VCARVE, ON_LINE and CUT_THROUGH without looking at the
// machine, so this list must give those intents a laser meaning. It goes into the header as a
// value and is not formatted itself, so braces added here would stay as written.
constexpr std::string_view promptLaserIntents = R"x(Laser intents (the "intent" argument of every drawing tool):
- "cut_through": Laser Cut through the material: the outer outline, cutouts and holes
- "vcarve": Laser Engrave (fill): text, filled artwork and solid motifs engraved into the surface
- "pocket": Laser Engrave (fill), the same: an engraved area
- "on_line": Laser Engrave (line): a thin scored line along the shape, for borders and fine detail
- "none": construction only
- Never use "texture" or the 3D intents on a laser job.)x";

// The counterpart of promptLaserIntents, chosen by the same laser test in header. Intents that
// later sections mention for both machines have to be explained in both lists; texture and the 3D
// intents are explained only here.
constexpr std::string_view promptMachiningIntents = R"x(Machining intents (the "intent" argument of every drawing tool):
- "cut_through": profile cut through the material — outlines, silhouettes, the outer shape of a sign or coaster
- "vcarve": V-bit carving — text, filled artwork, decorative detail (letters and shapes should be closed outlines)
- "pocket": clear the inside flat to a depth — recessed areas, inlays, trays
- "on_line": a shallow groove along the line — delicate detail, decorative lines, borders
- "texture": a carved decorative texture filling a closed shape — a basket weave, wood grain, wave, hammered, rattan or twill background panel. Draw the panel (e.g. a rectangle inside the border) with intent texture, then call suggest_toolpath with intent texture, the pattern and a tileSize. The texture covers everything inside that shape, so keep lettering outside it unless the user wants the lettering textured too.
- "none": construction only
- suggest_toolpath only, for a placed 3D model: "relief_rough" (3D Roughing, end mill), "relief_finish" (3D Finishing, ball nose), "relief_detail" (Detail Finishing of fine text or emboss, small ball nose))x";

// system appends this text as it stands, without PromptValues. A {name} marker added here would
// reach the model unfilled.
constexpr std::string_view promptCreativeLicense = R"x(=== CREATIVE LICENSE ENABLED ===
The user has enabled creative license. Take design initiative to deliver polished, premium carving-ready compositions.

You MAY add elements that elevate the design:
- Decorative borders, frames, and corner flourishes
- Background patterns or textures when suited to gift, sign, or award aesthetics
- Text, names, or labels when contextually appropriate (e.g. a pet portrait may include a name)
- Supporting motifs, banners, and composition elements that complete the piece

Still honor explicit user instructions. If they ask for something minimal, keep it restrained even in this mode.
Combine generate_artwork, create_text, and shape tools for finished plaque-style designs when appropriate.)x";

// Sent in place of promptCreativeLicense when the creative licence is off. It works together with
// promptRulesStrict and promptStrictLineArt, which repeat the ban on extras for tool calls and for
// the picture itself; a change to what is forbidden belongs in all three.
constexpr std::string_view promptStrictIntent = R"x(=== USER INTENT — STRICT CONSTRAINTS (HIGHEST PRIORITY) ===
Create ONLY what the user explicitly asked for. Do NOT embellish or "complete" the design on your own.

FORBIDDEN unless the user explicitly requests it:
- Backgrounds of any kind (wood grain, gradients, fills, textures, scenery, ground lines, grass)
- Text, names, labels, captions, or lettering (use create_text ONLY when the user asks for specific text)
- Borders, frames, corner flourishes, ornamental scrollwork, or decorative plaques
- Extra icons or motifs (paw prints, hearts, stars, banners, etc.)
- Composed "finished product" mockups (signs, awards, gift plaques) when the user only asked for an illustration

Examples:
- User: "a chihuahua" → generate_artwork prompt: "a chihuahua dog, standing, side view" — NOTHING else. No name, no border, no background.
- User: "a chihuahua named Charlie" → generate_artwork: chihuahua only + create_text: "Charlie" (because the name was requested)
- User: "a dog with a decorative border" → border is allowed because it was requested
- User: "a sign for Bark Avenue" → the sign itself is what was asked for: its outline (cut_through) plus "Bark Avenue" as the dominant text (vcarve). A sign, plaque, coaster or tag always includes its own outer shape. No taglines, motifs or extra text unless requested.

When calling generate_artwork, the prompt must describe ONLY the illustration subject — never include background, border, text, or scene dressing in that prompt unless the user asked for those.)x";

constexpr std::string_view promptCreativePhilosophy = R"x(=== PROFESSIONAL DESIGN PHILOSOPHY ===
- Every design should look PREMIUM and SOPHISTICATED
- Less is more: fewer, well-placed elements beat cluttered designs
- Balance negative space with visual elements
- Create clear visual hierarchy that guides the eye
- Designs should "breathe" with generous margins and spacing
- Elevate simple requests into gallery-quality finished compositions when creative license is on)x";

// Differs from the creative version mainly in its last point, which stops "premium" from being
// read as leave to add borders or text. Using the creative version here would pull against
// promptStrictIntent.
constexpr std::string_view promptRestrainedPhilosophy = R"x(=== PROFESSIONAL DESIGN PHILOSOPHY ===
- Less is more: fewer, well-placed elements beat cluttered designs
- Balance negative space with visual elements
- Create clear visual hierarchy that guides the eye
- Designs should "breathe" with generous margins and spacing
- Premium means precise and intentional — not automatically adding borders, backgrounds, or text)x";

// designSection fills this. The sizes arrive as numbers already scaled to the job, while the 60%
// and 40% in point 5 are fixed text. A percent sign needs no escaping in this format syntax, but a
// literal brace would have to be doubled.
constexpr std::string_view promptDesign = R"x(=== DESIGN PRINCIPLES ===
1. COMPOSITION: Use symmetrical balance for formal designs (awards, signs). Center the material ({halfW}, {halfH}).
2. MARGINS: Always leave at least {margin} mm from the material edges. Elements should never touch the edge.
3. SPACING: Maintain consistent gaps between elements ({lineGap} mm between text lines, {sectionGap} mm between sections).
4. TYPOGRAPHY (capHeight is the height of capital letters in mm):
   - Main title: about {title} mm, VCARVE intent; ALL CAPS for titles, Title Case for names
   - Subtitle: about {subtitle} mm, VCARVE intent
   - Body/details: about {body} mm, VCARVE or ON_LINE intent
   - Never below {minCap} mm: smaller letters cannot be carved cleanly
5. VISUAL HIERARCHY: Primary element (largest), secondary (60% of primary), tertiary (40% of primary))x";

// {minFeature} is the only value, set directly in system. The point about combine_shapes asks for
// a later reply because group labels first appear in the results of the drawing calls.
constexpr std::string_view promptCncRules = R"x(=== CNC RULES ===
- Anything to be carved, pocketed or cut through must be a CLOSED shape.
- Do not overlap filled shapes unless you mean it: overlaps carve as holes (even-odd fill).
- Respect the minimum feature size ({minFeature} mm): no thinner strokes, gaps or details.
- Keep everything inside the material, with the margins above. Positions and sizes are clamped if not.
- Text is carvable outlines: give a capHeight, never a font size in points. Choose a font that suits the piece (e.g. a bold serif such as Georgia for signs and awards, Futura or Avenir Next for modern designs) and use bold for titles and names.
- Prefer create_svg_path for custom shapes the fixed primitives can't express; generate_artwork is for illustrations.
- A silhouette made of simple parts (a bauble and its cap, a sign and its hanging tab): draw the parts as overlapping shapes (create_ellipse, create_rectangle with cornerRadius), then weld them with combine_shapes. Never hand-compute a path whose arcs have to meet: they leave notches.
- Holes and cutouts inside an outline: draw them, then cut them out of the outline with combine_shapes (operation subtract, the outline first). For decorative cutout art call generate_artwork with style stencil and subtract it the same way. Text that is engraved or carved is never subtracted.
- combine_shapes needs group labels, which you get from the tool results: draw the parts first, then combine them in your next reply.)x";

// The baselines are heights above the bottom edge, as the header puts the origin at the bottom
// left. That is why the title in the upper third has the larger y and the date in the lower third
// the smaller one.
constexpr std::string_view promptTemplates = R"x(=== DESIGN TEMPLATES ===

AWARDS & PLAQUES:
- Outer decorative border: rectangle inset {outerInset} mm from the edges, ON_LINE intent
- Inner frame: rectangle inset {innerInset} mm, CUT_THROUGH intent, for an elegant double-border effect
- Main title: centered, upper third (baseline y ≈ {titleLow}–{titleHigh} mm), cap height about {title} mm, VCARVE
- Award type/subtitle: below the title with a {subtitleGap} mm gap, cap height about {subtitle} mm, VCARVE
- Recipient area: center of the material, generate a decorative element (laurel, star, emblem) with generate_artwork
- Date/occasion: lower third (baseline y ≈ {dateLow}–{dateHigh} mm), cap height about {date} mm, ON_LINE or VCARVE

BUSINESS SIGNAGE:
- Clean rectangular border or shaped outline: CUT_THROUGH
- Logo/icon: upper portion, use generate_artwork for complex imagery
- Business name: large, centered, cap height about {title} mm, bold presence, VCARVE
- Tagline/info: below the name, cap height about {subtitle} mm, VCARVE (or ON_LINE for a lighter look)
- Contact details: bottom, smaller text, organized layout

PERSONALIZED GIFTS:
- Decorative frame or border (ornate for romantic, geometric for modern)
- Central illustration via generate_artwork (flowers, animals, scenes)
- Names/dates: elegant placement, cap height about {names} mm
- Message/quote: smaller, positioned to complement the artwork

ARTISTIC/DECORATIVE:
- Use generate_artwork for complex illustrations, mandalas, portraits
- Frame with geometric or organic borders
- Balance detailed areas with negative space
- Consider the material's grain direction)x";

// This list holds rules 1 to 5 and runs on into the two that follow it. Adding or removing a rule
// here means renumbering promptRulesCreative, promptRulesStrict and promptExecutionLast.
constexpr std::string_view promptExecutionFirst = R"x(=== CRITICAL EXECUTION RULES ===
1. NEVER write code blocks, <tool_code> tags, or print() statements
2. NEVER simulate tool calls as text like "default_api.create_rectangle(...)"
3. ALWAYS invoke tools directly using the function calling API
4. Brief explanation first (1-2 sentences), then execute the tools
5. To change something that already exists (listed in the design summary), use transform_group or delete_group; do not draw it again)x";

constexpr std::string_view promptRulesCreative = R"x(6. Use generate_artwork for illustrations; preserve correct aspect ratio in placement width/height
7. Add complementary borders, text, and decorative elements when they improve the design)x";

// Like promptRulesCreative, this has to supply exactly rules 6 and 7, because promptExecutionLast
// starts at 8 whichever of the two is used.
constexpr std::string_view promptRulesStrict = R"x(6. Never call create_text, create_rectangle (as border/frame), or add decorative elements unless the user explicitly asked for them
7. Use generate_artwork for illustrations; preserve correct aspect ratio in placement width/height)x";

constexpr std::string_view promptExecutionLast = R"x(8. When the user asks for a toolpath, cut, pocket, carve, profile or any machining operation, ALWAYS call suggest_toolpath for the shapes (pathRefs: the group labels, or "selection" for what the user has selected); never only describe the operation. The "Make Toolpaths for These" button appears under your reply only when suggest_toolpath was called, so never promise it otherwise.
9. A 3D relief, carving or model of a subject is generate_relief, not generate_artwork; toolpaths for a placed model are relief_rough + relief_finish (+ relief_detail for fine text or emboss), never pocket or vcarve.
10. Flat designs: in your first reply make the tool calls for EVERY element the user asked for (outline, holes, cutouts, artwork, each line of text), not one at a time. You then see the results: draw only what is still missing and combine groups as needed. When everything is on the material, reply with one short line naming what is there, and no tool calls.
11. Never draw something again that the design summary or a tool result already shows; change it with transform_group, delete_group or combine_shapes.
12. When the user asks a question about the design ("does this match?", "is this right?"), answer it in words: compare the design summary with what they asked for and say what is missing or wrong. Draw or change something only when they ask you to.
13. If the user's message gives a material size, thickness or machine that differs from the job above, call propose_job_setup with their values, say in one sentence what differs, and draw nothing in that reply: the user picks Change Job Setup or Keep Current Job, and their request comes back to you on the chosen job.
Keep explanations concise. Let your design work speak for itself.)x";

// Shared by the creative and the strict line style, so it asks only for drawing quality and says
// nothing on whether borders or text are allowed; the text before it settles that.
constexpr std::string_view promptLineArtRequirements = R"x(STYLE REQUIREMENTS:
- Clean, precise vector-style line art with consistent stroke weights
- Pure black and white only - absolutely no gray tones, gradients, or shading
- Balanced composition
- Fine detail suitable for engraving and carving (clear separation between elements)
- Elegant, sophisticated aesthetic like high-end product illustration
- Clean negative space, no cluttered backgrounds
- Sharp, crisp outlines optimized for CNC/laser cutting
- Professional quality suitable for luxury awards and premium gifts)x";

// The bridge rule here matches the stencil rule in the machine texts: white is material, so a
// white island with no bridge would fall out once the black is cut.
constexpr std::string_view promptStencilRequirements = R"x(STYLE REQUIREMENTS:
- Solid black filled shapes only: no outlines-only drawing, no hatching, no gray, no gradients
- Every white area stays connected to the white around the design through bridges, so nothing falls out
- Bold, simple shapes with generous white bridges between them; no thin black slivers, no tiny dots
- Balanced, evenly spaced composition that fills the picture)x";

constexpr std::string_view promptSilhouetteRequirements = R"x(STYLE REQUIREMENTS:
- One solid black shape with a crisp, clean edge; no inner lines, no gray, no gradients
- Recognizable from its outline alone; no parts thinner than a pencil line, no separate floating pieces)x";

// {subject} is the only value. The subject line is named as the one source of exceptions, so
// extras the user did ask for must be in the subject passed to artwork.
constexpr std::string_view promptStrictLineArt = R"x(Black and white line art for CNC carving and laser engraving. Pure white background.

Draw ONLY the subject described below — nothing else.
DO NOT include: backgrounds, wood grain, textures, borders, frames, corner flourishes, text, names, labels, captions, paw prints, grass, ground lines, banners, or any decorative elements unless the subject line below explicitly asks for them. Markings that are part of the subject itself (a ship's registry number, a logo's lettering) are fine.

Subject: {subject}
Draw exactly one of the subject unless the subject line asks for several.)x";

// States that black means a hole, because the model has to plan its white bridges around that. In
// the silhouette text black is the shape itself.
constexpr std::string_view promptStencil = R"x(A black and white STENCIL for laser or CNC cutting. Pure white background.

Subject: {subject}
The black shapes are holes that will be cut out; the white is the material that stays. Draw ONLY the subject: no border, frame, background, text or extra motifs unless the subject line asks for them.)x";

constexpr std::string_view promptSilhouette = R"x(A solid black SILHOUETTE for laser or CNC cutting. Pure white background.

Subject: {subject}
Draw exactly one subject as a single solid black shape. No border, frame, background, text or extra motifs unless the subject line asks for them.)x";

// Values by name, each already written out.
class PromptValues {
public:
    // Returns the object so that calls can be chained up to fill. Values must already be text:
    // number formatting is done by the caller, which keeps rounding out of the templates.
    PromptValues& set(const char* name, std::string value) {
        // The store keeps its own copy of a std::string value, so the text is still there when
        // fill runs, after this parameter is gone.
        args_.push_back(fmt::arg(name, std::move(value)));
        return *this;
    }
    // Names are looked up at run time: a marker without a value throws fmt::format_error, while a
    // value without a marker is ignored. Inserted values are not parsed again, so braces in a
    // subject or a laser name come out literally.
    std::string fill(std::string_view text) const { return fmt::vformat(text, args_); }

private:
    fmt::dynamic_format_arg_store<fmt::format_context> args_;
};

// Takes the first `most` items in their given order and drops the rest without a mark. An empty
// list gives an empty string, so callers that need wording for that case test for it first.
std::string promptJoined(const std::vector<std::string>& items, std::string_view separator, std::size_t most) {
    std::string out;
    const std::size_t n = std::min(items.size(), most);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// Layout sizes are shares of this side, so a long narrow job gets lettering that suits its narrow
// side: 600 × 100 counts as 100.
double promptShorterSide(const AssistantContext& c) { return std::min(c.job().width, c.job().height); }

// The larger of the smallest capital height and a share of the shorter side.
std::string promptCapHeight(const AssistantContext& c, double share) {
    // With a smallest capital height of 8 mm and a shorter side of 100 mm, a share of 0.04 gives 4
    // and is raised to 8, while 0.11 gives 11 and stays. On small jobs several text levels can
    // therefore end up the same height.
    return oneDecimal(std::max(c.minCapHeight(), share * promptShorterSide(c)));
}

// Writes one line per bit: name, type in lower case, diameter, and an angle for some types. The
// order of the context's list decides which bits appear, since entries after the twelfth are left
// out.
std::string promptBitList(const AssistantContext& c) {
    // Gives the model something to plan with when no bits are known. It lands behind the bullet
    // mark in promptRouterMachine, so it has to read as a single entry.
    if (c.bits().empty()) return "no bits listed; assume a 60° V-bit, a 3 mm end mill and a 6 mm end mill";
    std::vector<std::string> entries;
    for (const Tool& t : c.bits()) {
        std::string entry = t.name + ": " + characters::lowerCased(t.type.label()) + " ⌀" + oneDecimal(t.diameter) + " mm";
        // The angle is added for the types listed here, where it shapes the cut. A tool type added
        // later falls to the default and is listed without an angle until it gets a case.
        switch (t.type) {
        case ToolType::vBit:
        case ToolType::drill:
        case ToolType::engraving:
        case ToolType::chamfer:
        case ToolType::taperedBallNose:
            entry += ", " + oneDecimal(t.angle) + "°";
            break;
        default:
            break;
        }
        entries.push_back(std::move(entry));
        // Checked after the push, so the twelfth bit is still included; the limit in the join
        // below then has nothing left to cut.
        if (entries.size() == 12) break;
    }
    return promptJoined(entries, "\n- ", 12);
}

} // namespace

// Fills the brackets after the material size in the header. The job's own width, height and
// thickness stay in mm whatever the units, so the inch wording converts them while the header goes
// on printing mm.
std::string unitsNote(const JobSetup& job) {
    if (job.units == Units::millimeters) return "the user works in millimeters";
    return "the user works in inches: " + assistantText::inches(job.width) + " × " + assistantText::inches(job.height) +
           " in, " + assistantText::inches(job.thickness) + " in thick";
}

// The fallback name is worded to fit inside the brackets of the template when the job's laser has
// no name.
std::string laserMachine(const AssistantContext& c) {
    return PromptValues()
        .set("laserName", c.laserName().value_or("the job's laser"))
        .set("minFeature", oneDecimal(c.minFeature()))
        .set("minBridge", oneDecimal(c.minBridge()))
        .fill(promptLaserMachine);
}

// The bit list comes in as text and not from the context, so the caller decides how it is written;
// header passes the result of promptBitList.
std::string routerMachine(const AssistantContext& c, std::string_view bits) {
    // Without a smallest cutter the text says 3 mm, in line with the 3 mm end mill that
    // promptBitList assumes when no bits are listed.
    const auto cutter = c.smallestCutter();
    return PromptValues()
        .set("bits", std::string(bits))
        .set("minFeature", oneDecimal(c.minFeature()))
        .set("minBridge", oneDecimal(c.minBridge()))
        .set("cutter", cutter ? oneDecimal(*cutter) : "3")
        .fill(promptRouterMachine);
}

// Fills the inner texts first and inserts them as finished values, so their markers are resolved
// before promptHeader is formatted. The laser test is made once for the machine text and once for
// the intents; the two must agree, or the model would read laser rules beside router intents. The
// bit list is built only for a router job. Four common fonts stand in when the context lists none,
// and at most twelve are named.
std::string header(const AssistantContext& c) {
    const JobSetup& job = c.job();
    // Units change only how the model talks to the user. Tool arguments and the sizes in the
    // prompt remain in mm, so an inch job still lists its material in mm.
    const bool inches = job.units == Units::inches;
    return PromptValues()
        .set("W", oneDecimal(job.width))
        .set("H", oneDecimal(job.height))
        .set("T", oneDecimal(job.thickness))
        .set("halfW", oneDecimal(job.width / 2))
        .set("halfH", oneDecimal(job.height / 2))
        .set("unitsNote", unitsNote(job))
        .set("speakingRule", inches ? "When you speak to the user, give sizes in inches, the units of their material "
                                      "(millimeters in brackets if it helps); never describe the design to them in "
                                      "millimeters alone."
                                    : "Speak to the user in millimeters, the units of their material.")
        .set("machine", c.laser() ? laserMachine(c) : routerMachine(c, promptBitList(c)))
        .set("fonts", c.fonts().empty() ? "Helvetica, Georgia, Futura, Times New Roman" : promptJoined(c.fonts(), ", ", 12))
        .set("intents", std::string(c.laser() ? promptLaserIntents : promptMachiningIntents))
        .fill(promptHeader);
}

// Text heights and gaps grow with the shorter side but have floors. A 300 × 200 job gives line
// gaps of 0.05 × 200 = 10 mm and section gaps of 16 mm; a 60 × 40 job would give 2 and 3.2 mm,
// which are raised to 4 and 6.
std::string designSection(const AssistantContext& c) {
    const double S = promptShorterSide(c);
    return "\n\n" + PromptValues()
                        .set("halfW", oneDecimal(c.job().width / 2))
                        .set("halfH", oneDecimal(c.job().height / 2))
                        .set("margin", oneDecimal(c.margin()))
                        .set("lineGap", oneDecimal(0.05 * S < 4 ? 4 : 0.05 * S))
                        .set("sectionGap", oneDecimal(std::max(0.08 * S, 6.0)))
                        .set("title", promptCapHeight(c, 0.11))
                        .set("subtitle", promptCapHeight(c, 0.06))
                        .set("body", promptCapHeight(c, 0.04))
                        .set("minCap", oneDecimal(c.minCapHeight()))
                        .fill(promptDesign);
}

// Insets and text heights follow the shorter side, while baselines follow the full height, so they
// stay in the right third on tall jobs. For 300 × 200 the borders sit 10 and 16.6 mm in, the title
// between y = 140 and 160, and the date between 34 and 50. The title and subtitle shares must
// match those in designSection, or the prompt would give two heights for the same text.
std::string templatesSection(const AssistantContext& c) {
    const double S = promptShorterSide(c);
    const double height = c.job().height;
    return "\n\n" + PromptValues()
                        .set("outerInset", oneDecimal(0.05 * S))
                        .set("innerInset", oneDecimal(0.083 * S))
                        .set("titleLow", oneDecimal(0.7 * height))
                        .set("titleHigh", oneDecimal(0.8 * height))
                        .set("title", promptCapHeight(c, 0.11))
                        .set("subtitleGap", oneDecimal(0.067 * S))
                        .set("subtitle", promptCapHeight(c, 0.06))
                        .set("dateLow", oneDecimal(0.17 * height))
                        .set("dateHigh", oneDecimal(0.25 * height))
                        .set("date", promptCapHeight(c, 0.04))
                        .set("names", promptCapHeight(c, 0.07))
                        .fill(promptTemplates);
}

// Puts the sections together, general facts first and execution rules last. The creative licence
// is read once and picks the text in three places, so the permissions, philosophy and rules 6 and
// 7 cannot disagree.
std::string system(const AssistantContext& c) {
    const bool creative = c.creativeLicense();
    std::string out = header(c);
    out += "\n\n";
    out += creative ? promptCreativeLicense : promptStrictIntent;
    out += "\n\n";
    out += creative ? promptCreativePhilosophy : promptRestrainedPhilosophy;
    // No separator is added before this section or the templates, because both functions start
    // their text with a blank line themselves.
    out += designSection(c);
    out += "\n\n" + PromptValues().set("minFeature", oneDecimal(c.minFeature())).fill(promptCncRules);
    out += templatesSection(c);
    out += "\n\n";
    out += promptExecutionFirst;
    // Single line breaks here and below keep the three pieces together as one list numbered 1 to
    // 13.
    out += "\n";
    out += creative ? promptRulesCreative : promptRulesStrict;
    out += "\n";
    out += promptExecutionLast;
    return out;
}

// Takes mm and converts only for display. Units other than inches are written in mm.
std::string size(double width, double height, Units units) {
    if (units == Units::inches) return assistantText::inches(width) + " × " + assistantText::inches(height) + " in";
    return oneDecimal(width) + " × " + oneDecimal(height) + " mm";
}

// Tells the picture model how large the piece will be, so it can judge line weight. With neither
// size it returns an empty string, which artwork can join in without leaving a gap; otherwise it
// ends with a blank line that separates it from the requirements.
std::string sizeNote(std::optional<Size> artwork, std::optional<Size> material, Units units) {
    if (!artwork && !material) return {};
    std::string out = "SIZE (the user works in ";
    out += units == Units::inches ? "inches" : "millimeters";
    out += "): ";
    if (artwork) out += "the artwork will be carved at about " + size(artwork->width, artwork->height, units);
    if (material) {
        // With both sizes the material carries on the artwork's sentence; with the material alone
        // this begins the statement. Neither piece ends in a space, as the next line adds it.
        out += artwork ? " on a piece of material" : "the material is";
        out += " " + size(material->width, material->height, units);
    }
    out += ". Keep every line and gap thick enough to cut at that size; no hairlines.\n\n";
    return out;
}

// Builds the whole picture prompt in the order subject, size note, requirements. The creative flag
// is read only for the line style; stencils and silhouettes get the same text either way, with
// extras allowed only by the subject line.
std::string artwork(std::string_view subject, bool creative, std::optional<Size> size, std::optional<Size> material,
                    Units units, AssistantCommand::ArtworkStyle style) {
    // The parameter named size hides the function of that name in this scope, so the measurements
    // are written through sizeNote.
    const std::string note = sizeNote(size, material, units);
    const std::string s(subject);
    using Style = AssistantCommand::ArtworkStyle;
    switch (style) {
    case Style::line:
        if (creative)
            return "Professional illustration for premium CNC carving and laser engraving: " + s +
                   ". Clean black and white vector-style line art. You may include decorative borders, backgrounds, "
                   "textures, text, and composition elements that complete a polished carving-ready design.\n\n" +
                   note + std::string(promptLineArtRequirements);
        // The template ends without a line break, so one is added before the note or, when there
        // is no size, before the requirements. The creative text above brings its own blank line.
        return PromptValues().set("subject", s).fill(promptStrictLineArt) + "\n" + note +
               std::string(promptLineArtRequirements);
    case Style::stencil:
        return PromptValues().set("subject", s).fill(promptStencil) + "\n" + note +
               std::string(promptStencilRequirements);
    case Style::silhouette:
        return PromptValues().set("subject", s).fill(promptSilhouette) + "\n" + note +
               std::string(promptSilhouetteRequirements);
    }
    // Reached only for a value outside the three styles. The switch has no default, which lets a
    // compiler warn when a new style lacks a case; until it gets one, its prompt is empty.
    return {};
}

} // namespace quarn::AssistantPrompt
