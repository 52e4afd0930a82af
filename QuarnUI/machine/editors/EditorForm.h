#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "QuarnKit/Forms/CommittingNumber.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarn {

// A number field whose value may be absent: empty text stores none and shows
// the prompt. Commits on Return, on focus loss and when hidden.
class OptionalNumberField : public QLineEdit {
    Q_OBJECT
public:
    using Get = std::function<std::optional<double>()>;
    using Set = std::function<void(std::optional<double>)>;
    OptionalNumberField(Get get, Set set, int maxDecimals, const QString& prompt, QWidget* parent = nullptr);
    void commit();
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void hideOwnPrompt();
    Get get_;
    Set set_;
    int maxDecimals_;
};

// The rows of a machine editor, rebuilt whole from the working copy whenever
// a choice changes what shows; text and number fields write as they commit.
class EditorForm {
public:
    explicit EditorForm(QWidget* body, QVBoxLayout* sections) : body_(body), sections_(sections) {}

    // Drops every row; the widgets go once their signals have returned.
    void clear();
    // Deletes every row now, dropped ones too, while what they edit is still whole.
    void destroyAll();
    // A titled group; an empty title gives the untitled first group.
    QFormLayout* section(const QString& title);
    QLabel* note(QFormLayout* form, const QString& text);
    QLabel* fixedRow(QFormLayout* form, const QString& label, const QString& value);
    template <class T>
    QComboBox* picker(QFormLayout* form, const QString& label, const QString& name, const std::vector<T>& items,
                      const std::function<QString(T)>& labelOf, const std::function<std::optional<T>()>& get,
                      const std::function<void(T)>& set) {
        auto* combo = makeCombo(form, label, name);
        std::optional<T> current = get();
        for (std::size_t i = 0; i < items.size(); ++i) {
            combo->addItem(labelOf(items[i]));
            if (current && *current == items[i]) combo->setCurrentIndex(static_cast<int>(i));
        }
        if (!current || std::find(items.begin(), items.end(), *current) == items.end()) combo->setCurrentIndex(-1);
        QObject::connect(combo, &QComboBox::activated, combo, [items, set](int index) {
            if (index >= 0 && static_cast<std::size_t>(index) < items.size()) set(items[static_cast<std::size_t>(index)]);
        });
        return combo;
    }
    QCheckBox* toggle(QFormLayout* form, const QString& title, const QString& name, std::function<bool()> get,
                      std::function<void(bool)> set);
    QLineEdit* textRow(QFormLayout* form, const QString& label, const QString& name, std::function<std::string()> get,
                       std::function<void(std::string)> set, const QString& placeholder, bool secret = false,
                       QWidget* trailing = nullptr);
    // A number row: the field (80 wide, right-aligned) and an optional unit after it.
    QWidget* numberRow(QFormLayout* form, const QString& label, const QString& name, RealBinding value, int decimals,
                       const QString& unit = {});
    QWidget* optionalNumberRow(QFormLayout* form, const QString& label, const QString& name,
                               OptionalNumberField::Get get, OptionalNumberField::Set set, int decimals,
                               const QString& unit, int unitWidth = 0, int minimumWidth = 80);
    QPushButton* button(QFormLayout* form, const QString& title, const QString& name, std::function<void()> pressed);

    QWidget* body() const { return body_; }

    // Every text the editor shows now, in order: group titles, row labels,
    // values, notes and button titles (for tests and automation).
    static QStringList shownTexts(const QWidget* root);

private:
    QComboBox* makeCombo(QFormLayout* form, const QString& label, const QString& name);

    QWidget* body_;
    QVBoxLayout* sections_;
    std::vector<QPointer<QWidget>> dropped_;
};

} // namespace quarn
