#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Import/ImportBudget.h"
#include "QuarnCore/Import/ImportedText.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

// The reader of text (ASCII) DXF files. Everything is a pure function of its
// arguments; imports may run on any thread at once.
struct DXFImporter {
    static constexpr std::string_view errorDomain = "Quarn.DXF";
    static constexpr std::string_view notTextMessage = "The DXF file could not be read as text.";
    static constexpr std::string_view binaryMessage = "Binary DXF files are not supported — save as ASCII DXF.";
    static constexpr std::string_view damagedNote =
        "This DXF file ends early or is damaged; only part of it was imported.";

    // One group: a code and its value, trimmed. The value views the document's text.
    struct Pair {
        std::int64_t code = 0;
        std::string_view value;

        bool operator==(const Pair&) const = default;
    };

    // The decoded text of one file and its pairs in file order. Pairs, and the
    // records cut from them, view the text: keep the document while they are used.
    struct Document {
        std::unique_ptr<const std::string> text;
        std::vector<Pair> pairs;
        // The text ends before its EOF marker, or lines that should be group codes are not.
        bool damaged = false;
    };

    // One record of a section: the opening code-0 value and every pair up to the next code 0.
    struct Entity {
        std::string_view type;
        std::vector<Pair> codes;

        // The first pair with the code only.
        std::optional<std::string_view> value(std::int64_t code) const;
        // C-locale real spanning the trimmed value; infinity, not-a-number and overflow are unreadable.
        std::optional<double> doubleValue(std::int64_t code) const;
        // Decimal integer: an optional sign and digits only.
        std::optional<std::int64_t> intValue(std::int64_t code) const;
        // Every readable value of the code, in order.
        std::vector<double> all(std::int64_t code) const;
        // The first code-8 value, even when empty; "0" without one.
        std::string_view layer() const;
    };

    struct Block {
        Vec2 base;
        std::vector<Entity> entities;
    };

    using Blocks = std::map<std::string, Block, std::less<>>;          // by upper-cased name
    using PictureFiles = std::map<std::string, std::string, std::less<>>; // upper-cased handle -> file name
    using LayerColors = std::map<std::string, std::int64_t, std::less<>>; // layer name as written -> colour number

    // Decodes UTF-8 (else Latin-1), drops a byte-order mark and reads the pairs.
    // Throws ImportError of domain "Quarn.DXF": code 2 for a binary DXF.
    static Document readDocument(std::string_view bytes);
    // The pairs of a decoded text; lines that are not pairs are skipped. `damaged`
    // tells whether the text ends before its EOF marker or had to be resynchronised.
    static std::vector<Pair> pairs(std::string_view text, bool* damaged = nullptr);

    // Millimetres per drawing unit from $INSUNITS; 1 when absent or not a length we convert.
    static double unitScale(const std::vector<Pair>& pairs);
    static LayerColors layerColors(const std::vector<Pair>& pairs);
    // The records of every section with the name, in file order.
    static std::vector<Entity> sectionEntities(const std::vector<Pair>& pairs, std::string_view section);
    // The first definition of a name wins.
    static Blocks readBlocks(const std::vector<Entity>& records);
    static PictureFiles pictureFiles(const std::vector<Entity>& records);

    // "#RRGGBB" of the nine basic colour numbers (a negative number reads as its magnitude).
    static std::optional<std::string> aciColor(std::int64_t index);
    // The object coordinate system of a planar record, seen from above, its elevation
    // included; none for the identity.
    static std::optional<Transform2D> ocs(const Entity& entity);
    // The inner transform first, then the outer; none stands for the identity.
    static std::optional<Transform2D> compose(const std::optional<Transform2D>& outer,
                                              const std::optional<Transform2D>& inner);

    // A forward cursor over one record's pairs; a read looks only at the pair at
    // `position` and consumes it when its code matches (even when it does not read).
    struct Codes {
        const std::vector<Pair>& codes;
        std::size_t position = 0;

        std::optional<double> doubleValue(std::int64_t code);
        std::optional<std::int64_t> intValue(std::int64_t code);
        bool nextIs(std::int64_t code) const { return position < codes.size() && codes[position].code == code; }
    };

    // One outline gathered from the drawing, in drawing units.
    struct Piece {
        PathCurve curve;
        std::string layer;
        bool hatch = false;

        bool operator==(const Piece&) const = default;
    };

