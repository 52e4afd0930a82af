#include "QuarnUI/preview/PreviewGLWidget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QWheelEvent>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"
#include "QuarnUI/preview/PreviewUploadThread.h"

namespace quarn {

namespace {

const char* const sceneVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 model;
uniform mat4 viewProjection;
out vec3 vNormal;
out vec2 vUv;
void main() {
    gl_Position = viewProjection * model * vec4(position, 1.0);
    vNormal = mat3(model) * normal;
    vUv = uv;
}
)";

// mode 0: the baked stock image, unlit (its rows run from the largest Y; it
// fills the part colourScale of a texture that may be larger);
// 1: a flat unlit colour; 2: a colour lit by the key and fill lights;
// 3: a text image with straight alpha.
const char* const sceneFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
uniform int mode;
uniform sampler2D colourMap;
uniform vec2 colourScale;
uniform vec3 tint;
uniform vec3 keyDirection;
uniform vec3 fillDirection;
uniform float keyWeight;
uniform float fillWeight;
uniform float ambient;
uniform float opacity;
out vec4 fragColor;
void main() {
    if (mode == 0) {
        fragColor = vec4(texture(colourMap, vec2(vUv.x, 1.0 - vUv.y) * colourScale).rgb, 1.0);
    } else if (mode == 1) {
        fragColor = vec4(tint, opacity);
    } else if (mode == 2) {
        vec3 n = normalize(vNormal);
        float light = ambient + keyWeight * max(dot(n, keyDirection), 0.0)
                    + fillWeight * max(dot(n, fillDirection), 0.0);
        fragColor = vec4(tint * min(light, 1.0), opacity);
    } else {
        vec4 t = texture(colourMap, vUv);
        if (t.a < 0.02) discard;
        fragColor = t;
    }
}
)";

constexpr float keyShare = 0.7f;   // of the light an upward face gets from the key
constexpr float ambientShare = 0.25f;

using Vertex = std::array<float, 8>;

// One part's arrays, read where they are: the big stock parts go from the
// mesh straight into mapped buffers without a copy on the way.
struct MeshArrays {
    std::span<const std::array<float, 3>> positions;
    std::span<const std::array<float, 3>> normals; // shorter: `normal` for the rest
    std::span<const std::array<float, 2>> uvs;     // shorter: (0, 0) for the rest
    std::span<const std::uint32_t> indices;
    std::array<float, 3> normal{0, 0, 1};
    bool flipped = false; // each triangle's winding reversed, to face down
};

MeshArrays arraysOf(const MeshDescriptor& d) { return {d.positions, d.normals, d.uvs, d.indices}; }

// Big parts are written by several threads, in blocks of this many elements.
constexpr std::size_t uploadBlock = 1 << 16;

template <class Body> void inBlocks(std::size_t count, const Body& body) {
    const auto blocks = static_cast<std::int64_t>((count + uploadBlock - 1) / uploadBlock);
    const int workers = blocks > 1 ? std::max(1, ComputeBudget::activeProcessors()) : 1;
    relief::parallelFor(workers, blocks, [&](std::int64_t b) {
        const std::size_t begin = static_cast<std::size_t>(b) * uploadBlock;
        body(begin, std::min(count, begin + uploadBlock));
    });
}

void interleaveInto(Vertex* out, const MeshArrays& a) {
    inBlocks(a.positions.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto& p = a.positions[k];
            const auto& n = k < a.normals.size() ? a.normals[k] : a.normal;
            const auto t = k < a.uvs.size() ? a.uvs[k] : std::array<float, 2>{0, 0};
            out[k] = {p[0], p[1], p[2], n[0], n[1], n[2], t[0], t[1]};
        }
    });
}

void indicesInto(std::uint32_t* out, const MeshArrays& a) {
    if (!a.flipped) {
        inBlocks(a.indices.size(), [&](std::size_t begin, std::size_t end) {
            std::copy(a.indices.begin() + static_cast<std::ptrdiff_t>(begin),
                      a.indices.begin() + static_cast<std::ptrdiff_t>(end), out + begin);
        });
        return;
    }
    const std::size_t triangles = a.indices.size() / 3;
    inBlocks(triangles, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            out[3 * t] = a.indices[3 * t];
            out[3 * t + 1] = a.indices[3 * t + 2];
            out[3 * t + 2] = a.indices[3 * t + 1];
        }
    });
}

// Fills the buffer bound at `target` through a mapping, or through a copy
// where the driver maps nothing. A buffer of at least `capacity` bytes is
// written where it is: new storage would be faulted in page by page.
template <class T, class Fill>
void fillBuffer(QOpenGLExtraFunctions& gl, GLenum target, int& capacity, std::size_t count, const Fill& fill) {
    const auto bytes = static_cast<int>(count * sizeof(T));
    const bool kept = bytes > 0 && bytes <= capacity;
    if (!kept) {
        gl.glBufferData(target, bytes, nullptr, GL_STATIC_DRAW);
        capacity = bytes;
    }
    if (count == 0) return;
    const GLbitfield access = kept ? GL_MAP_WRITE_BIT : GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    if (void* mapped = gl.glMapBufferRange(target, 0, bytes, access)) {
        fill(static_cast<T*>(mapped));
        if (gl.glUnmapBuffer(target)) return;
    }
    std::vector<T> copy(count);
    fill(copy.data());
    gl.glBufferSubData(target, 0, bytes, copy.data());
}

