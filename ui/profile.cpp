// The private profile: its path, its integers, the port PORT saved, the language, and the
// settings read from it and written back by the settings dialog.
// Not for the dialog's fields: settings_dialog.cpp.
#include "ui/profile.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/win_text.h"
#include "ui/message_box.h"
#include "ui/port_list.h"

namespace torvane {

namespace {

int IntInRange(const std::wstring& ini, const wchar_t* key, int low, int high, int fallback) {
    const int value = ProfileInt(ini, kProfileSection, key, fallback);
    return value >= low && value <= high ? value : fallback;
}

// A profile that is missing or has no bytes yet gets the UTF-16 byte-order mark: the
// profile functions then keep writing it as UTF-16. Without it they would start an ANSI
// file, and the section name would only read back under the same code page.
bool StartAsUnicode(const std::wstring& ini) {
    const HANDLE file = ::CreateFileW(ini.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = ::GetFileSizeEx(file, &size) != FALSE;
    if (ok && size.QuadPart == 0) {
        static constexpr BYTE kMark[] = {0xFF, 0xFE};
        DWORD written = 0;
        ok = ::WriteFile(file, kMark, sizeof kMark, &written, nullptr) && written == sizeof kMark;
    }
    return ::CloseHandle(file) && ok;
}

// The key's text, or nullopt when the key is missing or its value longer than maxChars.
std::optional<std::wstring> ProfileText(const std::wstring& ini, const wchar_t* key,
                                        size_t maxChars) {
    // A default no value can be: a key set to nothing reads as "", a missing one as this.
    static constexpr wchar_t kMissing[] = L"\x01";
    std::wstring text(maxChars + 2, L'\0');
    const DWORD n = ::GetPrivateProfileStringW(kProfileSection, key, kMissing, text.data(),
                                               static_cast<DWORD>(text.size()), ini.c_str());
    text.resize(n);
    if (text == kMissing || text.size() > maxChars) return std::nullopt;
    return text;
}

bool WriteKey(const std::wstring& ini, const wchar_t* key, const std::wstring& value) {
    return ::WritePrivateProfileStringW(kProfileSection, key, value.c_str(), ini.c_str()) != FALSE;
}

}  // namespace

std::wstring ProfilePath() {
    std::wstring ini = ModulePath();
    if (ini.empty()) return L"torvane.ini";
    const size_t slash = ini.find_last_of(L"\\/");
    const size_t dot = ini.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) ini.erase(dot);
    return ini + L".ini";
}

int ProfileInt(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
               int fallback) {
    return static_cast<int>(::GetPrivateProfileIntW(section, key, fallback, iniPath.c_str()));
}

ProgramSettings ReadSettings(const std::wstring& iniPath) {
    ProgramSettings s;
    const int baud = ProfileInt(iniPath, kProfileSection, L"BAUD", static_cast<int>(s.line.baud));
    if (std::find(std::begin(kStandardBaudRates), std::end(kStandardBaudRates),
                  static_cast<uint32_t>(baud)) != std::end(kStandardBaudRates))
        s.line.baud = static_cast<uint32_t>(baud);

    wchar_t parity[8] = {};
    ::GetPrivateProfileStringW(kProfileSection, L"PARITY", L"N", parity, 8, iniPath.c_str());
    if (parity[1] == L'\0') {
        if (parity[0] == L'E' || parity[0] == L'e') s.line.parity = Parity::kEven;
        if (parity[0] == L'O' || parity[0] == L'o') s.line.parity = Parity::kOdd;
    }
    s.line.stopBits = static_cast<uint8_t>(IntInRange(iniPath, L"STOPBITS", 1, 2, 1));
    s.unit = static_cast<uint8_t>(IntInRange(iniPath, L"UNIT", kMinUnit, kMaxUnit, s.unit));
    s.timeoutMs =
        static_cast<uint32_t>(IntInRange(iniPath, L"TIMEOUT", kMinAnswerTimeoutMs,
                                         kMaxAnswerTimeoutMs, static_cast<int>(s.timeoutMs)));
    s.retries = IntInRange(iniPath, L"RETRIES", 0, kMaxRetries, s.retries);
    s.verify = IntInRange(iniPath, L"VERIFY", 0, 1, 0) == 1;
    s.backup = IntInRange(iniPath, L"BACKUP", 0, 1, 0) == 1;
    s.gapMs = static_cast<uint32_t>(IntInRange(iniPath, L"GAP", 0, kMaxGapMs, 0));
    s.echo = IntInRange(iniPath, L"ECHO", 0, 1, 0) == 1;
    s.block = static_cast<uint16_t>(IntInRange(iniPath, L"BLOCK", 1, kMaxBlock, s.block));
    if (const auto text = ProfileText(iniPath, L"GATEWAY", kMaxGatewayChars))
        s.gateway = GatewayField(*text).value_or("");
    if (const auto text = ProfileText(iniPath, L"TRACE", kMaxTraceChars))
        s.trace = WideToUtf8(*text);
    s.changedOnly = IntInRange(iniPath, L"CHANGEDONLY", 0, 1, 0) == 1;
    return s;
}

std::optional<std::string> GatewayField(std::wstring_view text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos) return std::string();
    text = text.substr(first, text.find_last_not_of(L" \t") - first + 1);
    if (text.size() > kMaxGatewayChars) return std::nullopt;
    std::string address = WideToUtf8(text);
    if (!ParseGatewayAddress(address)) return std::nullopt;
    return address;
}

