// The program's own texts from the string table of torvane.rc: as they are, or with their
// inserts (%1, %2, ... in FormatMessage's form, "%1!u!" for a number) filled in.
// Not for the messages of a pass: the language tables hold those (words/).
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace torvane {

// String `id` of the executable; empty when there is none.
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
