#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

struct TextFieldValues;

// The words the job-field editors show for a field.
namespace JobFieldTexts {

// The name a new field of the kind starts from.
std::string_view baseName(JobField::Kind kind);
// The symbol of the kind in the field list.
std::string_view symbol(JobField::Kind kind);
// The kinds as the Add Field menu lists them.
std::vector<JobField::Kind> addMenuKinds();
// "Yesterday", "Today", "Tomorrow", "Today + 5 days", "Today − 5 days".
std::string shiftLabel(std::int64_t days);
// The next values, " · " between them; "—" when there are none.
std::string previewText(const JobField& field, const TextFieldValues& values);
// "List · Oak (1 of 3)".
std::string rowCaption(const JobField& field, const TextFieldValues& values);
// The row's title: the name, or "Untitled" for an empty one.
std::string rowTitle(const JobField& field);
// A list's values as the next-value picker shows them: "2. Walnut".
std::vector<std::string> nextValueItems(const JobField& field);
// The picker's index for the field's position; none for a list without values.
std::optional<std::int64_t> nextValueIndex(const JobField& field);
// "Starts at 007", "Starts at Walnut (2 of 3)".
std::string startsAt(const JobField& field, const TextFieldValues& values);
// What a number field's "Next value" shows: start + step × position, written
// plainly; none when that lies beyond 64 bits.
std::optional<std::int64_t> nextNumber(const JobField& field);
// The date patterns in the order of their samples for the values.
std::vector<std::string> datePatternChoices(const TextFieldValues& values);
// A choice's options in display order.
std::vector<std::string> choiceOptions(const JobField& field);

} // namespace JobFieldTexts

// The Job Fields sheet's working copy of the project's fields, its selection
// and the delete waiting for confirmation. Uses are counted on the saved project.
class JobFieldsDraft {
public:
    explicit JobFieldsDraft(Project saved);

    std::vector<JobField> drafts;
    std::optional<Uuid> selected;
    std::optional<JobField> pendingDelete;

    // Appends a field of the kind under a fresh name and selects it.
    const JobField& add(JobField::Kind kind);
    // Texts and barcodes of the saved project that use the saved field with its id.
    std::int64_t uses(const JobField& field) const;
    // By value: the id may be read from the list it is removed from.
    void remove(Uuid id);
    // Removes an unused field at once; otherwise waits for confirmDelete().
    void requestDelete(std::size_t index);
    void confirmDelete();
    void cancelDelete() { pendingDelete.reset(); }
    std::string deleteTitle() const;
    std::string deleteMessage() const;
    std::optional<std::string> problem(const JobField& field) const;
    bool hasProblem() const;
    JobField* selectedField();
    std::optional<std::size_t> selectedIndex() const;

private:
    Project saved_;
};

} // namespace quarn
