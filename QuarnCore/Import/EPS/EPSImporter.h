#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Import/EPS/EPSFilters.h"
#include "QuarnCore/Import/ImportBudget.h"
#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/VectorPath.h"

// The EPS reader: a small PostScript-subset machine that collects what a
// drawing program's page paints. Procedures are never run; short names learned
// from the prolog run as the operators they stand for.
//
// Memory: the file's bytes are held once (plus the unwrapped PostScript, at
// most the same again); the operand stack is cleared past 100,000 entries and
// arrays and dictionaries nest at most 64 deep; one picture has at most
// 67,108,864 pixels, as every picture read has, so its decoded data is at most
// 268,435,456 bytes per filter stage, its grey samples at most 67,108,864 and
// its PNG raster 4000 x 4000. Learned macros hold at most 256 operators.
// A Flate picture at that cap may come from well under a megabyte and cost
// more than 256 MB and a second: a picture of that size needs its data, and
// one past it is passed over undecoded where it has no filters.
namespace quarn::EPSImporter {

using Bytes = EPSFilters::Bytes;
using ByteView = EPSFilters::ByteView;

// ---- Container, bounding box, producer, tokens --------------------------------

struct Container {
    Bytes postScript;              // from its "%!"
    std::optional<Bytes> preview;  // the TIFF section of a binary EPS
};

// ghostscript: its ps2write and eps2write output, PDF page operators defined by
// procedures that learning cannot read.
enum class Producer { corel, illustrator, illustratorLegacy, poppler, cairo, ghostscript };
std::string_view rawValue(Producer p);

inline constexpr std::string_view domain = "Quarn.EPS";
inline constexpr std::string_view notEPSMessage = "This file isn't an EPS (PostScript) file.";
inline constexpr std::string_view nothingFoundMessage =
    "No outlines or pictures were found in this EPS. Save it again from your drawing app with outlines, or export SVG or DXF.";
inline constexpr std::string_view onlyTextMessage =
    "This EPS holds only text, which Tavren can't read. Convert the text to outlines in your drawing app and save the EPS again.";
inline constexpr std::string_view onlyProceduresMessage =
    "This EPS draws only through its own procedures, which Tavren can't run. Export SVG or DXF from your drawing app, or save the EPS again with plain outlines.";
inline constexpr std::string_view pictureTooLargeMessage =
    "The picture in this EPS is too large to import: it has more than 67,108,864 pixels. Save it again at a lower "
    "resolution, or export it as a PNG or JPEG.";
inline constexpr std::string_view pointBudgetNote =
    "This EPS's curves are too long to import in full; only part of it was imported.";

ImportError failure(std::string_view message, int code);

// Throws error 1 for a bad binary header or no "%!" within the first 1024 bytes.
Container container(ByteView data);
// In PostScript points; "%%HiResBoundingBox:" first.
std::optional<Rect2> boundingBox(ByteView postScript);
std::optional<Producer> producer(ByteView postScript, std::size_t prologEnd);

struct Token {
    enum class Kind { number, name, literal, comment, string, procBegin, procEnd, arrayBegin, arrayEnd, dictBegin, dictEnd };
    Kind kind = Kind::name;
    double number = 0;
    std::string text; // name, literal or comment

    bool operator==(const Token&) const = default;
};

// A cursor over the PostScript text; the interpreter may move `pos` forward to skip data.
struct Lexer {
    ByteView b;
    std::size_t pos = 0;

    std::optional<Token> next();
    void skipString();
    static std::optional<double> number(std::string_view word);

    static constexpr std::size_t maxCommentBytes = 200;
};

// ---- Interpreter state ----------------------------------------------------------

enum class Op {
    moveto, rmoveto, lineto, rlineto, curveto, rcurveto, curvetoV, curvetoY, closepath, arc, arcn, rect,
    fill, eofill, stroke, fillstroke, rectfill, rectstroke, rectclip, newpath, clip, eoclip, gsave, grestore,
    save, restore, concat, concat6, translate, scale, rotate, setmatrix, matrix, currentmatrix, image,
    colorimage, imagemask, text, currentfile, filter, put, load, setcolorspace, setgray, setrgbcolor,
    setcmykcolor, eexec
};
inline constexpr int opCount = 47;
std::string_view rawValue(Op op);

using OpList = std::vector<Op>;
using OpTable = std::unordered_map<std::string, OpList>;

struct Proc {
    std::vector<std::string> names; // executable names of the body, up to a cap
    bool onlyNames = true;
    int count = 0;
    // Names at any depth: one paints (fills, strokes, shows text or places a
    // picture), one makes something to paint (builds a path, shows text or
    // places a picture). A procedure with both draws something of its own.
    bool paints = false;
    bool builds = false;

    bool operator==(const Proc&) const = default;
};

struct PSFile {
    bool currentFile = false;
    std::vector<EPSFilters::Filter> filters;

