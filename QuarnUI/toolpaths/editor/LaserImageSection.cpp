/*
 * Builds the rows that describe the engraved picture and offers pass-through or tracing. The
 * constructor finds the picture, asks for its description and lays out rows from whatever the
 * shared record holds at that moment. Decoding runs through the executor; its answer is queued to
 * the application's thread, stored in the record and followed by the changed callback, so that the
 * owner can build the section again with the answer in place. The record and the toolpath are
 * references to the owner's data and must outlive the section.
 */
#include "QuarnUI/toolpaths/editor/LaserImageSection.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "QuarnCore/Laser/LaserImagePreview.h"
#include "QuarnCore/Laser/LaserImageProcessing.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/trace/ImageTraceSheet.h"

namespace quarn {

namespace R = ToolpathEditorRules;

namespace {

// The default executor. Work given to it runs on a pool thread, so it must leave widgets and the
// shared record alone until it is back on the application's thread.
void describeOnPool(std::function<void()> work) { backgroundPool().start(std::move(work)); }

QLabel* pictureCaption(const QString& text, QWidget* parent) {
    QLabel* label = InspectorStyle::secondaryText(text, true, parent);
    label->setWordWrap(true);
    return label;
}

QString lengthIn(double mm, Units units) {
    return QString::fromStdString(units.format(mm) + " " + std::string(units.abbreviation()));
}

} // namespace

// One id names both the placed image and the path that frames it; an id with only one of the two
// is passed over. The result holds copies, so it stays valid when the project changes later.
std::optional<std::pair<PlacedImage, Rect2>> LaserImageSection::picture(const ToolpathSpec& spec, const Project& project) {
    for (const Uuid& id : spec.pathIDs) {
        const std::optional<PlacedImage> image = project.image(id);
        if (!image) continue;
        if (const VectorPath* path = project.path(id)) return std::pair{*image, path->bounds()};
    }
    return std::nullopt;
}

std::optional<LaserImageSection::Source> LaserImageSection::describe(const PlacedImage& image) {
    try {
        const GrayImage g = GrayImage::decode(*image.png, 8192);
        bool bilevel = true;
        // The test is exact and stops at the first grey: a single pixel of 0.5 makes the picture
        // not bilevel.
        for (float v : g.pixels)
            if (v != 0.0f && v != 1.0f) {
                bilevel = false;
                break;
            }
        return Source{g.width, g.height, bilevel};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LaserImageSection::LaserImageSection(Facets facets, ToolpathSpec& spec, Described& described,
                                     std::function<void()> changed, Executor executor, QWidget* parent)
    : QWidget(parent), facets_(facets), spec_(spec), described_(described), changed_(std::move(changed)),
      executor_(executor ? std::move(executor) : Executor(describeOnPool)) {
    setObjectName("pictureSection");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeSectionChipHeader("Picture", this));
    const Units units = facets_.document.project().job.units;
    const auto found = picture(spec_, facets_.document.project());
    if (!found) {
        column->addWidget(pictureCaption("Select a picture's frame to engrave it.", this));
        described_ = {};
        return;
    }
    // Called before the record is read, but the answer is queued and cannot land within this
    // constructor. The rows that need a source therefore use an earlier answer, or are left out
    // while there is none.
    describeSource();
    const auto& [image, frame] = *found;
    const std::optional<Source>& source = described_.source;
    if (source) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel("Source", row));
        auto* right = new QVBoxLayout;
        auto* name = new QLabel(row);
        name->setObjectName("picture.name");
        name->setAlignment(Qt::AlignRight);
        const OutsideText pictureName = OutsideText::name(image.name);
        name->setToolTip(pictureName.text());
        // Cut in the middle, so a long name keeps its start and its ending within 240 pixels.
        name->setText(pictureName.elided(name->fontMetrics(), 240, Qt::ElideMiddle));
        right->addWidget(name);
        QLabel* size = pictureCaption(QString::fromStdString(LaserImagePreview::grouped(source->width) + " \u00d7 " +
                                                             LaserImagePreview::grouped(source->height) + " px, ") +
                                          QString::fromStdString(units.format(frame.maxX - frame.minX)) + " \u00d7 " +
                                          lengthIn(frame.maxY - frame.minY, units) + " on the material",
                                      row);
        size->setObjectName("picture.size");
        size->setAlignment(Qt::AlignRight);
        right->addWidget(size);
        h->addLayout(right, 1);
        column->addWidget(row);
    }
    const bool passThrough = LaserImageProcessing::modeFrom(spec_.parameters.stringValue(LaserImageStrategy::mode())) ==
                             LaserImageProcessing::Mode::passThrough;
    if (passThrough && source) {
        const R::PassThroughLines lines = R::passThroughLines(
            frame.maxY - frame.minY, source->width, source->height, LaserImageStrategy::quarterTurns(spec_.parameters));
        if (lines.spacing) {
            QLabel* spacing = pictureCaption(
                "One line per picture row: lines " + lengthIn(*lines.spacing, units) +
                    QString(" apart (%1 DPI).").arg(R::wholeDPI(*lines.spacing)),
                this);
            spacing->setObjectName("picture.spacing");
            column->addWidget(spacing);
        }
        if (lines.tooFine) {
            auto* warning = new QLabel(
                "\u26a0 That's finer than a laser spot can resolve (" + lengthIn(R::finestLine, units) +
                    "): the dots will run together. Make the picture bigger on the material, or use a dithered image "
                    "style.",
                this);
            warning->setObjectName("picture.tooFine");
            warning->setWordWrap(true);
            ViewStyle::tint(warning, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
            column->addWidget(warning);
        }
    } else if (source && source->bilevel) {
        // A source that gets here is not in pass-through mode, since the branch above takes that
        // case; the button thus never offers the mode already set.
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(pictureCaption("This picture is already black and white.", row), 1);
        auto* use = new QPushButton("Use Pass-through", row);
        use->setObjectName("picture.usePassThrough");
        use->setAutoDefault(false);
        connect(use, &QPushButton::clicked, this, [this] {
            spec_.parameters.set(LaserImageStrategy::mode().key,
                                 std::string(LaserImageProcessing::rawValue(LaserImageProcessing::Mode::passThrough)));
            changed_();
        });
        h->addWidget(use);
        column->addWidget(row);
    }
    column->addWidget(pictureCaption("The picture beside these settings shows exactly what the laser will burn.", this));
    auto* trace = new QPushButton("Trace to vectors…", this);
    trace->setObjectName("picture.traceToVectors");
    trace->setAutoDefault(false);
    trace->setToolTip("Open Image to Vectors on this picture; the vectors land on the picture's frame.");
    // The picture and its frame are copied into the handler, as found ends with the constructor
    // while the button lives on.
    connect(trace, &QPushButton::clicked, this, [this, picked = found->first, box = found->second] {
        TraceSeed seed{*picked.png, picked.name, box, "the picture's frame", false, std::nullopt};
        // Over the editor, window-modal; it goes when it closes.
        auto* sheet = new ImageTraceSheet(facets_, std::move(seed), window());
        sheet->setWindowFlags(sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setProperty("commitsNumbersWhileTyping", true);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    column->addWidget(trace, 0, Qt::AlignLeft);
}

void LaserImageSection::describeSource() {
    const auto found = picture(spec_, facets_.document.project());
    const std::optional<Uuid> id = found ? std::optional<Uuid>(found->first.id) : std::nullopt;
    // The constructor runs again at each rebuild, so a picture whose description is there or on
    // its way is not decoded again. Without a picture there is nothing to do.
    if (!id || (id == described_.pictureID && (described_.source || described_.running))) return;
    // A new picture: its description replaces the old one when it lands.
    described_.pictureID = id;
    described_.running = true;
    // The work takes the record, the callback and the owner with it but not this, because the
    // section may be gone before the answer arrives.
    Described* target = &described_;
    const QPointer<QObject> owner = described_.owner;
    const std::function<void()> changed = changed_;
    executor_([image = found->first, id, target, changed, owner] {
        std::optional<Source> source = describe(image);
        // The answer is posted to the application object, so the record is written and the
        // callback run on that object's thread; the worker itself does not touch the record.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [source, id, target, changed, owner] {
                // The rows are rebuilt often; the record lives as long as the editor.
                if (!owner) return;
                // A late answer is dropped: if the toolpath moved from picture A to B meanwhile,
                // A's result finds B's id here and leaves the run for B marked as running.
                if (target->pictureID != id) return;
                target->source = source;
                target->running = false;
                // Runs last, so a rebuild started by it finds the finished record.
                changed();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quarn
