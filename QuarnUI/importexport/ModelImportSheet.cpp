/*
 * Builds the import dialog around state_, which holds the pending import, and keeps the widgets in
 * step with it. Controls write into state_ and then call refresh(), which rewrites the derived
 * texts, the warnings, the busy note and the Import button. A new side or inversion is read again
 * in the background; when that ends, state_.changed redraws fields, preview and texts.
 * refreshPreview() shades the height map on a pool thread and hands the image back to the
 * application's thread, where a ticket shared with the sheet decides whether it is still wanted.
 */
#include "QuarnUI/importexport/ModelImportSheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/canvas/GrayBitmap.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

constexpr int previewMaxHeight = 220;
constexpr int previewEmptyHeight = 120;

// Runs on a pool thread, so it returns a QImage and touches no widget. A picture's grays are
// stretched to the full range first, as import() does when placing, so the preview shows the
// relief that will be placed.
QImage shadedPreview(const HeightMap& map, bool picture) {
    const HeightMap drawn = picture ? map.fittedToFullRange() : map;
    // The 1 keeps an empty map from dividing by zero. The factor passed to shaded() comes to width
    // / longer side: 400 × 200 cells give 1, 200 × 400 give 0.5.
    const double side = static_cast<double>(std::max<std::int64_t>({drawn.width, drawn.height, 1}));
    const GrayImage shade = drawn.shaded(static_cast<double>(drawn.width) * 0.25 / side * 4);
    return grayBitmap(shade, drawn.mask ? &*drawn.mask : nullptr);
}

} // namespace

