/*
 * Builds the tools a chat model may call, each with a name, a description written for the model
 * and a JSON schema of its arguments as text. Small helpers make the property objects, schema()
 * wraps them into one object and dumps it, and schemas() puts the tools together in a fixed order.
 * Properties used by several tools are built once, on first use, and copied into each schema. The
 * descriptions are instructions the model acts on, so changing their wording changes what it
 * draws.
 */
#include "QuarnCore/AI/AssistantTools.h"

#include "QuarnCore/Project/GroupAnnotation.h"

namespace quarn::AssistantTools {

using Json = nlohmann::json;

namespace {

// Makes the smallest property object, such as {"type":"boolean"}; an empty description adds no
// key. Limits like "minimum" or "items" are set by the caller on the returned object.
Json toolsProperty(std::string_view type, std::string_view description = {}) {
    Json p = Json::object();
    p["type"] = type;
    if (!description.empty()) p["description"] = description;
    return p;
}

// A string limited to the listed values, which keep the order given. For left, center and right
// without a description the result is {"enum":["left","center","right"],"type":"string"}.
Json toolsEnum(std::vector<std::string> values, std::string_view description = {}) {
    Json p = toolsProperty("string", description);
    p["enum"] = std::move(values);
    return p;
}

// Adds x, y, width and height to a tool's own properties, replacing entries with the same key. It
// doesn't make them required: a tool that needs the box also has to name all four in its required
// list.
Json toolsWithBox(Json properties) {
    for (const auto& [key, value] : boxProperties().items()) properties[key] = value;
    return properties;
}

// The names in `required` are copied as given, so each has to be spelled exactly like a key in
// `properties`; a schema that requires a name it doesn't define can't be met, since other keys are
// forbidden.
ToolSchema toolsTool(std::string name, std::string description, const Json& properties,
                     const std::vector<std::string>& required) {
    return {std::move(name), std::move(description), schema(properties, required)};
}

} // namespace

// For one required string "ref" the text is
// {"additionalProperties":false,"properties":{"ref":{"type":"string"}},"required":["ref"],"type":"object"}.
// Sorted keys make the text the same for the same input, whatever order the properties were
// written in.
std::string schema(const Json& properties, const std::vector<std::string>& required) {
    try {
        Json object = Json::object();
        object["type"] = "object";
        object["properties"] = properties;
        object["required"] = required;
        // Forbids arguments the schema doesn't list, so an invented key breaks the schema instead
        // of passing as an extra.
        object["additionalProperties"] = false;
        // nlohmann's objects keep their keys sorted, so this is the sorted form.
        return object.dump();
    } catch (const Json::exception&) {
        // dump() throws when a string isn't valid UTF-8, for example. The caller then gets an
        // empty object, which places no limits on the arguments, rather than an exception.
        return "{}";
    }
}

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference. The order is that of allCases.
const std::vector<std::string>& intentValues() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> out;
        for (AssistantIntent intent : assistantIntent::allCases)
            out.emplace_back(assistantIntent::rawValue(intent));
        return out;
    }();
    return values;
}

// The same list without the relief operations, which work on a placed 3D model. The drawing tools
// make flat vectors, so the model isn't offered those values there.
const std::vector<std::string>& drawingIntentValues() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> out;
        for (AssistantIntent intent : assistantIntent::allCases)
            if (!assistantIntent::isRelief(intent)) out.emplace_back(assistantIntent::rawValue(intent));
        return out;
    }();
    return values;
}

// The enum follows allCases by itself, but the description is written by hand. A new intent would
// show up as a permitted value with no explanation until it is added to this text as well.
const Json& intentProperty() {
    static const Json p = toolsEnum(
        drawingIntentValues(),
        "How this shape will be machined: cut_through (profile through the material, for outlines and "
        "silhouettes), vcarve (V-bit carving of text and filled art), pocket (clear the inside flat), on_line "
        "(shallow groove along the line), texture (carved decorative texture filling a closed shape: a textured "
        "sign background or panel), none.");
    return p;
}

