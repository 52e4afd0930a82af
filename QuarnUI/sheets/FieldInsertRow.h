#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace quarn {

class Document;
class Fields;
class ModelChanges;

// Under a text that may hold field placeholders: a menu that appends one to
// the text, and what the text shows with its fields filled in.
class FieldInsertRow : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        std::string token;
        std::string title; // as the menu shows it
        bool operator==(const Entry&) const = default;
    };
    struct Menu {
        std::vector<Entry> jobFields; // empty: no section
        std::vector<Entry> builtIn;
    };

    FieldInsertRow(Fields& fields, const Document& document, ModelChanges& changes, std::function<std::string()> text,
                   std::function<void(std::string)> setText, QWidget* parent = nullptr);

    // The menu as it reads now.
    Menu menuNow() const;
    // "Shows: …" or empty when the text holds no field.
    QString shows() const;
    // Follows the text after it changed elsewhere.
    void refresh();
    QToolButton* menuButton() const { return button_; }

private:
    void fillMenu();

    Fields& fields_;
    const Document& document_;
    ModelChanges& changes_;
    std::function<std::string()> text_;
    std::function<void(std::string)> setText_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    QLabel* shows_ = nullptr;
};

} // namespace quarn