// A box as 12 triangles appended to `d`.
void appendBox(MeshDescriptor& d, const PreviewDimensions::Box& b) {
    const auto base = static_cast<std::uint32_t>(d.positions.size());
    for (int k = 0; k < 8; ++k) {
        d.positions.push_back({static_cast<float>(b.centre[0] + ((k & 1) ? 0.5 : -0.5) * b.size[0]),
                               static_cast<float>(b.centre[1] + ((k & 2) ? 0.5 : -0.5) * b.size[1]),
                               static_cast<float>(b.centre[2] + ((k & 4) ? 0.5 : -0.5) * b.size[2])});
        d.normals.push_back({0, 0, 1});
    }
    static constexpr std::uint32_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (std::uint32_t f : faces) d.indices.push_back(base + f);
}

bool darkBackdrop(const QColor& backdrop) { return backdrop.lightnessF() < 0.5; }

// The rulers' grey has to read on the backdrop around the board: dark on a
// light one, light on a dark one.
QVector3D toneColour(PreviewDimensions::Tone tone, const QColor& backdrop) {
    switch (tone) {
    case PreviewDimensions::Tone::red: return {1.0f, 0.231f, 0.188f};
    case PreviewDimensions::Tone::blue: return {0.0f, 0.478f, 1.0f};
    case PreviewDimensions::Tone::grey: break;
    }
    return darkBackdrop(backdrop) ? QVector3D{0.85f, 0.85f, 0.85f} : QVector3D{0.15f, 0.15f, 0.15f};
}

QVector3D towards(const PreviewScene::Vec3& p) { return QVector3D(p[0], p[1], p[2]).normalized(); }

} // namespace

struct PreviewGLWidget::Gpu {
    // Raw names, since buffers made on the upload thread are taken over.
    struct Mesh {
        QOpenGLVertexArrayObject vao; // a context's own: made where it is drawn
        GLuint vertices = 0;
        GLuint indices = 0;
        int count = 0;
        int vertexBytes = 0; // the buffers' sizes, at least what they hold
        int indexBytes = 0;
        Mesh() = default;
        Mesh(const Mesh&) = delete;
        Mesh& operator=(const Mesh&) = delete;
        ~Mesh() {
            if (QOpenGLContext* c = QOpenGLContext::currentContext()) {
                const GLuint names[2] = {vertices, indices};
                c->functions()->glDeleteBuffers(2, names);
            }
        }
    };
    // The colour image's texture with its full chain of levels.
    struct Texture {
        GLuint id = 0;
        int w = 0;
        int h = 0;
        int levels = 0;
        Texture() = default;
        Texture(const Texture&) = delete;
        Texture& operator=(const Texture&) = delete;
        ~Texture() {
            if (QOpenGLContext* c = QOpenGLContext::currentContext(); c && id) c->functions()->glDeleteTextures(1, &id);
        }
        int width() const { return w; }
        int height() const { return h; }
        int mipLevels() const { return levels; }
    };
    struct Label {
        std::unique_ptr<Mesh> quad;
        std::unique_ptr<QOpenGLTexture> texture;
    };
    QOpenGLShaderProgram program;
    std::unique_ptr<Mesh> surface, bottom, skirt, spoilboard;
    // The surface and bottom shown before these, filled again by the next
    // stock: writing into buffers costs far less than new ones.
    std::unique_ptr<Mesh> spareSurface, spareBottom;
    // Kept across stocks and only replaced when a larger image comes: a new
    // texture's storage costs far more than writing into one. The image sits
    // in its corner and fills colourScale of it.
    std::unique_ptr<Texture> colour;
    std::unique_ptr<Texture> largerColour; // reserved, taken by the next stock that needs it
    QVector2D colourScale{1, 1};
    bool colourShown = false; // a stock without an image draws its top plain
    std::array<float, 3> sideColour{};
    std::array<std::unique_ptr<Mesh>, 3> boxes; // by tone
    // The cut animation's surface: buffers of a fixed size written in rows.
    struct Animated {
        QOpenGLVertexArrayObject vao;
        QOpenGLBuffer positions{QOpenGLBuffer::VertexBuffer};
        QOpenGLBuffer normals{QOpenGLBuffer::VertexBuffer};
        QOpenGLBuffer uvs{QOpenGLBuffer::VertexBuffer};
        QOpenGLBuffer indices{QOpenGLBuffer::IndexBuffer};
        GLuint texture = 0;
        int count = 0;
        std::unique_ptr<Mesh> bottom, skirt, spoilboard;
    };
    std::unique_ptr<Animated> animated;
    std::vector<std::unique_ptr<Mesh>> bitMeshes; // one per part of the shown bit
    std::vector<Label> labels;
    int maxTextureSize = 0;
};

PreviewGLWidget::PreviewGLWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(requestedFormat());
    setMinimumSize(100, 100);
}

PreviewGLWidget::~PreviewGLWidget() {
    QOpenGLContext* ctx = context();
    if (!ctx) return;
    // The base class destroys the context after this object is gone: its
    // signal must not reach us then.
    disconnect(ctx, nullptr, this, nullptr);
    if (gpu_) {
        makeCurrent();
        releaseGpu();
        doneCurrent();
    }
}

QSurfaceFormat PreviewGLWidget::requestedFormat() {
    QSurfaceFormat f;
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setSamples(0);
    f.setColorSpace(QColorSpace()); // never an sRGB framebuffer
    return f;
}