// Takes the full list because suggest_toolpath can also target a placed 3D model; the three relief
// values are explained here and not in intentProperty().
const Json& toolpathIntentProperty() {
    static const Json p = toolsEnum(
        intentValues(),
        "The operation: cut_through (profile through the material), vcarve (V-bit carving), pocket (clear the "
        "inside flat), on_line (shallow groove along the line), texture (carved decorative texture), relief_rough "
        "(3D Roughing of a placed 3D model with an end mill), relief_finish (3D Finishing of a placed 3D model "
        "with a ball nose), relief_detail (Detail Finishing of a 3D model's fine text or emboss with a small ball "
        "nose), none.");
    return p;
}

// The values and their explanations are both written out here, so they have to change together.
// "line" is described as the default because generate_artwork doesn't require a style.
const Json& artworkStyleProperty() {
    static const Json p =
        toolsEnum({"line", "stencil", "silhouette"},
                  "line (default): line art; every stroke becomes a thin closed outline. stencil: solid black "
                  "shapes joined by bridges, for decorative cutouts (then subtract it from the outline with "
                  "combine_shapes). silhouette: one solid shape with no inner detail, for a cut-out outline.");
    return p;
}

// Each inner pair starts with a string, so nlohmann reads the whole list as an object and not as
// an array of arrays. The corner is the bottom-left one: x 10, y 20, width 100 and height 50 cover
// x 10 to 110 and y 20 to 70.
const Json& boxProperties() {
    static const Json p = {
        {"x", toolsProperty("number", "Left edge of the bounding box in mm.")},
        {"y", toolsProperty("number", "Bottom edge of the bounding box in mm (Y is up).")},
        {"width", toolsProperty("number", "Width of the bounding box in mm.")},
        {"height", toolsProperty("number", "Height of the bounding box in mm.")},
    };
    return p;
}

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        // Editing is on so that the two tools added at the end are included. The creative flag
        // changes only descriptions, so either value would give the same names.
        for (const ToolSchema& tool : schemas(false, true)) out.push_back(tool.name);
        return out;
    }();
    return list;
}

