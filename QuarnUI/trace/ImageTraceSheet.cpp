/*
 * Builds and runs the dialog that turns a picture, generated from a description or brought by
 * file, paste or drop, into vector shapes for the design. User actions call setters on the one
 * ImageTraceSheetModel the sheet owns; its changed signal then runs the sheet's refresh(), which
 * copies the state into the widgets and refreshes the pane last. The pane shares that state by
 * reference and relies on the sheet to pass changes on. While refresh() runs, refreshing_ stops
 * the sliders and the invert box from writing back. Showing the dialog opens the state, and hiding
 * it stops a running generation.
 */
#include "QuarnUI/trace/ImageTraceSheet.h"

#include <cmath>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/trace/TracePreview.h"

namespace quarn {

namespace {

// QSlider counts in whole numbers, so each slider runs from 0 to this and is mapped onto its row's
// own range. One step of Threshold (0.05 to 0.95) is 0.0009, and one step of Ignore specks (0 to
// 30) is 0.03.
constexpr int sliderSteps = 1000;

QString pasteHelp() {
    return QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText) +
           " pastes the clipboard's image or image file.";
}

// A QLabel guesses its format by default and would render text that looks like markup; plain
// format shows it as written.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------

TracePane::TracePane(ImageTraceSheetModel& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("trace.pane");
    // A click or Tab must be able to focus the pane, or keyPressEvent() would not get the paste
    // shortcut.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMinimumWidth(460);
    // The children made from here on have no layout: they overlap on purpose, and place() sets
    // their geometry by hand.
    preview_ = new TracePreview(this);
    picture_ = new QLabel(this);
    picture_->setObjectName("trace.picture");
    picture_->setAlignment(Qt::AlignCenter);
    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* symbol = new QLabel(empty_);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(tintedSymbolIcon("photo.on.rectangle.angled", palette().color(QPalette::PlaceholderText))
                          .pixmap(40, 40));
    emptyColumn->addWidget(symbol);
    // The text starts empty; refresh() fills it from the state.
    emptyText_ = InspectorStyle::secondaryText({}, false, empty_);
    emptyText_->setObjectName("trace.emptyText");
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    message_ = new QLabel(this);
    message_->setObjectName("trace.error");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setStyleSheet("QLabel { color: white; background: rgba(220, 38, 38, 217); border-radius: 8px; "
                            "padding: 8px 12px; }");
    showImage_ = new QCheckBox("Show image", this);
    showImage_->setObjectName("trace.showImage");
    connect(showImage_, &QCheckBox::toggled, this, [this](bool on) { state_.setShowImage(on); });
    // Needs the state already built: the sheet constructs state_ as a member before it makes the
    // pane.
    refresh();
}

// Shows one of three things: the traced result if there is one, else the picture waiting to be
// traced, else the empty text. The error and the Show image box lie on top and are decided
// separately, so an error can appear over an existing trace.
void TracePane::refresh() {
    const bool hasPicture = state_.preview().has_value();
    const auto& traced = state_.traced();
    preview_->setVisible(traced.has_value());
    if (traced) {
        // The picture goes under the trace when the box is ticked and a picture exists; otherwise
        // the preview is given none.
        const bool under = state_.showImage() && hasPicture;
        preview_->setResult(*traced, under ? state_.preview() : std::nullopt);
    }
    picture_->setVisible(!traced && hasPicture);
    empty_->setVisible(!traced && !hasPicture);
    emptyText_->setText(qs(state_.emptyText()));
    message_->setVisible(state_.error().has_value());
    message_->setText(state_.error() ? qs(*state_.error()) : QString());
    showImage_->setVisible(hasPicture);
    {
        // Without the blocker, setChecked() would emit toggled and call setShowImage() on the
        // state from inside its own refresh.
        const QSignalBlocker block(showImage_);
        showImage_->setChecked(state_.showImage());
    }
    // Comes last because place() scales the picture only if it is visible and sizes the error to
    // its current text.
    place();
}

// Lays the children out inside a 16 pixel margin. The preview, the picture and the empty text
// share the same rectangle, as refresh() shows one of them at a time.
void TracePane::place() {
    const QRect inner = rect().adjusted(16, 16, -16, -16);
    preview_->setGeometry(inner);
    empty_->setGeometry(inner);
    picture_->setGeometry(inner);
    if (picture_->isVisible() && state_.preview()) {
        // Scaled afresh from the state's full picture, not from the pixmap on show, so repeated
        // resizing does not add blur.
        picture_->setPixmap(QPixmap::fromImage(
            state_.preview()->scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // At most 420 wide and centred. In a pane 460 wide the inner rectangle is 428 wide and starts
    // at 16, so the message starts at 16 + (428 - 420) / 2 = 20.
    const int messageWidth = std::min(inner.width(), 420);
    // The width has to be fixed before adjustSize(): the text wraps, so its height depends on the
    // width.
    message_->setFixedWidth(messageWidth);
    message_->adjustSize();
    message_->move(inner.left() + (inner.width() - messageWidth) / 2, inner.top() + 8);
    showImage_->adjustSize();
    showImage_->move(inner.right() - showImage_->width(), inner.bottom() - showImage_->height());
    // Both overlap the preview and the picture, which are their siblings, so they are lifted above
    // them to stay visible and clickable.
    message_->raise();
    showImage_->raise();
}

void TracePane::resizeEvent(QResizeEvent*) { place(); }

void TracePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With no pen, only the rounded fill is drawn and the corners show what lies behind. The half
    // pixel inset keeps the smoothed edge inside the widget.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void TracePane::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        state_.paste();
        event->accept();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so they travel up to the
    // dialog; Escape still closes it that way.
    QWidget::keyPressEvent(event);
}

// A drag has to be accepted here for its moves and its drop to be delivered to the pane.
void TracePane::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && state_.acceptsDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TracePane::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && state_.acceptsDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

// Accepted only if the state took the data. What looked acceptable during the drag can still be
// turned down here, and the drag's source is then told that nothing was taken.
void TracePane::dropEvent(QDropEvent* event) {
    if (event->mimeData() && state_.drop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

// ---------------------------------------------------------------------------

ImageTraceSheet::ImageTraceSheet(Facets facets, std::optional<TraceSeed> seed, QWidget* parent,
                                 ImageTraceSheetModel::Executor executor)
    : QDialog(parent),
      state_({.plugins = facets.plugins,
              .settings = facets.settings,
              .clock = facets.clock,
              .dialogs = facets.dialogs,
              .assistance = facets.assistance,
              .imports = facets.imports,
              .document = facets.document,
              .editing = facets.editing},
             std::move(seed), std::move(executor)),
      view_(facets.view) {
    // The member initialisers have already built state_, so the lambdas below may capture it. The
    // changed signal is connected at the very end, once the widgets that refresh() touches exist.
    setObjectName("ImageTraceSheet");
    setWindowTitle("Image to Vectors");
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    column->addLayout(top, 1);

    auto* form = new QWidget(this);
    form->setFixedWidth(formWidth);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(12);
    top->addWidget(form);

    // Source picker.
    ImageTraceSheetModel* s = &state_;
    // The order matters: button 0 and page 0 are Generate, button 1 and page 1 are File. The
    // handler here, the order of addWidget() on input_ and refresh() all count on it.
    QWidget* picker = SheetParts::segmented(
        {qs(ImageTraceSheetModel::sourceLabel(ImageTraceSheetModel::Source::generate)),
         qs(ImageTraceSheetModel::sourceLabel(ImageTraceSheetModel::Source::file))},
        sourceButtons_,
        [s](std::size_t i) {
            s->setSource(i == 0 ? ImageTraceSheetModel::Source::generate : ImageTraceSheetModel::Source::file);
        },
        form);
    picker->setObjectName("trace.source");
    sections->addWidget(picker);

    input_ = new QStackedWidget(form);
    // Generate: the description, reference pictures, style, shape, the
    // button (or the running generation) and the generator row.
    auto* generateBox = new QWidget(input_);
    auto* generateColumn = new QVBoxLayout(generateBox);
    generateColumn->setContentsMargins(0, 0, 0, 0);
    generateColumn->addWidget(plainLabel("Describe the image", generateBox));
    prompt_ = new QPlainTextEdit(generateBox);
    prompt_->setObjectName("trace.prompt");
    prompt_->setPlaceholderText("e.g. a leaping trout");
    // Set before the signal is connected, so the starting text is not sent back as an edit.
    // refresh() does not write the prompt, which leaves the user's cursor and undo history alone
    // while typing.
    prompt_->setPlainText(qs(state_.prompt()));
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        state_.setPrompt(prompt_->toPlainText().toStdString());
        fitPrompt();
    });
    // This signal belongs to the application and reports focus moves in all its windows, so the
    // state learns both when the prompt gains the focus and when it loses it. The destructor has
    // to cut the connection.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { state_.setPromptFocused(now == prompt_); });
    generateColumn->addWidget(prompt_);
    references_ = new ReferenceImagesField(facets.dialogs, generateBox);
    references_->setObjectName("trace.references");
    references_->onChanged = [this] { state_.setReferences(references_->images(), references_->issues()); };
    generateColumn->addWidget(references_);
    auto* pickers = new QFormLayout;
    style_ = new QComboBox(generateBox);
    style_->setObjectName("trace.style");
    for (const ImagePromptStyle& st : ImageTraceSheetModel::styleChoices()) style_->addItem(qs(st.name), qs(st.id));
    // activated comes from a user's choice, not from setCurrentIndex(), so refresh() can set the
    // style without a write back. The style's id travels as item data, so the position in the list
    // carries no meaning.
    connect(style_, &QComboBox::activated, this,
            [this](int i) { state_.setStyleID(style_->itemData(i).toString().toStdString()); });
    pickers->addRow("Style", style_);
    shape_ = new QComboBox(generateBox);
    shape_->setObjectName("trace.shape");
    using Shape = ImageTraceSheetModel::Shape;
    // Listed in display order.
    for (Shape sh : {Shape::landscape, Shape::material, Shape::portrait, Shape::square})
        shape_->addItem(qs(ImageTraceSheetModel::shapeLabel(sh)), static_cast<int>(sh));
    // Looked up by value because the display order need not match the enum's numbers. refresh()
    // does not touch this box, so this is where it gets its starting shape.
    shape_->setCurrentIndex(shape_->findData(static_cast<int>(state_.shape())));
    connect(shape_, &QComboBox::activated, this,
            [this](int i) { state_.setShape(static_cast<Shape>(shape_->itemData(i).toInt())); });
    pickers->addRow("Shape", shape_);
    generateColumn->addLayout(pickers);
    generate_ = new QPushButton(symbolIcon("sparkles"), "Generate", generateBox);
    generate_->setObjectName("trace.generate");
    // Push buttons in a dialog are auto-default unless told otherwise: with the focus here, Enter
    // would press this one instead of Add to Design.
    generate_->setAutoDefault(false);
    // Prominent: the accent colour, as the default button draws it.
    generate_->setStyleSheet("QPushButton { background: palette(highlight); color: palette(highlighted-text); "
                             "border-radius: 6px; padding: 5px 14px; } "
                             "QPushButton:disabled { background: palette(button); color: palette(mid); }");
    connect(generate_, &QPushButton::clicked, this, [this] { state_.generate(); });
    generateColumn->addWidget(generate_, 0, Qt::AlignLeft);
    running_ = new QWidget(generateBox);
    running_->setObjectName("trace.running");
    auto* runningRow = new QHBoxLayout(running_);
    runningRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(running_);
    // An empty range makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    runningRow->addWidget(spinner);
    runningRow->addWidget(InspectorStyle::secondaryText("Generating…", false, running_));
    auto* stop = new QPushButton("Stop", running_);
    stop->setObjectName("trace.stop");
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [this] { state_.stop(); });
    runningRow->addWidget(stop);
    runningRow->addStretch(1);
    generateColumn->addWidget(running_);
    generatorRow_ = new QWidget(generateBox);
    generatorRow_->setObjectName("trace.generatorRow");
    auto* providerRow = new QHBoxLayout(generatorRow_);
    providerRow->setContentsMargins(0, 0, 0, 0);
    providerRow->setSpacing(4);
    generatorText_ = InspectorStyle::secondaryText({}, false, generatorRow_);
    generatorText_->setObjectName("trace.generator");
    generatorText_->setTextFormat(Qt::PlainText);
    // Ignored width keeps a long generator name from pushing the fixed form wider; refresh()
    // shortens the text to the width the label gets.
    generatorText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    providerRow->addWidget(generatorText_, 1);
    auto* change = new QPushButton("Change…", generatorRow_);
    change->setObjectName("trace.changeGenerator");
    change->setFlat(true);
    change->setCursor(Qt::PointingHandCursor);
    change->setAutoDefault(false);
    change->setStyleSheet("QPushButton { color: palette(link); border: none; padding: 0; }");
    connect(change, &QPushButton::clicked, this, [this] { openImageSettings(); });
    providerRow->addWidget(change);
    generateColumn->addWidget(generatorRow_);
    generateColumn->addStretch(1);
    input_->addWidget(generateBox);
    // Called by hand, since the starting text was set before textChanged was connected.
    fitPrompt();

    auto* fileBox = new QWidget(input_);
    auto* fileColumn = new QVBoxLayout(fileBox);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    auto* fileButtons = new QHBoxLayout;
    auto* choose = new QPushButton("Choose Image…", fileBox);
    choose->setObjectName("trace.choose");
    connect(choose, &QPushButton::clicked, this, [this] { state_.chooseFile(); });
    auto* paste = new QPushButton("Paste Image", fileBox);
    paste->setObjectName("trace.paste");
    paste->setToolTip(pasteHelp());
    connect(paste, &QPushButton::clicked, this, [this] { state_.paste(); });
    fileButtons->addWidget(choose);
    fileButtons->addWidget(paste);
    fileButtons->addStretch(1);
    fileColumn->addLayout(fileButtons);
    fileColumn->addWidget(SheetParts::caption("PNG, JPEG, TIFF, HEIC… Dark areas become shapes. Drop an image or image "
                                              "file on the preview, or paste one.",
                                              fileBox));
    fileColumn->addStretch(1);
    input_->addWidget(fileBox);
    sections->addWidget(input_);

    // Trace settings.
    QFormLayout* traceForm = nullptr;
    // formSection() sets traceForm, which sliderRow uses below, so this call has to come first.
    QGroupBox* traceBox = SheetParts::formSection("Trace", traceForm, form);
    // Builds one line of slider and value label. The row must be a member of the sheet: the
    // connection keeps a reference to it and reads from and to at each move, long after this
    // lambda has returned.
    auto sliderRow = [&](const QString& title, const char* id, SliderRow& row, double from, double to,
                         std::function<void(double)> set) {
        row.from = from;
        row.to = to;
        auto* line = new QWidget(traceBox);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        row.slider = new QSlider(Qt::Horizontal, line);
        row.slider->setObjectName(QString("trace.") + id);
        row.slider->setRange(0, sliderSteps);
        row.value = new QLabel(line);
        row.value->setFixedWidth(36);
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(row.slider, 1);
        h->addWidget(row.value);
        // Turns a position into a value: Threshold at 500 gives 0.05 + 0.9 * 500 / 1000 = 0.5. The
        // product is a double before the division, so no fraction is lost.
        connect(row.slider, &QSlider::valueChanged, this, [this, &row, set = std::move(set)](int v) {
            // Without this, showing a value would change it. A threshold of 0.3333 lands on step
            // 315, which reads back as 0.3335.
            if (refreshing_) return;
            set(row.from + (row.to - row.from) * v / sliderSteps);
        });
        traceForm->addRow(title, line);
    };
    sliderRow("Threshold", "threshold", threshold_, 0.05, 0.95, [s](double v) { s->setThreshold(v); });
    sliderRow("Smoothing", "smoothing", smoothing_, 0, 4, [s](double v) { s->setSmoothing(v); });
    sliderRow("Ignore specks", "specks", specks_, 0, 30, [s](double v) { s->setSpecks(v); });
    sliderRow("Detail", "detail", detail_, 0, 2.4, [s](double v) { s->setDetail(v); });
    invert_ = new QCheckBox("Trace light areas instead", traceBox);
    invert_->setObjectName("trace.invert");
    connect(invert_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) state_.setInvert(on);
    });
    traceForm->addRow(invert_);
    sections->addWidget(traceBox);

