#pragma once

#include <QDialog>

#include "QuarnUI/model/Editing.h"

class QVBoxLayout;

namespace quarn {

class Document;
class ParameterFormWidget;

// The sheet that asks for a vector command's parameters. It edits its own
// copy of the request; Apply runs the command with the sanitised values.
class CommandSettingsSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int inset = 20;

    CommandSettingsSheet(const Document& document, Editing& editing, Editing::CommandSettingsRequest request,
                         QWidget* parent = nullptr);
    ~CommandSettingsSheet() override;

    const ParameterValues& values() const { return request_.values; }
    ParameterFormWidget* form() const { return form_; }

    void restoreDefaults();
    void apply();

    void done(int result) override;

private:
    void buildForm();

    const Document& document_;
    Editing& editing_;
    Editing::CommandSettingsRequest request_;
    QVBoxLayout* formHolder_ = nullptr;
    ParameterFormWidget* form_ = nullptr;
};

} // namespace quarn
