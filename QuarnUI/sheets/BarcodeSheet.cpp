#include "QuarnUI/sheets/BarcodeSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/sheets/FieldInsertRow.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/LaunchScroll.h"

namespace quarn {

namespace {

struct EccChoice {
    QRErrorCorrection ecc;
    std::string label;
};

std::vector<EccChoice> eccChoices() {
    const std::vector<EccChoice> all{{QRErrorCorrection::L, "Low (7%)"},
                                     {QRErrorCorrection::M, "Medium (15%)"},
                                     {QRErrorCorrection::Q, "Quartile (25%)"},
                                     {QRErrorCorrection::H, "High (30%)"}};
    return DisplayOrder::sorted(all, [](const EccChoice& c) { return c.label; });
}

} // namespace

BarcodeSheet::BarcodeSheet(Facets facets, BarcodeForm form, std::optional<std::string> problem, QWidget* parent)
    : QDialog(parent), facets_(facets), form_(std::move(form)), problem_(std::move(problem)) {
    setObjectName("BarcodeSheet");
    setWindowTitle("Add Barcode");
    setFixedWidth(sheetWidth);
    setProperty("commitsNumbersWhileTyping", true);
    const SheetParts::TitledBody parts = SheetParts::titledBody(this, "Add Barcode", 20);
    QVBoxLayout* column = parts.column;
    QScrollArea* scroll = parts.scroll;
    QWidget* body = parts.body;
    QVBoxLayout* bodyColumn = parts.sections;
    auto* box = SheetParts::formSection({}, rows_, body);
    bodyColumn->addWidget(box);
    bodyColumn->addStretch(1);
    const Units units = facets_.document.project().job.units;

    rows_->addRow("Type", SheetParts::segmented({"QR Code", "Code 128", "Code 39"}, kinds_, [this](std::size_t i) {
                      edit([&](BarcodeForm& f) { f.settings.kind = allBarcodeKinds[i]; });
                  }, box));
    content_ = new WrappingField("Content", {[this] { return form_.settings.content; },
                                             [this](std::string c) { edit([&](BarcodeForm& f) { f.settings.content = std::move(c); }); }},
                                 {}, 1, 4, box);
    content_->setObjectName("content");
    rows_->addRow("Content", content_);
    fieldRow_ = new FieldInsertRow(facets_.fields, facets_.document, facets_.changes, [this] { return form_.settings.content; }, [this](std::string c) {
        {
            const QSignalBlocker block(content_);
            content_->setPlainText(qs(c));
        }
        edit([&](BarcodeForm& f) { f.settings.content = std::move(c); });
    }, box);
    rows_->addRow(fieldRow_);
    ecc_ = new QComboBox(box);
    ecc_->setObjectName("ecc");
    for (const auto& c : eccChoices()) ecc_->addItem(qs(c.label), int(c.ecc));
    connect(ecc_, &QComboBox::activated, this, [this](int i) {
        edit([&](BarcodeForm& f) { f.settings.ecc = static_cast<QRErrorCorrection>(ecc_->itemData(i).toInt()); });
    });
    rows_->addRow("Error correction", ecc_);
    rows_->addRow("Size by", SheetParts::segmented({"Module size", "Overall width"}, sizing_, [this](std::size_t i) {
                      edit([&](BarcodeForm& f) { f.sizeByWidth = i == 1; });
                  }, box));
    width_ = makeLengthField("Overall width", {[this] { return form_.width; },
                                               [this](double v) { edit([&](BarcodeForm& f) { f.width = v; }); }},
                             units, box);
    rows_->addRow("Overall width", width_);
    module_ = makeLengthField("Module size", {[this] { return form_.settings.moduleSize; },
                                              [this](double v) { edit([&](BarcodeForm& f) { f.settings.moduleSize = v; }); }},
                              units, box);
    rows_->addRow("Module size", module_);
    barHeight_ = makeLengthField("Bar height", {[this] { return form_.settings.barHeight; },
                                                [this](double v) { edit([&](BarcodeForm& f) { f.settings.barHeight = v; }); }},
                                 units, box);
    rows_->addRow("Bar height", barHeight_);
    auto toggle = [&](const char* name, const QString& title, const QString& help, bool BarcodeSettings::* field) {
        auto* check = new QCheckBox(title, box);
        check->setObjectName(name);
        check->setToolTip(help);
        check->setChecked(form_.settings.*field);
        connect(check, &QCheckBox::toggled, this, [this, field](bool on) { edit([&](BarcodeForm& f) { f.settings.*field = on; }); });
        rows_->addRow(check);
        return check;
    };
    humanReadable_ = toggle("humanReadable", "Human-readable text", {}, &BarcodeSettings::humanReadable);
    toggle("quietZone", "Quiet zone",
           "Blank margin scanners need around the code: 4 modules for QR, 10 each side for bar codes",
           &BarcodeSettings::quietZone);
    toggle("invert", "Invert (light on dark)",
           "Burn the background and leave the code unburned, for dark materials that lighten when burned",
           &BarcodeSettings::invert);
    summary_ = SheetParts::caption({}, box);
    summary_->setObjectName("summary");
    rows_->addRow(summary_);
    scroll->setWidget(body);
    launchScrollAnchor(scroll);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    add_ = new QPushButton("Add", this);
    add_->setObjectName("add");
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    footer->addWidget(cancel);
    footer->addWidget(add_);
    column->addLayout(footer);
    resize(sheetWidth, 640);
    refresh();
}

BarcodeSheet::~BarcodeSheet() {
    // A length field commits as it goes; it must go while the form it writes is here.
    closing_ = true;
    delete width_;
    delete module_;
    delete barHeight_;
}

void BarcodeSheet::edit(const std::function<void(BarcodeForm&)>& change) {
    if (closing_) return;
    change(form_);
    problem_.reset();
    refresh();
}

QString BarcodeSheet::summaryText() const { return summary_->text(); }

void BarcodeSheet::add() {
    const BarcodeSettings settings = form_.resolved(facets_.fields.fieldValues(facets_.document.project()));
    if (auto message = facets_.texts.addBarcode(settings)) {
        problem_ = std::move(message);
        refresh();
        return;
    }
    form_.save(facets_.settings);
    facets_.editing.setActiveToolID(SelectTool::toolID);
    accept();
}

void BarcodeSheet::refresh() {
    const BarcodeSettings& s = form_.settings;
    const bool linear = s.kind != BarcodeKind::qr;
    for (std::size_t i = 0; i < kinds_.size(); ++i) kinds_[i]->setChecked(allBarcodeKinds[i] == s.kind);
    sizing_[0]->setChecked(!form_.sizeByWidth);
    sizing_[1]->setChecked(form_.sizeByWidth);
    ecc_->setCurrentIndex(ecc_->findData(int(s.ecc)));
    rows_->setRowVisible(ecc_, !linear);
    rows_->setRowVisible(width_, form_.sizeByWidth);
    rows_->setRowVisible(module_, !form_.sizeByWidth);
    rows_->setRowVisible(barHeight_, linear);
    rows_->setRowVisible(humanReadable_, linear);
    fieldRow_->refresh();
    const auto preview = form_.preview(facets_.fields.fieldValues(facets_.document.project()));
    const bool bad = problem_ || preview.error;
    summary_->setText(problem_ ? qs(*problem_) : qs(preview.summary(facets_.document.project().job.units)));
    QPalette palette = summary_->palette();
    palette.setColor(QPalette::WindowText, bad ? InspectorStyle::toneColor(InspectorStyle::Tone::problem, palette)
                                               : InspectorStyle::toneColor(InspectorStyle::Tone::secondary, palette));
    summary_->setPalette(palette);
    add_->setEnabled(!preview.error);
}

} // namespace quarn
