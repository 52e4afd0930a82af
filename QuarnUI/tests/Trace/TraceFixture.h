#pragma once

// Pictures made in memory, a model harness on the widget application, and a
// trace runner that works at once so tests only move the manual clock.

#include <cstdint>
#include <functional>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/trace/ImageTraceSheet.h"
#include "QuarnUI/trace/TraceDetailSheet.h"

namespace quarn::testing {

// Runs the work where it is handed over; its answer still arrives through
// the event loop, as from a worker.
inline std::function<void(std::function<void()>)> inlineRunner() {
    return [](std::function<void()> work) { work(); };
}

inline std::vector<std::uint8_t> encoded(const QImage& image, const char* format = "PNG") {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {out.begin(), out.end()};
}

// A white picture with black rectangles (x, y, w, h in pixels, y down).
inline QImage boxes(int w, int h, const std::vector<QRect>& black) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (const QRect& r : black) p.fillRect(r, Qt::black);
    return image;
}

inline void deliver() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Pictures decode as in the application: JPEG, TIFF and the rest through Qt.
inline bool qtPictures() {
    static const bool installed = (ImageCodec::install(std::make_shared<QtImageCodec>()), true);
    return installed;
}

struct TraceHarness {
    bool ready = (shellApp(), qtPictures());
    ModelHarness h;
    AppModel& m() { return h.m(); }
    // A millimetre job of this material size.
    void material(double w, double hgt) {
        Project p = m().document().project();
        p.job.width = w;
        p.job.height = hgt;
        p.job.units = Units::millimeters;
        m().document().install(p);
    }
};

// The facets the sheets are given, from the whole model.
inline ImageTraceSheetModel::Facets imageTraceFacets(AppModel& m) {
    return {.plugins = m.plugins(),
            .settings = m.settings(),
            .clock = m.clock(),
            .dialogs = m.dialogs(),
            .assistance = m.assistance(),
            .imports = m.imports(),
            .document = m.document(),
            .editing = m.editing()};
}

inline ImageTraceSheet::Facets imageTraceSheetFacets(AppModel& m) {
    return {.plugins = m.plugins(),
            .settings = m.settings(),
            .clock = m.clock(),
            .dialogs = m.dialogs(),
            .assistance = m.assistance(),
            .imports = m.imports(),
            .document = m.document(),
            .editing = m.editing(),
            .view = m.view()};
}

inline TraceDetailSheetModel::Facets traceDetailFacets(AppModel& m) {
    return {.toolpaths = m.toolpaths(),
            .imports = m.imports(),
            .document = m.document(),
            .editing = m.editing(),
            .messages = m.messages()};
}

} // namespace quarn::testing