// `creative` picks between a freer and a stricter wording for text and artwork, and `editing` adds
// the tools that change existing groups. The list is built anew on each call and belongs to the
// caller.
std::vector<ToolSchema> schemas(bool creative, bool editing) {
    std::vector<ToolSchema> tools;
    // The full count with editing on; without it the list holds 13.
    tools.reserve(15);

    // The corner radius is the one optional argument. For the advice on borders, 5 % of the
    // shorter side of a 300 × 200 mm blank is 10 mm, which gives x 10, y 10, width 280 and height
    // 180.
    tools.push_back(toolsTool(
        "create_rectangle",
        "Create a rectangle (optionally with rounded corners) from its bottom-left corner. Professional usage: "
        "decorative borders inset 5-8 % of the shorter side with ON_LINE intent; cut-through outlines and frames "
        "with CUT_THROUGH; recessed panels with POCKET. Double borders: outer ON_LINE about 5 % in, inner "
        "CUT_THROUGH or ON_LINE about 8 % in.",
        toolsWithBox({{"cornerRadius", toolsProperty("number", "Corner radius in mm (0 for sharp corners).")},
                      {"intent", intentProperty()}}),
        {"x", "y", "width", "height", "intent"}));

    // Placed by center and radii, so it doesn't use the shared box. A 50 mm circle around (100,
    // 60) has both radii at 25 and covers x 75 to 125 and y 35 to 85.
    tools.push_back(toolsTool(
        "create_ellipse",
        "Create an ellipse or circle from its center and radii. Professional usage: medallions and award emblems "
        "are circles (rx = ry); small decorative corner circles 5-10 mm radius. CUT_THROUGH for outlines, POCKET "
        "or VCARVE for filled shapes.",
        {{"cx", toolsProperty("number", "Center X in mm.")},
         {"cy", toolsProperty("number", "Center Y in mm.")},
         {"rx", toolsProperty("number", "Horizontal radius in mm.")},
         {"ry", toolsProperty("number", "Vertical radius in mm (same as rx for a circle).")},
         {"intent", intentProperty()}},
        {"cx", "cy", "rx", "ry", "intent"}));

    // Limits are added afterwards because the helper writes only a type and a description. Three
    // is the fewest sides a polygon can have.
    Json sides = toolsProperty("integer", "Number of sides, or points for a star.");
    sides["minimum"] = 3;
    sides["maximum"] = 64;
    // One tool serves both shapes: giving starInnerRatio asks for a star and leaving it out asks
    // for a polygon, so it must stay out of the required list. With radius 50 and ratio 0.5 the
    // inner points lie 25 mm from the center.
    tools.push_back(toolsTool(
        "create_polygon",
        "Create a regular polygon or a star from its center. Stars (starInnerRatio 0.4-0.6) make good award "
        "motifs and accents.",
        {{"cx", toolsProperty("number", "Center X in mm.")},
         {"cy", toolsProperty("number", "Center Y in mm.")},
         {"radius", toolsProperty("number", "Outer radius in mm.")},
         {"sides", sides},
         {"rotationDeg", toolsProperty("number", "Rotation in degrees, counter-clockwise.")},
         {"starInnerRatio",
          toolsProperty("number", "For a star: inner radius as a fraction of the outer radius (0.4–0.6 looks "
                                  "right). Omit for a polygon.")},
         {"intent", intentProperty()}},
        {"cx", "cy", "radius", "sides", "intent"}));

    // Equal minimum and maximum make each point exactly two numbers: [100, 50] fits, [100] and
    // [100, 50, 0] don't.
    Json pair = toolsProperty("array");
    pair["items"] = toolsProperty("number");
    pair["minItems"] = 2;
    pair["maxItems"] = 2;
    Json points = toolsProperty("array", "Points as [x, y] pairs in mm.");
    points["minItems"] = 2;
    // Copies `pair`, so its limits have to be set before this line. The result is an array of
    // arrays, such as [[0, 0], [100, 50]], which is also the shortest line allowed.
    points["items"] = pair;
    // Following the divider advice on material 300 mm wide, a line of 40 % is 120 mm long and runs
    // from x 90 to x 210.
    tools.push_back(toolsTool(
        "create_line",
        "Create a straight line or a polyline through points, optionally closed into a shape. Professional usage: "
        "decorative dividers between sections are horizontal lines 30-60 % of the material width, centered, "
        "ON_LINE intent.",
        {{"points", points},
         {"closed", toolsProperty("boolean", "Join the last point back to the first.")},
         {"intent", intentProperty()}},
        {"points", "intent"}));

    // The box is a limit, not the final size, because the aspect ratio is kept: a path of 200 ×
    // 100 units in a 50 × 50 mm box is scaled by 0.25 and comes out 50 × 25 mm.
    tools.push_back(toolsTool(
        "create_svg_path",
        "Draw any custom shape as SVG path data (M, L, H, V, C, S, Q, T, A, Z). The path is scaled to fit the box, "
        "keeping its aspect ratio. Use closed subpaths for anything to be carved or cut.",
        toolsWithBox({{"d", toolsProperty("string", "SVG path data in any units; it is fitted into the box.")},
                      {"flipY", toolsProperty("boolean", "SVG has Y down; true (default) flips it so the shape "
                                                         "is upright.")},
                      {"intent", intentProperty()}}),
        {"d", "x", "y", "width", "height", "intent"}));

    // Here x and y are a point on the baseline, not a box corner, so the tool defines its own
    // instead of using toolsWithBox. What x means depends on align, which is why align is
    // required. With a shorter side of 200 mm the guide gives titles of 22 mm, subtitles of 12 mm,
    // details of 8 mm and gaps of 10 mm. The creative flag changes only the first sentence.
    tools.push_back(toolsTool(
        "create_text",
        std::string(creative ? "Add text as carvable outlines. Use when text complements or completes the design."
                             : "Add text as carvable outlines. Use ONLY when the user explicitly requested "
                               "specific text content.") +
            " TYPOGRAPHY GUIDE: main titles about 11 % of the shorter material side in cap height, subtitles "
            "about 6 %, details about 4 %, never below the minimum. VCARVE for primary text. Center-align formal "
            "designs (x = material center, align center). Leave gaps of about 5 % of the shorter side between "
            "text blocks.",
        {{"text", toolsProperty("string", "The words to set. Newlines start new lines.")},
         {"x", toolsProperty("number", "Baseline anchor X in mm: the left end, center or right end of the text "
                                       "per align.")},
         {"y", toolsProperty("number", "Baseline Y in mm of the first line (letters stand on it).")},
         {"capHeight", toolsProperty("number", "Height of capital letters in mm.")},
         {"font", toolsProperty("string", "Font family name, e.g. Helvetica, Georgia, Futura. Omit for the "
                                          "default.")},
         {"bold", toolsProperty("boolean")},
         {"italic", toolsProperty("boolean")},
         {"align", toolsEnum({"left", "center", "right"})},
         {"intent", intentProperty()}},
        {"text", "x", "y", "capHeight", "align", "intent"}));

    // The argument called "type" sits inside "properties", so it doesn't clash with the schema's
    // own "type" key one level up.
    tools.push_back(toolsTool(
        "create_pattern",
        "Fill a box with a repeating pattern of lines or shapes. Professional usage: grid for backgrounds, hexagon "
        "for a modern look, diamond for classic elegance, wave for organic texture. ON_LINE for subtle "
        "backgrounds, CUT_THROUGH for bold fretwork.",
        toolsWithBox({{"type", toolsEnum({"grid", "hexagon", "diamond", "wave"})},
                      {"spacing", toolsProperty("number", "Distance between repeats in mm.")},
                      {"intent", intentProperty()}}),
        {"type", "x", "y", "width", "height", "spacing", "intent"}));

    // The creative flag picks both the tool's description and that of its prompt. The two have to
    // agree: the strict pair limits the model to the bare subject, while the other pair invites
    // borders and backgrounds.
    tools.push_back(toolsTool(
        "generate_artwork",
        creative ? "Generate premium AI artwork for logos, illustrations, ornamental designs, laurel wreaths, "
                   "emblems, decorative motifs, portraits or complex imagery, turned into carvable vectors. Use it "
                   "for any visual element beyond basic shapes. You may compose full premium layouts including "
                   "borders, textures and decorative elements. width and height are the maximum bounding box in "
                   "mm; aspect ratio is preserved automatically."
                 : "Generate a carving-ready line-art illustration and turn it into vectors. The prompt must "
                   "describe ONLY the subject — no backgrounds, borders, frames, text, labels or decorative "
                   "extras unless the user explicitly asked for them. width and height are the maximum bounding "
                   "box in mm; aspect ratio is preserved automatically.",
        toolsWithBox(
            {{"prompt",
              toolsProperty("string",
                            creative ? "Detailed description: style (elegant, ornate, minimalist), subject, and "
                                       "composition. May include decorative borders, backgrounds or text when "
                                       "appropriate."
                                     : "Subject-only description for the illustration. Example: 'a chihuahua dog "
                                       "standing, side view'. Do NOT include background, border, text, or scene "
                                       "elements unless the user requested them.")},
             {"style", artworkStyleProperty()},
             {"intent", intentProperty()}}),
        {"prompt", "x", "y", "width", "height", "intent"}));

    // Order carries meaning for subtract: ["G1", "G2", "G3"] cuts G2 and G3 out of G1. For weld,
    // all the groups are merged into one outline.
    Json labels = toolsProperty("array", "Two or more group labels (e.g. [\"G1\", \"G2\"]). For subtract the "
                                         "first is the shape that is cut.");
    labels["items"] = toolsProperty("string");
    tools.push_back(toolsTool(
        "combine_shapes",
        "Combine groups that are already drawn (labels from the design summary or from your earlier tool results) "
        "into one group. weld merges overlapping shapes into one outline: draw a silhouette as simple overlapping "
        "parts (a circle and a rounded rectangle for a bauble and its cap) and weld them, instead of computing a "
        "joined path yourself. subtract cuts every later group out of the first: decorative cutouts, a stencil "
        "artwork or a hanging hole cut out of an outline, which leaves them as holes in one shape. The inputs are "
        "replaced by the result.",
        {{"refs", labels}, {"operation", toolsEnum({"weld", "subtract"})}, {"intent", intentProperty()}},
        {"refs", "operation"}));

    // Only the reason is required, so the model can propose a single change, such as the
    // thickness, and leave out what the user didn't mention. The example in the text rounds 1/8
    // in, which is 3.175 mm, to 3.2 mm.
    tools.push_back(toolsTool(
        "propose_job_setup",
        "Propose changing Job Setup when the user's message names a material size, thickness or machine (laser "
        "or CNC) that differs from the job in the technical specifications. The user sees the change under your "
        "reply with Change Job Setup and Keep Current Job buttons, and the request is redone on the job they "
        "choose, so draw NOTHING in the same reply. Give only the values the user's message states or clearly "
        "implies (a 3 in ornament on 1/8 in plywood: a blank a little larger than the piece, 3.2 mm thick).",
        {{"width", toolsProperty("number", "Material width in mm.")},
         {"height", toolsProperty("number", "Material height in mm.")},
         {"thickness", toolsProperty("number", "Material thickness in mm.")},
         {"machine", toolsEnum({"laser", "cnc", "both"}, "laser (laser only), cnc (router only) or both.")},
         {"reason", toolsProperty("string", "One short sentence: what differs.")}},
        {"reason"}));

    // Has no x, y or intent, unlike the drawing tools, because the call puts nothing on the
    // material. Width and height are suggestions that the user confirms later, so the prompt alone
    // is required.
    tools.push_back(toolsTool(
        "generate_relief",
        "Generate a 3D relief (a carved sculpture, bas-relief or 3D model of a subject) as a grayscale depth map: "
        "white is high, black is low. Use it when the user asks for a 3D relief, a 3D carving or a 3D model of "
        "something; use generate_artwork for flat vector art. The depth map is shown under your reply with a "
        "“Use this relief…” button: the user then confirms its size and depth in the Import 3D Model sheet, so "
        "nothing is on the material until they do. Pictures the user attached are given to the image model as "
        "references when it can use them.",
        {{"prompt", toolsProperty("string", "The subject to sculpt, e.g. 'a wild turkey, side view, tail fanned'. "
                                            "Describe only the subject: no text, border or background.")},
         {"width", toolsProperty("number", "Suggested width on the material in mm (optional; the user confirms "
                                           "it).")},
         {"height", toolsProperty("number", "Suggested height on the material in mm (optional).")},
         {"reference", toolsProperty("string", "The file name of one attached picture to work from (optional; "
                                               "every attached picture is used when omitted).")}},
        {"prompt"}));

    // Takes no group reference: it applies to whatever the user has selected. The prompt is
    // optional because an action such as clear has nothing to describe.
    tools.push_back(toolsTool(
        "modify_selection",
        "Modify the vectors the user has selected: fill their area with a pattern, clear them, add a pattern, or "
        "outline them.",
        {{"action", toolsEnum({"fill", "clear", "pattern", "outline"})},
         {"prompt", toolsProperty("string", "What to fill or draw, when the action needs it.")}},
        {"action"}));

    // The words offered here need to be ones that AssistantScene::resolve understands. "M1" is
    // matched against the model labels, for instance, and "the model" picks each group that frames
    // a placed model. A new word in this text needs a matching case there.
    Json pathRefs = toolsProperty(
        "array", "Group labels from the design summary (e.g. \"G2\"), \"selection\" (the vectors the user has "
                 "selected; ungrouped ones are grouped for you), \"last\" / \"all\", or for 3D models their label "
                 "(\"M1\"), their frame's group, or \"the model\" (every placed model).");
    pathRefs["items"] = toolsProperty("string");
    // One call records one operation, which is why a 3D model needs a call for roughing and
    // another for finishing. Pattern and tileSize matter only for the texture intent; the schema
    // can't tell from its required list when they apply, so their descriptions say so.
    tools.push_back(toolsTool(
        "suggest_toolpath",
        "Record a machining operation (pocket, V-carve, profile, on-line groove, texture, or 3D roughing / "
        "finishing / detail on a placed 3D model) for existing groups, the selection or a 3D model. ALWAYS call "
        "this when the user asks for a toolpath or operation; describing it in words records nothing. It opens as "
        "a draft the user reviews; nothing is cut or exported automatically. For a textured background (basket "
        "weave, wood grain, waves, hammered, rattan, twill), use intent texture on a closed shape covering the "
        "area and give pattern and tileSize. For a placed 3D model (listed as Model M1… in the design summary) "
        "call it twice: relief_rough then relief_finish, and relief_detail only when the model has fine text or "
        "emboss; never pocket or vcarve a model's frame.",
        {{"pathRefs", pathRefs},
         {"intent", toolpathIntentProperty()},
         {"depth", toolsProperty("number", "Cut depth in mm; omit for the default (3D toolpaths follow the "
                                           "model's depth).")},
         {"toolType", toolsProperty("string", "Preferred bit type: endMill, ballNose, taperedBallNose, vBit, "
                                              "drill.")},
         {"pattern", toolsEnum({"basketWeave", "woodGrain", "waves", "hammered", "rattan", "twill"},
                               "Texture pattern, for intent texture.")},
         {"tileSize", toolsProperty("number", "Texture tile size in mm (basket weave block, grain or wave "
                                              "spacing, hammer mark), for intent texture. 15-40 mm suits most "
                                              "signs.")}},
        {"pathRefs", "intent"}));

    // Added at the end, so the other tools keep their order and their schemas whether editing is
    // on or off.
    if (editing) {
        // Only the group is required; the moves, the scale and the rotation can be given alone or
        // together. "Make the title bigger" needs just ref and scale: 1.5 turns letters 20 mm high
        // into 30 mm.
        tools.push_back(toolsTool(
            "transform_group",
            "Move, scale or rotate an existing group from the design summary instead of drawing it again. Use for "
            "requests like \"make the title bigger\" or \"move the logo up\".",
            {{"ref", toolsProperty("string", "Group label from the design summary (e.g. \"G2\"), \"selection\" "
                                             "(the vectors the user has selected), or \"last\" / \"all\".")},
             {"dx", toolsProperty("number", "Move right by this many mm (negative moves left).")},
             {"dy", toolsProperty("number", "Move up by this many mm (negative moves down).")},
             {"scale", toolsProperty("number", "Uniform scale about the group's center; 1 leaves the size, 1.5 is "
                                               "50% bigger.")},
             {"rotationDeg", toolsProperty("number", "Rotate about the center, degrees counter-clockwise.")}},
            {"ref"}));
        // Takes a single reference, not an array as suggest_toolpath does; several groups are
        // reached through "selection" or "all", or with one call for each.
        tools.push_back(toolsTool(
            "delete_group", "Remove an existing group from the design.",
            {{"ref", toolsProperty("string", "Group label from the design summary, \"selection\", or \"last\" / "
                                             "\"all\".")}},
            {"ref"}));
    }
    return tools;
}

} // namespace quarn::AssistantTools