    bool operator==(const PSFile&) const = default;
};

struct Operand;
using OperandArray = std::vector<Operand>;
using OperandDict = std::map<std::string, Operand, std::less<>>;

// One operand stack entry. Payloads are shared and never changed, so copying a
// stored array copies a pointer.
struct Operand {
    enum class Kind { number, boolean, literal, name, proc, array, dict, file, ops, string, arrayMark, dictMark };
    Kind kind = Kind::number;
    std::variant<double, bool, std::shared_ptr<const std::string>, std::shared_ptr<const Proc>,
                 std::shared_ptr<const OperandArray>, std::shared_ptr<const OperandDict>,
                 std::shared_ptr<const PSFile>, std::shared_ptr<const OpList>>
        payload = 0.0;
    int depth = 0; // nesting of arrays and dictionaries inside this value

    static Operand makeNumber(double v) { return {Kind::number, v, 0}; }
    static Operand makeBool(bool v) { return {Kind::boolean, v, 0}; }
    static Operand makeLiteral(std::string s) { return {Kind::literal, std::make_shared<const std::string>(std::move(s)), 0}; }
    static Operand makeName(std::string s) { return {Kind::name, std::make_shared<const std::string>(std::move(s)), 0}; }
    static Operand makeProc(Proc p) { return {Kind::proc, std::make_shared<const Proc>(std::move(p)), 0}; }
    static Operand makeArray(OperandArray a);
    static Operand makeDict(OperandDict d);
    static Operand makeFile(PSFile f) { return {Kind::file, std::make_shared<const PSFile>(std::move(f)), 0}; }
    static Operand makeOps(OpList o) { return {Kind::ops, std::make_shared<const OpList>(std::move(o)), 0}; }
    static Operand makeString() { return {Kind::string, 0.0, 0}; }
    static Operand makeMark(Kind k) { return {k, 0.0, 0}; }

    bool isMark() const { return kind == Kind::arrayMark || kind == Kind::dictMark; }
    double number() const { return std::get<double>(payload); }
    bool boolean() const { return std::get<bool>(payload); }
    const std::string& text() const { return *std::get<std::shared_ptr<const std::string>>(payload); }
    const Proc& proc() const { return *std::get<std::shared_ptr<const Proc>>(payload); }
    const OperandArray& array() const { return *std::get<std::shared_ptr<const OperandArray>>(payload); }
    const OperandDict& dict() const { return *std::get<std::shared_ptr<const OperandDict>>(payload); }
    const PSFile& file() const { return *std::get<std::shared_ptr<const PSFile>>(payload); }
    const OpList& ops() const { return *std::get<std::shared_ptr<const OpList>>(payload); }
    // The reals of an array of numbers only; none for anything else.
    std::optional<std::vector<double>> numbers() const;
};

struct SubPath {
    Vec2 start;
    std::vector<PathSegment> segments;
    bool closed = false;
};

// One painted subpath in PostScript points of the default user space.
struct Shape {
    PathCurve curve;
    bool closed = false;
};

struct GState {
    Transform2D ctm;
    std::vector<SubPath> path;
    std::optional<Vec2> current;
    // 1 grey, 3 RGB, 4 CMYK; 0 unusable space, -1 Indexed/DeviceN/Pattern, -2 Separation.
    int colorComponents = 1;
};

// One decoded picture: grey samples in stored row order and the transform from
// image space (one unit a sample) to page space in points.
struct Picture {
    std::int64_t width = 0;
    std::int64_t height = 0;
    Bytes gray; // 0 black, 255 white
    Transform2D transform;

    Rect2 bounds() const;
    // Resampled upright over the bounds, at most 4000 pixels on the longer side.
    std::optional<Bytes> pngData() const;

    static constexpr std::int64_t maxRasterSide = 4000;
};

ImportNote picturesSkipped(int count);
ImportNote textSkipped(int count);
ImportNote proceduresSkipped(int count);

// One run over one file's PostScript. Belongs to one import on one thread.
class Scanner {
public:
    struct Source {
        std::optional<PSFile> file;
        bool hex = false;
        int sources = 1;
        std::optional<std::int64_t> chunk;
    };

    explicit Scanner(Bytes bytes);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    void run();
    void run(Op op);
    void exec(const std::string& name);
    void def();
    Proc readProc();
    void comment(const std::string& text);

    // Prolog learning (reads the bytes before `end`, never runs them).
    void learnProlog(std::size_t end);
    void defineProc(const std::string& name, const Proc& proc);
    void alias(const std::string& newName, const std::string& oldName);

    std::optional<std::vector<double>> numbers(std::size_t n);
    std::optional<std::vector<double>> transformOperands(std::size_t n);
    std::vector<std::array<double, 4>> rects();

    void moveTo(Vec2 p);
    void add(const PathSegment& segment);
    void closePath();
    void arc(double x, double y, double r, double a1, double a2, bool clockwise);
    void paint(bool closing);
    void record(std::vector<Shape> shapes);

