/*
 * Draws one cloud file as a selectable card and turns clicks and menu choices into the callbacks
 * it was given. Static helpers derive the texts, the status and the menu entries from the file and
 * state alone; rebuild() makes the child widgets from them, while paintEvent() draws the card
 * behind. New state enters through setState(), which repaints for a mere selection change and
 * otherwise rebuilds. The tile never changes its own selection or file: it calls an action and
 * waits to be given new state.
 */
#include "QuarnUI/cloud/CloudFileTile.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/cloud/CloudDates.h"
#include "QuarnUI/cloud/CloudViewParts.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

using Style = ViewStyle::TextStyle;

// Trash is kept this long when the server gave no purge date.
constexpr double trashSeconds = 2'592'000;
constexpr int thumbSide = 64;


// The square picture of the file: its thumbnail, or its kind's symbol.
class TileThumb : public QWidget {
public:
    TileThumb(QImage image, std::string symbol, bool dim, QWidget* parent)
        : QWidget(parent), image_(std::move(image)), symbol_(std::move(symbol)), dim_(dim) {
        setObjectName("cloudTileThumb");
        setFixedSize(thumbSide, thumbSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Set before any drawing, so the wash fades together with the picture or symbol.
        p.setOpacity(dim_ ? 0.5 : 1.0);
        QColor wash = ViewStyle::secondary(palette());
        wash.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        if (!image_.isNull()) {
            const QRectF room = QRectF(rect()).adjusted(4, 4, -4, -4);
            // The room is 56 by 56 after the margins; a 200 by 100 image is scaled to 56 by 28 and
            // centred, a smaller one is enlarged.
            QSizeF fit = QSizeF(image_.size()).scaled(room.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(room.center().x() - fit.width() / 2, room.center().y() - fit.height() / 2, fit.width(),
                               fit.height()),
                        image_);
        } else {
            const double side = 22 * 1.2;
            drawSymbol(p, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                       ViewStyle::secondary(palette()));
        }
    }

private:
    QImage image_;
    std::string symbol_;
    bool dim_;
};

} // namespace

// The switch has no default, so a compiler that checks enumerators can point out a new kind; the
// return after it covers values outside the enumeration.
std::string CloudFileTile::kindLabel(CloudFileKind kind) {
    switch (kind) {
    case CloudFileKind::design: return "Design";
    case CloudFileKind::picture: return "Picture";
    case CloudFileKind::vector: return "Vectors";
    case CloudFileKind::model: return "3D model";
    case CloudFileKind::crv: return "CRV project";
    case CloudFileKind::gcode: return "G-code";
    case CloudFileKind::other: return "File";
    }
    return "File";
}

// The names go to drawSymbol() when the tile has no thumbnail.
std::string CloudFileTile::kindSymbol(CloudFileKind kind) {
    switch (kind) {
    case CloudFileKind::design: return "doc.richtext";
    case CloudFileKind::picture: return "photo";
    case CloudFileKind::vector: return "point.topleft.down.to.point.bottomright.curvepath";
    case CloudFileKind::model: return "cube";
    case CloudFileKind::crv: return "square.stack.3d.up";
    case CloudFileKind::gcode: return "chevron.left.forwardslash.chevron.right";
    case CloudFileKind::other: return "doc";
    }
    return "doc";
}

std::string CloudFileTile::kindAndSize(const CloudFile& file) {
    return kindLabel(file.kind) + " \u00b7 " + CloudFilesFormat::size(file.bytes);
}

std::string CloudFileTile::dateLine(const CloudFile& file, double now, const std::string& locale) {
    if (file.deleted) {
        // Both dates have fallbacks, and the second builds on the first: with neither given, a
        // file modified at 1'000'000 counts as deleted then and as restorable until 3'592'000,
        // thirty days later.
        const double deletedAt = file.deletedAt.value_or(file.modified);
        const double purgeAt = file.purgeAt.value_or(deletedAt + trashSeconds);
        return "Deleted " + CloudDates::lowerCased(CloudDates::shortText(deletedAt, now, locale)) + " \u00b7 restorable until " +
               CloudDates::monthDay(purgeAt, locale);
    }
    std::string line = CloudDates::shortText(file.modified, now, locale);
    // A missing or empty device adds nothing, so the line never ends in a bare dot.
    if (file.device && !file.device->empty()) line += " \u00b7 " + *file.device;
    return line;
}

