// Copy and paste through the system clipboard, and placing pictures.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnPlatform/Images/OfferedPicture.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

const QString vectorsMime = QString::fromLatin1(VectorClipboard::pasteboardType.data(),
                                                static_cast<qsizetype>(VectorClipboard::pasteboardType.size()));
const std::string pictureAlertTitle = "Couldn't place the picture";
const std::string tooLargeText = "The picture is too large to place (more than 256 MB).";

QClipboard* systemClipboard() {
    // Only a GUI application has a clipboard; the headless model tests have none.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

std::string lowerExtension(const std::string& path) {
    // "Photo.PNG" gives "png", and a name without an extension gives an empty string. The lambda
    // takes an unsigned char because tolower is undefined for negative values.
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::vector<std::string> clipboardFiles(const QMimeData& mime) {
    std::vector<std::string> out;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
    return out;
}

std::optional<std::string> clipboardSVGFile(const std::vector<std::string>& files) {
    for (const std::string& f : files)
        if (lowerExtension(f) == "svg") return f;
    return std::nullopt;
}

// Only the start of the text is searched, so long text costs little; an svg tag that begins
// further in is not found. Lowering the case lets "<SVG" count too.
bool looksLikeSVG(const QString& text) { return text.left(Editing::svgSniffLength).toLower().contains("<svg"); }

bool clipboardHasImage(const QMimeData& mime, const std::vector<std::string>& files) {
    // When files are on the clipboard their names alone decide, even if picture data is offered
    // beside them. Editing::paste follows the same rule.
    if (!files.empty()) return std::any_of(files.begin(), files.end(), Editing::isPicturePath);
    return offersPicture(mime);
}

// Asks for the same forms as Editing::paste but decodes none of them, so true means there is
// something to try, not that it will succeed.
bool computeCanPaste(const QMimeData* mime) {
    if (!mime) return false;
    if (mime->hasFormat(vectorsMime)) return true;
    if (mime->hasText() && looksLikeSVG(mime->text())) return true;
    const std::vector<std::string> files = clipboardFiles(*mime);
    return clipboardSVGFile(files).has_value() || clipboardHasImage(*mime, files);
}

std::vector<std::uint8_t> clipboardBytes(const QByteArray& data) {
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

Rect2 pastedBounds(const std::vector<VectorPath>& paths) {
    // Starts from the empty rectangle, which is also the result when there are no paths.
    Rect2 r = Rect2::empty;
    for (const VectorPath& p : paths) r = r.unionWith(p.bounds());
    return r;
}

} // namespace

const std::vector<std::string>& Editing::pictureExtensions() {
    // Lower case and without the dot, to match what lowerExtension returns. The open panel in
    // placeImage takes the same list.
    static const std::vector<std::string> list{"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif", "bmp", "gif", "webp"};
    return list;
}

bool Editing::isPicturePath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    const auto& list = pictureExtensions();
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// A quarter inch is 6.35 mm, so a job in inches is nudged by a round step of its own unit.
double Editing::pasteNudge() const { return model_.document().project().job.units == Units::inches ? 6.35 : 5; }

// Has three outcomes: the bytes, none with error set, or none with oversize set to the file's size
// and error left alone. A caller has to look at oversize to tell the last from the others.
std::optional<std::vector<std::uint8_t>> Editing::readFileUpTo(const std::string& path, std::int64_t limit,
                                                                std::string& error, std::int64_t& oversize) {
    oversize = 0;
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists() || !info.isFile()) {
        error = "The file “" + info.fileName().toStdString() + "” couldn’t be opened because there is no such file.";
        return std::nullopt;
    }
    // Checked before the file is opened, so nothing is read of one that is too large. A file of
    // exactly the limit passes.
    if (info.size() > limit) {
        oversize = info.size();
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "The file “" + info.fileName().toStdString() + "” couldn’t be opened.";
        return std::nullopt;
    }
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "The file “" + info.fileName().toStdString() + "” couldn’t be read.";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> Editing::readCappedFile(const std::string& path, std::string& error) {
    std::int64_t oversize = 0;
    auto bytes = readFileUpTo(path, maxPastedBytes, error, oversize);
    // readFileUpTo leaves the message for an oversized file to its caller, so it is written here.
    if (oversize > 0)
        error = "The file “" + QFileInfo(QString::fromStdString(path)).fileName().toStdString() +
                "” is too large to place (more than 256 MB).";
    return bytes;
}

void Editing::copySelection() {
    const std::vector<VectorPath> paths = selectedPaths();
    // An empty selection leaves the clipboard's present contents in place.
    if (paths.empty()) return;
    std::string json;
    try {
        json = VectorClipboard(paths).encoded();
    } catch (const std::exception&) {
        return;
    }
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return;
    // The clipboard takes ownership in setMimeData, so this is not deleted here.
    auto* mime = new QMimeData;
    mime->setData(vectorsMime, QByteArray::fromStdString(json));
    // The same paths as SVG text, for programs that don't know the vectors' own format.
    mime->setText(QString::fromStdString(VectorClipboard::svg(paths)));
    clipboard->setMimeData(mime);
    // The next paste is nudged one step from the originals again.
    pasteCount_ = 0;
}

bool Editing::canPaste() const {
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return false;
    // The first call starts watching the clipboard and works out the answer; later calls return
    // the cached one, which changes with dataChanged.
    if (!clipboardWatched_) {
        clipboardWatched_ = true;
        auto refresh = [this, clipboard] {
            const bool now = computeCanPaste(clipboard->mimeData());
            // Views are told when the answer flips, not at each change of the clipboard.
            if (now == canPasteCached_) return;
            canPasteCached_ = now;
            changes_.publish(ModelChanges::Topic::View);
        };
        // With the model as the context object, the connection ends when the model is destroyed.
        QObject::connect(clipboard, &QClipboard::dataChanged, &model_, refresh);
        canPasteCached_ = computeCanPaste(clipboard->mimeData());
    }
    return canPasteCached_;
}

// Tries the forms from the richest down: own vectors, SVG text, an SVG file, then a picture. A
// form that can't be read leaves found false and lets the next have its turn. Paths are added at
// once, while a picture is handed to startPlacing and lands later.
void Editing::paste(std::optional<Vec2> at) {
    QClipboard* clipboard = systemClipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime) return;
    std::vector<VectorPath> paths;
    bool found = false;

    auto fromSVG = [&](std::string_view text) {
        if (text.size() > static_cast<std::size_t>(maxPastedBytes)) return false;
        SVGImporter::Result result;
        try {
            result = SVGImporter::importSVG(text);
        } catch (const std::exception&) {
            return false;
        }
        // A new group for the whole drawing, so its pieces stay together.
        const Uuid group = Uuid::random();
        for (VectorPath& p : result.paths) p.groupID = group;
        const Rect2 b = pastedBounds(result.paths);
        const JobSetup& job = model_.document().project().job;
        // Only a drawing wholly off the job is moved; one that overlaps it stays where its file
        // puts it. On a job 300 wide, a minX of 320 with a nudge of 5 shifts by -315, which brings
        // the low corner to 5. With a given point the paths are centered on it further down
        // instead.
        if (!at && !b.isEmpty() && (b.minX > job.width || b.maxX < 0 || b.minY > job.height || b.maxY < 0)) {
            const Vec2 shift{pasteNudge() - b.minX, pasteNudge() - b.minY};
            for (VectorPath& p : result.paths) p = p.transformed(Transform2D::translation(shift.x, shift.y));
        }
        if (!result.warnings.empty()) {
            std::vector<ImportNote> notes;
            for (const std::string& w : result.warnings) notes.emplace_back(ImportNote::Kind::notes, w);
            model_.messages().setAlert(Messages::AlertMessage::importCard("Pasted", notes));
        }
        paths = std::move(result.paths);
        return true;
    };

    // 1. Our own vectors.
    if (mime->hasFormat(vectorsMime)) {
        try {
            const VectorClipboard board = VectorClipboard::decode(mime->data(vectorsMime).toStdString());
            Vec2 offset{0, 0};
            // Repeated pastes step away from the originals: with a nudge of 5 the third is offset
            // by (15, -15). A paste at a given point neither uses nor advances the count.
            if (!at) {
                ++pasteCount_;
                offset = {pasteCount_ * pasteNudge(), -pasteCount_ * pasteNudge()};
            }
            paths = board.pastedPaths(offset);
            found = true;
        } catch (const std::exception&) {
        }
    }
    // 2. SVG text.
    if (!found && mime->hasText()) {
        const QString text = mime->text();
        if (looksLikeSVG(text)) found = fromSVG(text.toStdString());
    }
    // 3. An SVG file.
    const std::vector<std::string> files = clipboardFiles(*mime);
    if (!found) {
        if (const auto svgFile = clipboardSVGFile(files)) {
            std::string error;
            if (const auto bytes = readCappedFile(*svgFile, error))
                found = fromSVG(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
    }

    if (!paths.empty()) {
        if (at) {
            // The middle of the paths' common bounds goes to the point: a middle of (50, 40) and a
            // point of (100, 100) move all of them by (50, 60).
            const Vec2 c = pastedBounds(paths).center();
            for (VectorPath& p : paths) p = p.transformed(Transform2D::translation(at->x - c.x, at->y - c.y));
        }
        addPaths(std::move(paths), true, "Paste");
        model_.view().setSidebarTab(SidebarTab::design);
        setActiveToolID(SelectTool::toolID);
        return;
    }

    // 4. A picture.
    if (!files.empty()) {
        // Places the first picture among the files and ignores the rest. The path is captured by
        // value because the file is read on a pool thread after this function has returned.
        for (const std::string& f : files) {
            if (!isPicturePath(f)) continue;
            startPlacing([f](std::string& error) { return readCappedFile(f, error); },
                         std::filesystem::path(f).filename().string(), at, "Paste image",
                         [this] { showPastedPicture(); });
            return;
        }
        // Files without a picture among them end the paste, whatever picture data comes with them,
        // as clipboardHasImage also has it.
        return;
    }
    // PNG first, else the bytes of whatever picture is offered, for
    // the reading program to read or refuse.
    std::optional<OfferedPicture> offered;
    if (mime->hasFormat("image/png")) offered = OfferedPicture{"image/png", mime->data("image/png")};
    else offered = offeredPicture(*mime);
    if (!offered || offered->bytes.isEmpty()) return;
    // Refused before the bytes are copied.
    if (offered->bytes.size() > maxPastedBytes) {
        model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), pictureAlertTitle, tooLargeText, std::nullopt});
        return;
    }
    pasteImage(clipboardBytes(offered->bytes), "Pasted image", at);
}