bool PreviewGLWidget::openGLAvailable() {
    if (!qGuiApp) return false; // no platform to ask yet
    static const bool available = [] {
        // The offscreen platform has no OpenGL to draw with.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
        QOpenGLContext probe;
        probe.setFormat(requestedFormat());
        if (!probe.create()) return false;
        const QSurfaceFormat f = probe.format();
        return f.version() >= qMakePair(3, 3) && f.profile() == QSurfaceFormat::CoreProfile;
    }();
    return available;
}

void PreviewGLWidget::setStock(std::shared_ptr<const PreviewMesh> mesh) {
    pendingMesh_ = std::move(mesh);
    update();
}

void PreviewGLWidget::setDimensions(std::optional<PreviewDimensions::Drawing> drawing) {
    dimensions_ = std::move(drawing);
    dimensionsDirty_ = true;
    update();
}

void PreviewGLWidget::setBackground(QColor colour) {
    // The labels' pictures hold their grey, so a switch of scheme draws them again.
    if (darkBackdrop(colour) != darkBackdrop(background_)) dimensionsDirty_ = true;
    background_ = colour;
    update();
}

void PreviewGLWidget::resetCamera() {
    const auto cam = PreviewScene::makeCamera(job_, height() > 0 ? float(width()) / float(height()) : 1.5f);
    yaw_ = 0;
    pitch_ = std::atan2(0.7f, 1.0f);
    distance_ = cam.distance;
    cameraPlaced_ = true;
    update();
}

void PreviewGLWidget::initializeGL() {
    QOpenGLContext* ctx = context();
    const QSurfaceFormat f = ctx ? ctx->format() : QSurfaceFormat();
    contextVersion_ = ctx && ctx->isValid() ? f.majorVersion() * 10 + f.minorVersion() : 0;
    coreProfile_ = f.profile() == QSurfaceFormat::CoreProfile;
    usable_ = contextVersion_ >= 33 && coreProfile_ && initializeOpenGLFunctions();
    if (usable_) {
        gpu_ = std::make_unique<Gpu>();
        usable_ = gpu_->program.addShaderFromSourceCode(QOpenGLShader::Vertex, sceneVertexShader) &&
                  gpu_->program.addShaderFromSourceCode(QOpenGLShader::Fragment, sceneFragmentShader) &&
                  gpu_->program.link();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gpu_->maxTextureSize);
    }
    if (!usable_) {
        gpu_.reset();
        Q_EMIT unavailable();
        return;
    }
    connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGpu();
        doneCurrent();
    });
    uploads_ = PreviewUploadThread::start(ctx, this, [this] { update(); });
    if (!uploads_) qWarning("3D preview: no upload thread; room for each stock is made on the main thread");
    applyReservation();
}

void PreviewGLWidget::releaseGpu() {
    uploads_.reset(); // stops the thread and frees the room no one took
    colourInFlight_ = {};
    meshInFlight_ = {};
    if (gpu_ && gpu_->animated && gpu_->animated->texture) glDeleteTextures(1, &gpu_->animated->texture);
    gpu_.reset();
    uploadedAnimated_ = nullptr;
    uploadedBit_ = nullptr;
}

void PreviewGLWidget::setAnimatedStock(std::shared_ptr<AnimatedStock> stock) {
    animated_ = std::move(stock);
    update();
}

void PreviewGLWidget::setBit(std::shared_ptr<const std::vector<BitModel::Part>> bit) {
    bit_ = std::move(bit);
    update();
}

void PreviewGLWidget::animatedStockPatched() { update(); }

void PreviewGLWidget::resizeGL(int, int) {}

namespace {

// A mesh of the arrays; `reuse`, when given, is filled again in place of a new one.
std::unique_ptr<PreviewGLWidget::Gpu::Mesh> makeMesh(const MeshArrays& a,
                                                     std::unique_ptr<PreviewGLWidget::Gpu::Mesh> reuse = nullptr) {
    auto m = reuse ? std::move(reuse) : std::make_unique<PreviewGLWidget::Gpu::Mesh>();
    // Buffers taken over from the upload thread come without a vertex array.
    if (!m->vao.isCreated() && !m->vao.create()) return nullptr;
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    if (!m->vertices) gl->glGenBuffers(1, &m->vertices);
    if (!m->indices) gl->glGenBuffers(1, &m->indices);
    if (!m->vertices || !m->indices) return nullptr;
    QOpenGLVertexArrayObject::Binder bind(&m->vao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m->vertices);
    fillBuffer<Vertex>(*gl, GL_ARRAY_BUFFER, m->vertexBytes, a.positions.size(), [&](Vertex* out) { interleaveInto(out, a); });
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->indices);
    const std::size_t indexCount = a.flipped ? a.indices.size() / 3 * 3 : a.indices.size();
    fillBuffer<std::uint32_t>(*gl, GL_ELEMENT_ARRAY_BUFFER, m->indexBytes, indexCount,
                              [&](std::uint32_t* out) { indicesInto(out, a); });
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    gl->glEnableVertexAttribArray(2);
    gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    m->count = static_cast<int>(indexCount);
    return m;
}

std::unique_ptr<PreviewGLWidget::Gpu::Mesh> makeMesh(const MeshDescriptor& d,
                                                     std::unique_ptr<PreviewGLWidget::Gpu::Mesh> reuse = nullptr) {
    return makeMesh(arraysOf(d), std::move(reuse));
}

} // namespace