std::optional<std::string> CloudFileTile::folderLabel(const CloudFile& file) {
    const std::string folder = file.folder();
    // The whole folder text is compared, so a longer path that merely begins with one of these
    // still gets its label.
    if (folder.empty() || folder == CloudFilePaths::designs || folder == CloudFilePaths::imports) return std::nullopt;
    return folder;
}

// The order of the tests is the precedence, as a tile has room for one status: a file both
// downloading and opening shows its bar, and a pending one that is also deleted shows the waiting
// note rather than the Restore button.
CloudFileTile::Status CloudFileTile::status(const CloudFile& file, const State& state) {
    if (state.progress) return Status::progress;
    if (state.opening) return Status::opening;
    if (file.isPending()) return Status::waiting;
    if (file.deleted) return Status::restore;
    return Status::none;
}

std::string CloudFileTile::progressText(double fraction) {
    // Rounds down, so 0.999 reads 99% and 100% waits for the end. The small addition makes up for
    // binary fractions: 0.29 * 100 comes out just below 29 and would otherwise read 28%.
    const long long percent = static_cast<long long>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9));
    return "Downloading\u2026 " + std::to_string(percent) + "%";
}

// contextMenuEvent() matches "Open" and "Restore" by these exact words, so a change of either must
// be made in both places.
std::vector<std::string> CloudFileTile::menuEntries(const CloudFile& file) {
    if (file.deleted) return {"Restore", "", "Delete Now\u2026"};
    if (file.isPending()) return {"Open"};
    return {"Open", "", "Delete\u2026"};
}