void Editing::showPastedPicture() {
    model_.view().setSidebarTab(SidebarTab::design);
    setActiveToolID(SelectTool::toolID);
}

bool Editing::pasteImage(std::vector<std::uint8_t> data, const std::string& name, std::optional<Vec2> at) {
    return placeImage(std::move(data), name, at, "Paste image", [this] { showPastedPicture(); });
}

// What the pool makes of a picture: its PNG and pixel size, or the alert's message.
struct Editing::Placing {
    std::string name, label;
    std::optional<Vec2> at;
    std::function<void()> placed;
    // Set on the main thread when the job's result arrives; landPlacings stops at the first entry
    // without it.
    bool done = false;
    std::string error;
    std::int64_t width = 0, height = 0;
    std::optional<std::vector<std::uint8_t>> png; // none with no error: nothing to place
};

bool Editing::placeImage(std::vector<std::uint8_t> data, const std::string& name, std::optional<Vec2> at,
                         const std::string& label, std::function<void()> placed) {
    // The one failure reported by the return value. After true, a picture that can't be decoded is
    // reported by an alert from landPlacings.
    if (static_cast<std::int64_t>(data.size()) > maxPastedBytes) {
        model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), pictureAlertTitle, tooLargeText, std::nullopt});
        return false;
    }
    // Shared so that copying the read function doesn't copy the picture. The bytes are moved out
    // when it runs, so it can run once.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(data));
    startPlacing([bytes](std::string&) { return std::optional(std::move(*bytes)); }, name, at, label,
                 std::move(placed));
    return true;
}