    // An arc from a centre, radius, start angle and signed sweep (degrees): one
    // bulge arc up to a half turn, two beyond.
    static PathCurve arcCurve(Vec2 center, double radius, double startDegrees, double sweepDegrees);
    // An elliptic arc from parameter `from` as cubics, one per started quarter turn;
    // a whole turn ends exactly on its start.
    static PathCurve ellipseCubics(Vec2 center, Vec2 major, Vec2 minor, double from, double sweep);
    // Each segment takes the bulge of the vertex it starts from; zero-length
    // segments are left out. None for fewer than two vertices or no segment.
    static std::optional<PathCurve> bulgeCurve(const std::vector<std::pair<Vec2, double>>& vertices, bool closed);
    // The curve a CAD program draws through a spline's fit points: the cubic
    // through them, parametrised by chord length, twice continuously
    // differentiable, leaving along the given end tangents (scaled by the
    // total chord length) or, without one, with no curvature at that end.
    // Repeated points count once; none for fewer than two points.
    static std::optional<PathCurve> fitPointCurve(std::vector<Vec2> fit, std::optional<Vec2> startTangent,
                                                  std::optional<Vec2> endTangent);
    // One edge of a hatch boundary path (1 line, 2 arc, 3 elliptic arc, 4 spline).
    static std::optional<PathCurve> hatchEdge(std::int64_t type, Codes& codes);
    // The closed boundary loops of a HATCH record; text-box paths are left out.
    static std::vector<PathCurve> hatchLoops(const Entity& hatch);
    // Hatch boundaries that repeat an outline already present (a non-hatch piece,
    // a chain or an earlier kept boundary) in any direction and from any node are dropped.
    // `probes`, when given, is increased by the outlines and nodes compared. Once
    // those and the index's lookups pass `workBudget`, the boundaries left are kept
    // unchecked and `unchecked`, when given, is set.
    static std::vector<Piece> droppingDuplicateBoundaries(std::vector<Piece> pieces,
                                                          const std::vector<PathCurve>& chains,
                                                          std::size_t* probes = nullptr,
                                                          std::size_t workBudget = SIZE_MAX,
                                                          bool* unchecked = nullptr);
    // Lookups and comparisons the duplicate check may spend per byte of file past
    // its floor: about 60 ns each, so a second a megabyte at most, where a hatch
    // of a real drawing costs two or three.
    static constexpr std::size_t duplicateWorkPerByte = 16, minimumDuplicateWork = 4'000'000;
    static constexpr std::string_view uncheckedHatchesNote =
        "This DXF has too many hatches to check them all against its outlines; some boundaries may be cut twice.";

    // One TEXT, ATTRIB or MTEXT record as read, in drawing units.
    struct RawText {
        std::string text; // control codes resolved, trimmed, never empty
        std::optional<std::string> family;
        bool bold = false;
        bool italic = false;
        double height = 0;                 // cap height before `transform`, > 0
        std::string alignment = "left";    // "left", "center", "right"
        std::string vertical = "baseline"; // "baseline", "bottom", "middle", "top"
        // From the text's own frame (x along the baseline, origin at the anchor) to the drawing.
        Transform2D transform;
        std::string layer;

        bool operator==(const RawText&) const = default;
    };

    // Upper-cased style name -> font family, when the style names one.
    using TextStyles = std::map<std::string, std::optional<std::string>, std::less<>>;

    // What the inline codes of an MTEXT string leave.
    struct MTextPlain {
        std::string text;
        std::optional<std::string> family;
        bool bold = false;
        bool italic = false;
        std::optional<double> height;
        bool relativeHeight = false;

        bool operator==(const MTextPlain&) const = default;
    };

    // TEXT or ATTRIB; none for an invisible attribute or a text with nothing to show.
    static std::optional<RawText> text(const Entity& entity, const TextStyles& styles, const std::string& layer,
                                       const std::optional<Transform2D>& insert);
    static std::optional<RawText> mtext(const Entity& entity, const TextStyles& styles, const std::string& layer,
                                        const std::optional<Transform2D>& insert);
    static MTextPlain mtextPlain(std::string_view raw);
    // Resolves "\U+XXXX"; anything else keeps its backslash.
    static std::string unicodeEscapes(std::string_view text);
    // "+" and four hex digits at `at`, naming a scalar that is not a surrogate.
    static std::optional<char32_t> hexScalar(std::u32string_view scalars, std::size_t at);
    // "%%" codes: diameter, degree, plus-minus, decimal character codes; style switches removed.
    static std::string percentCodes(std::string_view text);
    // Without spaces, tabs, line feeds and no-break spaces at either end.
    static std::string trimmedText(std::string_view text);
    // The family a TrueType, OpenType or Type 1 file name stands for.
    static std::optional<std::string> fontFileFamily(std::string_view fileName);
    static TextStyles textStyles(const std::vector<Entity>& tables);

    // Where the walk stands: the placement of the current block copy, the layer
    // that records on layer "0" take inside it, and the blocks being expanded.
    struct Context {
        std::optional<Transform2D> transform;
        std::optional<std::string> layer0;
        std::vector<std::string> stack; // upper-cased, outermost first
    };

    // Turns records into outline pieces through block inserts, within a nesting
    // limit, a repetition budget and an output budget, and remembers what it left out.
    // Each block's records are decoded once, at its first insert, in the block's
    // own frame; every copy then places what they made, refusals included.
    class Walker {
    public:
        static constexpr int depthLimit = 16;
        static constexpr std::int64_t repetitionBudget = 1000000;
        // Output units the walk may make: a segment is one, a piece or a text
        // `unitsPerItem` more, a text's bytes one per 16. Placing a block stops
        // before the units made, at the top level and in blocks, pass the limit.
        static constexpr std::size_t outputBudget = 40'000'000;
        static constexpr std::size_t unitsPerItem = 8;

