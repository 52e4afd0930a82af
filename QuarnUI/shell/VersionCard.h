#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Foundation/BuildInfo.h"

class QLabel;
class QPushButton;

namespace quarn {

class TaskQueue;

// The support line: "Tavren <display> on <platform> <version>[, <run label>]".
namespace VersionCopy {
std::string text(const BuildInfo& info, const std::string& platform, const std::string& osVersion);
struct OsRelease {
    std::string name;      // NAME
    std::string versionID; // VERSION_ID
};
// The NAME and VERSION_ID of an os-release file's text; quotes removed.
OsRelease parseOsRelease(const std::string& text);
// /etc/os-release, else /usr/lib/os-release; "Linux" when neither reads.
OsRelease current();
} // namespace VersionCopy

// The product mark, centred and fitted into whatever rectangle it gets.
class TavrenMark : public QWidget {
public:
    explicit TavrenMark(QWidget* parent = nullptr);
    // The square the artwork is drawn into.
    static QRectF artSquare(const QRectF& area);
    static void paintMark(QPainter& painter, const QRectF& area);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Mark, name, version, the run label (About only) and the maker line.
class VersionCardContent : public QWidget {
public:
    VersionCardContent(const BuildInfo& info, bool about, QWidget* parent = nullptr);
};

// The About window's content with its copy button and links.
class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr double copiedSeconds = 1.6;
    AboutView(const BuildInfo& info, TaskQueue& clock, QWidget* parent = nullptr);
    bool copied() const { return copied_; }
    void copyVersion();

private:
    void setCopied(bool on);
    BuildInfo info_;
    TaskQueue& clock_;
    QPushButton* copyButton_ = nullptr;
    bool copied_ = false;
};

} // namespace quarn
