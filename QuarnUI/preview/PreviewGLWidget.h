#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWidget>
#include <QPoint>

#include "QuarnCore/Preview/PreviewFraming.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnUI/preview/AnimatedStock.h"
#include "QuarnCore/Preview/PreviewScene.h"

namespace quarn {

class PreviewUploadThread;

// The 3D scene of the preview on OpenGL 3.3 core: the carved stock (its top
// unlit with the baked colour image, its bottom and sides lit by a key and a
// fill light), the spoilboard and the dimension drawing, seen by an orbit
// camera (left-drag orbits, the wheel zooms). The baked image is sRGB and is
// written unchanged to a non-sRGB framebuffer.
class PreviewGLWidget : public QOpenGLWidget, protected QOpenGLFunctions_3_3_Core {
    Q_OBJECT
public:
    explicit PreviewGLWidget(QWidget* parent = nullptr);
    ~PreviewGLWidget() override;

    // Builds the scene's shader program once in a context of its own on a
    // thread of its own, so that the first frame of a preview loads it
    // built rather than compiling and linking it (a software driver takes
    // tens of milliseconds for that, and its first context, more); once a
    // process, from an idle turn before the preview is first asked for.
    static void buildProgramsAhead();
    // Until that is done (tests).
    static void waitForProgramsAhead();
    // Whether this widget compiled and linked its program itself.
    bool linkedItsProgram() const { return linkedHere_; }
    // The surface format every preview context asks for.
    static QSurfaceFormat requestedFormat();
    // Whether this platform gives an OpenGL 3.3 core context; probed once.
    static bool openGLAvailable();

    // Shows a new stock. It is written on the upload thread where there is
    // one, and drawn from the first frame after it is written; the previous
    // stock is drawn until then. Without one it is written in the next frame.
    // A stock that fails to upload leaves the previous one in place.
    void setStock(std::shared_ptr<const PreviewMesh> mesh);
    // Makes room for a colour image of this size ahead of its stock (the
    // view does so as a build starts), so that its upload only writes.
    void reserveTexture(int width, int height);
    // The same for the surface's vertex and index buffers. Both are made on
    // the upload thread where the platform allows one, else here.
    void reserveMesh(std::size_t vertices, std::size_t indices);
    // Blocks until the upload thread has made every room asked for and
    // written the stock set last; the next frame shows it (tests and
    // benchmarks; the view lets them come).
    void waitForUploads();
    // How many times room was made on each thread: reservations, and uploads
    // that found none.
    struct Allocations {
        int worker = 0;
        int mainThread = 0;
    };
    const Allocations& allocations() const { return allocations_; }
    // Bytes of the stocks' buffers and texels written on each thread.
    struct Written {
        std::int64_t worker = 0;
        std::int64_t mainThread = 0;
    };
    const Written& stockBytes() const { return stockBytes_; }
    // Before the widget is first shown: writes every stock on the main
    // thread, as on a platform that cannot share a context with a thread.
    void writeOnMainThread() { mainThreadOnly_ = true; }
    // Shows the cut animation's stock (and its bit) in place of the static
    // stock while one is set; none goes back to the static stock and frees
    // the animated one's buffers.
    void setAnimatedStock(std::shared_ptr<AnimatedStock> stock);
    void setBit(std::shared_ptr<const std::vector<BitModel::Part>> bit);
    // The animated stock's buffers changed in place.
    void animatedStockPatched();
    bool showsAnimatedStock() const { return static_cast<bool>(animated_); }
    // A new animated stock goes up at most this many bytes a frame (at least
    // one image row), so that no frame stalls on a large one; what was shown
    // before it (the previous stock, or the backdrop) is drawn until the
    // last slice is written.
    void setUploadSlice(std::int64_t bytes) { uploadSlice_ = std::max<std::int64_t>(bytes, 1); }
    static constexpr std::int64_t defaultUploadSlice = std::int64_t(8) << 20;
    // Whether the animated stock set is still going up.
    bool animatedStockComing() const;
    // Bytes of a new animated stock's buffers and image the last frame wrote.
    std::int64_t lastFrameUploadBytes() const { return lastFrameUploadBytes_; }
    // Triangles the last frame handed to the driver.
    std::size_t lastFrameTriangles() const { return lastFrameTriangles_; }
    // Milliseconds the last patch upload of the animated stock took.
    double lastPatchUploadMs() const { return lastPatchUploadMs_; }
    // Milliseconds the last static stock's upload took, on whichever thread wrote it.
    double lastStockUploadMs() const { return lastStockUploadMs_; }
    // Where the last stock upload's time went, ms.
    struct UploadSplit {
        double buffersMs = 0;  // vertices and indices of every part
        double textureMs = 0;  // the colour image's level 0
        double mipmapsMs = 0;
    };
    const UploadSplit& lastUploadSplit() const { return lastUploadSplit_; }
    // The dimension drawing, or none.
    void setDimensions(std::optional<PreviewDimensions::Drawing> drawing);
    // A label of the drawing as a picture and the quad it lies on.
    struct LabelPicture {
        MeshDescriptor quad;
        QImage image; // RGBA, straight alpha
    };
    // The drawing's labels in the grey that reads on `backdrop`; on any thread.
    static std::vector<LabelPicture> labelPictures(const PreviewDimensions::Drawing& drawing, QColor backdrop);
    // Blocks until the labels asked for last are drawn (tests and benchmarks).
    void waitForLabels() { labels_.wait(); }
    void setBackground(QColor colour);
    // Where the camera's picture goes in the widget (the view keeps it clear
    // of the panels floating over it).
    void setFraming(const PreviewFraming::Framing& framing);
    // Puts the camera back where the job's size places it.
    void resetCamera();

