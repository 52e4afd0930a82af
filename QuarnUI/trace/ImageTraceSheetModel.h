#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatItemRecords.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ImagePromptStyle.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Tracing/BitmapTracer.h"
#include "QuarnCore/Tracing/TraceSeed.h"
#include "QuarnUI/trace/ImageTraceInput.h"
#include "QuarnUI/trace/TraceKey.h"

class QMimeData;

namespace quarn {

class Assistance;
class DialogService;
class Document;
class Editing;
class Imports;
class PluginHost;
class SettingsStore;

// The Image to Vectors sheet's state and actions, without widgets: the
// picture, the trace settings, the live trace (120 ms after the last change,
// off the main thread, only the newest shown), the size and Add to Design.
class ImageTraceSheetModel : public QObject {
    Q_OBJECT
public:
    enum class Source { generate, file };
    enum class Shape { material, square, landscape, portrait };
    using Executor = std::function<void(std::function<void()>)>;

    static constexpr double retraceDelay = 0.12; // s
    static constexpr std::int64_t maxSide = 2048;
    static constexpr std::int64_t maxFileBytes = std::int64_t{256} << 20;
    static constexpr const char* promptKey = "trace.prompt";
    static constexpr const char* styleKey = "trace.style";
    static constexpr const char* proposedImageName = "quarn-image.png";
    static TraceOptions defaultOptions() { return TraceOptions(0.5, false, 1.0, 16, 0.5); }

    static std::string sourceLabel(Source s) { return s == Source::generate ? "Generate with AI" : "Image File"; }
    static std::string shapeLabel(Shape s);

    struct Facets {
        const PluginHost& plugins;
        SettingsStore& settings;
        TaskQueue& clock;
        DialogService& dialogs;
        const Assistance& assistance;
        Imports& imports;
        const Document& document;
        Editing& editing;
    };

    // `executor` runs the trace; by default a worker thread.
    ImageTraceSheetModel(Facets facets, std::optional<TraceSeed> seed, Executor executor = {},
                         QObject* parent = nullptr);
    ~ImageTraceSheetModel() override;

    const std::optional<TraceSeed>& seed() const { return seed_; }

    // Runs once, when the sheet is shown.
    void open();

    // Decodes the bytes; on failure only the message changes.
    bool setImage(std::vector<std::uint8_t> bytes, const std::string& name);
    void loadFile(const std::string& path);
    void chooseFile();
    void paste(const QMimeData& mime);
    void paste(); // the application clipboard
    bool acceptsDrop(const QMimeData& mime) const { return ImageTraceInput::acceptsDrop(mime); }
    // False when the drop offers neither a file nor a picture (refused, no message).
    bool drop(const QMimeData& mime);
    // Asks for a place, then writes the picture as PNG.
    void saveImage();
    // The chosen name with its extension replaced by ".png".
    static std::string pngPath(const std::string& chosen);

    Source source() const { return source_; }
    void setSource(Source s);
    bool previewFocused() const { return previewFocused_; }

    const TraceOptions& options() const { return options_; }
    void setOptions(const TraceOptions& o);
    // "Ignore specks" shows √minArea; "Detail" shows 2.5 − simplifyTolerance.
    double specks() const;
    void setSpecks(double v);
    double detail() const { return 2.5 - options_.simplifyTolerance; }
    void setDetail(double v);
    void setThreshold(double v);
    void setSmoothing(double v);
    void setInvert(bool v);

    const GrayImage* image() const { return image_.get(); }
    const std::optional<QImage>& preview() const { return preview_; }
    const std::optional<std::vector<std::uint8_t>>& imageData() const { return imageData_; }
    const std::string& imageName() const { return imageName_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<TraceResult>& traced() const { return traced_; }
    bool tracing() const { return tracing_; }
    bool showImage() const { return showImage_; }
    void setShowImage(bool v);
    const TraceKey& key() const { return key_; }
    std::int64_t tracesStarted() const { return tracesStarted_; }

    double widthMM() const { return widthMM_; }
    void setWidthMM(double mm);
    // "The vectors land on …: W × H mm." with a seed, else empty.
    std::string sizeCaption() const;
    // The read-only height row, once a trace exists and there is no seed.
    std::optional<std::string> heightText() const;
    std::string statusText() const;
    bool canAdd() const;
    // The curve-fitting tolerance Add to Design uses, mm.
    double fitTolerance() const;
    void addToDesign();

    // Picture generation: the description and style outlive the sheet; the
    // shape and the reference pictures belong to it.
    const std::string& prompt() const { return prompt_; }
    void setPrompt(const std::string& text);
    const std::string& styleID() const { return styleID_; }
    void setStyleID(const std::string& id);
    // The chosen style; a stored id no longer offered means stencil.
    const ImagePromptStyle& style() const;
    // The styles as the picker lists them.
    static std::vector<ImagePromptStyle> styleChoices();
    Shape shape() const { return shape_; }
    void setShape(Shape s);
    const std::vector<ChatAttachment>& references() const { return references_; }
    const std::vector<AttachmentIssue>& referenceIssues() const { return referenceIssues_; }
    void setReferences(std::vector<ChatAttachment> images, std::vector<AttachmentIssue> issues);
    bool promptFocused() const { return promptFocused_; }
    void setPromptFocused(bool focused);
    bool generating() const { return generating_; }
    std::shared_ptr<ImageGenerator> generator() const;
    bool hasGenerator() const;
    bool acceptsReferences() const;
    // "name · model" of the generator, or nothing without one.
    std::optional<std::string> generatorText() const;
    bool canGenerate() const;
    // What Generate sends.
    ImageGenerationRequest request() const;
    // Asks the generator for a picture; the answer becomes the sheet's picture.
    void generate();
    // Cancels the running generation; nothing is shown.
    void stop();
    std::pair<int, int> pixelSize() const;
    static std::pair<int, int> pixelSize(Shape shape, double materialWidth, double materialHeight);

    // The placeholder under the empty preview.
    std::string emptyText() const;

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    void load(const std::optional<ImageTraceInput>& input);
    void keyChanged();
    void startTrace(std::uint64_t serial);
    void stopTrace();
    void setError(std::optional<std::string> message);
    void generationEnded(std::optional<ImageGenerator::Bytes> picture, std::exception_ptr error);

    Facets facets_;
    std::optional<TraceSeed> seed_;
    Executor executor_;
    bool opened_ = false;
    Source source_ = Source::generate;
    Shape shape_ = Shape::material;
    std::string prompt_;
    std::string styleID_;
    std::vector<ChatAttachment> references_;
    std::vector<AttachmentIssue> referenceIssues_;
    bool promptFocused_ = false;
    bool generating_ = false;
    // The running request; dropping it cancels it.
    std::optional<AsyncStream<ImageGenerator::Bytes>> generation_;
    std::optional<ImageGenerator::Bytes> generated_;
    std::string generatorName_;
    bool previewFocused_ = false;
    TraceOptions options_ = defaultOptions();
    std::shared_ptr<const GrayImage> image_;
    std::uint64_t pixelHash_ = 0;
    std::optional<QImage> preview_;
    std::optional<std::vector<std::uint8_t>> imageData_;
    std::string imageName_;
    std::optional<std::string> error_;
    std::optional<TraceResult> traced_;
    bool tracing_ = false;
    bool showImage_ = true;
    double widthMM_ = 0;
    TraceKey key_;
    std::uint64_t serial_ = 0;
    std::int64_t tracesStarted_ = 0;
    std::optional<TaskQueue::TimerId> pending_;
    std::shared_ptr<std::atomic<bool>> inFlight_; // the running trace's stop flag
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