namespace {

// A side of the kept colour texture: a multiple of 256 texels, so that its
// levels up to 8 halve exactly as the image's own do, and half as long again
// as the side it replaces when it has to grow.
int keptColourSide(int need, int current, int maxSide) {
    int side = std::max(need, current);
    if (need > current && current > 0) side = std::max(need, current + current / 2);
    return std::min((side + 255) / 256 * 256, maxSide);
}

using ColourTexture = PreviewGLWidget::Gpu::Texture;

std::unique_ptr<ColourTexture> newColourTexture(QOpenGLExtraFunctions& gl, int width, int height) {
    const GLuint id = PreviewUploadThread::newColourTexture(gl, width, height);
    if (!id) return nullptr;
    auto t = std::make_unique<ColourTexture>();
    t->id = id;
    t->w = width;
    t->h = height;
    t->levels = PreviewUploadThread::levelsFor(width, height);
    return t;
}

// Writes a w × h image into a level of the texture from its corner, with its
// last column and row once more beyond it, so that filtering at the image's
// edge never reads what an earlier, larger image left there.
void writeColourLevel(QOpenGLExtraFunctions& gl, const ColourTexture& t, int level, const std::uint8_t* rgba, int w,
                      int h) {
    const int lw = std::max(1, t.width() >> level), lh = std::max(1, t.height() >> level);
    const int cw = std::min(w, lw), ch = std::min(h, lh);
    gl.glBindTexture(GL_TEXTURE_2D, t.id);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    auto put = [&](int x, int y, int width, int height, int skipX, int skipY) {
        gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipX);
        gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, skipY);
        gl.glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    };
    put(0, 0, cw, ch, 0, 0);
    if (w < lw) put(w, 0, 1, ch, w - 1, 0);
    if (h < lh) put(0, h, cw, 1, 0, h - 1);
    if (w < lw && h < lh) put(w, h, 1, 1, w - 1, h - 1);
    // Back to the defaults the rest of the widget's uploads assume.
    gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

} // namespace

std::optional<std::pair<int, int>> PreviewGLWidget::colourRoomFor(int width, int height) const {
    const int maxSide = gpu_->maxTextureSize;
    if (width > maxSide || height > maxSide) return std::nullopt;
    auto fits = [&](const std::unique_ptr<Gpu::Texture>& t) { return t && t->width() >= width && t->height() >= height; };
    if (fits(gpu_->colour) || fits(gpu_->largerColour)) return std::pair{0, 0};
    const Gpu::Texture* kept = gpu_->largerColour ? gpu_->largerColour.get() : gpu_->colour.get();
    return std::pair{keptColourSide(width, kept ? kept->width() : 0, maxSide),
                     keptColourSide(height, kept ? kept->height() : 0, maxSide)};
}

bool PreviewGLWidget::reserveColour(int width, int height) {
    const auto room = colourRoomFor(width, height);
    if (!room) return false;
    if (room->first == 0) return true;
    auto fresh = newColourTexture(*context()->extraFunctions(), room->first, room->second);
    if (!fresh) return false;
    ++allocations_.mainThread;
    gpu_->largerColour = std::move(fresh);
    return true;
}

void PreviewGLWidget::reserveTexture(int width, int height) {
    reserved_ = {width, height};
    if (!gpu_ || !context()) return;
    makeCurrent();
    applyReservation();
    doneCurrent();
}

void PreviewGLWidget::reserveMesh(std::size_t vertices, std::size_t indices) {
    reservedMesh_ = {vertices, indices};
    if (!gpu_ || !context()) return;
    makeCurrent();
    applyReservation();
    doneCurrent();
}

void PreviewGLWidget::applyReservation() {
    if (!gpu_) return;
    PreviewUploadThread::Request request;
    if (reservedMesh_) {
        const auto [vertices, indices] = *reservedMesh_;
        reservedMesh_.reset();
        const auto vertexBytes = static_cast<int>(std::min<std::size_t>(vertices * sizeof(Vertex), INT_MAX));
        const auto indexBytes = static_cast<int>(std::min<std::size_t>(indices * sizeof(std::uint32_t), INT_MAX));
        const auto& spare = gpu_->spareSurface;
        const bool spareFits = spare && spare->vertexBytes >= vertexBytes && spare->indexBytes >= indexBytes;
        const bool coming = meshInFlight_.first >= vertexBytes && meshInFlight_.second >= indexBytes;
        if (!spareFits && !coming) {
            request.vertexBytes = vertexBytes;
            request.indexBytes = indexBytes;
        }
    }
    if (reserved_) {
        const auto [w, h] = *reserved_;
        reserved_.reset();
        const bool coming = colourInFlight_.first >= w && colourInFlight_.second >= h;
        // The kept texture is still drawn until a stock that fits the new one arrives.
        if (const auto room = colourRoomFor(w, h); room && room->first > 0 && !coming) {
            request.textureWidth = room->first;
            request.textureHeight = room->second;
        }
    }
    if (request.vertexBytes == 0 && request.indexBytes == 0 && request.textureWidth == 0) return;
    if (uploads_) {
        if (request.textureWidth > 0) colourInFlight_ = {request.textureWidth, request.textureHeight};
        if (request.vertexBytes > 0) meshInFlight_ = {request.vertexBytes, request.indexBytes};
        uploads_->reserve(request);
        return;
    }
    // No upload thread: the room is made here, as the build starts.
    QOpenGLExtraFunctions& gl = *context()->extraFunctions();
    if (request.vertexBytes > 0) {
        auto spare = std::make_unique<Gpu::Mesh>();
        spare->vertices = PreviewUploadThread::newTouchedBuffer(gl, request.vertexBytes);
        spare->vertexBytes = request.vertexBytes;
        if (request.indexBytes > 0) {
            spare->indices = PreviewUploadThread::newTouchedBuffer(gl, request.indexBytes);
            spare->indexBytes = request.indexBytes;
        }
        gpu_->spareSurface = std::move(spare);
        ++allocations_.mainThread;
    }
    if (request.textureWidth > 0) {
        if (auto fresh = newColourTexture(gl, request.textureWidth, request.textureHeight)) {
            gpu_->largerColour = std::move(fresh);
            ++allocations_.mainThread;
        }
    }
    if (gpu_->largerColour && !gpu_->colour) gpu_->colour = std::move(gpu_->largerColour);
}