// Queues an entry, reads and decodes the picture on a background thread, then returns to the main
// thread to fill the entry in and land it. The read function runs off the main thread and must not
// touch the model.
void Editing::startPlacing(PictureRead read, const std::string& name, std::optional<Vec2> at, const std::string& label,
                           std::function<void()> placed) {
    // The job holds its own reference, so the entry outlives a dropPlacings that empties the queue
    // meanwhile.
    auto placing = std::make_shared<Placing>();
    placing->name = name;
    placing->label = label;
    placing->at = at;
    placing->placed = std::move(placed);
    // Queued before the job starts, so pictures land in the order they were asked for, not the
    // order they finish.
    placings_.push_back(placing);
    changes_.publish(ModelChanges::Topic::View);
    QPointer<AppModel> self(&model_);
    backgroundPool().start([self, placing, read = std::move(read)] {
        std::string error;
        std::int64_t width = 0, height = 0;
        std::optional<std::vector<std::uint8_t>> png;
        // An exception must not leave the job on a pool thread, so it becomes the entry's message.
        try {
            if (const auto bytes = read(error)) {
                const GrayImage grey = GrayImage::decode(*bytes, placedPictureMaxSide);
                width = grey.width;
                height = grey.height;
                png = grey.pngData();
                // Also keeps a zero height away from the division in landPlacings.
                if (!png || width <= 0 || height <= 0) error = GrayImage::DecodeError().what();
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The application object lives on the main thread, so the queued call runs there from the
        // event loop, where the entry and the project may be changed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, placing, error = std::move(error), width, height, png = std::move(png)]() mutable {
                // The model may have been destroyed while the picture was being decoded.
                if (!self) return;
                placing->done = true;
                placing->error = std::move(error);
                placing->width = width;
                placing->height = height;
                if (placing->error.empty()) placing->png = std::move(png);
                self->editing().landPlacings();
            },
            Qt::QueuedConnection);
    });
}