        Walker(const Blocks& blocks, const TextStyles& styles, const PictureFiles& pictures);
        ~Walker();

        void walk(const std::vector<Entity>& records, const Context& context);
        void insert(const Entity& record, const std::string& layer, const Context& context);
        std::vector<std::string> warnings() const;
        // The output units made so far, and the records decoded: each once, however often placed.
        std::size_t produced() const { return produced_; }
        std::size_t decodedRecords() const { return decodedRecords_; }

        std::vector<Piece> closed;
        std::vector<Piece> open;
        std::vector<RawText> texts;
        std::set<std::string, std::less<>> skipped;
        std::vector<std::string> blockLayers;
        std::vector<std::string> pictures;
        std::vector<std::string> missingBlocks;
        bool selfInserted = false;
        bool tooDeep = false;
        std::int64_t budget = repetitionBudget;
        bool budgetHit = false;
        std::size_t outputLimit = outputBudget;

    private:
        struct Made;
        struct Decoded;
        // One record's pieces, text or reference in its own frame; `at` moves past
        // the VERTEX records a POLYLINE takes.
        Decoded decode(const std::vector<Entity>& records, std::size_t& at);
        // False when the walk of a block copy has to stop.
        bool place(const Decoded& record, const Context& context);
        const std::vector<Decoded>& decodedBlock(const Block& block);
        void add(const Made& made, const std::string& layer, const Context& context);
        // False, with the budget marked as hit, when units made inside a block would pass the limit.
        bool count(std::size_t units, const Context& context);
        const Blocks& blocks_;
        const TextStyles& styles_;
        const PictureFiles& pictureNames_;
        std::size_t produced_ = 0;
        std::size_t decodedRecords_ = 0;
        std::set<std::string, std::less<>> blockLayerSet_;
        std::map<const Block*, std::vector<Decoded>> decodedBlocks_;
    };

    struct Result {
        std::vector<VectorPath> paths;
        std::vector<std::string> warnings;
        std::vector<Layer> layers;
        std::vector<ImportedText> texts;
        // Output units made: the walk's, and the points curves were flattened to.
        std::size_t produced = 0;
    };

    // Points that the import's curves may flatten to, all paths together; curves past
    // it are left out with `pointBudgetNote`. A block of long curves inserted many
    // times stays within the walk's output budget but could otherwise flatten to billions.
    static constexpr std::size_t pointBudget = importBudget::points;
    static constexpr std::string_view pointBudgetNote =
        "This DXF's curves are too long to import in full; only part of it was imported.";

    // What one byte of the file may expand to by repeating blocks, and the output
    // units (the walk's units and the flattened points together) over the floors
    // below; the absolute caps above still hold. A small file that repeats a block
    // of curves and texts a million times would otherwise cost seconds and
    // hundreds of megabytes for its few kilobytes. A unit costs up to about 40
    // bytes and 120 ns (hatches placed by inserts, their boundaries flattened and
    // checked against the outlines), so six a byte keeps within 256 MB and a
    // second a megabyte while repeating a drawing's own outlines thirty times over.
    static constexpr std::size_t repetitionsPerByte = 32, outputPerByte = 6;
    static constexpr std::size_t minimumRepetitions = 50'000, minimumOutput = 500'000;
    // The budget a file of `bytes` bytes gets: max(floor, perByte · bytes), at most `cap`.
    static std::size_t scaledBudget(std::size_t bytes, std::size_t perByte, std::size_t floor, std::size_t cap);

    // Reads a text DXF into millimetre paths with layers and texts. Throws ImportError
    // (domain "Quarn.DXF") only for a file that is not text DXF or holds no group at
    // all; a file cut short or garbled gives what could be read and `damagedNote`.
    //
    // Memory: the decoded text (at most twice the file), a view per line while
    // splitting (16 bytes a line), its pairs (24 bytes each, at least 4 bytes of
    // file) copied into records once or twice, each block's records decoded once
    // (in proportion to the file), and the output: at most
    // max(`minimumOutput`, `outputPerByte` · n) units for a file of n bytes, the
    // walk's half of them and the flattened points, each unit up to about 40 bytes
    // as pieces, paths and points together (bench/DxfImportBench prints the peak).
    // Inside block inserts at most `Walker::repetitionBudget` records are walked.
    // So a file of n bytes needs at most about 40·n bytes plus the larger of
    // 20 MB and 240 bytes per byte of file, however often it repeats its blocks.
    static Result importDXF(std::string_view data, std::size_t pointLimit = pointBudget);


    // Number readers shared by the record accessors and the cursor reads.
    static std::optional<double> readDouble(std::string_view value);
    static std::optional<std::int64_t> readInt(std::string_view value);
    // The last piece of a path cut at slashes and backslashes.
    static std::string fileName(std::string_view path);
};

} // namespace quarn
