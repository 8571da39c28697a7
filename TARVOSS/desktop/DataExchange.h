// Data exchange between a dialog's members and its controls: one pass over the fields in the
// dialog's fixed order, copying members into controls or reading them back. Numbers are
// unsigned 32-bit decimal text; radio members are the 0-based position of the checked button.
// When reading, the first field that cannot be read gets the standard prompt and the focus,
// and every later call of the pass does nothing, so the members after it stay as they were.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvoss {

class ResourceDialog;

// The standard prompts.
QString numberPrompt();
QString rangePrompt(std::uint32_t low, std::uint32_t high);

// "0" -> 0, " 42 " -> 42, "4294967295" -> 4294967295; "", "-1", "1e3", "4294967296" -> none.
std::optional<std::uint32_t> parseUnsigned(const QString& text);

class DataExchange {
public:
    DataExchange(ResourceDialog& dialog, bool saveAndValidate);

    // true while reading controls into members.
    bool saving() const { return saving_; }
    // true once a field of this pass could not be read.
    bool failed() const { return failed_; }

    // A string against an edit control or a label.
    void text(int id, QString& value);
    // An unsigned 32-bit number against an edit control; a field that is not one leaves the
    // member unchanged.
    void number(int id, std::uint32_t& value);
    // The checked position in the radio group whose first button has firstId: -1 when none is
    // checked; a value outside the group checks none.
    void radio(int firstId, std::int32_t& value);
    // When reading: low <= value <= high for the member just read; outside, the prompt is
    // shown and the out-of-range value stays in the member.
    void range(std::uint32_t value, std::uint32_t low, std::uint32_t high);

private:
    void fail(const QString& prompt);

    ResourceDialog& dialog_;
    bool saving_;
    bool failed_ = false;
    int lastId_ = 0;
};

} // namespace tarvoss