void Editing::landPlacings() {
    // A later picture that is ready waits for the earlier ones.
    while (!placings_.empty() && placings_.front()->done) {
        // Keeps the entry alive after pop_front. It leaves the queue before anything is published,
        // so listeners already see the picture behind it as the one being placed.
        const std::shared_ptr<Placing> p = placings_.front();
        placings_.pop_front();
        changes_.publish(ModelChanges::Topic::View);
        if (!p->error.empty()) {
            model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), pictureAlertTitle, p->error, std::nullopt});
            // A picture that failed doesn't hold up those behind it.
            continue;
        }
        if (!p->png) continue;
        const double W = model_.document().project().job.width;
        const double H = model_.document().project().job.height;
        const double aspect = static_cast<double>(p->width) / static_cast<double>(p->height);
        // Fits the picture by width first and by height if that comes out too tall, keeping its
        // proportions. If the share were 0.5, a job of 600 by 200 and an aspect of 1.5 would give
        // 300 by 200, too tall for 100, and so 150 by 100.
        Vec2 size{placedPictureShare * W, placedPictureShare * W / aspect};
        if (size.y > placedPictureShare * H) size = {aspect * placedPictureShare * H, placedPictureShare * H};
        const Vec2 c = p->at ? *p->at : Vec2{W / 2, H / 2};
        const Vec2 lo{c.x - size.x / 2, c.y - size.y / 2};
        const Vec2 hi{c.x + size.x / 2, c.y + size.y / 2};
        // A closed rectangle exactly the size of the picture; the image finds its place through
        // this path's id.
        VectorPath frame(Uuid::random(), {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}}, true);
        PlacedImage image;
        image.id = Uuid::random();
        image.frameID = frame.id;
        image.png = std::move(*p->png);
        image.name = p->name;
        // Frame and image go in together, so the project doesn't hold an image whose frame is
        // absent.
        model_.document().mutate(p->label, [&](Project& project) {
            project.paths.push_back(frame);
            project.images.mutate().push_back(image);
        });
        // Replaces the selection each time, so when several land together the last one ends up
        // selected.
        setSelection({frame.id});
        // Called after the picture is in the project and selected, and not for one that failed or
        // was dropped.
        if (p->placed) p->placed();
    }
}

void Editing::dropPlacings() {
    // Jobs already running carry on and fill in their own entries, but those are no longer queued
    // and so are not placed.
    if (placings_.empty()) return;
    placings_.clear();
    changes_.publish(ModelChanges::Topic::View);
}

std::optional<std::string> Editing::placingPicture() const {
    if (placings_.empty()) return std::nullopt;
    // The front of the queue, the picture asked for earliest among those still waiting.
    return placings_.front()->name;
}

void Editing::placeImageFile(const std::string& path, std::optional<Vec2> at, std::function<void()> placed) {
    const std::string name = std::filesystem::path(path).filename().string();
    // The file is read in the background job, so a missing or oversized one is reported by an
    // alert when its turn comes.
    startPlacing([path](std::string& error) { return readCappedFile(path, error); }, name, at, "Place image " + name,
                 std::move(placed));
}

void Editing::placeImageFile(const std::string& path, std::optional<Vec2> at) {
    // Placing a file leads to the toolpaths tab, where a pasted picture leads to the design tab
    // and the select tool.
    placeImageFile(path, at, [this] { model_.view().setSidebarTab(SidebarTab::toolpaths); });
}

void Editing::placeImage() {
    // The user's cloud pictures join with the cloud files; until then the open panel.
    const std::optional<std::string> path = model_.dialogs().openFile(
        DialogService::FilePanel{"Choose a picture. It can be engraved with the laser or traced into vectors.",
                                 pictureExtensions(), std::nullopt});
    // Without a chosen path nothing happens; otherwise the picture is centered on the job, as no
    // point is given.
    if (path) placeImageFile(*path, std::nullopt);
}

} // namespace quarn
