#include "QuarnUI/preview/PreviewGLWidget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"
#include "QuarnUI/preview/PreviewUploadThread.h"
#include "QuarnUI/preview/detail/PreviewGLGpu.h"

namespace quarn {

namespace {

using Vertex = std::array<float, 8>;

// One part's arrays, read where they are: the big stock parts go from the
// mesh straight into mapped buffers without a copy on the way.
struct MeshArrays {
    std::span<const std::array<float, 3>> positions;
    std::span<const std::array<float, 3>> normals; // shorter: `normal` for the rest
    std::span<const std::array<float, 2>> uvs;     // shorter: (0, 0) for the rest
    std::span<const std::uint32_t> indices;
    std::array<float, 3> normal{0, 0, 1};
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
    inBlocks(a.indices.size(), [&](std::size_t begin, std::size_t end) {
        std::copy(a.indices.begin() + static_cast<std::ptrdiff_t>(begin),
                  a.indices.begin() + static_cast<std::ptrdiff_t>(end), out + begin);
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
    const std::size_t indexCount = a.indices.size();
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

} // namespace

std::unique_ptr<PreviewGLWidget::Gpu::Mesh> makeMesh(const MeshDescriptor& d,
                                                     std::unique_ptr<PreviewGLWidget::Gpu::Mesh> reuse) {
    return makeMesh(arraysOf(d), std::move(reuse));
}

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

// The next level of a w × h RGBA image as a driver makes it: max(1, w / 2)
// by max(1, h / 2) texels, each the image sampled bilinearly at its centre.
std::vector<std::uint8_t> nextLevel(const std::vector<std::uint8_t>& src, int w, int h, int& lw, int& lh) {
    lw = std::max(1, w / 2);
    lh = std::max(1, h / 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(lw) * lh * 4);
    auto axis = [](int i, int from, int to, int& a, int& b, float& f) {
        const float x = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(from) / static_cast<float>(to) - 0.5f,
                                   0.0f, static_cast<float>(from - 1));
        a = static_cast<int>(x);
        b = std::min(a + 1, from - 1);
        f = x - static_cast<float>(a);
    };
    for (int j = 0; j < lh; ++j) {
        int y0, y1;
        float fy;
        axis(j, h, lh, y0, y1, fy);
        for (int i = 0; i < lw; ++i) {
            int x0, x1;
            float fx;
            axis(i, w, lw, x0, x1, fx);
            auto at = [&](int x, int y, int k) { return static_cast<float>(src[(static_cast<std::size_t>(y) * w + x) * 4 + k]); };
            for (int k = 0; k < 4; ++k) {
                const float v = (at(x0, y0, k) * (1 - fx) + at(x1, y0, k) * fx) * (1 - fy) +
                                (at(x0, y1, k) * (1 - fx) + at(x1, y1, k) * fx) * fy;
                out[(static_cast<std::size_t>(j) * lw + i) * 4 + k] = static_cast<std::uint8_t>(std::lround(v));
            }
        }
    }
    return out;
}

} // namespace

std::unique_ptr<PreviewGLWidget::Gpu::Texture> imageTexture(const std::uint8_t* rgba, int width, int height) {
    QOpenGLExtraFunctions& gl = *QOpenGLContext::currentContext()->extraFunctions();
    auto t = newColourTexture(gl, width, height);
    if (!t) return nullptr;
    // Halved here: a software driver's own halving costs milliseconds a texture.
    std::vector<std::uint8_t> level(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    int w = width, h = height;
    writeColourLevel(gl, *t, 0, level.data(), w, h);
    for (int k = 1; k < t->mipLevels(); ++k) {
        int lw = 0, lh = 0;
        level = nextLevel(level, w, h, lw, lh);
        w = lw;
        h = lh;
        writeColourLevel(gl, *t, k, level.data(), w, h);
    }
    return t;
}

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
    const auto& triangles = mesh.drawIndices.empty() ? mesh.indices : mesh.drawIndices;
    const auto& spare = gpu_->spareSurface;
    if (!spare || spare->vertexBytes < static_cast<std::int64_t>(mesh.positions.size() * sizeof(Vertex)) ||
        spare->indexBytes < static_cast<std::int64_t>(triangles.size() * sizeof(std::uint32_t)))
        ++allocations_.mainThread;
    auto surface = makeMesh(MeshArrays{mesh.positions, mesh.normals, mesh.uvs, triangles},
                            std::move(gpu_->spareSurface));
    // A bottom with holes is the surface's own triangles flattened onto the
    // bottom face as they are drawn: nothing more to send.
    const bool underSurface = !mesh.flatBottom() && !mesh.bottomPositions.empty();
    std::unique_ptr<Gpu::Mesh> bottom = underSurface ? nullptr : makeMesh(mesh.bottomDescriptor());
    auto skirt = build(PreviewMesh::skirtDescriptor(static_cast<float>(mesh.job.width),
                                                    static_cast<float>(mesh.job.height),
                                                    static_cast<float>(mesh.job.thickness)));
    auto spoil = build(PreviewScene::spoilboardDescriptor(mesh.job));
    UploadSplit split;
    split.buffersMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!surface || (!bottom && !underSurface) || !skirt || !spoil || glGetError() != GL_NO_ERROR) return false;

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
    gpu_->bottom = std::move(bottom);
    gpu_->bottomUnderSurface = underSurface;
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
        g->indices.allocate(a.drawIndices().data(), static_cast<int>(a.drawIndices().size() * sizeof(std::uint32_t)));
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
    animated_->takeTiles();
    return ok;
}

void PreviewGLWidget::uploadAnimatedRows() {
    AnimatedStock& a = *animated_;
    Gpu::Animated& g = *gpu_->animated;
    const AnimatedStock::Rows v = a.takeVertexRows();
    const AnimatedStock::Rows t = a.takeImageRows();
    const std::vector<int> tiles = a.takeTiles();
    if (v.empty() && t.empty() && tiles.empty()) return;
    QElapsedTimer timer;
    timer.start();
    if (!v.empty()) {
        const int cols = a.cols();
        const int first = v.first * cols, count = (v.last - v.first + 1) * cols;
        g.positions.bind();
        g.positions.write(first * 12, a.positions().data() + first, count * 12);
        g.normals.bind();
        g.normals.write(first * 12, a.normals().data() + first, count * 12);
    }
    if (!tiles.empty()) {
        QOpenGLVertexArrayObject::Binder bind(&g.vao);
        g.indices.bind();
        for (const int k : tiles) {
            const AnimatedStock::Tile& tile = a.tiles()[static_cast<std::size_t>(k)];
            if (tile.count > 0)
                g.indices.write(static_cast<int>(tile.offset * 4), a.drawIndices().data() + tile.offset, tile.count * 4);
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

} // namespace quarn