    // Size.
    QFormLayout* sizeForm = nullptr;
    QGroupBox* sizeBox = SheetParts::formSection("Size", sizeForm, form);
    const Units units = facets.document.project().job.units;
    // With a seed the section is just a caption; without one it has an editable width and a height
    // that follows. refresh() therefore checks sizeCaption_ and heightRow_ before using them.
    if (state_.seed()) {
        sizeCaption_ = SheetParts::caption({}, sizeBox);
        sizeCaption_->setObjectName("trace.sizeCaption");
        sizeCaption_->setTextFormat(Qt::PlainText);
        sizeForm->addRow(sizeCaption_);
    } else {
        widthRow_ = makeLengthField("Width", {[s] { return s->widthMM(); }, [s](double v) { s->setWidthMM(v); }}, units,
                                    sizeBox);
        widthRow_->setObjectName("trace.width");
        sizeForm->addRow("Width", widthRow_);
        heightValue_ = new QLabel(sizeBox);
        heightValue_->setObjectName("trace.height");
        sizeForm->addRow("Height", heightValue_);
        heightRow_ = heightValue_;
    }
    sections->addWidget(sizeBox);
    sections->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    top->addWidget(divider);
    auto* paneHolder = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(paneHolder);
    paneLayout->setContentsMargins(12, 12, 12, 12);
    pane_ = new TracePane(state_, paneHolder);
    paneLayout->addWidget(pane_);
    top->addWidget(paneHolder, 1);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    status_ = InspectorStyle::secondaryText({}, false, this);
    status_->setObjectName("trace.status");
    status_->setTextFormat(Qt::PlainText);
    footer->addWidget(status_, 1);
    save_ = new QPushButton("Save Image…", this);
    save_->setObjectName("trace.save");
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] { state_.saveImage(); });
    footer->addWidget(save_);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("trace.cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    add_ = new QPushButton("Add to Design", this);
    add_->setObjectName("trace.add");
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] { state_.addToDesign(); });
    footer->addWidget(add_);
    column->addLayout(footer);

    connect(&state_, &ImageTraceSheetModel::changed, this, [this] { refresh(); });
    // Add to Design does not close the sheet itself; the sheet closes as accepted when the state
    // asks for it.
    connect(&state_, &ImageTraceSheetModel::dismissRequested, this, &QDialog::accept);
    // Fills the widgets for the first time; until now the sliders, labels and buttons hold no
    // state.
    refresh();
}

