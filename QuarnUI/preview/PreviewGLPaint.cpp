#include "QuarnUI/preview/PreviewGLWidget.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPainter>

#include "QuarnUI/preview/PreviewUploadThread.h"
#include "QuarnUI/preview/detail/PreviewGLGpu.h"

namespace quarn {

namespace {

constexpr float keyShare = 0.7f;   // of the light an upward face gets from the key
constexpr float ambientShare = 0.25f;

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

std::vector<PreviewGLWidget::LabelPicture> PreviewGLWidget::labelPictures(const PreviewDimensions::Drawing& drawing,
                                                                          QColor backdrop) {
    std::vector<LabelPicture> out;
    // Text as flat quads at the size of the extruded text: drawn by QPainter
    // at a fixed pixel size and scaled to the font size in mm.
    constexpr double pixels = 48;
    for (const auto& l : drawing.labels) {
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
            const QVector3D c = toneColour(l.tone, backdrop);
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
        LabelPicture picture;
        picture.quad.positions = {{x0, y0, z}, {x0 + float(w), y0, z}, {x0 + float(w), y0 + float(h), z}, {x0, y0 + float(h), z}};
        picture.quad.normals.assign(4, {0, 0, 1});
        picture.quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        picture.quad.indices = {0, 1, 2, 0, 2, 3};
        // The texture holds straight alpha.
        picture.image = image.convertToFormat(QImage::Format_RGBA8888);
        out.push_back(std::move(picture));
    }
    return out;
}

void PreviewGLWidget::uploadDimensions() {
    dimensionsDirty_ = false;
    for (auto& b : gpu_->boxes) b.reset();
    if (!dimensions_) return;
    std::array<MeshDescriptor, 3> byTone;
    for (const auto& b : dimensions_->boxes) appendBox(byTone[static_cast<int>(b.tone)], b);
    for (std::size_t t = 0; t < byTone.size(); ++t) {
        if (byTone[t].indices.empty()) continue;
        gpu_->boxes[t] = makeMesh(byTone[t]);
    }
}

void PreviewGLWidget::uploadLabels(std::vector<LabelPicture> pictures) {
    gpu_->labels.clear();
    for (const LabelPicture& picture : pictures) {
        Gpu::Label label;
        label.quad = makeMesh(picture.quad);
        if (!label.quad) continue;
        label.texture = imageTexture(picture.image.constBits(), picture.image.width(), picture.image.height());
        if (!label.texture) continue;
        gpu_->labels.push_back(std::move(label));
    }
}

void PreviewGLWidget::paintGL() {
    glClearColor(background_.redF(), background_.greenF(), background_.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    lastFrameTriangles_ = 0;
    if (!usable_ || !gpu_) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    adoptRooms(false);
    if (gpu_->writing && gpu_->writing->job->done.load(std::memory_order_acquire)) finishWrite();
    // While the room for it is still being made or the stock before it is
    // being written, the previous stock stays; the upload thread asks for
    // another paint when it is done.
    if (pendingMesh_ && !gpu_->writing && !(uploads_ && uploads_->busy())) startWrite();
    if (dimensionsDirty_) uploadDimensions();
    if (auto pictures = labels_.take()) uploadLabels(std::move(*pictures));
    lastFrameUploadBytes_ = 0;
    if (!animated_) {
        // Nothing holds the last animated stock once the animation is left.
        releaseAnimated(gpu_->incoming);
        releaseAnimated(gpu_->animated);
        uploadedAnimated_ = nullptr;
    }
    if (animated_) {
        if (gpu_->incoming && gpu_->incoming->source != animated_) releaseAnimated(gpu_->incoming);
        const bool held = gpu_->incoming || (gpu_->animated && gpu_->animated->source == animated_);
        if (!held && animated_.get() != uploadedAnimated_) {
            uploadedAnimated_ = animated_.get();
            if (!startAnimated()) {
                qWarning("3D preview: the animated stock could not be uploaded");
                releaseAnimated(gpu_->animated);
            }
        }
        if (gpu_->incoming) {
            if (!continueAnimated()) {
                qWarning("3D preview: the animated stock could not be uploaded");
                releaseAnimated(gpu_->incoming);
                releaseAnimated(gpu_->animated);
            } else {
                if (gpu_->incoming->written == gpu_->incoming->total) {
                    const bool jobChanged =
                        animated_->job().width != job_.width || animated_->job().height != job_.height;
                    releaseAnimated(gpu_->animated);
                    gpu_->animated = std::move(gpu_->incoming);
                    job_ = animated_->job();
                    if (jobChanged || !cameraPlaced_) resetCamera();
                }
                // The next slice, or the patches made while the slices went up.
                update();
            }
        } else if (gpu_->animated && gpu_->animated->source == animated_) {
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
    // The framing's move of the picture, in clip space.
    QMatrix4x4 projection;
    const auto f = static_cast<float>(framing_.scale);
    projection(0, 0) = f;
    projection(1, 1) = f;
    if (width() > 0 && height() > 0) {
        projection(0, 3) = f - 1 + 2 * float(framing_.dx) / float(width());
        projection(1, 3) = 1 - f - 2 * float(framing_.dy) / float(height());
    }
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
    p.setUniformValue("flatten", 0);
    auto draw = [&](const Gpu::Mesh* m) {
        if (!m || m->count == 0) return;
        QOpenGLVertexArrayObject::Binder bind(const_cast<QOpenGLVertexArrayObject*>(&m->vao));
        glDrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_INT, nullptr);
        lastFrameTriangles_ += static_cast<std::size_t>(m->count) / 3;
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
        g.counts.clear();
        g.offsets.clear();
        for (const AnimatedStock::Tile& t : g.source->tiles()) {
            if (t.count == 0) continue;
            g.counts.push_back(t.count);
            g.offsets.push_back(reinterpret_cast<const void*>(t.offset * sizeof(std::uint32_t)));
            lastFrameTriangles_ += static_cast<std::size_t>(t.count) / 3;
        }
        if (!g.counts.empty()) {
            QOpenGLVertexArrayObject::Binder bind(&g.vao);
            glMultiDrawElements(GL_TRIANGLES, g.counts.data(), GL_UNSIGNED_INT, g.offsets.data(),
                                static_cast<GLsizei>(g.counts.size()));
        }
        bottom = g.bottom.get();
        skirt = g.skirt.get();
        spoilboard = g.spoilboard.get();
        side = g.source->sideColor();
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
    // The bottom faces down: it is only drawn when the eye is below it,
    // where back faces culled would leave none of it anyway.
    if (!animatedShown && gpu_->bottomUnderSurface && eye.y() < -float(job_.thickness) / 1000) {
        p.setUniformValue("flatten", 1);
        p.setUniformValue("floorZ", -float(job_.thickness));
        glFrontFace(GL_CW);
        draw(gpu_->surface.get());
        glFrontFace(GL_CCW);
        p.setUniformValue("flatten", 0);
    }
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
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        p.setUniformValue("mode", 3);
        for (const auto& l : gpu_->labels) {
            glBindTexture(GL_TEXTURE_2D, l.texture->id);
            draw(l.quad.get());
        }
        glDisable(GL_BLEND);
    }
    p.release();
    // GL errors are only reported; a paint event never throws.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) qWarning("3D preview: OpenGL error 0x%x", e);
}

} // namespace quarn
