/*
 * Turns picture bytes from a file, the clipboard, a drop, a seed or a generator into a decoded
 * image, and that image into outlines for the design. Every picture passes through setImage;
 * picture and option changes go on to keyChanged, which stops the current trace and, if there is
 * an image, schedules another after retraceDelay. The trace works on its own copies through
 * executor_, and its result returns through the application's event queue, where stale ones are
 * dropped. Views follow along by the changed() signal. addToDesign takes the last finished trace
 * and sizes it by the seed's frame or widthMM_.
 */
#include "QuarnUI/trace/ImageTraceSheetModel.h"

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/assistant/AssistantArtwork.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ImportFlows.h"
#include "QuarnUI/model/Imports.h"

namespace quarn {

namespace {

// One pool serves all sheets and is never deleted, so no pool destructor waits for a trace at
// exit. With two threads a new trace can start while a cancelled one is still winding down.
void traceOnWorker(std::function<void()> work) {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    pool->start(std::move(work));
}

// The picture shown under the trace, its longer side at most `side`, from
// the reading program in the application.
QImage previewOf(const std::vector<std::uint8_t>& bytes, int side) {
    auto decoded = readColourPicture(bytes, std::int64_t{side} * side);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return {};
    QImage shown(int(decoded->width), int(decoded->height), QImage::Format_RGBA8888);
    if (shown.isNull()) return {};
    const auto rowBytes = static_cast<std::size_t>(decoded->width) * 4;
    // Copies row by row because QImage sets its own line addresses; the source rows are packed at
    // four bytes a pixel.
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(shown.scanLine(y), decoded->rgba.data() + rowBytes * std::size_t(y), rowBytes);
    // A picture can have no more than side × side pixels and still be too long: 4096 × 1024 equals
    // 2048 × 2048 in area, and is scaled here to 2048 × 512.
    if (std::max(shown.width(), shown.height()) > side)
        shown = shown.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return shown;
}

std::string fileError(const std::string& path, const std::error_code& error) {
    return "The file “" + std::filesystem::path(path).filename().string() + "” couldn’t be read: " + error.message() +
           ".";
}

std::string fileWriteError(const std::string& path, const std::string& why) {
    return "The file “" + std::filesystem::path(path).filename().string() + "” couldn’t be saved: " + why + ".";
}

} // namespace

std::string ImageTraceSheetModel::shapeLabel(Shape s) {
    switch (s) {
    case Shape::material: return "Match material";
    case Shape::square: return "Square";
    case Shape::landscape: return "Landscape";
    case Shape::portrait: return "Portrait";
    }
    return {};
}

// An empty executor is replaced by traceOnWorker. Description and style come back from the
// settings, and key_ starts as the key of "no picture" so that keyChanged has something to compare
// with.
ImageTraceSheetModel::ImageTraceSheetModel(Facets facets, std::optional<TraceSeed> seed, Executor executor,
                                           QObject* parent)
    : QObject(parent), facets_(facets), seed_(std::move(seed)),
      executor_(executor ? std::move(executor) : Executor(traceOnWorker)) {
    prompt_ = facets_.settings.string(promptKey).value_or("");
    styleID_ = facets_.settings.string(styleKey).value_or(ImagePromptStyle::stencil.id);
    key_ = TraceKey(nullptr, 0, options_);
}

// The work still under way is cut off here: the generation is dropped, a waiting timer is
// cancelled and a running trace is told to stop. The worker is not waited for; it owns its data
// through shared pointers, and its result is discarded on arrival because alive_ is false.
ImageTraceSheetModel::~ImageTraceSheetModel() {
    *alive_ = false;
    generation_.reset();
    stopTrace();
}

void ImageTraceSheetModel::open() {
    if (opened_) return;
    opened_ = true;
    const JobSetup& job = facets_.document.project().job;
    // Zero means no width was set yet. Material of 600 × 400 starts at 0.8 × 400 = 320; a seed's
    // frame overrides this below.
    if (widthMM_ == 0) widthMM_ = 0.8 * std::min(job.width, job.height);
    if (seed_) {
        source_ = Source::file;
        setImage(seed_->png, seed_->name);
        widthMM_ = seed_->frame.maxX - seed_->frame.minX;
        // The options are copied after setImage because that call puts the threshold back to 0.5;
        // done earlier, the seed's threshold would be lost. The clamp turns a seed value of 0 into
        // 0.05.
        TraceOptions o = options_;
        if (seed_->traceLightAreas) o.invert = true;
        if (seed_->threshold) o.threshold = std::clamp(*seed_->threshold, 0.05, 0.95);
        setOptions(o);
    } else if (facets_.imports.traceImageSeed) {
        // The path is copied and the request cleared before loading, so the same picture isn't
        // loaded again by the next sheet.
        const std::string path = *facets_.imports.traceImageSeed;
        facets_.imports.traceImageSeed.reset();
        source_ = Source::file;
        loadFile(path);
    }
    previewFocused_ = source_ == Source::file;
    Q_EMIT changed();
}

void ImageTraceSheetModel::setSource(Source s) {
    if (source_ == s) return;
    source_ = s;
    if (s == Source::file) previewFocused_ = true;
    Q_EMIT changed();
}

void ImageTraceSheetModel::setError(std::optional<std::string> message) {
    error_ = std::move(message);
    Q_EMIT changed();
}

// Decoding comes first, so unreadable bytes leave the previous picture, its trace and the options
// untouched. Any new picture starts from threshold 0.5, since the old value was tuned to other
// pixels.
bool ImageTraceSheetModel::setImage(std::vector<std::uint8_t> bytes, const std::string& name) {
    GrayImage gray;
    try {
        gray = GrayImage::decode(bytes, maxSide);
    } catch (const GrayImage::DecodeError& e) {
        setError(std::string(e.what()));
        return false;
    }
    // The preview needs the bytes and the hash needs the gray pixels, so both are taken before
    // those are moved away. A failed preview only leaves preview_ empty; the trace uses the gray
    // image and goes ahead.
    const QImage shown = previewOf(bytes, maxSide);
    pixelHash_ = TraceKey::pixelHashOf(gray);
    image_ = std::make_shared<const GrayImage>(std::move(gray));
    preview_ = shown.isNull() ? std::nullopt : std::optional<QImage>(shown);
    imageData_ = std::move(bytes);
    imageName_ = name;
    error_.reset();
    options_.threshold = 0.5;
    keyChanged();
    Q_EMIT changed();
    return true;
}

void ImageTraceSheetModel::loadFile(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return setError(fileError(path, error));
    // The size is checked before memory is reserved for the content. A file over the limit gets
    // the decoder's default message.
    if (size > static_cast<std::uintmax_t>(maxFileBytes)) return setError(std::string(GrayImage::DecodeError().what()));
    std::ifstream in(path, std::ios::binary);
    // ifstream supplies no error_code, so a failed open is reported as permission denied and a
    // short read as an I/O error. An empty file skips the read and is left to the decoder.
    if (!in) return setError(fileError(path, std::make_error_code(std::errc::permission_denied)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return setError(fileError(path, std::make_error_code(std::errc::io_error)));
    setImage(std::move(bytes), std::filesystem::path(path).filename().string());
}

void ImageTraceSheetModel::chooseFile() {
    CloudPick pick;
    pick.title = "Choose a Picture";
    pick.verb = "Choose";
    pick.kinds = {CloudFileKind::picture};
    // Both callbacks may run after the sheet has closed, so they hold a QPointer and do nothing
    // once the model is gone.
    QPointer<ImageTraceSheetModel> self(this);
    pick.local = [self] {
        if (!self) return;
        DialogService::FilePanel panel;
        panel.title = "Choose a Picture";
        panel.extensions = {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif", "bmp", "gif", "webp"};
        if (auto path = self->facets_.dialogs.openFile(panel)) self->loadFile(*path);
    };
    pick.picked = [self](const std::string& path) {
        if (self) self->loadFile(path);
    };
    facets_.imports.choose(std::move(pick));
}

// The input must hold a value; paste and drop test it before calling. The source switches to the
// file side even if the picture then fails to load, so the error appears with the matching
// controls.
void ImageTraceSheetModel::load(const std::optional<ImageTraceInput>& input) {
    source_ = Source::file;
    previewFocused_ = true;
    if (input->kind == ImageTraceInput::Kind::bitmap)
        setImage(input->data, input->name);
    else
        loadFile(input->path);
    Q_EMIT changed();
}

void ImageTraceSheetModel::paste(const QMimeData& mime) {
    const auto input = ImageTraceInput::pasted(mime);
    if (!input) return setError("The clipboard has no image or image file.");
    load(input);
}

void ImageTraceSheetModel::paste() {
    const QMimeData* mime = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (!mime) return setError("The clipboard has no image or image file.");
    paste(*mime);
}

bool ImageTraceSheetModel::drop(const QMimeData& mime) {
    if (!ImageTraceInput::acceptsDrop(mime)) return false;
    const auto input = ImageTraceInput::dropped(mime);
    if (!input) {
        // The drop was accepted but gave nothing usable. It counts as handled, hence true, and the
        // user gets a message.
        setError("That isn't an image or image file.");
        return true;
    }
    load(input);
    return true;
}

std::string ImageTraceSheetModel::pngPath(const std::string& chosen) {
    std::filesystem::path p(chosen);
    p.replace_extension(".png");
    return p.string();
}

void ImageTraceSheetModel::saveImage() {
    if (!imageData_) return;
    DialogService::FilePanel panel;
    panel.title = "Save Image";
    panel.extensions = {"png"};
    panel.suggestedName = proposedImageName;
    const auto chosen = facets_.dialogs.saveFile(panel);
    if (!chosen) return;
    const std::string path = pngPath(*chosen);
    // PNG bytes are written as they came; anything else becomes PNG, so the
    // name never lies about the contents.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test comes first because std::equal reads eight bytes from imageData_ without
    // checking its end.
    const bool isPNG = imageData_->size() >= 8 && std::equal(signature, signature + 8, imageData_->begin());
    std::optional<std::vector<std::uint8_t>> bytes = isPNG ? imageData_ : ImageTraceInput::png(*imageData_);
    if (!bytes) return setError(fileWriteError(path, "the picture could not be encoded as PNG"));
    try {
        fileio::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const Error& e) {
        setError(e.what());
    }
}

// The other option setters copy options_, change one field and end here, so an unchanged value
// neither restarts the trace nor emits changed().
void ImageTraceSheetModel::setOptions(const TraceOptions& o) {
    if (o == options_) return;
    options_ = o;
    keyChanged();
    Q_EMIT changed();
}

double ImageTraceSheetModel::specks() const { return std::sqrt(std::max(options_.minArea, 0.0)); }

// The control works in side length and the option in area: 4 is stored as a minArea of 16, and
// specks() turns 16 back into 4.
void ImageTraceSheetModel::setSpecks(double v) {
    TraceOptions o = options_;
    o.minArea = v * v;
    setOptions(o);
}

// More detail means less tolerance: 2 gives 0.5 and 1 gives 1.5. Values up to 2.5 keep the
// tolerance from going negative.
void ImageTraceSheetModel::setDetail(double v) {
    TraceOptions o = options_;
    o.simplifyTolerance = 2.5 - v;
    setOptions(o);
}

void ImageTraceSheetModel::setThreshold(double v) {
    TraceOptions o = options_;
    o.threshold = v;
    setOptions(o);
}

void ImageTraceSheetModel::setSmoothing(double v) {
    TraceOptions o = options_;
    o.smoothing = v;
    setOptions(o);
}

void ImageTraceSheetModel::setInvert(bool v) {
    TraceOptions o = options_;
    o.invert = v;
    setOptions(o);
}

void ImageTraceSheetModel::setShowImage(bool v) {
    if (showImage_ == v) return;
    showImage_ = v;
    Q_EMIT changed();
}

// A trace is either waiting on the timer or running, and both cases are handled. Setting the flag
// only asks the worker to stop; it keeps its own share of the flag, so releasing ours is fine.
// tracing_ is left for the caller to set.
void ImageTraceSheetModel::stopTrace() {
    if (pending_) {
        facets_.clock.cancel(*pending_);
        pending_.reset();
    }
    if (inFlight_) {
        inFlight_->store(true);
        inFlight_.reset();
    }
}

// Restarts the trace when picture or options differ from the last key. Dragging a slider calls
// this repeatedly, and each call cancels the timer of the one before, so tracing starts only after
// 0.12 s without a change. The old traced_ stays visible until the new result lands.
void ImageTraceSheetModel::keyChanged() {
    TraceKey key(image_.get(), pixelHash_, options_);
    if (key == key_) return;
    key_ = std::move(key);
    stopTrace();
    // Each change takes a new number; a timer or result carrying an older one is ignored.
    const std::uint64_t serial = ++serial_;
    if (!image_) {
        traced_.reset();
        tracing_ = false;
        return;
    }
    tracing_ = true;
    QPointer<ImageTraceSheetModel> self(this);
    pending_ = facets_.clock.after(retraceDelay, [self, serial] {
        if (!self || self->serial_ != serial) return;
        self->pending_.reset();
        self->startTrace(serial);
    });
}

// The worker gets the image as a shared pointer and the options by value, so setImage and
// setOptions can replace the members while it runs.
void ImageTraceSheetModel::startTrace(std::uint64_t serial) {
    ++tracesStarted_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    inFlight_ = stop;
    QPointer<ImageTraceSheetModel> self(this);
    std::shared_ptr<bool> alive = alive_;
    executor_([self, alive, stop, serial, image = image_, options = options_] {
        TraceResult result = BitmapTracer::trace(*image, options, stop.get());
        // Posted to the application object, not to this model, which may be gone by then. The
        // queued call runs in the application's thread, where the model's members may be touched,
        // and stays queued even if the executor runs the work inline.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, stop, serial, result = std::move(result)]() mutable {
                // A cancelled trace can still return a result, perhaps a partial one, so the stop
                // flag is checked again here along with the serial.
                if (!*alive || !self || stop->load() || self->serial_ != serial) return;
                self->inFlight_.reset();
                self->traced_ = std::move(result);
                self->tracing_ = false;
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
}

void ImageTraceSheetModel::setWidthMM(double mm) {
    if (widthMM_ == mm) return;
    widthMM_ = mm;
    Q_EMIT changed();
}

std::string ImageTraceSheetModel::sizeCaption() const {
    if (!seed_) return {};
    const Units units = facets_.document.project().job.units;
    const Rect2& f = seed_->frame;
    return "The vectors land on " + seed_->frameName + ": " + units.format(f.maxX - f.minX) + " × " +
           units.format(f.maxY - f.minY) + " " + std::string(units.abbreviation()) + ".";
}

std::optional<std::string> ImageTraceSheetModel::heightText() const {
    if (seed_ || !traced_) return std::nullopt;
    const Units units = facets_.document.project().job.units;
    // Keeps the proportions of the traced picture: 400 × 200 pixels at a width of 100 gives a
    // height of 50. The lower bound of 1 prevents division by zero.
    const double h = widthMM_ * static_cast<double>(traced_->imageHeight) /
                     static_cast<double>(std::max<std::int64_t>(traced_->imageWidth, 1));
    return units.format(h) + " " + std::string(units.abbreviation());
}

std::string ImageTraceSheetModel::statusText() const {
    if (!traced_) return imageName_;
    std::string s = std::to_string(traced_->loops.size()) + " shapes, " + std::to_string(traced_->pointCount()) +
                    " nodes";
    if (tracing_) s += " — tracing…";
    return s;
}

bool ImageTraceSheetModel::canAdd() const { return traced_ && !traced_->loops.empty(); }

// The tolerance is 0.6 of a picture pixel at final size, but at least 0.05. A width of 200 over
// 1000 pixels is 0.2 a pixel, giving 0.12; a width of 50 would give 0.03 and is raised to 0.05.
double ImageTraceSheetModel::fitTolerance() const {
    const double pictureWidth = static_cast<double>(std::max<std::int64_t>(traced_ ? traced_->imageWidth : 1, 1));
    const double width = seed_ ? seed_->frame.maxX - seed_->frame.minX : std::max(widthMM_, 1.0);
    return std::max(0.6 * width / pictureWidth, 0.05);
}

// canAdd guarantees that traced_ holds a value. With a seed the outlines go into its frame and
// widthMM_ is not consulted; otherwise they are scaled to widthMM_, at least 1, the same bound
// fitTolerance uses.
void ImageTraceSheetModel::addToDesign() {
    if (!canAdd()) return;
    if (seed_)
        facets_.editing.addTracedVectors(traced_->placed(seed_->frame), fitTolerance(), false);
    else
        facets_.editing.addTracedVectors(traced_->scaled(std::max(widthMM_, 1.0), {0, 0}), fitTolerance(), true);
    Q_EMIT dismissRequested();
}

// Saved on every change, so the next sheet's constructor finds the latest text.
void ImageTraceSheetModel::setPrompt(const std::string& text) {
    if (prompt_ == text) return;
    prompt_ = text;
    facets_.settings.setValue(promptKey, text);
    Q_EMIT changed();
}

void ImageTraceSheetModel::setShape(Shape s) {
    if (shape_ == s) return;
    shape_ = s;
    Q_EMIT changed();
}

void ImageTraceSheetModel::setStyleID(const std::string& id) {
    if (styleID_ == id) return;
    styleID_ = id;
    facets_.settings.setValue(styleKey, id);
    Q_EMIT changed();
}

// The fallback does not alter styleID_ or the stored setting.
const ImagePromptStyle& ImageTraceSheetModel::style() const {
    for (const ImagePromptStyle& s : ImagePromptStyle::all())
        if (s.id == styleID_) return s;
    return ImagePromptStyle::stencil;
}

std::vector<ImagePromptStyle> ImageTraceSheetModel::styleChoices() {
    return DisplayOrder::sorted(ImagePromptStyle::all(), [](const ImagePromptStyle& s) { return s.name; });
}

void ImageTraceSheetModel::setReferences(std::vector<ChatAttachment> images, std::vector<AttachmentIssue> issues) {
    references_ = std::move(images);
    referenceIssues_ = std::move(issues);
    Q_EMIT changed();
}

void ImageTraceSheetModel::setPromptFocused(bool focused) {
    if (promptFocused_ == focused) return;
    promptFocused_ = focused;
    Q_EMIT changed();
}

std::shared_ptr<ImageGenerator> ImageTraceSheetModel::generator() const {
    return AssistantArtwork::generator(facets_.plugins, facets_.assistance);
}

bool ImageTraceSheetModel::hasGenerator() const { return generator() != nullptr; }

bool ImageTraceSheetModel::acceptsReferences() const {
    const auto g = generator();
    return g && g->supportsReferenceImages();
}

std::optional<std::string> ImageTraceSheetModel::generatorText() const {
    const auto g = generator();
    if (!g) return std::nullopt;
    std::string model = facets_.assistance.ai().model(*g);
    if (model.empty()) model = "server default";
    return g->name() + " · " + model;
}

// Spaces and tabs alone count as no description; that is still enough if the style brings a suffix
// of its own.
bool ImageTraceSheetModel::canGenerate() const {
    if (!hasGenerator()) return false;
    const auto first = prompt_.find_first_not_of(" \t");
    return first != std::string::npos || !style().suffix.empty();
}

ImageGenerationRequest ImageTraceSheetModel::request() const {
    const JobSetup& job = facets_.document.project().job;
    const ImagePromptStyle::Styled styled = style().apply(prompt_);
    std::string note =
        AssistantPrompt::sizeNote(std::nullopt, AssistantPrompt::Size{job.width, job.height}, job.units);
    // Rewords the size note so that it also states the cut width. This depends on the exact phrase
    // "the material is" in the note; if the phrase is absent, the note stays as it is. Before a
    // width is known, nothing is replaced.
    if (widthMM_ > 0) {
        const std::string from = "the material is";
        const std::string to = "the picture will be cut about " + job.units.format(widthMM_) + " " +
                               std::string(job.units.abbreviation()) + " wide from material measuring";
        // The search resumes behind the inserted text, so a replacement is never scanned again.
        for (auto at = note.find(from); at != std::string::npos; at = note.find(from, at + to.size()))
            note.replace(at, from.size(), to);
    }
    const auto begin = note.find_first_not_of(" \t\r\n");
    const auto end = note.find_last_not_of(" \t\r\n");
    // A note of nothing but whitespace has no first character to find, and substr would throw on
    // npos.
    note = begin == std::string::npos ? std::string() : note.substr(begin, end - begin + 1);
    ImageGenerationRequest r;
    r.prompt = styled.prompt + ". " + note;
    r.negativePrompt = styled.negative;
    const auto [w, h] = pixelSize();
    r.width = w;
    r.height = h;
    // The references stay in the model when the generator can't take them; they are only left out
    // of the request.
    if (acceptsReferences()) r.referenceImages = references_;
    return r;
}

void ImageTraceSheetModel::generate() {
    // Stop takes Generate's place while one runs.
    if (generation_) return;
    const auto g = generator();
    if (!g) return;
    ImageGenerationRequest r = request();
    ImageGeneratorConfig config;
    // The configuration is fetched before any state changes, so a failure here only sets the
    // message and no generation appears to be running.
    try {
        config = facets_.assistance.ai().config(*g);
    } catch (const std::exception& e) {
        return setError(std::string(e.what()));
    }
    error_.reset();
    generating_ = true;
    generated_.reset();
    generatorName_ = g->name();
    generation_.emplace(g->generate(r, config));
    QPointer<ImageTraceSheetModel> self(this);
    generation_->consume(
        facets_.clock,
        [self](ImageGenerator::Bytes bytes) {
            // Each picture that arrives replaces the one before; the last is used when the stream
            // ends.
            if (self) self->generated_ = std::move(bytes);
        },
        [self](std::exception_ptr error) {
            if (self) self->generationEnded(std::move(self->generated_), error);
        });
    Q_EMIT changed();
}

void ImageTraceSheetModel::stop() {
    if (!generation_) return;
    generation_.reset();
    generated_.reset();
    generating_ = false;
    Q_EMIT changed();
}

// The picture is a parameter by value, already moved out of generated_, so the resets below don't
// lose it. A cancelled request ends without a message, and other errors keep the current picture.
void ImageTraceSheetModel::generationEnded(std::optional<ImageGenerator::Bytes> picture, std::exception_ptr error) {
    generation_.reset();
    generated_.reset();
    generating_ = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
        } catch (const std::exception& e) {
            error_ = e.what();
        } catch (...) {
            error_ = "The picture could not be generated.";
        }
        Q_EMIT changed();
        return;
    }
    // A reply without a picture is no picture: the decoder says so.
    if (!setImage(picture ? std::move(*picture) : ImageGenerator::Bytes{}, "Generated by " + generatorName_))
        return;
    Q_EMIT changed();
}

std::pair<int, int> ImageTraceSheetModel::pixelSize(Shape shape, double materialWidth, double materialHeight) {
    switch (shape) {
    case Shape::square: return {1024, 1024};
    case Shape::landscape: return {1024, 768};
    case Shape::portrait: return {768, 1024};
    case Shape::material: break;
    }
    // The longer side is 1024 and the other a multiple of 64, never below 512. Material of 300 ×
    // 200 has r = 1.5: 16 / 1.5 rounds to 11, giving 1024 × 704. At 150 × 200, r = 0.75 and 16 ×
    // 0.75 = 12 gives 768 × 1024. A height below 1 counts as 1, which avoids division by zero.
    const double r = materialWidth / std::max(materialHeight, 1.0);
    if (r >= 2) return {1024, 512};
    if (r >= 1) return {1024, static_cast<int>(std::round(16 / r)) * 64};
    if (r >= 0.5) return {static_cast<int>(std::round(16 * r)) * 64, 1024};
    return {512, 1024};
}

std::pair<int, int> ImageTraceSheetModel::pixelSize() const {
    const JobSetup& job = facets_.document.project().job;
    return pixelSize(shape_, job.width, job.height);
}

std::string ImageTraceSheetModel::emptyText() const {
    return source_ == Source::file ? "Choose, drop or paste an image." : "Describe what you want and click Generate.";
}

} // namespace quarn
