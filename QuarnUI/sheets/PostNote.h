#pragma once

#include <optional>
#include <string>

#include <QWidget>

namespace quarn {

struct LaserProfile;
struct PostProcessor;

// What the notes under a post picker say: the built-in description and, for
// some posts, how their files are run.
struct PostNoteText {
    std::string note;
    std::optional<std::string> runLine;
    std::optional<std::string> runSymbol;
    bool operator==(const PostNoteText&) const = default;
};

// The note under a router post: nothing for a post no built-in controller lists.
class PostNote : public QWidget {
    Q_OBJECT
public:
    explicit PostNote(const PostProcessor& post, QWidget* parent = nullptr);
    static std::optional<PostNoteText> text(const PostProcessor& post);
};

// The note under a laser post; always shows the post's description.
class LaserPostNote : public QWidget {
    Q_OBJECT
public:
    explicit LaserPostNote(const LaserProfile& profile, QWidget* parent = nullptr);
    static PostNoteText text(const LaserProfile& profile);
};

} // namespace quarn