    bool hasStock() const { return stockShown_; }
    // Whether a stock's mesh is still held here (only until its upload).
    bool holdsMesh() const;
    // The context's version as major × 10 + minor, and whether it is core; 0
    // before the first initialisation or when it failed.
    int contextVersion() const { return contextVersion_; }
    bool coreProfile() const { return coreProfile_; }

Q_SIGNALS:
    // The context turned out unusable (below 3.3 or not created).
    void unavailable();
    // A stock could not be uploaded and the previous one stays.
    void uploadFailed();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

public:
    // The GPU resources of the scene; defined in detail/PreviewGLGpu.h.
    struct Gpu;

private:
    // Hands the pending stock to the upload thread, or writes and shows it.
    void startWrite();
    // Shows the stock written, or keeps the one shown when it failed.
    void finishWrite();
    void stockFailed();
    // Frees what a finished write made, unshown.
    void dropWrite();
    // The texture size to make for a w × h image: (0, 0) when a kept one
    // fits, none above the context's limit.
    std::optional<std::pair<int, int>> colourRoomFor(int width, int height) const;
    void applyReservation();
    void adoptRooms(bool wait);
    bool startAnimated();
    bool continueAnimated();
    void uploadAnimatedRows();
    void drawAnimated();
    void uploadDimensions();
    void uploadLabels(std::vector<LabelPicture> pictures);
    void startLabels();

    // The labels' pictures are drawn on a pool thread: text costs the main
    // thread tens of milliseconds, and the first time its font loads, hundreds.
    class LabelPictures {
    public:
        // `ready` runs on that thread once they are done.
        void start(std::optional<PreviewDimensions::Drawing> drawing, QColor backdrop, std::function<void()> ready);
        // The pictures once they are done, once; none before.
        std::optional<std::vector<LabelPicture>> take();
        void wait();

    private:
        struct Job {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            std::vector<LabelPicture> pictures;
        };
        std::shared_ptr<Job> job_;
    };
    LabelPictures labels_;
    void releaseGpu();

    std::unique_ptr<Gpu> gpu_;
    std::unique_ptr<PreviewUploadThread> uploads_;
    std::pair<int, int> colourInFlight_{};
    std::pair<int, int> meshInFlight_{};
    Allocations allocations_;
    Written stockBytes_;
    bool mainThreadOnly_ = false;
    std::shared_ptr<const PreviewMesh> pendingMesh_;
    // The mesh's arrays are on the GPU once it is shown: only the fact is kept.
    bool stockShown_ = false;
    std::optional<PreviewDimensions::Drawing> dimensions_;
    std::optional<std::pair<int, int>> reserved_;
    std::optional<std::pair<std::size_t, std::size_t>> reservedMesh_;
    std::shared_ptr<AnimatedStock> animated_;
    const AnimatedStock* uploadedAnimated_ = nullptr;
    std::shared_ptr<const std::vector<BitModel::Part>> bit_;
    const std::vector<BitModel::Part>* uploadedBit_ = nullptr;
    double lastPatchUploadMs_ = 0;
    std::int64_t uploadSlice_ = defaultUploadSlice;
    std::int64_t lastFrameUploadBytes_ = 0;
    std::size_t lastFrameTriangles_ = 0;
    double lastStockUploadMs_ = 0;
    UploadSplit lastUploadSplit_;
    bool dimensionsDirty_ = false;
    JobSetup job_;
    QColor background_{236, 236, 236};
    PreviewFraming::Framing framing_;
    int contextVersion_ = 0;
    bool coreProfile_ = false;
    bool usable_ = false;
    bool linkedHere_ = false;
    // Orbit camera: angles in radians, distance in metres.
    float yaw_ = 0;
    float pitch_ = 0;
    float distance_ = 1;
    bool cameraPlaced_ = false;
    QPoint lastMouse_;
};

} // namespace quarn