// state_ is destroyed right after this body, while the child widgets live on until the base class
// deletes them. The two steps here cut off callbacks that would reach the state in between.
ImageTraceSheet::~ImageTraceSheet() {
    // The focus moves while the dialog below is taken down; this part is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

void ImageTraceSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs at each show, before the focus is chosen, because previewFocused() is read from the
    // state just opened.
    state_.open();
    if (state_.previewFocused()) pane_->setFocus();
}

void ImageTraceSheet::hideEvent(QHideEvent* event) {
    // A sheet that goes takes its generation with it.
    state_.stop();
    QDialog::hideEvent(event);
}

// Copies the whole state into the widgets, so it can run after any change without knowing what
// changed.
void ImageTraceSheet::refresh() {
    refreshing_ = true;
    const bool file = state_.source() == ImageTraceSheetModel::Source::file;
    sourceButtons_[0]->setChecked(!file);
    sourceButtons_[1]->setChecked(file);
    input_->setCurrentIndex(file ? 1 : 0);
    // The stack is as tall as the page it shows, not its tallest page.
    for (int i = 0; i < input_->count(); ++i)
        input_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                         i == input_->currentIndex() ? QSizePolicy::Maximum : QSizePolicy::Ignored);
    // Follows the size policies set above: with the hidden page ignored, the stack can shrink to
    // the page on show.
    input_->adjustSize();
    generate_->setVisible(!state_.generating());
    generate_->setEnabled(state_.canGenerate());
    running_->setVisible(state_.generating());
    // An id missing from the list gives -1, which leaves the box with no selection.
    style_->setCurrentIndex(style_->findData(qs(state_.style().id)));
    references_->setSupported(state_.acceptsReferences());
    references_->setPasteActive(state_.promptFocused());
    const auto provider = state_.generatorText();
    generatorRow_->setVisible(provider.has_value());
    if (provider) {
        // The label may be shortened in the middle, so the tooltip carries the full text.
        generatorText_->setToolTip(qs(*provider));
        generatorText_->setText(generatorText_->fontMetrics().elidedText(qs(*provider), Qt::ElideMiddle,
                                                                         std::max(generatorText_->width(), 40)));
    }
    const TraceOptions& o = state_.options();
    auto show = [](SliderRow& row, double v, const QString& text) {
        // The reverse of the slider's mapping, rounded to the nearest step: a smoothing of 1.5 in
        // 0 to 4 gives 375. A value outside the range leaves the slider at its end, while the
        // label still shows the state's own number.
        row.slider->setValue(static_cast<int>(std::lround((v - row.from) / (row.to - row.from) * sliderSteps)));
        row.value->setText(text);
    };
    show(threshold_, o.threshold, QString::number(o.threshold, 'f', 2));
    show(smoothing_, o.smoothing, QString::number(o.smoothing, 'f', 1));
    show(specks_, state_.specks(), QString::number(state_.specks(), 'f', 0));
    show(detail_, state_.detail(), QString::number(state_.detail(), 'f', 1));
    invert_->setChecked(o.invert);
    if (sizeCaption_) sizeCaption_->setText(qs(state_.sizeCaption()));
    if (heightRow_) {
        const auto h = state_.heightText();
        heightValue_->setText(h ? qs(*h) : QString());
        heightRow_->setVisible(h.has_value());
        // The form layout made the "Height" label and no pointer to it was kept, so it is looked
        // up here and hidden along with its value.
        if (auto* form = qobject_cast<QFormLayout*>(heightRow_->parentWidget()->layout()))
            if (QWidget* label = form->labelForField(heightRow_)) label->setVisible(h.has_value());
    }
    // A field with the focus may hold a half-typed number, which a refresh would overwrite.
    for (auto* field : findChildren<CommittingNumberField*>())
        if (!field->hasFocus()) field->refresh();
    status_->setText(qs(state_.statusText()));
    save_->setVisible(state_.imageData().has_value());
    add_->setEnabled(state_.canAdd());
    pane_->refresh();
    // A plain flag, not a count: it has to stay set until the last setChecked() and setValue()
    // above are done.
    refreshing_ = false;
}

void ImageTraceSheet::fitPrompt() {
    // Grows with its text from three lines to six; the plain layout counts
    // wrapped lines in its height.
    const int shown = static_cast<int>(std::ceil(prompt_->document()->documentLayout()->documentSize().height()));
    // One line of text still gets three lines of room; eight lines get six, and the rest scrolls.
    const int lines = std::clamp(shown, 3, 6);
    // With a line spacing of 16 the height runs from 3 * 16 + 14 = 62 to 6 * 16 + 14 = 110 pixels.
    prompt_->setFixedHeight(prompt_->fontMetrics().lineSpacing() * lines + 14);
}

void ImageTraceSheet::openImageSettings() {
    // The pane is chosen before the window is opened, so the request is already in place when
    // Settings appears.
    view_.setSettingsPane(ViewRequests::SettingsPane::aiImages);
    // The application's own Settings command opens the window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* action = top->findChild<QAction*>("settings")) {
            // Stops at the first window that has the action, so several open windows do not
            // trigger it several times. If none has it, only the pane choice above takes effect.
            action->trigger();
            return;
        }
}

} // namespace quarn
