// The program's private profile: an INI file named after the executable, beside it
// (torvane.exe reads torvane.ini), section "통신환경". Read at start-up; the settings
// dialog writes the link, gateway and pass settings back, the language entry LANG. PORT is
// only ever read (and FUNC, which old profiles hold beside it, not at all).
// Not for applying the settings: the dialog hands them to the link and the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rtu.h"
#include "serial/comm.h"
#include "ui/resource_text.h"

namespace torvane {

inline constexpr wchar_t kProfileSection[] = L"통신환경";

// What the profile may set; the defaults are how the program works without one.
struct ProgramSettings {
    LineSettings line;          // BAUD, PARITY (N/E/O), STOPBITS: 19200 8N1
    uint8_t unit = 1;           // UNIT: 1 to 247
    uint32_t timeoutMs = 1000;  // TIMEOUT: the answer time-out, 1 to 600000 ms
    int retries = 0;            // RETRIES: 0 to 5
    bool verify = false;        // VERIFY: 0 or 1, read every register back after a write
    bool backup = false;        // BACKUP: 0 or 1, save the drive's values before a write
    uint32_t gapMs = 0;         // GAP: least silence before a request, 0 to 1000 ms
    bool echo = false;          // ECHO: 0 or 1, drop the adapter's echo of each request
    uint16_t block = 1;         // BLOCK: registers per read request, 1 to 125
    // GATEWAY: a gateway's address (tcp://HOST[:PORT] or rtu+tcp://HOST:PORT, UTF-8) that
    // Connect opens instead of the chosen COM port; empty: the COM port.
    std::string gateway;
    // TRACE: where Connect writes the frame trace (UTF-8; see core/trace.h); missing or empty:
    // no trace. Set by hand in the profile; the settings dialog leaves it as it is.
    std::string trace;
    // CHANGEDONLY: 0 or 1, a WRITE reads the drive first and sends only what differs
    bool changedOnly = false;

    friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// The ranges the profile and the settings dialog accept (the line rates: kStandardBaudRates).
inline constexpr int kMinUnit = 1;
inline constexpr int kMaxUnit = 247;
inline constexpr int kMinAnswerTimeoutMs = 1;
inline constexpr int kMaxAnswerTimeoutMs = 600000;
inline constexpr int kMaxRetries = 5;
inline constexpr int kMaxGapMs = 1000;
inline constexpr int kMaxBlock = kMaxReadCount;
// The longest gateway address the profile and the settings dialog take, in characters.
inline constexpr size_t kMaxGatewayChars = 255;
// The longest trace path the profile takes, in characters (a longer one: no trace).
inline constexpr size_t kMaxTraceChars = 1024;

// The gateway address in `text`, the blanks around it trimmed: "" for a blank text (no
// gateway), nullopt when it does not parse (ParseGatewayAddress) or is longer than
// kMaxGatewayChars.
std::optional<std::string> GatewayField(std::wstring_view text);

// torvane.ini beside torvane.exe: the executable's path with its extension replaced.
std::wstring ProfilePath();

// An integer from the profile: the number the value starts with (0 when it starts with
// no number); fallback when the file, the section or the key is missing.
int ProfileInt(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
               int fallback);

// The settings of the profile's section. A key that is missing or out of its range keeps
// its default, whatever the others say.
ProgramSettings ReadSettings(const std::wstring& iniPath);

// The COM port the profile's PORT saved: PORT is the index in the program's old list,
// COM1 to COM9, so PORT=0 is COM1 and PORT=11 COM12. 0 (no port) when the key is missing
// or is not a whole number from 0 to 254.
int SavedPortNumber(const std::wstring& iniPath);

// LANG: "en" for English; Korean for anything else, or when the key is missing.
Language ReadLanguage(const std::wstring& iniPath);
// Writes LANG ("ko" or "en"), leaving the other keys as they are; a new profile is started
// as WriteSettings starts one. False when the file cannot be written.
bool WriteLanguage(const std::wstring& iniPath, Language language);

// Writes every key of the settings into the section, leaving the other keys (PORT, LANG,
// comments) as they are. A profile that does not exist yet, or is empty, is started as
// UTF-16 with its byte-order mark first, so that the Korean section name reads the same
// whatever the system's code page. False when the file cannot be written.
bool WriteSettings(const std::wstring& iniPath, const ProgramSettings& settings);

// OPEN_FOLDER: the folder OPEN last took a file from, where its dialog starts next time
// (empty when the key is missing). Written whenever a file is chosen; false when the file
// cannot be written.
std::wstring ReadOpenFolder(const std::wstring& iniPath);
bool WriteOpenFolder(const std::wstring& iniPath, const std::wstring& folder);

}  // namespace torvane