CloudFileTile::CloudFileTile(CloudFile file, State state, Actions actions, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), state_(std::move(state)), actions_(std::move(actions)) {
    setObjectName("cloudFileTile");
    setToolTip(OutsideText::line(file_.path).text());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

void CloudFileTile::setState(State state) {
    // Thumbnails are compared by cache key, not by pixels: copies of one image count as the same,
    // an equal image loaded anew does not. A changed clock also counts, since the date line is
    // worded relative to it.
    const bool same = state.selected == state_.selected && state.opening == state_.opening &&
                      state.progress == state_.progress && state.thumbnail.cacheKey() == state_.thumbnail.cacheKey() &&
                      state.now == state_.now;
    if (same) return;
    // Has to be worked out before the new state is moved in, while the old one is still there to
    // compare with.
    const bool onlyLook = state.selected != state_.selected && state.opening == state_.opening &&
                          state.progress == state_.progress &&
                          state.thumbnail.cacheKey() == state_.thumbnail.cacheKey() && state.now == state_.now;
    state_ = std::move(state);
    // A selection changes only the fill and border; the layout stays.
    if (onlyLook) update();
    else rebuild();
}

// Makes all child widgets anew from file_ and state_. Pointers to the tile's children taken before
// a call must not be used after it.
void CloudFileTile::rebuild() {
    if (QLayout* old = layout()) {
        // Deleting a layout leaves its widgets alive, as they belong to the tile, so they are
        // removed here one by one. They go through deleteLater() because a rebuild may be set off
        // from inside a signal of one of them, such as a click on Restore.
        while (QLayoutItem* item = old->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        // Qt does not install a second layout on a widget that still has one, so the old one must
        // be gone before the next is made.
        delete old;
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    thumb_ = new TileThumb(state_.thumbnail, kindSymbol(file_.kind), file_.deleted, this);
    row->addWidget(thumb_, 0, Qt::AlignTop);

    auto* column = new QWidget(this);
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(3);
    QLabel* name = cloudparts::text(OutsideText::name(file_.name()).text(), Style::body, false, column);
    name->setObjectName("cloudTileName");
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    name->setWordWrap(true);
    // Room for three lines of the name; without a limit, a long name would wrap on and stretch the
    // tile.
    name->setMaximumHeight(QFontMetrics(medium).lineSpacing() * 3 + 2);
    column_->addWidget(name);
    QLabel* kind = cloudparts::text(qs(kindAndSize(file_)), Style::caption, true, column);
    kind->setObjectName("cloudTileKind");
    column_->addWidget(kind);
    dateLabel_ = cloudparts::text(qs(dateLine(file_, state_.now)), Style::caption, true, column);
    dateLabel_->setObjectName("cloudTileDate");
    dateLabel_->setWordWrap(true);
    column_->addWidget(dateLabel_);
    if (const auto folder = folderLabel(file_)) {
        QWidget* f = cloudparts::label("folder", OutsideText::name(*folder).text(), Style::caption, column);
        f->setObjectName("cloudTileFolder");
        f->setMaximumHeight(QFontMetrics(ViewStyle::font(Style::caption, font())).lineSpacing() * 2 + 2);
        column_->addWidget(f);
    }

    // Still points into the column just given up for deletion, and stays null when there is no
    // status to show.
    statusBox_ = nullptr;
    switch (shownStatus()) {
    case Status::progress: {
        statusBox_ = new QWidget(column);
        auto* box = new QVBoxLayout(statusBox_);
        box->setContentsMargins(0, 2, 0, 0);
        box->setSpacing(2);
        auto* bar = new QProgressBar(statusBox_);
        bar->setObjectName("cloudTileProgress");
        bar->setRange(0, 1000);
        // The status is progress only when the optional holds a value, so reading it here is
        // valid. The bar rounds to thousandths while the words round down: 0.996 fills 996 of 1000
        // beside "99%".
        bar->setValue(int(std::lround(std::clamp(*state_.progress, 0.0, 1.0) * 1000)));
        bar->setTextVisible(false);
        bar->setMaximumHeight(8);
        box->addWidget(bar);
        QLabel* words = cloudparts::text(qs(progressText(*state_.progress)), Style::caption, false, statusBox_);
        words->setObjectName("cloudTileProgressText");
        box->addWidget(words);
        break;
    }
    case Status::opening: {
        statusBox_ = new QWidget(column);
        auto* box = new QHBoxLayout(statusBox_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        box->addWidget(cloudparts::spinner(statusBox_, 30));
        QLabel* words = cloudparts::text("Opening\u2026", Style::caption, true, statusBox_);
        words->setObjectName("cloudTileOpening");
        box->addWidget(words);
        box->addStretch(1);
        break;
    }
    case Status::waiting:
        statusBox_ = cloudparts::label("arrow.up.circle", "Waiting to upload from this device", Style::caption, column);
        statusBox_->setObjectName("cloudTileWaiting");
        break;
    case Status::restore: {
        statusBox_ = new QWidget(column);
        auto* box = new QHBoxLayout(statusBox_);
        box->setContentsMargins(0, 2, 0, 0);
        auto* restore = new QPushButton("Restore", statusBox_);
        restore->setObjectName("cloudTileRestore");
        restore->setFont(ViewStyle::font(Style::caption, restore->font()));
        // The callback is looked up at the click, not copied, and the connection ends with the
        // tile, its context object.
        connect(restore, &QPushButton::clicked, this, [this] {
            if (actions_.restore) actions_.restore();
        });
        box->addWidget(restore);
        box->addStretch(1);
        break;
    }
    case Status::none: break;
    }
    if (statusBox_) column_->addWidget(statusBox_);
    // Takes up the spare height, so the texts stay at the top when the tile is taller than they
    // need.
    column_->addStretch(1);
    row->addWidget(column, 1);
    update();
}

void CloudFileTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ViewStyle::accent(palette());
    QColor fill = accent, edge = accent;
    fill.setAlphaF(0.14f);
    edge.setAlphaF(0.7f);
    // Only a selected tile keeps the accent tint; the others get the base colour and a faint edge.
    if (!state_.selected) {
        fill = palette().color(QPalette::Base);
        edge = ViewStyle::secondary(palette(), 0.18);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
}

// Selects on the press rather than the release. The base class then ignores the event, which lets
// it travel on to the parent widget.
void CloudFileTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && actions_.select) actions_.select();
    QWidget::mousePressEvent(event);
}

// The first press of the pair has already selected the tile. The base version is not called, as it
// would run mousePressEvent() and select once more. A deleted file does not open, just as its menu
// has no "Open".
void CloudFileTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !file_.deleted && actions_.open) actions_.open();
}

void CloudFileTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName("cloudTileMenu");
    // Wraps a copy of the action, so an entry whose action was not set can still be chosen and
    // does nothing.
    const auto run = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    for (const std::string& entry : menuEntries(file_)) {
        if (entry.empty()) {
            menu.addSeparator();
            continue;
        }
        // What is neither "Open" nor "Restore" is a delete entry, and the file's state tells
        // which: a deleted file's goes to deleteNow, a live file's to trash.
        const std::function<void()>& f = entry == "Open"      ? actions_.open
                                         : entry == "Restore" ? actions_.restore
                                         : file_.deleted      ? actions_.deleteNow
                                                              : actions_.trash;
        menu.addAction(buttonText(qs(entry)), this, run(f));
    }
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

// Qt sends this at every showing, so the callback can run more than once for the same tile.
void CloudFileTile::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (actions_.shown) actions_.shown();
}

} // namespace quarn