void PreviewGLWidget::adoptRooms(bool wait) {
    if (!uploads_ || !gpu_) return;
    std::vector<PreviewUploadThread::Room> rooms = uploads_->take(wait);
    if (!uploads_->busy()) {
        colourInFlight_ = {};
        meshInFlight_ = {};
    }
    QOpenGLExtraFunctions& gl = *context()->extraFunctions();
    for (PreviewUploadThread::Room& r : rooms) {
        if (r.failed) {
            // The upload then makes what it needs itself.
            qWarning("3D preview: the upload thread could not make room for the next stock");
            continue;
        }
        // Ordered after the worker's commands; it has waited for them already.
        gl.glWaitSync(r.fence, 0, GL_TIMEOUT_IGNORED);
        gl.glDeleteSync(r.fence);
        ++allocations_.worker;
        if (r.texture) {
            auto t = std::make_unique<Gpu::Texture>();
            t->id = r.texture;
            t->w = r.width;
            t->h = r.height;
            t->levels = r.levels;
            const auto& larger = gpu_->largerColour;
            if (!larger || (t->w >= larger->w && t->h >= larger->h)) gpu_->largerColour = std::move(t);
        }
        if (r.vertices || r.indices) {
            auto m = std::make_unique<Gpu::Mesh>();
            m->vertices = r.vertices;
            m->indices = r.indices;
            m->vertexBytes = r.vertexBytes;
            m->indexBytes = r.indexBytes;
            const auto& spare = gpu_->spareSurface;
            if (!spare || spare->vertexBytes < m->vertexBytes || spare->indexBytes < m->indexBytes)
                gpu_->spareSurface = std::move(m);
        }
    }
    if (gpu_->largerColour && !gpu_->colour) gpu_->colour = std::move(gpu_->largerColour);
}

void PreviewGLWidget::waitForReservations() {
    if (!uploads_ || !gpu_ || !context()) return;
    makeCurrent();
    adoptRooms(true);
    doneCurrent();
}

bool PreviewGLWidget::upload(const PreviewMesh& mesh) {
    if (!gpu_) return false;
    if (mesh.textureWidth > gpu_->maxTextureSize || mesh.textureHeight > gpu_->maxTextureSize) return false;
    const auto build = [](const auto& part) { return makeMesh(part); };
    QElapsedTimer timer;
    timer.start();
    const auto& spare = gpu_->spareSurface;
    if (!spare || spare->vertexBytes < static_cast<std::int64_t>(mesh.positions.size() * sizeof(Vertex)) ||
        spare->indexBytes < static_cast<std::int64_t>(mesh.indices.size() * sizeof(std::uint32_t)))
        ++allocations_.mainThread;
    auto surface = makeMesh(MeshArrays{mesh.positions, mesh.normals, mesh.uvs, mesh.indices},
                            std::move(gpu_->spareSurface));
    MeshArrays under{mesh.bottomPositions, {}, {}, mesh.indices, {0, 0, -1}, true};
    auto bottom = mesh.flatBottom() ? makeMesh(mesh.bottomDescriptor(), std::move(gpu_->spareBottom))
                                    : makeMesh(under, std::move(gpu_->spareBottom));
    auto skirt = build(PreviewMesh::skirtDescriptor(static_cast<float>(mesh.job.width),
                                                    static_cast<float>(mesh.job.height),
                                                    static_cast<float>(mesh.job.thickness)));
    auto spoil = build(PreviewScene::spoilboardDescriptor(mesh.job));
    UploadSplit split;
    split.buffersMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!surface || !bottom || !skirt || !spoil || glGetError() != GL_NO_ERROR) return false;

    QOpenGLExtraFunctions& gl = *context()->extraFunctions();
    Gpu::Texture* colour = nullptr;
    const int w = mesh.textureWidth, h = mesh.textureHeight;
    if (w > 0 && h > 0) {
        timer.restart();
        if (!reserveColour(w, h)) return false;
        const auto& larger = gpu_->largerColour;
        colour = larger && larger->width() >= w && larger->height() >= h ? larger.get() : gpu_->colour.get();
        writeColourLevel(gl, *colour, 0, mesh.colorPixels.data(), w, h);
        split.textureMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        // Halved on the build's worker; a stock made elsewhere is halved here.
        std::vector<PreviewMesh::ColorLevel> local;
        if (mesh.colorLevels.empty()) local = PreviewMesh::levelsOf(mesh.colorPixels.data(), w, h);
        const auto& levels = mesh.colorLevels.empty() ? local : mesh.colorLevels;
        const int count = colour->mipLevels();
        for (int level = 1; level < count; ++level) {
            // Past the image's own 1 × 1 level the texture's smaller ones repeat it.
            const auto& l = levels.empty() ? PreviewMesh::ColorLevel{w, h, {}} : levels[std::min<std::size_t>(level, levels.size()) - 1];
            writeColourLevel(gl, *colour, level, levels.empty() ? mesh.colorPixels.data() : l.pixels.data(), l.width, l.height);
        }
        split.mipmapsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // A failed write into the kept texture leaves the old parts with
        // whatever it holds; the parts are only replaced on success.
        if (glGetError() != GL_NO_ERROR) return false;
    }
    lastUploadSplit_ = split;
    gpu_->spareSurface = std::exchange(gpu_->surface, std::move(surface));
    gpu_->spareBottom = std::exchange(gpu_->bottom, std::move(bottom));
    gpu_->skirt = std::move(skirt);
    gpu_->spoilboard = std::move(spoil);
    if (colour && colour == gpu_->largerColour.get()) gpu_->colour = std::move(gpu_->largerColour);
    gpu_->colourScale = colour ? QVector2D(float(w) / float(colour->width()), float(h) / float(colour->height()))
                               : QVector2D(1, 1);
    gpu_->colourShown = colour != nullptr;
    gpu_->sideColour = mesh.sideColor;
    return true;
}

