#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "QuarnCore/Post/CustomPost.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QDoubleSpinBox;
class QFormLayout;

namespace quarn {

class StepperRow;

// The form that edits one custom post processor. Every control writes one
// field of the working copy at once; rows that depend on other fields follow
// in refresh(). It keeps no data of its own.
class PostEditorForm : public QWidget {
    Q_OBJECT
public:
    PostEditorForm(std::function<const CustomPost&()> get, std::function<void(CustomPost)> set,
                   QWidget* parent = nullptr);

    // "Wait 4.5 s after starting".
    static std::string waitLabel(std::int64_t spinUpMs);
    static std::string bitChangesFooter(const CustomPost& post);
    static std::int64_t clampedRapidFeed(std::int64_t typed);
    // Seconds to whole milliseconds, halves away from zero.
    static std::int64_t waitMilliseconds(double seconds);

    // Shows, hides and greys the rows that depend on other fields.
    void refresh();

private:
    void edit(const std::function<void(CustomPost&)>& change);

    std::function<const CustomPost&()> get_;
    std::function<void(CustomPost)> set_;
    QFormLayout* numbersForm_ = nullptr;
    QWidget* lineStart_ = nullptr;
    QWidget* lineStep_ = nullptr;
    QComboBox* commentStyle_ = nullptr;
    QCheckBox* helices_ = nullptr;
    QCheckBox* feedOnRapids_ = nullptr;
    QWidget* rapidRow_ = nullptr;
    QLineEdit* rapidFeed_ = nullptr;
    QCheckBox* cncWait_ = nullptr;
    QWidget* waitRow_ = nullptr;
    QLabel* waitLabel_ = nullptr;
    QDoubleSpinBox* wait_ = nullptr;
    QWidget* toolChangeText_ = nullptr;
    QLabel* bitFooter_ = nullptr;
};

} // namespace quarn
