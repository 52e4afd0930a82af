#include "QuarnUI/shell/VersionCard.h"

#include "QuarnCore/Cloud/TavrenSite.h"

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/shell/ApplicationIcon.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

std::string VersionCopy::text(const BuildInfo& info, const std::string& platform, const std::string& osVersion) {
    std::string s = "Tavren " + info.display() + " on " + platform;
    if (!osVersion.empty()) s += " " + osVersion;
    if (const auto run = info.runLabel()) s += ", " + *run;
    return s;
}

VersionCopy::OsRelease VersionCopy::parseOsRelease(const std::string& text) {
    OsRelease out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.starts_with('#')) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "NAME") out.name = value;
        if (key == "VERSION_ID") out.versionID = value;
    }
    return out;
}

VersionCopy::OsRelease VersionCopy::current() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(path);
        if (!f) continue;
        std::stringstream s;
        s << f.rdbuf();
        OsRelease r = parseOsRelease(s.str());
        if (!r.name.empty()) return r;
    }
    return {"Linux", ""};
}

TavrenMark::TavrenMark(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Tavren");
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF TavrenMark::artSquare(const QRectF& area) {
    const double side = std::min(area.width(), area.height());
    return {area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2, side, side};
}

void TavrenMark::paintMark(QPainter& p, const QRectF& area) {
    // The installed icon's own drawing, so About and the desktop show one mark.
    QSvgRenderer renderer(applicationIconSvg());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, artSquare(area));
    p.restore();
}

void TavrenMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMark(p, rect());
}

VersionCardContent::VersionCardContent(const BuildInfo& info, bool about, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setSpacing(10);
    col->setContentsMargins(0, 0, 0, 0);
    auto* mark = new TavrenMark(this);
    mark->setFixedSize(112, 112);
    col->addWidget(mark, 0, Qt::AlignHCenter);
    col->addSpacing(6);
    auto* name = new QLabel("Tavren", this);
    QFont nf = name->font();
    nf.setPointSizeF(30 * 0.75);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    col->addWidget(name, 0, Qt::AlignHCenter);
    auto secondary = [](QLabel* l) {
        ViewStyle::tint(l, [](QPalette& pal) {
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
        });
    };
    auto* version = new QLabel(QString::fromStdString(info.display()), this);
    version->setObjectName("version");
    version->setFont(QFont("DejaVu Sans Mono", 10));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    secondary(version);
    col->addWidget(version, 0, Qt::AlignHCenter);
    if (about)
        if (const auto run = info.runLabel()) {
            auto* l = new QLabel(QString::fromStdString(*run), this);
            l->setObjectName("runLabel");
            l->setFont(QFont("DejaVu Sans Mono", 8));
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            secondary(l);
            col->addWidget(l, 0, Qt::AlignHCenter);
        }
    if (!about) col->addSpacing(2);
    auto* maker = new QLabel("Norvane Software", this);
    maker->setObjectName("maker");
    secondary(maker);
    col->addWidget(maker, 0, Qt::AlignHCenter);
}

AboutView::AboutView(const BuildInfo& info, TaskQueue& clock, QWidget* parent)
    : QWidget(parent), info_(info), clock_(clock) {
    setWindowTitle("About Tavren");
    auto* col = new QVBoxLayout(this);
    col->setSpacing(18);
    col->setContentsMargins(44, 32, 44, 32);
    col->addWidget(new VersionCardContent(info, true, this));
    copyButton_ = new QPushButton(this);
    copyButton_->setObjectName("copyVersion");
    copyButton_->setMinimumWidth(120);
    copyButton_->setToolTip("Copy the version, platform and OS for a support email");
    connect(copyButton_, &QPushButton::clicked, this, &AboutView::copyVersion);
    col->addWidget(copyButton_, 0, Qt::AlignHCenter);
    // Without a site address there is nothing of ours to link to.
    if (const auto terms = TavrenSite::licenseTerms()) {
        const auto link = [](const std::optional<std::string>& url, std::string_view title) {
            return "<a href=\"" + QString::fromStdString(*url).toHtmlEscaped() + "\">" +
                   QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + "</a>";
        };
        auto* links = new QLabel(this);
        links->setObjectName("aboutLinks");
        links->setTextFormat(Qt::RichText);
        links->setText(link(terms, TavrenSite::licenseTermsTitle) + " \u00B7 " +
                       link(TavrenSite::privacyPolicy(), TavrenSite::privacyPolicyTitle) + " \u00B7 " +
                       link(TavrenSite::support(), TavrenSite::supportTitle));
        links->setOpenExternalLinks(true);
        col->addWidget(links, 0, Qt::AlignHCenter);
    }
    setFixedWidth(360);
    setCopied(false);
    col->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutView::copyVersion() {
    const auto os = VersionCopy::current();
    QApplication::clipboard()->setText(QString::fromStdString(VersionCopy::text(info_, os.name, os.versionID)));
    setCopied(true);
    QPointer<AboutView> self(this);
    clock_.after(copiedSeconds, [self] {
        if (self) self->setCopied(false);
    });
}

void AboutView::setCopied(bool on) {
    copied_ = on;
    copyButton_->setText(on ? "Copied" : "Copy version");
    copyButton_->setIcon(QIcon::fromTheme(on ? "object-select" : "edit-copy"));
}

} // namespace quarn
