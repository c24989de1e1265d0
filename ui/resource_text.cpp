// Texts from the string table, with FormatMessage filling in their inserts.
// Not for choosing texts: the dialogs do that.
#include "ui/resource_text.h"

#include <vector>

#include "ui/resource.h"

namespace torvane {

namespace {

// The dialogs' thread reads and sets it; nothing else runs a dialog.
Language g_language = Language::kKorean;

}  // namespace

void SetTextLanguage(Language language) { g_language = language; }

Language TextLanguage() { return g_language; }

const words::Table& OutcomeWords() {
    return g_language == Language::kEnglish ? words::English() : words::Korean();
}

std::wstring LoadText(UINT id) {
    if (g_language == Language::kEnglish) id += IDS_ENGLISH_OFFSET;
    // With no buffer, LoadString gives the text where it lies in the loaded image.
    const wchar_t* text = nullptr;
    const int length =
        ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring FormatText(UINT id, std::initializer_list<TextArg> args) {
    const std::wstring pattern = LoadText(id);
    std::vector<DWORD_PTR> values;
    for (const TextArg& arg : args) values.push_back(arg.Value());
    wchar_t* formatted = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        pattern.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&formatted), 0,
        reinterpret_cast<va_list*>(values.data()));
    if (length == 0 || !formatted) return pattern;
    std::wstring result(formatted, length);
    ::LocalFree(formatted);
    return result;
}

}  // namespace torvane