int SavedPortNumber(const std::wstring& iniPath) {
    // Only a plain number: GetPrivateProfileInt would take "abc" for 0 and so for COM1.
    const auto text = ProfileText(iniPath, L"PORT", 3);
    if (!text || text->empty()) return 0;
    int index = 0;
    for (wchar_t c : *text) {
        if (c < L'0' || c > L'9') return 0;
        index = index * 10 + (c - L'0');
    }
    return index < kMaxPortNumber ? index + 1 : 0;
}

Language ReadLanguage(const std::wstring& iniPath) {
    const auto text = ProfileText(iniPath, L"LANG", 8);
    return text && ::lstrcmpiW(text->c_str(), L"en") == 0 ? Language::kEnglish : Language::kKorean;
}

bool WriteLanguage(const std::wstring& iniPath, Language language) {
    return StartAsUnicode(iniPath) &&
           WriteKey(iniPath, L"LANG", language == Language::kEnglish ? L"en" : L"ko");
}

bool WriteSettings(const std::wstring& iniPath, const ProgramSettings& s) {
    if (!StartAsUnicode(iniPath)) return false;
    const wchar_t* parity = s.line.parity == Parity::kEven  ? L"E"
                            : s.line.parity == Parity::kOdd ? L"O"
                                                            : L"N";
    const struct {
        const wchar_t* key;
        std::wstring value;
    } keys[] = {
        {L"BAUD", std::to_wstring(s.line.baud)},
        {L"PARITY", parity},
        {L"STOPBITS", std::to_wstring(s.line.stopBits)},
        {L"UNIT", std::to_wstring(s.unit)},
        {L"TIMEOUT", std::to_wstring(s.timeoutMs)},
        {L"RETRIES", std::to_wstring(s.retries)},
        {L"VERIFY", s.verify ? L"1" : L"0"},
        {L"BACKUP", s.backup ? L"1" : L"0"},
        {L"GAP", std::to_wstring(s.gapMs)},
        {L"ECHO", s.echo ? L"1" : L"0"},
        {L"BLOCK", std::to_wstring(s.block)},
        {L"GATEWAY", Utf8ToWide(s.gateway)},
        {L"CHANGEDONLY", s.changedOnly ? L"1" : L"0"},
    };
    bool ok = true;
    for (const auto& k : keys) ok = WriteKey(iniPath, k.key, k.value) && ok;
    return ok;
}

std::wstring ReadOpenFolder(const std::wstring& iniPath) {
    return ProfileText(iniPath, L"OPEN_FOLDER", 32767).value_or(L"");
}

bool WriteOpenFolder(const std::wstring& iniPath, const std::wstring& folder) {
    return StartAsUnicode(iniPath) && WriteKey(iniPath, L"OPEN_FOLDER", folder);
}

}  // namespace torvane