bool PreviewGLWidget::uploadAnimated() {
    const AnimatedStock& a = *animated_;
    if (a.textureWidth() > gpu_->maxTextureSize || a.textureHeight() > gpu_->maxTextureSize) return false;
    if (gpu_->animated && gpu_->animated->texture) glDeleteTextures(1, &gpu_->animated->texture);
    gpu_->animated.reset();
    auto g = std::make_unique<Gpu::Animated>();
    if (!g->vao.create() || !g->positions.create() || !g->normals.create() || !g->uvs.create() ||
        !g->indices.create())
        return false;
    {
        QOpenGLVertexArrayObject::Binder bind(&g->vao);
        auto attribute = [this](QOpenGLBuffer& b, GLuint slot, int size, const void* data, int bytes) {
            b.setUsagePattern(QOpenGLBuffer::DynamicDraw);
            b.bind();
            b.allocate(data, bytes);
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, size, GL_FLOAT, GL_FALSE, 0, nullptr);
        };
        const int n = static_cast<int>(a.positions().size());
        attribute(g->positions, 0, 3, a.positions().data(), n * 12);
        attribute(g->normals, 1, 3, a.normals().data(), n * 12);
        attribute(g->uvs, 2, 2, a.uvs().data(), n * 8);
        g->indices.setUsagePattern(QOpenGLBuffer::DynamicDraw);
        g->indices.bind();
        g->indices.allocate(a.indices().data(), static_cast<int>(a.indices().size() * sizeof(std::uint32_t)));
        g->count = static_cast<int>(a.indices().size());
    }
    glGenTextures(1, &g->texture);
    glBindTexture(GL_TEXTURE_2D, g->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, a.textureWidth(), a.textureHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 a.colors().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g->bottom = makeMesh(a.bottom());
    g->skirt = makeMesh(a.skirt());
    g->spoilboard = makeMesh(a.spoilboard());
    const bool ok = g->bottom && g->skirt && g->spoilboard && glGetError() == GL_NO_ERROR;
    gpu_->animated = std::move(g);
    // Everything written so far went up whole.
    animated_->takeVertexRows();
    animated_->takeImageRows();
    return ok;
}

void PreviewGLWidget::uploadAnimatedRows() {
    AnimatedStock& a = *animated_;
    Gpu::Animated& g = *gpu_->animated;
    const AnimatedStock::Rows v = a.takeVertexRows();
    const AnimatedStock::Rows t = a.takeImageRows();
    if (v.empty() && t.empty()) return;
    QElapsedTimer timer;
    timer.start();
    if (!v.empty()) {
        const int cols = a.cols();
        const int first = v.first * cols, count = (v.last - v.first + 1) * cols;
        g.positions.bind();
        g.positions.write(first * 12, a.positions().data() + first, count * 12);
        g.normals.bind();
        g.normals.write(first * 12, a.normals().data() + first, count * 12);
        const int quadRow0 = v.first, quadRow1 = std::min(v.last, a.rows() - 2);
        if (quadRow1 >= quadRow0) {
            const int from = quadRow0 * (cols - 1) * 6, n = (quadRow1 - quadRow0 + 1) * (cols - 1) * 6;
            QOpenGLVertexArrayObject::Binder bind(&g.vao);
            g.indices.bind();
            g.indices.write(from * 4, a.indices().data() + from, n * 4);
        }
    }
    if (!t.empty()) {
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const std::size_t rowBytes = static_cast<std::size_t>(a.textureWidth()) * 4;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, t.first, a.textureWidth(), t.last - t.first + 1, GL_RGBA,
                        GL_UNSIGNED_BYTE, a.colors().data() + t.first * rowBytes);
    }
    lastPatchUploadMs_ = timer.nsecsElapsed() / 1e6;
}