    // Pictures.
    void image(Op op);
    void filter();
    void setColorSpace();
    Source source(const std::optional<Operand>& operand);
    std::size_t dataStart() const;
    std::optional<Transform2D> placement(const std::vector<double>& matrix) const;
    static Bytes grayPixels(ByteView data, std::int64_t width, std::int64_t height, int bpc, int comps, bool planar,
                            const std::optional<std::vector<double>>& decode, bool separation);
    static Bytes planes(ByteView data, int comps, std::size_t compBytes, std::size_t chunk);
    static std::optional<Bytes> jpegGray(ByteView data, std::int64_t width, std::int64_t height);
    static Operand array(const Transform2D& t);

    void push(Operand o);
    void clearStack();
    // What running the name does: paints, or makes something to paint (see Proc).
    bool paints(const std::string& name) const;
    bool builds(const std::string& name) const;
    // Marks what the name does on the procedure being read.
    void note(Proc& proc, const std::string& name) const;
    // False, with the scan stopped, when `units` more would pass `outputLimit`.
    bool spend(std::size_t units);

    static const OpTable& standardOps();
    static const OpTable& producerOps(Producer p);

    static constexpr std::size_t maxStack = 100'000;
    static constexpr int maxDepth = 64;
    static constexpr int blockTokenLimit = 16;
    static constexpr std::size_t prologProcNames = 16;
    static constexpr std::size_t bodyProcNames = 64;
    static constexpr std::size_t maxMacroOps = 256;
    static constexpr std::int64_t maxSide = 100'000;
    // Pixels of a picture, as for the largest picture files read (GrayImage::maxDecodedPixelsOfLargeFiles).
    static constexpr std::int64_t maxSamples = std::int64_t{1} << 26;
    // Output units: a recorded or saved segment is one, a shape `unitsPerShape` more.
    static constexpr std::size_t unitsPerShape = 8;

    Bytes b;
    Lexer lexer;
    OpTable table;
    OpTable seeded;
    std::set<std::string, std::less<>> bindDefiners;
    std::set<std::string, std::less<>> loadDefiners;
    std::unordered_map<std::string, Operand> vars;
    std::vector<Operand> stack;
    GState gs;
    std::vector<GState> gstack;
    std::vector<std::pair<GState, std::size_t>> saves;
    std::vector<Shape> shapes;
    // The shapes of the latest recorded paint, for the duplicate test: the last
    // `lastPaintCount` entries of `shapes`.
    std::size_t lastPaintCount = 0;
    std::vector<Picture> pictures;
    int picturesFailed = 0;
    // Of those failed, the pictures past maxSamples.
    int picturesTooLarge = 0;
    int textCount = 0;
    // Calls of procedures that draw but could not be learned, so were skipped.
    int drawingProcsSkipped = 0;
    // Procedures defined so far that draw but could not be learned.
    std::set<std::string, std::less<>> drawingProcs;
    // Segments recorded as shapes or copied by gsave and save, and shapes at
    // `unitsPerShape` each; the scan stops before passing `outputLimit`.
    std::size_t produced = 0;
    std::size_t outputLimit = SIZE_MAX;
    bool outputExhausted = false;
    std::optional<std::size_t> blockEnd;
    int blockTokens = 0;
    int documentDepth = 0;
    bool stopped = false;
    std::size_t bodyStart = 0;
    std::optional<Producer> detectedProducer;

private:
    Operand pop();
    void closeArray();
    void closeDict();
    int openArrayMarks_ = 0;
    int openDictMarks_ = 0;
    // Where the last end-marker search found its marker, so a file of many
    // data blocks is not searched to its end each time.
    std::map<std::string, std::pair<std::size_t, std::optional<std::size_t>>, std::less<>> lastMarker_;
    std::optional<std::size_t> findMarker(std::string_view marker, std::size_t from);
};

// ---- Import driver ------------------------------------------------------------------

struct Result {
    std::vector<VectorPath> paths; // outlines in painting order, then one frame per placed picture
    std::vector<PlacedImage> images;
    std::vector<ImportNote> notes;
    std::optional<Bytes> previewPNG;
    int outlineCount = 0;
    // Output units made: the scan's, and the points outlines were flattened to.
    std::size_t produced = 0;
};

inline constexpr double pointsToMM = 25.4 / 72;
inline constexpr int maxPlacedPictures = 5; // from this many on, with outlines, pictures are left out
inline constexpr std::int64_t previewMaxSide = 3000;

// The output a file of n bytes may make: max(`minimumOutput`, `outputPerByte` · n)
// units, at most the import point budget shared with the other vector formats.
// The scan may use half; flattening outlines takes what it left. Past it the
// rest is left out with `pointBudgetNote`. Each unit costs about 100 bytes, so
// a file needs at most its own size a few times over plus that.
inline constexpr std::size_t outputPerByte = 32, minimumOutput = 500'000;

// Throws ImportError with domain "Quarn.EPS": code 1 (not an EPS) or 2 (nothing usable).
Result importEPS(ByteView data, const std::string& name, std::size_t pointLimit = importBudget::points);

} // namespace quarn::EPSImporter
