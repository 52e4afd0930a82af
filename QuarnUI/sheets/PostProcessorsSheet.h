#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Post/PostProcessor.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class CustomPostsModel;
class DialogService;
class ModelChanges;
class PluginHost;
class Stores;

// The built-in post processors to look at and the user's own to make, edit,
// save and delete. A custom post is edited as a working copy that reaches the
// store only when saved; leaving a post saves valid edits without asking.
class PostProcessorsSheet : public QDialog {
    Q_OBJECT
public:
    PostProcessorsSheet(PluginHost& plugins, DialogService& dialogs, Stores& stores, ModelChanges& changes,
                        std::optional<std::string> initialSelection, QWidget* parent = nullptr);

    std::vector<PostProcessor> builtins() const;
    bool isDirty() const;
    // Saves a dirty working copy, then selects the row; none closes the sheet.
    void leave(const std::optional<std::string>& target);
    void create(const CustomPost& post);
    void saveDraft();
    void revert();
    // Asks first, then deletes the working copy's post.
    void deleteDraft();

    const std::optional<std::string>& selection() const { return selection_; }
    const std::optional<CustomPost>& draft() const { return draft_; }
    // Replaces the working copy as the form does.
    void setDraft(CustomPost post);
    QString sizeText() const;

    QPushButton* saveButton() const { return save_; }
    QPushButton* revertButton() const { return revert_; }
    QToolButton* templateMenuButton() const { return templates_; }
    QPushButton* duplicateButton() const { return duplicate_; }

    static constexpr int listWidth = 230;
    static constexpr int previewWidth = 340;

private:
    CustomPostsModel& store() const;
    bool hasRow(const std::string& row) const;
    void select(const std::optional<std::string>& target);
    void rebuildList();
    void rebuildDetail();
    void refreshSaveBar();
    void refreshPreview();

    PluginHost& plugins_;
    DialogService& dialogs_;
    Stores& stores_;
    std::optional<std::string> selection_;
    std::optional<CustomPost> draft_;

    QVBoxLayout* list_ = nullptr;
    QToolButton* templates_ = nullptr;
    QVBoxLayout* detailHost_ = nullptr;
    QWidget* detail_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* revert_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QLabel* size_ = nullptr;
    QWidget* problemsCard_ = nullptr;
    QVBoxLayout* problemsHost_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
};

// The Settings window's Post Processors pane: the user's posts by name and
// the way into the Post Processors sheet.
class PostProcessorSettingsView : public QWidget {
    Q_OBJECT
public:
    PostProcessorSettingsView(PluginHost& plugins, DialogService& dialogs, Stores& stores, ModelChanges& changes,
                              QWidget* parent = nullptr);
    void refresh();

private:
    PluginHost& plugins_;
    DialogService& dialogs_;
    Stores& stores_;
    ModelChanges& changes_;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace quarn