ModelImportSheet::ModelImportSheet(Imports& imports, const Document& document, Messages& messages, ModelImport pending,
                                   QWidget* parent)
    : QDialog(parent), document_(document), state_(imports, document, messages, std::move(pending)) {
    setObjectName("ModelImportSheet");
    setWindowTitle("Import 3D Model");
    setFixedSize(sheetWidth, sheetHeight);
    // Called from the event loop when a re-read ends. The fields are refreshed too because a
    // re-read model brings a new suggested width and depth. The side and invert handlers call only
    // refresh() and leave the preview to this.
    state_.changed = [this] {
        for (CommittingNumberField* f : fields_) f->refresh();
        refreshPreview();
        refresh();
    };
    // Sets the suggested width and depth before the fields below are built to show them.
    state_.appear();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Import 3D Model", this);
    title->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(title);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(inset, 4, inset, 0);
    nameRow->setSpacing(6);
    nameRow->addWidget(InspectorStyle::secondaryText(qs(state_.fileName()), false, this));
    if (!state_.badge().empty()) {
        auto* badge = new QLabel(qs(state_.badge()), this);
        badge->setObjectName("modelImport.badge");
        badge->setStyleSheet("QLabel { background: rgba(128,128,128,0.18); border-radius: 8px; padding: 1px 5px; }");
        badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        nameRow->addWidget(badge);
    }
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(inset, 10, inset, 0);
    sections->setSpacing(10);

    // The preview with the busy note over it.
    auto* previewBox = new QWidget(body);
    auto* stack = new QStackedLayout(previewBox);
    stack->setStackingMode(QStackedLayout::StackAll);
    preview_ = new QLabel(previewBox);
    preview_->setObjectName("modelImport.preview");
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumHeight(previewEmptyHeight);
    busy_ = new QWidget(previewBox);
    busy_->setObjectName("modelImport.busy");
    auto* bl = new QVBoxLayout(busy_);
    bl->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(busy_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(120);
    bl->addWidget(spinner, 0, Qt::AlignCenter);
    bl->addWidget(new QLabel("Reading the model…", busy_), 0, Qt::AlignCenter);
    // The first widget added becomes the current one, and StackAll raises the current one above
    // the others, so busy_ has to go in before preview_ to lie over it.
    stack->addWidget(busy_);
    stack->addWidget(preview_);
    sections->addWidget(previewBox);

    QFormLayout* form = nullptr;
    QGroupBox* settings = SheetParts::formSection({}, form, body);
    if (state_.isPicture()) {
        auto* invert = new QCheckBox("Dark is high (invert)", settings);
        invert->setObjectName("modelImport.invert");
        invert->setChecked(state_.pending().invert);
        connect(invert, &QCheckBox::toggled, this, [this](bool on) {
            state_.setInvert(on);
            refresh();
        });
        form->addRow(invert);
        form->addRow(SheetParts::caption("White areas are the highest, black the deepest. Whatever grays the picture "
                                         "uses, its lightest level touches the material surface and its darkest is at "
                                         "the full depth.",
                                         settings));
        auto* leaveOut = new QCheckBox("Leave out the background", settings);
        leaveOut->setObjectName("modelImport.leaveOut");
        leaveOut->setChecked(state_.pending().leaveOutBackground);
        // No re-read starts here: the mask is only set aside or put back in the map, so the
        // preview is redrawn at once instead of waiting for changed.
        connect(leaveOut, &QCheckBox::toggled, this, [this](bool on) {
            state_.setLeaveOutBackground(on);
            refreshPreview();
            refresh();
        });
        form->addRow(leaveOut);
        backgroundCaption_ = SheetParts::caption({}, settings);
        form->addRow(backgroundCaption_);
    } else {
        side_ = new QComboBox(settings);
        side_->setObjectName("modelImport.side");
        const auto sides = ModelImportSheetModel::sideOrder();
        // The orientation travels as the item's data, so the handler doesn't depend on the sorted
        // order of the labels.
        for (HeightMap::Orientation o : sides) side_->addItem(qs(std::string(HeightMap::label(o))), static_cast<int>(o));
        side_->setCurrentIndex(side_->findData(static_cast<int>(state_.pending().orientation)));
        // activated comes only from the user's choice, not from setCurrentIndex, and also when the
        // same side is picked again; setOrientation returns early then.
        connect(side_, &QComboBox::activated, this, [this](int i) {
            state_.setOrientation(static_cast<HeightMap::Orientation>(side_->itemData(i).toInt()));
            refresh();
        });
        form->addRow("Looking at", side_);
        if (state_.showsFileUnits()) {
            // Index 0 is mm and 1 is inches, here and in unitButtons_. New units leave the map as
            // it is and change only the suggested size, so the fields are refreshed but the
            // preview stays.
            units_ = SheetParts::segmented({"mm", "inches"}, unitButtons_, [this](std::size_t i) {
                state_.setFileUnits(i == 0 ? Units::millimeters : Units::inches);
                for (CommittingNumberField* f : fields_) f->refresh();
                refresh();
            }, settings);
            units_->setObjectName("modelImport.units");
            unitButtons_[state_.pending().fileUnits == Units::inches ? 1 : 0]->setChecked(true);
            form->addRow("File units", units_);
            form->addRow(SheetParts::caption(qs(state_.unitsCaption()), settings));
        }
        sizeLine_ = SheetParts::caption({}, settings);
        sizeLine_->setObjectName("modelImport.sizeLine");
        form->addRow(sizeLine_);
        form->addRow(SheetParts::caption("Undercuts can't be reached by a 3-axis router, so they are left out: the "
                                         "model is kept as a height map seen from the side you choose.",
                                         settings));
    }
    sections->addWidget(settings);

    QFormLayout* sizeForm = nullptr;
    QGroupBox* size = SheetParts::formSection("Size on the material", sizeForm, body);
    const Units units = document.project().job.units;
    // The height is not entered: it follows from the width and the map's aspect, so a new width
    // calls refresh() to rewrite the label. At an aspect of 2, a width of 100 mm gives 50 mm.
    QWidget* widthField = makeLengthField("Width", {[this] { return state_.width; }, [this](double v) {
                                                        state_.width = v;
                                                        refresh();
                                                    }},
                                          units, size);
    widthField->setObjectName("modelImport.width");
    fields_.push_back(widthField->findChild<CommittingNumberField*>());
    sizeForm->addRow("Width", widthField);
    height_ = new QLabel(size);
    height_->setObjectName("modelImport.height");
    height_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sizeForm->addRow("Height", height_);
    QWidget* depthField = makeLengthField("Depth", {[this] { return state_.depth; }, [this](double v) {
                                                        state_.depth = v;
                                                        refresh();
                                                    }},
                                          units, size);
    depthField->setObjectName("modelImport.depth");
    fields_.push_back(depthField->findChild<CommittingNumberField*>());
    sizeForm->addRow("Depth", depthField);
    sizeForm->addRow(SheetParts::caption("The model's top touches the material surface and its lowest point is this "
                                         "deep. Move or resize its frame later like any vector; change the depth in "
                                         "the Selection panel.",
                                         size));
    auto* warningBox = new QWidget(size);
    warnings_ = new QVBoxLayout(warningBox);
    warnings_->setContentsMargins(0, 0, 0, 0);
    sizeForm->addRow(warningBox);
    sections->addWidget(size);
    sections->addWidget(SheetParts::caption(
        "Then select the frame and add 3D Roughing (end mill) and 3D Finishing (ball nose) toolpaths.", body));
    sections->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    import_ = SheetParts::cancelAndCommit(this, column, "Import", "modelImport", inset, [this] {
        if (!state_.canImport()) return;
        state_.import();
        accept();
    });
    refreshPreview();
    refresh();
}

void ModelImportSheet::refresh() {
    const Units units = document_.project().job.units;
    height_->setText(qs(units.format(state_.height()) + " " + (units == Units::inches ? "in" : "mm")));
    // sizeLine_ exists only for a model and backgroundCaption_ only for a picture; the other one
    // stays null.
    if (sizeLine_) {
        sizeLine_->setText(qs(state_.sizeLine()));
        sizeLine_->setVisible(!state_.sizeLine().empty());
    }
    if (backgroundCaption_) backgroundCaption_->setText(qs(state_.backgroundCaption()));
    SheetParts::clear(warnings_);
    for (const std::string& w : state_.warnings()) {
        QLabel* l = InspectorStyle::caption(qs("⚠ " + w), InspectorStyle::Tone::caution, warnings_->parentWidget());
        warnings_->addWidget(l);
    }
    busy_->setVisible(state_.rereading());
    import_->setEnabled(state_.canImport());
}

void ModelImportSheet::refreshPreview() {
    // The old image goes at once, so it doesn't stand for the new map while that is being drawn.
    preview_->setPixmap({});
    const HeightMap map = state_.pending().map;
    const bool picture = state_.isPicture();
    // Each call takes a higher number. If the first preview has ticket 1 and a toggle starts 2,
    // the image of 1 finds 2 in the shared counter and is dropped, whichever finishes first. The
    // worker holds only a weak pointer, so the counter ends with the sheet.
    const int ticket = ++*previewTicket_;
    std::weak_ptr<int> tickets = previewTicket_;
    QPointer<QLabel> label = preview_;
    // 460 − 2 × 20 = 420 px. With the 220 px height limit, a 1000 × 500 image becomes 420 × 210
    // and a 500 × 1000 one 110 × 220.
    constexpr int maxWidth = sheetWidth - 2 * inset;
    backgroundPool().start([map, picture, ticket, tickets, label] {
        QImage image = shadedPreview(map, picture);
        if (!image.isNull())
            image = image.scaled(maxWidth, previewMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // QPixmap and the label belong to the GUI thread, so the result is queued there. The
        // application is the receiver, not the sheet, because the sheet may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [image, ticket, tickets, label] {
                // A preview of a map that has since changed is dropped.
                const auto t = tickets.lock();
                if (!t || *t != ticket || !label) return;
                label->setPixmap(QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}

// Returns null when no import is pending. The sheet edits its own copy; the pending one in imports
// is cleared by ModelImportSheetModel::import() or cancel().
QDialog* makeModelImportSheet(Imports& imports, const Document& document, Messages& messages, QWidget* parent) {
    if (!imports.modelImport()) return nullptr;
    return new ModelImportSheet(imports, document, messages, *imports.modelImport(), parent);
}

// Left to the QDialog base, the fields would be deleted after state_ and the other members are
// gone, and a commit would write into destroyed members through its callback.
ModelImportSheet::~ModelImportSheet() {
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

} // namespace quarn
