#pragma once
// The statements of an examination's analysis as the doctor edits them: one
// text per statement, begun from the record and kept beside it until Save
// takes them into the record (closing without Save leaves the record as it
// was). The diagnostic window shows and edits them; no widget holds them.

#include "formats/ecg_record.h"

#include <cstddef>
#include <string>
#include <vector>

class StatementEdits {
public:
    void Start(std::vector<std::u16string> texts) { m_texts = std::move(texts); }
    // Texts past the end are ignored: a row the window does not know.
    void Set(std::size_t i, std::u16string text);
    const std::vector<std::u16string>& Texts() const { return m_texts; }

    // The record's statements become the non-empty texts in the 8-bit code
    // page of `language` (at most 255, as the record counts them), numbered
    // and stamped with now; the record's text language becomes `language`.
    // Gives the number of texts with characters the code page cannot hold
    // (they are stored with '?' in their place).
    int ApplyTo(ecg_scp_data& rec, int language) const;

private:
    std::vector<std::u16string> m_texts;
};