void PreviewGLWidget::uploadDimensions() {
    dimensionsDirty_ = false;
    for (auto& b : gpu_->boxes) b.reset();
    gpu_->labels.clear();
    if (!dimensions_) return;
    std::array<MeshDescriptor, 3> byTone;
    for (const auto& b : dimensions_->boxes) appendBox(byTone[static_cast<int>(b.tone)], b);
    for (std::size_t t = 0; t < byTone.size(); ++t) {
        if (byTone[t].indices.empty()) continue;
        gpu_->boxes[t] = makeMesh(byTone[t]);
    }
    // Text as flat quads at the size of the extruded text: drawn by QPainter
    // at a fixed pixel size and scaled to the font size in mm.
    constexpr double pixels = 48;
    for (const auto& l : dimensions_->labels) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(pixels));
        font.setWeight(l.bold ? QFont::Bold : QFont::Medium);
        const QFontMetricsF fm(font);
        const QString text = QString::fromStdString(l.text);
        const QRectF bounds = fm.tightBoundingRect(text).adjusted(-2, -2, 2, 2);
        QImage image(static_cast<int>(std::ceil(bounds.width())), static_cast<int>(std::ceil(bounds.height())),
                     QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(font);
            const QVector3D c = toneColour(l.tone, background_);
            p.setPen(QColor::fromRgbF(c.x(), c.y(), c.z()));
            p.drawText(QPointF(-bounds.left(), -bounds.top()), text);
        }
        const double scale = l.fontSize / pixels;
        const double w = image.width() * scale, h = image.height() * scale;
        auto place = [](PreviewDimensions::Align a, double anchor, double size) {
            switch (a) {
            case PreviewDimensions::Align::start: return anchor;
            case PreviewDimensions::Align::centre: return anchor - size / 2;
            case PreviewDimensions::Align::end: break;
            }
            return anchor - size;
        };
        const auto x0 = static_cast<float>(place(l.alignX, l.anchor[0], w));
        const auto y0 = static_cast<float>(place(l.alignY, l.anchor[1], h));
        const auto z = static_cast<float>(l.anchor[2]);
        MeshDescriptor quad;
        quad.positions = {{x0, y0, z}, {x0 + float(w), y0, z}, {x0 + float(w), y0 + float(h), z}, {x0, y0 + float(h), z}};
        quad.normals.assign(4, {0, 0, 1});
        quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        quad.indices = {0, 1, 2, 0, 2, 3};
        Gpu::Label label;
        label.quad = makeMesh(quad);
        if (!label.quad) continue;
        label.texture = std::make_unique<QOpenGLTexture>(image, QOpenGLTexture::GenerateMipMaps);
        label.texture->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
        gpu_->labels.push_back(std::move(label));
    }
}

