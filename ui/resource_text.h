// The program's own texts from the string tables of torvane.rc, in the language the user
// chose: as they are, or with their inserts (%1, %2, ... in FormatMessage's form, "%1!u!"
// for a number) filled in.
// Not for the messages of a pass: the language tables hold those (words/).
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "words/words.h"

namespace torvane {

// The languages of the dialogs. Korean is the default and the templates' own; each
// English text is the Korean one's string id plus IDS_ENGLISH_OFFSET (resource.h).
enum class Language { kKorean, kEnglish };

// The language LoadText and FormatText speak from now on. Set on the dialog's thread only.
void SetTextLanguage(Language language);
Language TextLanguage();
// The words of a pass's or OPEN's outcome in that language.
const words::Table& OutcomeWords();

// String `id` of the executable in the current language; empty when there is none.
std::wstring LoadText(UINT id);

// One insert of FormatText: a number or a text, as the string's %n asks for.
class TextArg {
  public:
    TextArg(uint32_t number) : m_value(number) {}  // NOLINT: an insert reads as its value
    TextArg(const std::wstring& text)              // NOLINT
        : m_value(reinterpret_cast<DWORD_PTR>(text.c_str())) {}
    DWORD_PTR Value() const { return m_value; }

  private:
    DWORD_PTR m_value;
};

// String `id` with %1, %2, ... replaced by args in order.
std::wstring FormatText(UINT id, std::initializer_list<TextArg> args);

}  // namespace torvane