void PreviewGLWidget::paintGL() {
    glClearColor(background_.redF(), background_.greenF(), background_.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!usable_ || !gpu_) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    adoptRooms(false);
    // While the room for it is still being made, the previous stock stays;
    // the upload thread asks for another paint when it is done.
    if (pendingMesh_ && !(uploads_ && uploads_->busy())) {
        auto mesh = std::move(pendingMesh_);
        const bool jobChanged = !stockShown_ || mesh->job.width != job_.width || mesh->job.height != job_.height;
        QElapsedTimer uploadTimer;
        uploadTimer.start();
        const bool uploaded = upload(*mesh);
        lastStockUploadMs_ = uploadTimer.nsecsElapsed() / 1e6;
        if (uploaded) {
            stockShown_ = true;
            job_ = mesh->job;
            if (jobChanged || !cameraPlaced_) resetCamera();
        } else {
            qWarning("3D preview: the stock could not be uploaded; the previous one stays");
            Q_EMIT uploadFailed();
        }
    }
    if (dimensionsDirty_) uploadDimensions();
    if (animated_) {
        if (animated_.get() != uploadedAnimated_) {
            const bool jobChanged = animated_->job().width != job_.width || animated_->job().height != job_.height;
            uploadedAnimated_ = animated_.get();
            if (!uploadAnimated()) {
                qWarning("3D preview: the animated stock could not be uploaded");
                gpu_->animated.reset();
            }
            job_ = animated_->job();
            if (jobChanged || !cameraPlaced_) resetCamera();
        } else if (gpu_->animated) {
            uploadAnimatedRows();
        }
        if (bit_.get() != uploadedBit_) {
            uploadedBit_ = bit_.get();
            gpu_->bitMeshes.clear();
            if (bit_)
                for (const BitModel::Part& part : *bit_) gpu_->bitMeshes.push_back(makeMesh(part.mesh));
        }
    }
    const bool animatedShown = animated_ && gpu_->animated;
    if (!stockShown_ && !animatedShown) return;

    const float aspect = height() > 0 ? float(width()) / float(height()) : 1.5f;
    const auto cam = PreviewScene::makeCamera(job_, aspect);
    QMatrix4x4 projection;
    projection.perspective(cam.fieldOfViewY, aspect, cam.nearPlane, cam.farPlane);
    const QVector3D eye(distance_ * std::sin(yaw_) * std::cos(pitch_), distance_ * std::sin(pitch_),
                        distance_ * std::cos(yaw_) * std::cos(pitch_));
    QMatrix4x4 view;
    view.lookAt(eye, QVector3D(0, 0, 0), QVector3D(0, 1, 0));
    QMatrix4x4 model;
    model.translate(float(-job_.width / 2000.0), 0.0f, float(job_.height / 2000.0));
    model.rotate(-90.0f, 1.0f, 0.0f, 0.0f);
    model.scale(0.001f);

    const auto lights = PreviewScene::lights(job_);
    const QVector3D key = towards(lights[0].position), fill = towards(lights[1].position);
    const float fillShare = keyShare * lights[1].intensity / lights[0].intensity;
    // Scaled so that a face turned straight up shows its colour unchanged.
    const float up = ambientShare + keyShare * std::max(key.y(), 0.0f) + fillShare * std::max(fill.y(), 0.0f);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    QOpenGLShaderProgram& p = gpu_->program;
    p.bind();
    p.setUniformValue("model", model);
    p.setUniformValue("viewProjection", projection * view);
    p.setUniformValue("colourMap", 0);
    p.setUniformValue("keyDirection", key);
    p.setUniformValue("fillDirection", fill);
    p.setUniformValue("keyWeight", keyShare / up);
    p.setUniformValue("fillWeight", fillShare / up);
    p.setUniformValue("ambient", ambientShare / up);
    auto draw = [&](const Gpu::Mesh* m) {
        if (!m || m->count == 0) return;
        QOpenGLVertexArrayObject::Binder bind(const_cast<QOpenGLVertexArrayObject*>(&m->vao));
        glDrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_INT, nullptr);
    };

    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glActiveTexture(GL_TEXTURE0);
    p.setUniformValue("opacity", 1.0f);
    const Gpu::Mesh* bottom = gpu_->bottom.get();
    const Gpu::Mesh* skirt = gpu_->skirt.get();
    const Gpu::Mesh* spoilboard = gpu_->spoilboard.get();
    std::array<float, 3> side = gpu_->sideColour;
    if (animatedShown) {
        Gpu::Animated& g = *gpu_->animated;
        glBindTexture(GL_TEXTURE_2D, g.texture);
        p.setUniformValue("colourScale", QVector2D(1, 1));
        p.setUniformValue("mode", 0);
        {
            QOpenGLVertexArrayObject::Binder bind(&g.vao);
            glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
        }
        bottom = g.bottom.get();
        skirt = g.skirt.get();
        spoilboard = g.spoilboard.get();
        side = animated_->sideColor();
    } else if (gpu_->colour && gpu_->colourShown) {
        glBindTexture(GL_TEXTURE_2D, gpu_->colour->id);
        p.setUniformValue("colourScale", gpu_->colourScale);
        p.setUniformValue("mode", 0);
        draw(gpu_->surface.get());
    } else {
        p.setUniformValue("mode", 1);
        p.setUniformValue("tint", QVector3D(PreviewScene::woodSide[0], PreviewScene::woodSide[1], PreviewScene::woodSide[2]));
        draw(gpu_->surface.get());
    }
    p.setUniformValue("mode", 2);
    p.setUniformValue("tint", QVector3D(side[0], side[1], side[2]));
    draw(bottom);
    draw(skirt);
    p.setUniformValue("tint", QVector3D(PreviewScene::spoilboardColor[0], PreviewScene::spoilboardColor[1],
                                        PreviewScene::spoilboardColor[2]));
    draw(spoilboard);
    if (animatedShown && bit_ && gpu_->bitMeshes.size() == bit_->size()) {
        QMatrix4x4 at = model;
        const auto& tip = animated_->bitPosition;
        at.translate(tip[0], tip[1], tip[2]);
        p.setUniformValue("model", at);
        for (std::size_t k = 0; k < bit_->size(); ++k) {
            const BitModel::Part& part = (*bit_)[k];
            if (part.beam && !animated_->beamOn) continue;
            const bool blend = part.opacity < 1;
            if (blend) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            p.setUniformValue("mode", part.lit ? 2 : 1);
            p.setUniformValue("tint", QVector3D(part.color[0], part.color[1], part.color[2]));
            p.setUniformValue("opacity", part.opacity);
            draw(gpu_->bitMeshes[k].get());
            if (blend) glDisable(GL_BLEND);
        }
        p.setUniformValue("opacity", 1.0f);
        p.setUniformValue("model", model);
    }

    glDisable(GL_CULL_FACE);
    p.setUniformValue("mode", 1);
    for (std::size_t t = 0; t < gpu_->boxes.size(); ++t) {
        p.setUniformValue("tint", toneColour(static_cast<PreviewDimensions::Tone>(t), background_));
        draw(gpu_->boxes[t].get());
    }
    if (!gpu_->labels.empty()) {
        glEnable(GL_BLEND);
        // The texture holds straight alpha: Qt converts the painted image.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        p.setUniformValue("mode", 3);
        for (const auto& l : gpu_->labels) {
            l.texture->bind(0);
            draw(l.quad.get());
        }
        glDisable(GL_BLEND);
    }
    p.release();
    // GL errors are only reported; a paint event never throws.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) qWarning("3D preview: OpenGL error 0x%x", e);
}

void PreviewGLWidget::mousePressEvent(QMouseEvent* e) { lastMouse_ = e->position().toPoint(); }

void PreviewGLWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint p = e->position().toPoint();
    const QPoint d = p - lastMouse_;
    lastMouse_ = p;
    yaw_ -= d.x() * 0.01f;
    pitch_ = std::clamp(pitch_ + d.y() * 0.01f, 0.05f, 1.55f);
    update();
}

void PreviewGLWidget::wheelEvent(QWheelEvent* e) {
    const float s = std::max(PreviewScene::sceneSize(job_), 0.01f);
    distance_ = std::clamp(distance_ * std::pow(0.999f, float(e->angleDelta().y())), 0.05f * s, 50.0f * s);
    update();
}

} // namespace quarn
