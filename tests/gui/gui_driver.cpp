// torvane-gui-driver: drives torvane.exe from outside, as a user would, and checks what
// the window shows after every step: start-up (the port list, the tab order), the About
// box, Connect, OPEN, whole READ and WRITE passes, where the focus goes after them, the
// answer time-out, the ways to close the program, and then the safety net of the buttons,
// the system menu and the profile: the settings dialog (from a missing torvane.ini to a
// saved one), compare, verify after write, backup before write, retries, another unit,
// the frame gap, echo removal and block reads, a drive that answers after the time-out,
// a gateway in place of the COM port and block reads that a drive refuses, the dialogs
// in English, and last the main dialog's link line (the link in use and what waits for
// the next Connect), its read-only boxes, the width of the closed port list, where the
// focus goes after the settings and the compare result, the opened file's name in the
// caption, where OPEN starts, and a pass ended by Disconnect.
// Run by scripts/test.d/gui.sh under Wine with drive simulators on mapped COM ports; the
// files and the simulators' journals are checked by that script afterwards.
// Not a unit test: it sees only windows, texts, enabled states, files and the clipboard,
// never the program's memory.
//
//   torvane-gui-driver --exe PATH --work DIR [--shots DIR] [--part korean|english]
//                      --port COMa --silent-port COMb
//                      --paced-port COMc --missing-port COMd --lost-port COMe [--timeout MS]
//                      --compare-port COMf --verify-port COMg --backup-port COMh
//                      --noisy-port COMi --unit-port COMj --echo-port COMk
//                      --gateway tcp://127.0.0.1:N --blocks-port COMl --late-port COMm
// COMa: a drive; COMb: a drive that never answers; COMc: a slow small-model drive, listed
// with its device's name ("COM12  USB Serial Port");
// COMd: a port whose device is missing; COMe: a drive that goes away after a few answers;
// COMf: a large-model drive holding compare-same.csv's values; COMg: a small-model drive
// that ignores the writes to two of verify.csv's changed registers; COMh: a small-model
// drive (its journal backup.journal); COMi: a small-model drive on a line that loses and
// damages answers; COMj: a small-model drive that answers as unit 5; COMk: a small-model
// drive behind an adapter that echoes every request; COMl: a small-model drive that
// refuses block reads; COMm: a small-model drive whose first answer comes after 250 ms,
// the second after 650 ms and every later one after 50 ms.
// tcp://127.0.0.1:N: a large-model drive behind a Modbus TCP gateway.
// The program's profile names COMa with PORT (PORT=4 for COM5), so that it is chosen at
// start-up. MS: the answer time-out the program's profile sets (default 1000).
// DIR holds read.csv, write.csv, silent.csv, lost.csv and paced.csv (the read passes
// overwrite read.csv and paced.csv), paced.journal (the slow drive's journal, watched to
// take the mid-pass picture); the driver writes write-range.txt and write-status.txt
// there (edit boxes 1027 and 1030 after the write pass, UTF-8). For the safety net it
// also holds compare-same.csv, compare-diff.csv (three registers differ from COMf's),
// verify.csv, unit5.csv, noisy.csv, echo.csv, gateway.csv and blocks.csv (read over),
// late.csv (read from COMm; it must differ from ref-paced.csv, torvane-cli's plain read of
// a small-model drive, which it must equal if that read completes),
// bk\backup-write.csv and
// bk-fail\backup-write.csv (beside a file named backup), ch\choose.csv (compare-same.csv
// with lines 5, 6 and 8 changed, for the compare result's 선택한 항목 쓰기, whose backup
// goes to ch\backup\); the driver writes
// compare-clipboard.txt (the rows Ctrl+C copied), compare-saved.csv (the drive's values
// saved from the result) and verify-range.txt (edit 1027 after the verify), and the
// program's backup goes to bk\backup\. The profile beside PATH is deleted and rewritten.
// Last, DIR's template-small.csv is copied to mends.csv and mends-stop.csv there and to
// mends-docs.csv in the user's documents (which the script points into DIR), which the
// first OPEN of a fresh profile must find by its name alone.
// With --shots, each picture is asked for by writing NAME.rect ("x y width height",
// screen coordinates) into that folder and waiting for NAME.png to appear.
// --part korean runs everything but the dialogs in English, --part english only those
// (the same drives and files, in any order); without it, both.
// Prints "ok: ..." and "FAILED: ..." lines in UTF-8; exit 0 when nothing failed.
//
//   torvane-gui-driver --exe PATH --bench-read COMn FILE RUNS
// The benchmark's read pass instead (scripts/bench_gui.sh): RUNS times Connect to COMn,
// OPEN FILE (put back as it was before each run), READ, and the time from the READ click
// to the completion message; then prints read_seconds=<median>, read_seconds_each=<all>
// and repaints=<progress-bar paints during the last pass>, and exits 0 if every step went
// as expected.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// --- Output -----------------------------------------------------------------------

// wprintf in the C locale drops Korean; the bytes go out as UTF-8 instead.
void Print(const std::wstring& text) {
    const std::wstring line = text + L"\n";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), n,
                          nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

std::string ToUtf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                          nullptr, nullptr);
    return utf8;
}

int g_failures = 0;
int g_passes = 0;

bool Check(bool good, const std::wstring& what, const std::wstring& details = L"") {
    if (good) {
        ++g_passes;
        Print(L"ok: " + what);
    } else {
        ++g_failures;
        Print(L"FAILED: " + what + (details.empty() ? L"" : L"\n    " + details));
    }
    return good;
}

std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

// --- Waiting ------------------------------------------------------------------------

// Polls until the condition holds or the time is up. Every wait of the driver goes
// through here, so none can hang the test.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(20);
    }
}

constexpr DWORD kStartLimitMs = 60000;   // the first start of a Wine program is slow
constexpr DWORD kDialogLimitMs = 60000;  // so is the first file dialog
constexpr DWORD kPassLimitMs = 180000;   // a whole pass of 597 lines
constexpr DWORD kStepLimitMs = 15000;    // anything that follows a click at once
constexpr UINT kSendLimitMs = 5000;      // one message to the program

// --- Windows of the program under test -----------------------------------------------

DWORD g_pid = 0;

std::wstring TextOf(HWND hwnd) {
    // WM_GETTEXT is marshalled between processes; GetWindowText is not, for controls.
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    if (!hwnd || !::SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer),
                                        SMTO_ABORTIFHUNG, kSendLimitMs, &copied))
        return L"<no text>";
    return std::wstring(buffer, copied);
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs, &result);
    return static_cast<LRESULT>(result);
}

// Top-level dialogs (#32770) of the program, visible ones only.
std::vector<HWND> ProgramDialogs() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND hwnd, LPARAM list) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid == g_pid && ::IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND FindDialog(const std::wstring& caption) {
    for (HWND hwnd : ProgramDialogs())
        if (TextOf(hwnd) == caption) return hwnd;
    return nullptr;
}

HWND WaitForDialog(const std::wstring& caption, DWORD limitMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialog(caption)) != nullptr; }, limitMs);
    return found;
}

// Clicks a button the way the mouse would: the button toggles itself if it is a check
// box and tells its dialog. Posted, so a handler that opens a modal box does not hold
// the driver up.
void Click(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

// --- The main dialog ------------------------------------------------------------------

constexpr int kIdConnect = 1002, kIdOpen = 1004, kIdWrite = 1005, kIdRead = 1019, kIdPort = 1001;
constexpr int kIdProgress = 1025, kIdModel = 1026, kIdRange = 1027, kIdStatus = 1030;
constexpr int kIdSettingsButton = 1031, kIdCompareButton = 1032, kIdGatewayShown = 1033;
const std::wstring kMainCaption = L"TORVANE_Ver1.4";
const std::wstring kAppTitle = L"torvane";  // the executable's name: message boxes' caption
const std::wstring kSettingsCaption = L"통신 설정";
const std::wstring kCompareCaption = L"비교 결과";

struct Program {
    PROCESS_INFORMATION pi{};
    HWND dialog = nullptr;
    HWND Item(int id) const { return ::GetDlgItem(dialog, id); }
};

bool Launch(const std::wstring& exe, Program& program) {
    std::wstring commandLine = Quote(exe);
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &si, &program.pi)) {
        Check(false, L"start " + exe, L"CreateProcess error " + std::to_wstring(::GetLastError()));
        return false;
    }
    g_pid = program.pi.dwProcessId;
    program.dialog = WaitForDialog(kMainCaption, kStartLimitMs);
    return Check(program.dialog != nullptr,
                 L"the main dialog " + Quote(kMainCaption) + L" appears");
}

// Ends a program the driver started that is still running (after a failure).
void Finish(Program& program) {
    if (!program.pi.hProcess) return;
    if (::WaitForSingleObject(program.pi.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(program.pi.hProcess, 99);
        ::WaitForSingleObject(program.pi.hProcess, 10000);
    }
    ::CloseHandle(program.pi.hProcess);
    ::CloseHandle(program.pi.hThread);
    program.pi = {};
}

// The window that has the keyboard focus in the thread of `window` (another process's).
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Texts of a dialog's controls in their order, which is also the tab order.
std::wstring ChildTexts(HWND dialog) {
    std::wstring texts;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        texts += L"[" + TextOf(child) + L"]";
    return texts;
}

std::vector<int> TabStops(HWND dialog) {
    std::vector<int> ids;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) ids.push_back(::GetDlgCtrlID(child));
    return ids;
}

// A key as the keyboard gives it: to the control with the focus, where the dialog manager
// sees it (Enter presses the push button that has the focus, or else the default button).
void PressKey(const Program& p, WORD vk) {
    HWND target = FocusOf(p.dialog);
    if (!target) target = p.dialog;
    ::PostMessageW(target, WM_KEYDOWN, vk, 1);
    ::PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
}

bool StillRunning(const Program& p, DWORD ms) {
    return ::WaitForSingleObject(p.pi.hProcess, ms) == WAIT_TIMEOUT;
}

// The button states of the dialog, as a row of the state table. The settings button is
// off only while a pass runs, the compare button exactly when READ is off.
struct Buttons {
    bool open, read, write, settings, compare, checked;
    std::wstring connectText;
    bool operator==(const Buttons&) const = default;
};

const Buttons kDisconnected{false, false, false, true, false, false, L"Connect"};
const Buttons kConnected{true, false, false, true, false, true, L"Disconnect"};  // no file
const Buttons kFileLoaded{false, true, true, true, true, true, L"Disconnect"};
const Buttons kPassRunning{false, false, false, false, false, true, L"Disconnect"};

Buttons StateOf(const Program& p) {
    const auto on = [&p](int id) { return ::IsWindowEnabled(p.Item(id)) != FALSE; };
    return {on(kIdOpen),
            on(kIdRead),
            on(kIdWrite),
            on(kIdSettingsButton),
            on(kIdCompareButton),
            Send(p.Item(kIdConnect), BM_GETCHECK) == BST_CHECKED,
            TextOf(p.Item(kIdConnect))};
}

std::wstring Describe(const Buttons& b) {
    const auto state = [](bool on) { return on ? L"on" : L"off"; };
    return std::wstring(L"OPEN ") + state(b.open) + L", READ " + state(b.read) + L", WRITE " +
           state(b.write) + L", 통신 설정... " + state(b.settings) + L", 드라이브와 비교 " +
           state(b.compare) + L", Connect " + (b.checked ? L"checked " : L"unchecked ") +
           Quote(b.connectText);
}

bool ExpectState(const Program& p, const Buttons& want, const std::wstring& after) {
    // The states follow a click at once, but the click itself is posted: allow it a moment.
    Buttons got{};
    WaitUntil([&] { return (got = StateOf(p)) == want; }, kStepLimitMs);
    return Check(got == want, L"after " + after + L": " + Describe(want), L"got " + Describe(got));
}

// Waits until a control's text is what `good` wants; `got` keeps the last text read, for
// the failure's details. The program fills its boxes as a pass ends, around the message
// that closes it, so a box read once right after that message can still be the old text.
bool TextBecomes(HWND control, const std::function<bool(const std::wstring&)>& good,
                 std::wstring& got) {
    return WaitUntil([&] { return good(got = TextOf(control)); }, kStepLimitMs);
}

bool TextBecomes(HWND control, const std::wstring& want, std::wstring& got) {
    return TextBecomes(
        control, [&](const std::wstring& text) { return text == want; }, got);
}

// --- Message boxes and the file dialog ---------------------------------------------------

// The program's message box: a #32770 captioned with the program's title.
HWND FindMessageBox() { return FindDialog(kAppTitle); }

// Waits for the message box, checks its text and presses OK. The text is read from the
// box's static control (id 0xFFFF), which only WM_GETTEXT reaches from outside.
void Picture(const RECT& r, const std::wstring& name);
void Picture(HWND window, const std::wstring& name);

bool AnswerMessageBox(const std::wstring& expected, const std::wstring& when,
                      DWORD limitMs = kStepLimitMs, const std::wstring& picture = L"") {
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, limitMs);
    if (!Check(box != nullptr, when + L": a message box " + Quote(expected) + L" appears"))
        return false;
    const std::wstring text = TextOf(::GetDlgItem(box, 0xFFFF));
    const bool good = Check(text == expected, when + L": the message reads " + Quote(expected),
                            L"got " + Quote(text));
    if (!picture.empty()) {
        // The box over the dialog it belongs to.
        RECT boxRect, ownerRect, both;
        ::GetWindowRect(box, &boxRect);
        ::GetWindowRect(::GetWindow(box, GW_OWNER), &ownerRect);
        ::UnionRect(&both, &boxRect, &ownerRect);
        Picture(both, picture);
    }
    Click(::GetDlgItem(box, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, kStepLimitMs),
          when + L": OK closes the message box");
    return good;
}

bool NoMessageBoxFor(DWORD ms) {
    return !WaitUntil([] { return FindMessageBox() != nullptr; }, ms);
}

// Wine's open-file dialog: "Open" ("열기" under a Korean locale), file name in control
// 0x47C. An empty path cancels.
bool AnswerFileDialog(const std::wstring& path, const std::wstring& when) {
    HWND dialog = nullptr;
    WaitUntil([&] { return (dialog = FindDialog(L"Open")) || (dialog = FindDialog(L"열기")); },
              kDialogLimitMs);
    if (!Check(dialog != nullptr, when + L": the open-file dialog appears")) return false;
    if (path.empty()) {
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
        Send(::GetDlgItem(dialog, 0x47C), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    return Check(WaitUntil([&] { return !::IsWindow(dialog); }, kStepLimitMs),
                 when + L": the open-file dialog closes");
}

// --- Pictures ---------------------------------------------------------------------------

std::wstring g_shots;

void Picture(const RECT& r, const std::wstring& name) {
    if (g_shots.empty()) return;
    ::Sleep(300);  // let the program finish painting before the screen is read
    const std::wstring base = g_shots + L"\\" + name;
    const std::string rect = std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                             std::to_string(r.right - r.left) + " " +
                             std::to_string(r.bottom - r.top) + "\n";
    const HANDLE f = ::CreateFileW((base + L".rect").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(f, rect.data(), static_cast<DWORD>(rect.size()), &written, nullptr);
    ::CloseHandle(f);
    const std::wstring png = base + L".png";
    Check(WaitUntil([&] { return ::GetFileAttributesW(png.c_str()) != INVALID_FILE_ATTRIBUTES; },
                    30000),
          L"picture " + name + L".png taken");
}

void Picture(HWND window, const std::wstring& name) {
    RECT r;
    ::GetWindowRect(window, &r);
    Picture(r, name);
}

// --- Files ------------------------------------------------------------------------------

size_t CountLines(const std::wstring& path) {
    const HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    size_t lines = 0;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0)
        for (DWORD i = 0; i < n; ++i) lines += buffer[i] == '\n';
    ::CloseHandle(f);
    return lines;
}

void WriteUtf8(const std::wstring& path, const std::wstring& text) {
    const std::string bytes = ToUtf8(text);
    const HANDLE f =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
}

// --- Resources of the executable ---------------------------------------------------------

void CheckResources(const std::wstring& exe) {
    const HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!Check(module != nullptr, L"the executable loads as a resource file")) return;
    wchar_t about[128] = {};
    ::LoadStringW(module, 101, about, 128);
    Check(std::wstring(about) == L"TORVANE 정보(&A)...",
          L"string 101 reads \"TORVANE 정보(&A)...\"", L"got " + Quote(about));

    // Icon 128: a 32 x 32 and a 16 x 16 image of 16 colours.
    struct IconEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bits;
        DWORD bytes;
        WORD id;
    };
    std::wstring images;
    if (const HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14))) {
        const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
        const WORD count = reinterpret_cast<const WORD*>(data)[2];
        for (WORD i = 0; i < count; ++i) {
            IconEntry e;
            std::memcpy(&e, data + 6 + i * 14, 14);
            images += std::to_wstring(e.width) + L"x" + std::to_wstring(e.height) + L"/" +
                      std::to_wstring(e.bits) + L"bpp ";
        }
    }
    Check(images == L"32x32/4bpp 16x16/4bpp ",
          L"icon 128 holds a 32 x 32 and a 16 x 16 image of 16 colours", L"got " + images);
    ::FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<BYTE> info(size);
    if (!Check(size && ::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()),
               L"the version record is there"))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    Check(fixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000001 &&
              fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000001,
          L"file and product version 1, 0, 0, 1");
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {{L"InternalName", L"TORVANE"},
                   {L"OriginalFilename", L"TORVANE.EXE"},
                   {L"ProductName", L"TORVANE 응용 프로그램"},
                   {L"CompanyName", L""},
                   {L"LegalTrademarks", L""}};
    for (const auto& s : strings) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041204B0\\") + s.key;
        const bool found =
            ::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars);
        const std::wstring got = found && value ? value : L"<missing>";
        Check(got == s.value, std::wstring(L"version ") + s.key + L" = " + Quote(s.value),
              L"got " + Quote(got));
    }
}

// --- Scenarios -----------------------------------------------------------------------------

struct Options {
    std::wstring exe, work, port, silentPort, pacedPort, missingPort, lostPort;
    std::wstring comparePort, verifyPort, backupPort, noisyPort, unitPort, echoPort;
    std::wstring gateway, blocksPort, latePort;
    std::wstring findPort;   // a drive at 9600 8E1, unit 7, for 자동 찾기
    DWORD timeoutMs = 1000;  // the answer time-out in the program's profile

    // The ports a simulator answers on.
    std::vector<std::wstring> DrivePorts() const {
        return {port,       silentPort, pacedPort, lostPort, comparePort, verifyPort,
                backupPort, noisyPort,  unitPort,  echoPort, blocksPort,  latePort};
    }
};

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const LRESULT count = Send(combo, CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                              reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kSendLimitMs,
                              &ignored);
        items.emplace_back(text);
    }
    return items;
}

// The port name an item of the port list starts with: "COM12" of "COM12  USB Serial Port".
std::wstring PortName(const std::wstring& item) { return item.substr(0, item.find(L' ')); }

int PortNumber(const std::wstring& item) {
    const std::wstring name = PortName(item);
    if (name.size() < 4 || name.compare(0, 3, L"COM") != 0) return 0;
    return _wtoi(name.c_str() + 3);
}

// Chooses the item of `port` by its name (CB_SELECTSTRING would take COM12 for COM1).
void SelectPort(const Program& p, const std::wstring& port) {
    const std::vector<std::wstring> items = ComboItems(p.Item(kIdPort));
    const auto found = std::find_if(items.begin(), items.end(), [&](const std::wstring& item) {
        return PortName(item) == port;
    });
    Send(p.Item(kIdPort), CB_SETCURSEL,
         found == items.end() ? static_cast<WPARAM>(-1)
                              : static_cast<WPARAM>(found - items.begin()));
    Check(PortName(TextOf(p.Item(kIdPort))) == port, L"port " + port + L" selected",
          L"got " + Quote(TextOf(p.Item(kIdPort))));
}

// Chooses a port and checks Connect; the port must open.
void ConnectTo(const Program& p, const std::wstring& port, const std::wstring& what) {
    SelectPort(p, port);
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, what);
}

// Presses OPEN and picks `path` in the open-file dialog; the file must then be loaded.
void OpenFile(const Program& p, const std::wstring& path, const std::wstring& what) {
    Click(p.Item(kIdOpen));
    AnswerFileDialog(path, what);
    ExpectState(p, kFileLoaded, what);
}

void CheckStartUp(const Program& p, const Options& o) {
    Check(TextOf(p.dialog) == kMainCaption, L"caption " + Quote(kMainCaption));
    const struct {
        int id;
        const wchar_t* text;
    } captions[] = {{IDOK, L"확인"},
                    {IDCANCEL, L"취소"},
                    {kIdConnect, L"Connect"},
                    {kIdOpen, L"OPEN"},
                    {kIdWrite, L"WRITE"},
                    {kIdRead, L"READ"},
                    {kIdModel, L""},
                    {kIdRange, L""},
                    {kIdStatus, L""},
                    {kIdSettingsButton, L"통신 설정..."},
                    {kIdCompareButton, L"드라이브와 비교"}};
    for (const auto& c : captions) {
        const std::wstring got = TextOf(p.Item(c.id));
        Check(got == c.text, L"control " + std::to_wstring(c.id) + L" reads " + Quote(c.text),
              L"got " + Quote(got));
    }
    Check(::FindWindowExW(p.dialog, nullptr, L"Static", L"Port") != nullptr,
          L"the label \"Port\" is there");
    Check(ClassOf(p.Item(kIdProgress)) == L"msctls_progress32", L"control 1025 is a progress bar",
          L"class " + ClassOf(p.Item(kIdProgress)));

    const LONG style = ::GetWindowLongW(p.dialog, GWL_STYLE);
    const LONG exStyle = ::GetWindowLongW(p.dialog, GWL_EXSTYLE);
    Check((style & (WS_CAPTION | WS_SYSMENU)) == (WS_CAPTION | WS_SYSMENU) &&
              !(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) && (exStyle & WS_EX_APPWINDOW),
          L"caption, system menu, no minimise or maximise box, shown in the task bar");
    const LONG connectStyle = ::GetWindowLongW(p.Item(kIdConnect), GWL_STYLE);
    Check((connectStyle & 0x0F) == BS_AUTOCHECKBOX && (connectStyle & BS_PUSHLIKE),
          L"Connect is a push-like check box");

    // The buttons sit in free space: no control overlaps another.
    std::wstring overlaps;
    for (HWND a = ::GetWindow(p.dialog, GW_CHILD); a; a = ::GetWindow(a, GW_HWNDNEXT))
        for (HWND b = ::GetWindow(a, GW_HWNDNEXT); b; b = ::GetWindow(b, GW_HWNDNEXT)) {
            RECT ra, rb, both;
            ::GetWindowRect(a, &ra);
            ::GetWindowRect(b, &rb);
            if (::IntersectRect(&both, &ra, &rb))
                overlaps += L"[" + TextOf(a) + L"] and [" + TextOf(b) + L"] ";
        }
    Check(overlaps.empty(), L"no control of the dialog overlaps another", L"got " + overlaps);
    Check(TabStops(p.dialog) == std::vector<int>{kIdPort, kIdConnect, kIdOpen, kIdRead, kIdWrite,
                                                 kIdSettingsButton, kIdCompareButton, kIdModel,
                                                 kIdStatus, kIdRange, IDOK, IDCANCEL},
          L"the tab order: Port, Connect, OPEN, READ, WRITE, 통신 설정..., 드라이브와 비교, the "
          L"boxes, 확인, 취소");
    Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(kIdPort); }, kStepLimitMs),
          L"the port list has the focus at start-up");

    // The machine's ports (the simulators' and Wine's own), by number, a port from 10 up
    // among them: not the COM1 to COM9 offered when the machine reports none.
    const std::vector<std::wstring> items = ComboItems(p.Item(kIdPort));
    bool ordered = !items.empty();
    for (size_t i = 0; ordered && i < items.size(); ++i)
        ordered = PortNumber(items[i]) > (i == 0 ? 0 : PortNumber(items[i - 1]));
    std::wstring list;
    for (const auto& item : items) list += Quote(item) + L" ";
    Check(ordered, L"the port list names ports in numeric order", L"got " + list);
    std::wstring missing;
    for (const std::wstring& port : o.DrivePorts())
        if (std::none_of(items.begin(), items.end(),
                         [&](const std::wstring& item) { return PortName(item) == port; }))
            missing += port + L" ";
    Check(missing.empty() && PortNumber(o.pacedPort) >= 10,
          L"the port list offers every simulator's port, " + o.pacedPort + L" among them",
          L"missing " + missing + L"from " + list);
    Check(PortName(TextOf(p.Item(kIdPort))) == o.port,
          L"the port the profile's PORT names, " + o.port + L", is chosen at start-up",
          L"got " + Quote(TextOf(p.Item(kIdPort))));
    Check(!::IsWindowVisible(p.Item(kIdGatewayShown)) && ::IsWindowEnabled(p.Item(kIdPort)),
          L"with no gateway set, no gateway line and the port list on");
    ExpectState(p, kDisconnected, L"start-up");
    // Enter with the focus on the port list presses the default button, READ, which is off.
    PressKey(p, VK_RETURN);
    Check(StillRunning(p, 500) && !FindMessageBox() && ProgramDialogs().size() == 1,
          L"Enter at start-up leaves the program running and opens nothing");
}

void PressKeys(HWND target, std::initializer_list<WORD> keys) {
    for (WORD vk : keys) {
        ::PostMessageW(target, WM_KEYDOWN, vk, 1);
        ::PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        ::Sleep(200);
    }
}

// The popup menu the program shows, if any.
HWND VisibleMenu() {
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND hwnd, LPARAM result) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid != g_pid || !::IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32768") return TRUE;
            *reinterpret_cast<HWND*>(result) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Opens the system menu as a user would, with Alt+Space. The menu belongs to the other
// process, out of reach of the menu functions, so its entries are reached by keys.
HWND OpenSystemMenu(const Program& p, const std::wstring& when) {
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    HWND menu = nullptr;
    WaitUntil([&] { return (menu = VisibleMenu()) != nullptr; }, kStepLimitMs);
    Check(menu != nullptr, when + L": Alt+Space opens the system menu");
    return menu;
}

// Alt+Space, then an entry's letter: the entry is carried out if it is on, and the menu
// closes either way (pressed Esc if it stays, so that nothing after is held up).
void SystemMenuLetter(const Program& p, wchar_t letter, const std::wstring& when) {
    if (!OpenSystemMenu(p, when)) return;
    ::PostMessageW(p.dialog, WM_CHAR, letter, 1);
    const bool closed = WaitUntil([] { return VisibleMenu() == nullptr; }, kStepLimitMs);
    if (!closed) PressKeys(p.dialog, {VK_ESCAPE, VK_ESCAPE});
    Check(closed, when + L": the letter " + std::wstring(1, letter) + L" closes the menu");
}

// A screen rectangle's pixels as they were painted when it was made.
class ScreenPixels {
  public:
    explicit ScreenPixels(const RECT& r)
        : m_width(std::max(0L, r.right - r.left)), m_height(std::max(0L, r.bottom - r.top)) {
        const HDC screen = ::GetDC(nullptr);
        const HDC memory = ::CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {
            sizeof(BITMAPINFOHEADER), m_width, -m_height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            const HGDIOBJ old = ::SelectObject(memory, bitmap);
            ::BitBlt(memory, 0, 0, m_width, m_height, screen, r.left, r.top, SRCCOPY);
            ::GdiFlush();
            const auto* first = static_cast<const DWORD*>(bits);
            m_pixels.assign(first, first + static_cast<size_t>(m_width) * m_height);
            ::SelectObject(memory, old);
            ::DeleteObject(bitmap);
        }
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
    }
    int Width() const { return m_width; }
    int Height() const { return static_cast<int>(m_pixels.size()) / std::max(1, m_width); }
    COLORREF At(int x, int y) const {
        const DWORD pixel = m_pixels[static_cast<size_t>(y) * m_width + x];  // 0x00RRGGBB
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }

  private:
    int m_width, m_height;
    std::vector<DWORD> m_pixels;
};

// The rows [first, second) of a menu's chosen entry: where the highlight colour runs, a few
// pixels in from the left edge. {-1, -1} when no entry is chosen.
std::pair<int, int> ChosenRows(const ScreenPixels& menu) {
    const COLORREF highlights[] = {::GetSysColor(COLOR_HIGHLIGHT),
                                   ::GetSysColor(COLOR_MENUHILIGHT)};
    const auto chosen = [&](int y) {
        return menu.Width() > 8 && std::find(std::begin(highlights), std::end(highlights),
                                             menu.At(8, y)) != std::end(highlights);
    };
    int top = 0;
    while (top < menu.Height() && !chosen(top)) ++top;
    int bottom = top;
    while (bottom < menu.Height() && chosen(bottom)) ++bottom;
    return top < menu.Height() ? std::pair{top, bottom} : std::pair{-1, -1};
}

// Whether rows [top, bottom) of a menu hold text as an entry that is on has it: strokes
// darker than the grey an entry that is off is written in (the borders left out).
bool WrittenOn(const ScreenPixels& menu, int top, int bottom) {
    const COLORREF grey = ::GetSysColor(COLOR_GRAYTEXT);
    const int greyLevel = GetRValue(grey) + GetGValue(grey) + GetBValue(grey);
    for (int y = std::max(0, top); y < std::min(bottom, menu.Height()); ++y)
        for (int x = 4; x + 4 < menu.Width(); ++x) {
            const COLORREF c = menu.At(x, y);
            if ((GetRValue(c) + GetGValue(c) + GetBValue(c)) * 2 < greyLevel) return true;
        }
    return false;
}

// The program's two system-menu entries as the menu shows them, on or off. The menu is
// opened with Alt+Space; End, Up choose the compare (the About entry is last, after a
// separator) and the settings entry above it is read; Up chooses the settings entry and the
// compare below it is read. Esc twice leaves the menu (the first only closes its popup).
// With `picture`, the menu from the settings entry down is pictured, so that the entries
// Wine adds (and Windows has in its own words) stay out of it.
struct MenuEntries {
    bool found = false, settings = false, compare = false;
};

MenuEntries SystemMenuEntries(const Program& p, const std::wstring& when,
                              const std::wstring& picture = L"") {
    MenuEntries entries;
    const HWND menu = OpenSystemMenu(p, when);
    if (!menu) return entries;
    RECT r;
    ::GetWindowRect(menu, &r);
    const int half = (r.bottom - r.top) / 2;
    // From the top of the menu, the chosen entry moves down into the program's part.
    PressKeys(p.dialog, {VK_END, VK_UP});
    std::pair<int, int> compare{-1, -1};
    WaitUntil([&] { return (compare = ChosenRows(ScreenPixels(r))).first > half; }, kStepLimitMs);
    const int height = compare.second - compare.first;
    if (compare.first > half)
        entries.settings = WrittenOn(ScreenPixels(r), compare.first - height, compare.first);
    PressKeys(p.dialog, {VK_UP});
    std::pair<int, int> settings{-1, -1};
    WaitUntil(
        [&] {
            settings = ChosenRows(ScreenPixels(r));
            return settings.first > half && settings.second <= compare.first;
        },
        kStepLimitMs);
    entries.found =
        compare.first > half && settings.first > half && settings.second <= compare.first;
    if (entries.found) {
        entries.compare = WrittenOn(ScreenPixels(r), settings.second, settings.second + height);
        if (!picture.empty()) {
            RECT program = r;
            program.top += settings.first - 3;  // the margin above the entry
            Picture(program, picture);
        }
    }
    PressKeys(p.dialog, {VK_ESCAPE, VK_ESCAPE});
    Check(WaitUntil([] { return VisibleMenu() == nullptr; }, kStepLimitMs),
          when + L": Esc, Esc close the system menu");
    return entries;
}

// The system menu's entries are on and off as their buttons are.
void ExpectMenuAsButtons(const Program& p, const std::wstring& when,
                         const std::wstring& picture = L"") {
    const Buttons buttons = StateOf(p);
    const MenuEntries entries = SystemMenuEntries(p, when, picture);
    const auto state = [](bool on) { return on ? std::wstring(L"on") : std::wstring(L"off"); };
    Check(
        entries.found && entries.settings == buttons.settings && entries.compare == buttons.compare,
        when + L": the system menu's 통신 설정 is " + state(buttons.settings) +
            L" and 드라이브와 비교 " + state(buttons.compare) + L", as their buttons",
        entries.found ? L"got " + state(entries.settings) + L", " + state(entries.compare)
                      : std::wstring(L"the entries were not found on the screen"));
}

// The system menu's entries as their buttons (and pictured); then its last entry (End,
// Enter) must open the About box.
void CheckAboutBox(const Program& p) {
    ExpectMenuAsButtons(p, L"start-up", L"system-menu");
    if (!OpenSystemMenu(p, L"the About box")) return;
    PressKeys(p.dialog, {VK_END, VK_RETURN});

    HWND about = WaitForDialog(L"TORVANE 정보", kStepLimitMs);
    if (!Check(about != nullptr,
               L"the system menu's last entry opens the About box \"TORVANE 정보\""))
        return;
    HWND icon = ::FindWindowExW(about, nullptr, L"Static", nullptr);
    std::wstring texts;
    for (HWND child = ::GetWindow(about, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const bool isIcon = (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                            ClassOf(child) == L"Static";
        texts += L"[" + (isIcon ? L"icon" : TextOf(child)) + L"]";
    }
    // Below the old version line, the release the packages are named after.
    const std::wregex expected(
        LR"(\[icon\]\[TORVANE 버전 1\.0\]\[TORVANE \d+\.\d+\.\d+\]\[확인\])");
    Check(std::regex_match(texts, expected),
          L"the About box shows its icon, \"TORVANE 버전 1.0\", \"TORVANE x.y.z\" and \"확인\"",
          L"got " + texts);
    Check(icon && Send(icon, STM_GETICON) != 0, L"the About box's icon control holds an icon");
    Picture(about, L"about");
    Click(::GetDlgItem(about, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(about); }, kStepLimitMs),
          L"확인 closes the About box");
    ExpectState(p, kDisconnected, L"the About box");
}

// A pass from the click to its completion message; checks the running state on the way.
void RunPass(const Program& p, int button, const std::wstring& name, DWORD limitMs,
             const std::function<void()>& midway = {}, const std::wstring& endPicture = L"",
             const std::wstring& completed = L"전송이 완료 되었습니다.") {
    Click(p.Item(button));
    // Running: all three buttons off while the program waits for answers and no message
    // has come yet (the completion message also finds them off).
    bool sawRunning =
        WaitUntil([&] { return StateOf(p) == kPassRunning && !FindMessageBox(); }, kStepLimitMs);
    Check(sawRunning, name + L" running: " + Describe(kPassRunning));
    if (midway) midway();
    AnswerMessageBox(completed, name + L" ends", limitMs, endPicture);
    ExpectState(p, kConnected, name + L" ended");
}

void Session(const Options& o) {
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    CheckStartUp(p, o);

    CheckAboutBox(p);

    // A port that cannot be opened: the message names the port, the box unchecks again.
    SelectPort(p, o.missingPort);
    Click(p.Item(kIdConnect));
    AnswerMessageBox(o.missingPort + L" 이 이미 사용 중 인지 확인하세요",
                     L"Connect to a missing port");
    ExpectState(p, kDisconnected, L"a failed Connect to " + o.missingPort);

    // The list looks for ports again each time it drops down; the chosen one stays chosen.
    SelectPort(p, o.port);
    const std::vector<std::wstring> before = ComboItems(p.Item(kIdPort));
    Send(p.Item(kIdPort), CB_SHOWDROPDOWN, TRUE);
    Check(WaitUntil([&] { return Send(p.Item(kIdPort), CB_GETDROPPEDSTATE) != 0; }, kStepLimitMs),
          L"the port list drops down");
    Send(p.Item(kIdPort), CB_SHOWDROPDOWN, FALSE);
    Check(ComboItems(p.Item(kIdPort)) == before && PortName(TextOf(p.Item(kIdPort))) == o.port,
          L"dropped down and closed, the list holds the same ports and " + o.port +
              L" is still chosen",
          L"got " + Quote(TextOf(p.Item(kIdPort))));
    ConnectTo(p, o.port, L"Connect to " + o.port);
    Check(NoMessageBoxFor(500), L"no message on a good Connect");

    Click(p.Item(kIdOpen));
    AnswerFileDialog(L"", L"OPEN, cancelled");
    ExpectState(p, kConnected, L"a cancelled OPEN");
    OpenFile(p, o.work + L"\\read.csv", L"OPEN read.csv");
    std::wstring status;
    Check(TextBecomes(p.Item(kIdStatus), L"", status), L"the status box is empty after OPEN",
          L"got " + Quote(status));

    // Unchecking Connect with a file loaded, then checking it again, brings back only OPEN.
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect with a file loaded");
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, L"Connect again");

    // The read pass: every line asked for; the file saved when it ends (checked outside).
    // Before it, the window as a technician first sees it ready to work.
    OpenFile(p, o.work + L"\\read.csv", L"OPEN read.csv again");
    ExpectMenuAsButtons(p, L"with a file opened");
    Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(kIdRead); }, kStepLimitMs),
          L"with a file opened, READ has the focus");
    Picture(p.dialog, L"dialog-before");
    RunPass(p, kIdRead, L"the read pass", kPassLimitMs);
    std::wstring model;
    Check(TextBecomes(p.Item(kIdModel), L"QX8", model),
          L"the model box shows QX8 after the read pass", L"got " + Quote(model));

    // After the pass the focus is on OPEN, the next step, not on 확인: Enter opens the next
    // file instead of ending the program.
    Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(kIdOpen); }, kStepLimitMs),
          L"after the read pass OPEN has the focus", L"got " + TextOf(FocusOf(p.dialog)));
    PressKey(p, VK_RETURN);
    AnswerFileDialog(o.work + L"\\write.csv", L"Enter after the read pass");
    Check(StillRunning(p, 0), L"Enter after the read pass leaves the program running");
    ExpectState(p, kFileLoaded, L"OPEN write.csv by Enter");

    // The write pass: values beyond their limits are clamped and reported.
    RunPass(p, kIdWrite, L"the write pass", kPassLimitMs);
    Check(TextBecomes(p.Item(kIdStatus), L"Check Error", status),
          L"the status box reads \"Check Error\" after clamped values", L"got " + Quote(status));
    std::wstring range;
    Check(TextBecomes(
              p.Item(kIdRange),
              [](const std::wstring& text) {
                  return text.find(L"ADDR:1103\tDATA:09999\tMAX:") != std::wstring::npos;
              },
              range),
          L"the range report names register 1103 and its value 09999",
          L"got " + Quote(range.substr(0, 200)));
    WriteUtf8(o.work + L"\\write-range.txt", range);
    WriteUtf8(o.work + L"\\write-status.txt", status);

    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect");

    // A drive that never answers: the time-out ends the pass and brings OPEN back.
    ConnectTo(p, o.silentPort, L"Connect to the silent drive on " + o.silentPort);
    OpenFile(p, o.work + L"\\silent.csv", L"OPEN silent.csv");
    Click(p.Item(kIdRead));
    Check(WaitUntil([&] { return StateOf(p) == kPassRunning; }, kStepLimitMs),
          L"the read pass on the silent drive is running");
    AnswerMessageBox(L"응답이 없습니다. 연결을 확인하세요!!", L"no answer", 30000);
    ExpectState(p, kConnected, L"the answer time-out");
    // Disconnecting while an answer is awaited: the time-out must not come later and
    // bring OPEN back with no port open.
    OpenFile(p, o.work + L"\\silent.csv", L"OPEN silent.csv again");
    Click(p.Item(kIdRead));
    Check(WaitUntil([&] { return StateOf(p) == kPassRunning; }, kStepLimitMs),
          L"the second read pass on the silent drive is running");
    // Esc and the close box wait while a pass is under way: the program does not end
    // halfway through it.
    ::PostMessageW(p.Item(IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(p.Item(IDOK), WM_KEYUP, VK_ESCAPE, 0xC0000001);
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    Check(::WaitForSingleObject(p.pi.hProcess, 400) == WAIT_TIMEOUT && StateOf(p) == kPassRunning,
          L"Esc and the close box do not end the program during a pass");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect while an answer is awaited");
    Check(NoMessageBoxFor(o.timeoutMs + 1500), L"no time-out message after the disconnect");
    ExpectState(p, kDisconnected, L"the time-out would have passed");

    // A drive that goes away in the middle of a pass (its adapter pulled out): the pass
    // fails at once with the port message, not later with the time-out.
    ConnectTo(p, o.lostPort, L"Connect to the drive on " + o.lostPort + L" that will go away");
    OpenFile(p, o.work + L"\\lost.csv", L"OPEN lost.csv");
    Click(p.Item(kIdRead));
    AnswerMessageBox(L"COM 포트를 확인하여 주십시오!!", L"the drive goes away", 30000);
    Check(NoMessageBoxFor(1500), L"no time-out message follows the lost port");
    ExpectState(p, kConnected, L"the port is lost");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from the lost port");

    // A paced read pass on a port from 10 up, pictured during and after.
    ConnectTo(p, o.pacedPort, L"Connect to " + o.pacedPort);
    OpenFile(p, o.work + L"\\paced.csv", L"OPEN paced.csv");
    const std::wstring journal = o.work + L"\\paced.journal";
    const size_t total = CountLines(o.work + L"\\paced.csv");
    RunPass(
        p, kIdRead, L"the paced read pass", kPassLimitMs,
        [&] {
            // First, while most of the pass is still to come.
            ExpectMenuAsButtons(p, L"during the paced read pass");
            Check(WaitUntil([&] { return CountLines(journal) * 5 >= total * 2; }, kPassLimitMs),
                  L"the paced drive has heard two fifths of the requests");
            Picture(p.dialog, L"dialog-during");
        },
        L"dialog-complete");
    Check(TextBecomes(p.Item(kIdModel), L"QX1", model),
          L"the model box shows QX1 after the small-model pass", L"got " + Quote(model));
    Picture(p.dialog, L"dialog-after");

    // 확인 ends the program, with the port still open.
    Click(p.Item(IDOK));
    DWORD code = 1;
    const bool ended = ::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0 &&
                       ::GetExitCodeProcess(p.pi.hProcess, &code);
    Check(ended && code == 0, L"확인 ends the program (exit code 0) with the port still open",
          L"exit code " + std::to_wstring(code));
    Finish(p);
}

// Every way of closing the dialog ends the program in the same way.
void ClosingWays(const Options& o) {
    const struct {
        const wchar_t* name;
        std::function<void(const Program&)> close;
    } ways[] = {
        {L"취소", [](const Program& p) { Click(p.Item(IDCANCEL)); }},
        {L"Esc",
         [](const Program& p) {
             ::PostMessageW(p.Item(IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
             ::PostMessageW(p.Item(IDOK), WM_KEYUP, VK_ESCAPE, 0xC0000001);
         }},
        {L"the close box",
         [](const Program& p) { ::PostMessageW(p.dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& way : ways) {
        Program p;
        if (!Launch(o.exe, p)) return Finish(p);
        way.close(p);
        DWORD code = 1;
        const bool ended = ::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0 &&
                           ::GetExitCodeProcess(p.pi.hProcess, &code);
        Check(ended && code == 0, std::wstring(way.name) + L" ends the program (exit code 0)",
              L"exit code " + std::to_wstring(code));
        Finish(p);
    }
}

// A Data field the program cannot send: WRITE says which line and register, sends nothing
// and leaves the dialog as a refused header row does, OPEN on, with no reconnect needed.
void RefusedDataField(const Options& o) {
    const std::wstring bad = o.work + L"\\bad-data.csv";
    WriteUtf8(bad,
              L"ID:01,Addr:1100,Data:0001,a\r\nID:01,Addr:1101,Data:0002,b\r\n"
              L"ID:01,Addr:1102,Data:01a0,c\r\n");
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    ConnectTo(p, o.port, L"Connect to " + o.port + L" for a file with a bad Data field");
    OpenFile(p, bad, L"OPEN bad-data.csv");
    Click(p.Item(kIdWrite));
    AnswerMessageBox(L"num 에러!!\n파일의 3번째 줄(ADDR:1102)의 값을 확인하세요!!",
                     L"WRITE of a file with a bad Data field");
    ExpectState(p, kConnected, L"the refused Data field");
    OpenFile(p, bad, L"OPEN bad-data.csv again, without a reconnect");
    Click(p.Item(IDCANCEL));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"취소 ends the program after the refused Data field");
    Finish(p);
}

// --- The benchmark's read pass ---------------------------------------------------------------

// The progress bar answers the window message registered under this name with the number
// of times it has painted itself (the diagnostic in ui/labeled_progress.h; spelled again
// here because the driver links nothing of the program).
constexpr wchar_t kPaintCountMessageName[] = L"TorvaneLabeledProgressPaintCount";

struct BenchOptions {
    std::wstring port, file;
    int runs = 0;
};

// Shared every way, so that a look at a file never stands in the way of the program's own
// save, which replaces the file.
std::string ReadBytes(const std::wstring& path, bool& ok) {
    std::string bytes;
    const HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ok = f != INVALID_HANDLE_VALUE;
    if (!ok) return bytes;
    char buffer[65536];
    DWORD n = 0;
    while ((ok = ::ReadFile(f, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0)
        bytes.append(buffer, n);
    ::CloseHandle(f);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    const HANDLE f =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    return ::CloseHandle(f) && ok;
}

// The program's message box, found without sending the program anything: for another
// process's window GetWindowText reads the caption Wine (or Windows) keeps for it.
HWND QuietFindMessageBox() {
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND hwnd, LPARAM result) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid != g_pid || !::IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770") return TRUE;
            wchar_t caption[64] = {};
            ::GetWindowTextW(hwnd, caption, 64);
            if (kAppTitle != caption) return TRUE;
            *reinterpret_cast<HWND*>(result) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Waits for the message box at a millisecond's grain while the pass runs, at little cost
// to the program: one look at its dialog's enabled state (a modal box disables its owner)
// a millisecond, the window list only once that has happened.
HWND WaitForMessageBoxQuietly(HWND owner, DWORD limitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    for (;;) {
        if (!::IsWindowEnabled(owner))
            if (const HWND box = QuietFindMessageBox()) return box;
        if (::GetTickCount64() >= end) return nullptr;
        ::Sleep(1);
    }
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

std::wstring Fixed(double value, int decimals) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", decimals, value);
    return text;
}

// One run: Connect, OPEN, READ, the completion message answered, Disconnect. Gives the
// seconds from the READ click to the message, and the bar's paints in between.
bool BenchRun(const Program& p, const BenchOptions& b, int run, const std::string& original,
              double& seconds, uint64_t& paints) {
    const std::wstring name = L"run " + std::to_wstring(run) + L": ";
    if (!Check(WriteBytes(b.file, original), name + L"the file is put back as it was"))
        return false;
    SelectPort(p, b.port);
    Click(p.Item(kIdConnect));
    if (!ExpectState(p, kConnected, name + L"Connect to " + b.port)) return false;
    Click(p.Item(kIdOpen));
    if (!AnswerFileDialog(b.file, name + L"OPEN") || !ExpectState(p, kFileLoaded, name + L"OPEN"))
        return false;

    const HWND bar = p.Item(kIdProgress);
    const UINT paintCount = ::RegisterWindowMessageW(kPaintCountMessageName);
    const uint64_t before = static_cast<uint64_t>(Send(bar, paintCount));
    LARGE_INTEGER start, stop;
    ::QueryPerformanceCounter(&start);
    Click(p.Item(kIdRead));
    const HWND box = WaitForMessageBoxQuietly(p.dialog, kPassLimitMs);
    ::QueryPerformanceCounter(&stop);
    if (!Check(box != nullptr, name + L"the read pass ends with a message")) return false;
    seconds = Seconds(start, stop);
    // The box holds the pass's end back (the bar is reset only once it is answered).
    paints = static_cast<uint64_t>(Send(bar, paintCount)) - before;
    if (!AnswerMessageBox(L"전송이 완료 되었습니다.", name + L"the read pass ends")) return false;
    if (!ExpectState(p, kConnected, name + L"the read pass ended")) return false;
    Click(p.Item(kIdConnect));
    return ExpectState(p, kDisconnected, name + L"Disconnect");
}

int BenchRead(const std::wstring& exe, const BenchOptions& b) {
    bool readable = false;
    const std::string original = ReadBytes(b.file, readable);
    if (!Check(readable && !original.empty(), L"the file " + b.file + L" can be read")) return 1;
    Program p;
    if (!Launch(exe, p)) {
        Finish(p);
        return 1;
    }
    std::vector<double> seconds;
    uint64_t paints = 0;
    for (int run = 1; run <= b.runs; ++run) {
        double s = 0;
        if (!BenchRun(p, b, run, original, s, paints)) break;
        seconds.push_back(s);
    }
    Click(p.Item(IDOK));
    const bool ended = ::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0;
    Check(ended, L"확인 ends the program");
    Finish(p);
    if (g_failures != 0 || seconds.size() != static_cast<size_t>(b.runs)) return 1;

    std::wstring each;
    for (double s : seconds) each += (each.empty() ? L"" : L",") + Fixed(s, 4);
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    Print(L"read_seconds=" + Fixed(median, 4));
    Print(L"read_seconds_each=" + each);
    Print(L"repaints=" + std::to_wstring(paints));
    return 0;
}

// --- The safety net: settings, compare, verify, backup, retries, another unit, the link ------

constexpr UINT kMenuSettings = 0x0020, kMenuCompare = 0x0030;
constexpr int kIdBaud = 1101, kIdParity = 1102, kIdStopBits = 1103, kIdUnit = 1104,
              kIdTimeout = 1105, kIdRetries = 1106, kIdVerify = 1107, kIdBackup = 1108,
              kIdConnectedNote = 1109, kIdGap = 1110, kIdBlock = 1111, kIdEcho = 1112,
              kIdGateway = 1113;
constexpr int kIdChangedOnly = 1132;  // 바뀐 값만 쓰기
constexpr int kIdSummary = 1201, kIdCompareList = 1202, kIdSaveDriveValues = 1203;
const std::wstring kSaveCaption = L"드라이브 값 저장";
const std::wstring kComplete = L"전송이 완료 되었습니다.";

std::wstring ProfileOf(const std::wstring& exe) {
    return exe.substr(0, exe.find_last_of(L'.')) + L".ini";
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Bytes(const std::wstring& path) {
    bool ok = false;
    std::string bytes = ReadBytes(path, ok);
    return ok ? bytes : "<unreadable>";
}

// Keys as the keyboard gives them (the program reads Ctrl from the key state, which posted
// key messages do not change), to the foreground window, which must be `window`.
bool TypeKeys(HWND window, std::initializer_list<WORD> chord) {
    ::SetForegroundWindow(window);
    if (!WaitUntil([&] { return ::GetForegroundWindow() == window; }, kStepLimitMs)) return false;
    std::vector<INPUT> inputs;
    for (WORD vk : chord) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        inputs.push_back(in);
    }
    for (auto it = chord.end(); it != chord.begin();) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

const std::wstring kClipboardBusy = L"<clipboard busy>";

std::wstring ClipboardText() {
    std::wstring text;
    if (!::OpenClipboard(nullptr)) return kClipboardBusy;
    if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text) {
    if (!::OpenClipboard(nullptr)) return;
    ::EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
        ::GlobalUnlock(memory);
        if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
    }
    ::CloseClipboard();
}

// Ctrl+C in the list of the compare result: what it put on the clipboard ("" if nothing).
// The clipboard is opened by one window at a time: looked at while the program is about to
// copy, it would make the program's OpenClipboard fail. So the driver watches the sequence
// number, which changes once the program has the clipboard, and only then reads it, again
// until the program has let go.
std::wstring CopyWithCtrlC(HWND result) {
    const std::wstring before = L"(nothing copied)";
    SetClipboardText(before);
    const DWORD sequence = ::GetClipboardSequenceNumber();
    std::wstring got;
    if (!TypeKeys(result, {VK_CONTROL, 'C'})) return L"<not in the foreground>";
    WaitUntil(
        [&] {
            if (::GetClipboardSequenceNumber() == sequence) return false;
            got = ClipboardText();
            return got != before && got != kClipboardBusy;
        },
        kStepLimitMs);
    return got == before || got == kClipboardBusy ? L"" : got;
}

std::vector<std::wstring> Lines(const std::wstring& text, bool& crlf) {
    std::vector<std::wstring> lines;
    crlf = true;
    size_t from = 0;
    while (from < text.size()) {
        const size_t lf = text.find(L'\n', from);
        if (lf == std::wstring::npos) {
            crlf = false;
            lines.push_back(text.substr(from));
            break;
        }
        crlf = crlf && lf > from && text[lf - 1] == L'\r';
        lines.push_back(text.substr(from, lf - from - (lf > from && text[lf - 1] == L'\r')));
        from = lf + 1;
    }
    return lines;
}

// "YYYYMMDD-HHMMSS.csv".
bool TimeStamped(const std::wstring& tail) {
    if (tail.size() != 19 || tail.compare(15, 4, L".csv") != 0 || tail[8] != L'-') return false;
    for (size_t i = 0; i < 15; ++i)
        if (i != 8 && (tail[i] < L'0' || tail[i] > L'9')) return false;
    return true;
}

size_t JournalWrites(const std::wstring& journal) {
    bool ok = false;
    const std::string bytes = ReadBytes(journal, ok);
    size_t writes = 0;
    for (size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1) {
        if (bytes.compare(at, 2, "W ") == 0) ++writes;
        if (bytes.find('\n', at) == std::string::npos) break;
    }
    return writes;
}

// The program's message box: its text, after pressing `button` (OK, Yes or No).
std::wstring ReadMessageBox(const std::wstring& when, DWORD limitMs, int button = IDOK) {
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, limitMs);
    if (!Check(box != nullptr, when + L": a message box appears")) return L"";
    const std::wstring text = TextOf(::GetDlgItem(box, 0xFFFF));
    Click(::GetDlgItem(box, button));
    Check(WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, kStepLimitMs),
          when + L": the message box closes");
    return text;
}

// Opens the settings with their button, or with the system menu's command.
enum class Way { kButton, kMenu };

HWND OpenSettings(const Program& p, const std::wstring& when, Way way = Way::kButton) {
    if (way == Way::kButton)
        Click(p.Item(kIdSettingsButton));
    else
        ::PostMessageW(p.dialog, WM_SYSCOMMAND, kMenuSettings, 0);
    const HWND settings = WaitForDialog(kSettingsCaption, kStepLimitMs);
    Check(settings != nullptr, when +
                                   (way == Way::kButton ? L": 통신 설정... opens "
                                                        : L": the system menu's 0x0020 opens ") +
                                   Quote(kSettingsCaption));
    return settings;
}

// The fields of the settings dialog as the driver sets and reads them; the link's frame
// gap, block reads, echo removal and the gateway at their defaults unless given.
struct Fields {
    int baud, parity, stopBits;  // combo box indexes
    std::wstring unit, timeout, retries;
    bool verify, backup;
    std::wstring gap = L"0", block = L"1";
    bool echo = false;
    std::wstring gateway = L"";
    bool changedOnly = false;
};

void Fill(HWND settings, const Fields& f) {
    Send(::GetDlgItem(settings, kIdBaud), CB_SETCURSEL, static_cast<WPARAM>(f.baud));
    Send(::GetDlgItem(settings, kIdParity), CB_SETCURSEL, static_cast<WPARAM>(f.parity));
    Send(::GetDlgItem(settings, kIdStopBits), CB_SETCURSEL, static_cast<WPARAM>(f.stopBits));
    const struct {
        int id;
        const std::wstring& text;
    } edits[] = {{kIdUnit, f.unit}, {kIdTimeout, f.timeout}, {kIdRetries, f.retries},
                 {kIdGap, f.gap},   {kIdBlock, f.block},     {kIdGateway, f.gateway}};
    for (const auto& e : edits)
        Send(::GetDlgItem(settings, e.id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
    Send(::GetDlgItem(settings, kIdEcho), BM_SETCHECK, f.echo ? BST_CHECKED : BST_UNCHECKED);
    Send(::GetDlgItem(settings, kIdVerify), BM_SETCHECK, f.verify ? BST_CHECKED : BST_UNCHECKED);
    Send(::GetDlgItem(settings, kIdBackup), BM_SETCHECK, f.backup ? BST_CHECKED : BST_UNCHECKED);
    Send(::GetDlgItem(settings, kIdChangedOnly), BM_SETCHECK,
         f.changedOnly ? BST_CHECKED : BST_UNCHECKED);
}

// The fields in the dialog's order: baud, parity, stop bits, unit, time-out, retries, gap,
// block, gateway, then echo, verify, backup and changed-only.
std::wstring Shown(HWND settings) {
    std::wstring shown;
    for (int id : {kIdBaud, kIdParity, kIdStopBits, kIdUnit, kIdTimeout, kIdRetries, kIdGap,
                   kIdBlock, kIdGateway})
        shown += TextOf(::GetDlgItem(settings, id)) + L" ";
    for (int id : {kIdEcho, kIdVerify, kIdBackup, kIdChangedOnly})
        shown += Send(::GetDlgItem(settings, id), BM_GETCHECK) == BST_CHECKED ? L"on " : L"off ";
    return shown;
}

// Sets the fields and presses 확인: the dialog must close without a message.
void ApplySettings(const Program& p, const Fields& f, const std::wstring& what) {
    const HWND settings = OpenSettings(p, what);
    if (!settings) return;
    Fill(settings, f);
    Click(::GetDlgItem(settings, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs) && NoMessageBoxFor(300),
          what + L": 확인 closes the settings dialog without a message");
}

// Beside Connect, the gateway Connect will open ("" for none: no line, the port list on).
bool ExpectGateway(const Program& p, const std::wstring& address, const std::wstring& when) {
    const HWND shown = p.Item(kIdGatewayShown);
    const HWND list = p.Item(kIdPort);
    const bool set = !address.empty();
    const std::wstring want = set ? L"게이트웨이: " + address : L"";
    const auto describe = [&] {
        return Quote(TextOf(shown)) + (::IsWindowVisible(shown) ? L" shown" : L" hidden") +
               L", the port list " + (::IsWindowEnabled(list) ? L"on" : L"off");
    };
    const bool good = WaitUntil(
        [&] {
            return (::IsWindowVisible(shown) != FALSE) == set && TextOf(shown) == want &&
                   (::IsWindowEnabled(list) != FALSE) == !set;
        },
        kStepLimitMs);
    return Check(good,
                 when + (set ? L": beside Connect " + Quote(want) + L", the port list greyed"
                             : std::wstring(L": no gateway beside Connect, the port list on")),
                 L"got " + describe());
}

// The passes of the safety net run with a long answer time-out: none of them is about it,
// and a machine busy with other work may keep Wine from an answer for a second.
const Fields kPassFields{4, 0, 0, L"1", L"5000", L"0", false, false};
// The gateway the settings dialog saves; nothing listens there, and the passes after clear it.
const std::wstring kSavedGateway = L"tcp://127.0.0.1:1502";
const std::wstring kBadGateway =
    L"게이트웨이 주소를 확인하세요!! (tcp://주소:포트 또는 rtu+tcp://주소:포트)";
constexpr int kIdAutoFind = 1130;

const std::wstring kDefaultShown = L"19200 없음 1 1 1000 0 0 1  off off off off ";

// The settings dialog, from a missing profile to a saved one: the defaults, the fields and
// their order, Cancel, the fields it refuses, and what 확인 writes.
void SettingsDialog(const Options& o) {
    const std::wstring ini = ProfileOf(o.exe);
    ::DeleteFileW(ini.c_str());
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);

    // No profile, no PORT: no port is chosen, and Connect asks for one.
    Check(Send(p.Item(kIdPort), CB_GETCURSEL) == CB_ERR,
          L"with no PORT in a profile no port is chosen at start-up");
    Click(p.Item(kIdConnect));
    AnswerMessageBox(L"Port 목록에서 COM 포트를 고르세요!!", L"Connect with no port selected");
    ExpectState(p, kDisconnected, L"a failed Connect with no port");

    // The compare is refused while READ is off: no pass, no result, no message; its menu
    // entry is off too, so its letter does nothing.
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, kMenuCompare, 0);
    Check(NoMessageBoxFor(1000) && !FindDialog(kCompareCaption) && StateOf(p) == kDisconnected,
          L"the system menu's compare (0x0030) does nothing while READ is off");
    SystemMenuLetter(p, L'd', L"the compare's letter while READ is off");
    Check(NoMessageBoxFor(1000) && !FindDialog(kCompareCaption) && StateOf(p) == kDisconnected &&
              StillRunning(p, 0),
          L"while READ is off the compare's letter does nothing (and ends nothing)");

    // The user's way in: Alt+Space and the entry's letter, which no entry of Windows' takes.
    SystemMenuLetter(p, L't', L"the settings' letter");
    HWND settings = WaitForDialog(kSettingsCaption, kStepLimitMs);
    if (!Check(settings != nullptr,
               L"Alt+Space, T opens " + Quote(kSettingsCaption) + L" (and ends nothing)"))
        return Finish(p);
    const std::wstring texts = ChildTexts(settings);
    Check(texts ==
              L"[통신 속도(&B):][19200][bps][패리티(&P):][없음][정지 비트(&S):][1][국번(&U):][1]"
              L"[1 ~ 247][응답 대기 시간(&T):][1000][ms, 1 ~ 600000][재시도 횟수(&R):][0]"
              L"[0 ~ 5][요청 간격(&G):][0][ms, 0 ~ 1000][블록 읽기(&L):][1][1 ~ 125]"
              L"[게이트웨이 주소(&A):][][tcp://주소[:포트] 또는 rtu+tcp://주소:포트. 비워 두면\n"
              L"Port 목록의 COM 포트로 연결합니다. 게이트웨이에는\n통신 속도, 패리티, 정지 비트, "
              L"에코 제거가 쓰이지 않습니다.][에코 제거(&E)][쓰기 후 확인(&V)][쓰기 전 백업(&K)]"
              L"[바뀐 값만 쓰기(&O)]"
              L"[연결 중에 바꾼 통신 속도, 패리티, 정지 비트와\n게이트웨이 주소는 다음 Connect부터 "
              L"적용됩니다.][자동 찾기(&F)][][확인][취소]",
          L"with no profile the settings dialog shows its labels and the defaults",
          L"got " + texts);
    Check(Shown(settings) == kDefaultShown,
          L"the defaults: 19200 8N1, unit 1, 1000 ms, no retry, no gap, single reads, no gateway, "
          L"no echo removal",
          L"got " + Shown(settings));
    Check(!::IsWindowVisible(::GetDlgItem(settings, kIdConnectedNote)),
          L"no word of the next Connect while disconnected");
    Picture(settings, L"settings");
    const std::vector<int> tabs = TabStops(settings);
    Check(tabs == std::vector<int>{kIdBaud, kIdParity, kIdStopBits, kIdUnit, kIdTimeout, kIdRetries,
                                   kIdGap, kIdBlock, kIdGateway, kIdEcho, kIdVerify, kIdBackup,
                                   kIdChangedOnly, kIdAutoFind, IDOK, IDCANCEL},
          L"the tab order runs down the fields, then 확인 and 취소");
    Check(ComboItems(::GetDlgItem(settings, kIdBaud)) ==
                  std::vector<std::wstring>{L"1200", L"2400", L"4800", L"9600", L"19200", L"38400",
                                            L"57600", L"115200"} &&
              ComboItems(::GetDlgItem(settings, kIdParity)) ==
                  std::vector<std::wstring>{L"없음", L"짝수", L"홀수"} &&
              ComboItems(::GetDlgItem(settings, kIdStopBits)) ==
                  std::vector<std::wstring>{L"1", L"2"},
          L"the rates 1200 to 115200, parity 없음/짝수/홀수, stop bits 1/2");
    const Fields changed{3,    1,     1,     L"5", L"500",        L"3", true,
                         true, L"20", L"64", true, kSavedGateway, true};
    Fill(settings, changed);
    Click(::GetDlgItem(settings, IDCANCEL));
    Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs) && !Exists(ini),
          L"취소 closes the settings dialog and writes no profile");

    // Fields out of range: a message, the focus on the field, nothing written. From the
    // button this time: the same dialog.
    settings = OpenSettings(p, L"the settings again");
    if (!settings) return Finish(p);
    const struct {
        int id;
        const wchar_t* text;
        const wchar_t* message;
    } bad[] = {
        {kIdUnit, L"0", L"국번은 1 ~ 247 사이로 입력하세요!!"},
        {kIdUnit, L"248", L"국번은 1 ~ 247 사이로 입력하세요!!"},
        {kIdUnit, L"", L"국번은 1 ~ 247 사이로 입력하세요!!"},
        {kIdUnit, L"1x", L"국번은 1 ~ 247 사이로 입력하세요!!"},
        {kIdTimeout, L"0", L"응답 대기 시간은 1 ~ 600000 ms 사이로 입력하세요!!"},
        {kIdTimeout, L"600001", L"응답 대기 시간은 1 ~ 600000 ms 사이로 입력하세요!!"},
        {kIdRetries, L"6", L"재시도 횟수는 0 ~ 5 사이로 입력하세요!!"},
        {kIdRetries, L"-1", L"재시도 횟수는 0 ~ 5 사이로 입력하세요!!"},
        {kIdGap, L"1001", L"요청 간격은 0 ~ 1000 ms 사이로 입력하세요!!"},
        {kIdGap, L"", L"요청 간격은 0 ~ 1000 ms 사이로 입력하세요!!"},
        {kIdBlock, L"0", L"블록 읽기는 1 ~ 125 사이로 입력하세요!!"},
        {kIdBlock, L"126", L"블록 읽기는 1 ~ 125 사이로 입력하세요!!"},
        {kIdGateway, L"tcp://", kBadGateway.c_str()},
        {kIdGateway, L"rtu+tcp://127.0.0.1", kBadGateway.c_str()},
        {kIdGateway, L"COM3", kBadGateway.c_str()},
        {kIdGateway, L"127.0.0.1:502", kBadGateway.c_str()},
    };
    for (const auto& b : bad) {
        const std::wstring what = L"field " + std::to_wstring(b.id) + L" = " + Quote(b.text);
        Fill(settings, changed);
        Send(::GetDlgItem(settings, b.id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(b.text));
        Click(::GetDlgItem(settings, IDOK));
        AnswerMessageBox(b.message, what);
        const HWND field = ::GetDlgItem(settings, b.id);
        Check(WaitUntil([&] { return FocusOf(settings) == field; }, kStepLimitMs) &&
                  ::IsWindowVisible(settings) && !Exists(ini),
              what + L": the field has the focus, the dialog stays, nothing is written");
    }
    Fill(settings, changed);
    Click(::GetDlgItem(settings, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs) && NoMessageBoxFor(300),
          L"확인 with every field in range closes the dialog without a message");

    // What was written: UTF-16 with its byte-order mark, the section and its twelve keys.
    // The dialog is gone before the last key need be on disk: wait for the whole profile.
    const std::vector<std::wstring> want = {L"[통신환경]",
                                            L"BAUD=9600",
                                            L"PARITY=E",
                                            L"STOPBITS=2",
                                            L"UNIT=5",
                                            L"TIMEOUT=500",
                                            L"RETRIES=3",
                                            L"VERIFY=1",
                                            L"BACKUP=1",
                                            L"GAP=20",
                                            L"ECHO=1",
                                            L"BLOCK=64",
                                            L"GATEWAY=" + kSavedGateway,
                                            L"CHANGEDONLY=1"};
    std::string bytes;
    std::vector<std::wstring> lines;
    bool crlf = false;
    WaitUntil(
        [&] {
            bytes = Bytes(ini);
            std::wstring text;
            if (bytes.size() >= 2)
                text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
            lines = Lines(text, crlf);
            return lines == want && crlf;
        },
        kStepLimitMs);
    Check(bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0,
          L"the new torvane.ini starts with the UTF-16LE byte-order mark");
    std::wstring all;
    for (const auto& line : lines) all += line + L" | ";
    Check(lines == want && crlf,
          L"torvane.ini holds [통신환경] and BAUD, PARITY, STOPBITS, UNIT, TIMEOUT, RETRIES, "
          L"VERIFY, BACKUP, GAP, ECHO, BLOCK, GATEWAY, CHANGEDONLY",
          L"got " + all);

    Click(p.Item(IDOK));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"확인 ends the program");
    Finish(p);
}

// The compare result's rows, by Ctrl+C: all of them, then only the first once selected.
void CompareRows(HWND result, size_t rows, const std::wstring& saveAs) {
    const HWND list = ::GetDlgItem(result, kIdCompareList);
    Check(WaitUntil([&] { return FocusOf(result) == list; }, kStepLimitMs),
          L"the list has the focus when the result opens");
    const std::wstring all = CopyWithCtrlC(result);
    bool crlf = false;
    const std::vector<std::wstring> lines = Lines(all, crlf);
    bool tabbed = lines.size() == rows && crlf;
    for (const auto& line : lines)
        tabbed = tabbed && std::count(line.begin(), line.end(), L'\t') == 3;
    Check(tabbed,
          L"Ctrl+C copies the " + std::to_wstring(rows) +
              L" rows, four cells separated by tabs, each ended by CR LF",
          L"got " + Quote(all));
    WriteUtf8(saveAs, all);
    if (!TypeKeys(result, {VK_DOWN})) return;
    const std::wstring first = CopyWithCtrlC(result);
    Check(!lines.empty() && first == lines[0] + L"\r\n",
          L"with the first row selected, Ctrl+C copies only that row", L"got " + Quote(first));
}

// Presses 드라이브 값 저장... and names `path`; `question` is the one expected ("" for none)
// and `yes` the answer to it.
void SaveDriveValues(HWND result, const std::wstring& path, const std::wstring& question, bool yes,
                     const std::wstring& when) {
    Click(::GetDlgItem(result, kIdSaveDriveValues));
    const HWND dialog = WaitForDialog(kSaveCaption, kDialogLimitMs);
    if (!Check(dialog != nullptr,
               when + L": the save-file dialog " + Quote(kSaveCaption) + L" appears"))
        return;
    Send(::GetDlgItem(dialog, 0x47C), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    Check(WaitUntil([&] { return !::IsWindow(dialog); }, kStepLimitMs),
          when + L": the save-file dialog closes");
    if (question.empty()) {
        // A question would hold the save back, so the file appearing with no box up says
        // both; a fixed look for a box could end before a slow program asks.
        Check(WaitUntil([&] { return Exists(path); }, kStepLimitMs) && !FindMessageBox(),
              when + L": saved without a question");
        return;
    }
    const std::wstring asked = ReadMessageBox(when, kStepLimitMs, yes ? IDYES : IDNO);
    Check(asked == question, when + L": the question reads " + Quote(question),
          L"got " + Quote(asked));
}

// Starts a compare from the system menu (its letter) or its button, and waits for the
// result dialog.
HWND Compare(const Program& p, const std::wstring& name, Way way) {
    if (way == Way::kMenu)
        SystemMenuLetter(p, L'd', name);
    else
        Click(p.Item(kIdCompareButton));
    Check(WaitUntil([&] { return StateOf(p) == kPassRunning && !FindMessageBox(); }, kStepLimitMs),
          name + L" running: " + Describe(kPassRunning));
    // The result, or a message saying why there is none (answered, so that it holds up
    // nothing after).
    HWND result = nullptr;
    HWND box = nullptr;
    WaitUntil([&] { return (result = FindDialog(kCompareCaption)) || (box = FindMessageBox()); },
              kPassLimitMs);
    const std::wstring message = box ? ReadMessageBox(name, kStepLimitMs) : L"";
    Check(result != nullptr, name + L" ends with " + Quote(kCompareCaption),
          message.empty() ? L"" : L"got the message " + Quote(message));
    return result;
}

void CloseResult(const Program& p, HWND result, const std::wstring& name) {
    Click(::GetDlgItem(result, IDCANCEL));
    Check(WaitUntil([&] { return !::IsWindow(result); }, kStepLimitMs),
          L"닫기 closes the result of " + name);
    ExpectState(p, kConnected, name);
}

void ComparePasses(const Program& p, const Options& o) {
    const std::wstring same = o.work + L"\\compare-same.csv";
    const std::wstring differ = o.work + L"\\compare-diff.csv";
    const size_t registers = CountLines(same);
    ConnectTo(p, o.comparePort, L"Connect to the drive on " + o.comparePort);

    OpenFile(p, same, L"OPEN compare-same.csv");
    std::string before = Bytes(same);
    HWND result = Compare(p, L"the compare with the drive's own values (Alt+Space, D)", Way::kMenu);
    if (!result) return;
    std::wstring summary = TextOf(::GetDlgItem(result, kIdSummary));
    Check(summary == L"전체 " + std::to_wstring(registers) + L"개가 모두 같습니다.",
          L"the summary says all " + std::to_wstring(registers) + L" are the same",
          L"got " + Quote(summary));
    Check(Send(::GetDlgItem(result, kIdCompareList), LVM_GETITEMCOUNT) == 0, L"the list is empty");
    CloseResult(p, result, L"the compare with no difference");
    Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(kIdOpen); }, kStepLimitMs),
          L"after the compare's result OPEN has the focus", L"got " + TextOf(FocusOf(p.dialog)));
    Check(Bytes(same) == before, L"the compare left compare-same.csv as it was");

    OpenFile(p, differ, L"OPEN compare-diff.csv");
    before = Bytes(differ);
    result = Compare(p, L"the compare with 3 differences (드라이브와 비교)", Way::kButton);
    if (!result) return;
    summary = TextOf(::GetDlgItem(result, kIdSummary));
    Check(summary == L"전체 " + std::to_wstring(registers) + L"개 중 3개가 다릅니다.",
          L"the summary says 3 of " + std::to_wstring(registers) + L" differ",
          L"got " + Quote(summary));
    const std::wstring texts = ChildTexts(result);
    Check(
        texts ==
                L"[" + summary +
                    L"][다른 값(&L):][][드라이브 값 저장(&S)...][선택한 항목 쓰기(&W)][닫기(&C)]" &&
            ClassOf(::GetDlgItem(result, kIdCompareList)) == L"SysListView32" &&
            (::GetWindowLongW(::GetDlgItem(result, kIdCompareList), GWL_STYLE) & LVS_TYPEMASK) ==
                LVS_REPORT,
        L"the result shows the summary, the report list, 드라이브 값 저장..., 선택한 항목 쓰기 "
        L"and 닫기",
        L"got " + texts);
    Check(Send(::GetDlgItem(result, kIdCompareList), LVM_GETITEMCOUNT) == 3,
          L"the list has 3 rows");
    Picture(result, L"compare");
    CompareRows(result, 3, o.work + L"\\compare-clipboard.txt");
    Check(Bytes(differ) == before, L"the compare left compare-diff.csv as it was");

    SaveDriveValues(result, o.work + L"\\compare-saved.csv", L"", false,
                    L"the drive's values saved as compare-saved.csv");
    SaveDriveValues(result, differ,
                    L"열려 있는 파라미터 파일입니다. 드라이브 값으로 바꾸시겠습니까?", false,
                    L"saving over the opened file, answered No");
    Check(Bytes(differ) == before, L"No leaves the opened file as it was");
    SaveDriveValues(result, o.work + L"\\compare-saved.csv",
                    L"같은 이름의 파일이 있습니다. 드라이브 값으로 바꾸시겠습니까?", true,
                    L"saving over compare-saved.csv, answered Yes");
    SaveDriveValues(result, differ,
                    L"열려 있는 파라미터 파일입니다. 드라이브 값으로 바꾸시겠습니까?", true,
                    L"saving over the opened file, answered Yes");
    // The question box closes before the save is done: wait for the file's new bytes.
    const std::string driveValues = Bytes(same);
    Check(WaitUntil([&] { return Bytes(differ) == driveValues; }, kStepLimitMs),
          L"Yes replaces the opened file with the drive's values");
    CloseResult(p, result, L"the compare with 3 differences");

    SystemMenuLetter(p, L'd', L"the compare's letter after a compare");
    Check(NoMessageBoxFor(1000) && !FindDialog(kCompareCaption) && StateOf(p) == kConnected,
          L"after the compare READ is off, and so are the compare's button and entry");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.comparePort);
}

// --- Choosing the rows a compare's result writes ---------------------------------------------

constexpr int kIdWriteChosen = 1205;
constexpr int kClampColumn = 4;

// A cell of the result's list. The list lives in the program's process: the item and its
// text buffer are made in that process's memory, then read back from it.
std::wstring ListCell(const Program& p, HWND list, int row, int column) {
    constexpr SIZE_T kChars = 256;
    const HANDLE process = p.pi.hProcess;
    void* remote = ::VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t),
                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) return L"<no memory in the program>";
    auto* text = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(remote) + sizeof(LVITEMW));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(kChars);
    std::wstring got = L"<unread>";
    if (::WriteProcessMemory(process, remote, &item, sizeof item, nullptr)) {
        const LRESULT n = Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(remote));
        std::vector<wchar_t> chars(kChars);
        if (n >= 0 && static_cast<SIZE_T>(n) < kChars &&
            ::ReadProcessMemory(process, text, chars.data(), kChars * sizeof(wchar_t), nullptr))
            got.assign(chars.data(), static_cast<size_t>(n));
    }
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return got;
}

// Each row's tick ('x' ticked, '-' not) and its clamp column: "x MAX:6000|- |x |".
std::wstring Choice(const Program& p, HWND list) {
    std::wstring shown;
    const auto rows = static_cast<int>(Send(list, LVM_GETITEMCOUNT));
    for (int row = 0; row < rows; ++row) {
        const LRESULT state =
            Send(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
        shown += (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? L"x " : L"- ";
        shown += ListCell(p, list, row, kClampColumn) + L"|";
    }
    return shown;
}

// Keys typed into the result's list, then the choice it shows and whether the button is on.
bool ChoiceBecomes(const Program& p, HWND result, std::initializer_list<WORD> keys,
                   const std::wstring& want, bool buttonOn, const std::wstring& what) {
    const HWND list = ::GetDlgItem(result, kIdCompareList);
    for (WORD key : keys) TypeKeys(result, {key});
    std::wstring got;
    const bool good = WaitUntil(
        [&] {
            got = Choice(p, list);
            return got == want &&
                   (::IsWindowEnabled(::GetDlgItem(result, kIdWriteChosen)) != FALSE) == buttonOn;
        },
        kStepLimitMs);
    return Check(good,
                 what + L": " + Quote(want) + L", 선택한 항목 쓰기 " + (buttonOn ? L"on" : L"off"),
                 L"got " + Quote(got));
}

// The requests of one kind ("W ") a simulator's journal holds, in order.
std::vector<std::string> JournalOf(const std::wstring& journal, const std::string& kind) {
    bool ok = false;
    const std::string bytes = ReadBytes(journal, ok);
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t lf = bytes.find('\n', at);
        const std::string line = bytes.substr(at, lf == std::string::npos ? lf : lf - at);
        if (line.compare(0, kind.size(), kind) == 0) lines.push_back(line);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return lines;
}

// The compare's rows, ticked and not, written with 선택한 항목 쓰기: choose.csv changes three
// registers of the compare drive (DRV04 beyond its maximum of 6000, 1105 beyond its maximum
// of 5, and 1107); 1105 is left out, and its clamp goes with its tick. With backup and verify on,
// the drive hears exactly the two ticked writes (DRV04 clamped), the backup holds those two
// registers as they were, the opened file stays as it is, and a second compare finds only DRV04
// (held to 6000) and 1105.
void ChooseRowsToWrite(const Program& p, const Options& o) {
    const std::wstring choose = o.work + L"\\ch\\choose.csv";
    const std::wstring journal = o.work + L"\\compare.journal";
    ApplySettings(p, {4, 0, 0, L"1", L"5000", L"0", true, true}, L"verify and backup on");
    ConnectTo(p, o.comparePort, L"Connect to the drive on " + o.comparePort);
    OpenFile(p, choose, L"OPEN ch\\choose.csv");
    const std::string before = Bytes(choose);
    const size_t writesBefore = JournalOf(journal, "W ").size();
    HWND result = Compare(p, L"the compare of choose.csv", Way::kButton);
    if (!result) return;
    const HWND list = ::GetDlgItem(result, kIdCompareList);
    Check(Send(list, LVM_GETITEMCOUNT) == 3, L"choose.csv differs from the drive in 3 rows");
    ChoiceBecomes(p, result, {}, L"x MAX:6000|x MAX:5|x |", true,
                  L"every row ticked at first, DRV04 and 1105 shown clamped");
    ChoiceBecomes(p, result, {VK_DOWN, VK_SPACE, VK_DOWN, VK_SPACE, VK_DOWN, VK_SPACE},
                  L"- |- |- |", false, L"Space unticks every row");
    ChoiceBecomes(p, result, {VK_SPACE, VK_UP, VK_UP, VK_SPACE}, L"x MAX:6000|- |x |", true,
                  L"the first and the last ticked again");
    Click(::GetDlgItem(result, kIdWriteChosen));
    Check(WaitUntil([&] { return !::IsWindow(result); }, kStepLimitMs),
          L"선택한 항목 쓰기 closes the result");
    const std::wstring ending = ReadMessageBox(L"the write of the ticked rows", kPassLimitMs);
    Check(ending.rfind(kComplete + L"\n백업 파일: ", 0) == 0,
          L"the write of the ticked rows ends as a WRITE with a backup: " + Quote(kComplete),
          L"got " + Quote(ending));
    ExpectState(p, kConnected, L"the write of the ticked rows");
    std::wstring range;
    Check(TextBecomes(p.Item(kIdRange), L"ADDR:1103\tDATA:09999\tMAX:6000\r\n", range),
          L"the range report names DRV04 alone, clamped to 6000", L"got " + Quote(range));

    const std::vector<std::string> want = {"W 1103 1770", "W 1107 0003"};
    std::vector<std::string> writes;
    Check(
        WaitUntil(
            [&] {
                writes = JournalOf(journal, "W ");
                writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                  writesBefore, writes.size())));
                return writes == want;
            },
            kStepLimitMs),
        L"the drive heard the two ticked writes and not 1105's: W 1103 1770, W 1107 0003",
        L"got " + std::to_wstring(writes.size()) + L" writes" +
            (writes.empty() ? L""
                            : L", the first " + std::wstring(writes[0].begin(), writes[0].end())));
    Check(Bytes(choose) == before, L"the write of the ticked rows left choose.csv as it was");

    // The backup: the two registers as a read saves them, from the drive's values before.
    bool crlf = false;
    const std::string same = Bytes(o.work + L"\\compare-same.csv");
    const std::vector<std::wstring> sameLines = Lines(std::wstring(same.begin(), same.end()), crlf);
    std::vector<std::wstring> backups;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((o.work + L"\\ch\\backup\\*.csv").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do backups.push_back(found.cFileName);
        while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    const std::string backup =
        backups.size() == 1 ? Bytes(o.work + L"\\ch\\backup\\" + backups[0]) : "";
    const std::wstring wideBackup(backup.begin(), backup.end());
    Check(sameLines.size() > 7 && wideBackup == sameLines[4] + L"\r\n" + sameLines[7] + L"\r\n",
          L"one backup, holding DRV04 and 1107 as the drive had them",
          std::to_wstring(backups.size()) + L" backups");

    // Compared again: DRV04 now holds its maximum, 1105 was never written.
    OpenFile(p, choose, L"OPEN ch\\choose.csv again");
    result = Compare(p, L"the compare after the write", Way::kButton);
    if (!result) return;
    const std::vector<std::wstring> rows = Lines(CopyWithCtrlC(result), crlf);
    std::wstring cells;
    for (const std::wstring& row : rows) {
        const size_t tab = row.find(L'\t');
        const size_t file = row.find(L'\t', tab + 1);
        cells += row.substr(0, tab) + L" " + row.substr(file + 1) + L"|";
    }
    Check(cells == L"1103 09999\t6000|1105 0007\t0005|",
          L"compared again, only DRV04 (6000 on the drive) and the unticked 1105 differ",
          L"got " + Quote(cells));
    CloseResult(p, result, L"the compare after the write");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.comparePort);
}

// The settings saved before, read back at start-up, then every safety net at work.
void SafetyNetPasses(const Options& o) {
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    // The saved gateway is what Connect will open: the focus skips the greyed port list.
    ExpectGateway(p, kSavedGateway, L"start-up with the saved gateway");
    Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(kIdConnect); }, kStepLimitMs),
          L"with a gateway set, Connect has the focus at start-up",
          L"got " + Quote(TextOf(FocusOf(p.dialog))));
    HWND settings = OpenSettings(p, L"start-up with the saved profile", Way::kMenu);
    if (!settings) return Finish(p);
    Check(Shown(settings) == L"9600 짝수 2 5 500 3 20 64 " + kSavedGateway + L" on on on on ",
          L"the settings read back from torvane.ini: 9600 8E2, unit 5, 500 ms, 3 retries, gap "
          L"20 ms, blocks of 64, the gateway, echo removal, verify, backup and changed-only on",
          L"got " + Shown(settings));
    // Parity stays off on the simulators' pseudo-terminals (they cannot tell it from none).
    Fill(settings, {4, 0, 0, L"1", L"500", L"0", false, false});
    Click(::GetDlgItem(settings, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs),
          L"back to 19200 8N1, unit 1, no retry, neither option, no gateway");
    ExpectGateway(p, L"", L"the gateway cleared");

    // Another unit: unit 1 gets no answer from a drive set to 5, the same way a read
    // pass fails; set to 5 in the settings (while connected), READ goes through.
    ConnectTo(p, o.unitPort, L"Connect to the unit-5 drive on " + o.unitPort);
    OpenFile(p, o.work + L"\\unit5.csv", L"OPEN unit5.csv");
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, kMenuCompare, 0);
    AnswerMessageBox(L"응답이 없습니다. 연결을 확인하세요!!", L"a compare sent to unit 1", 30000);
    ExpectState(p, kConnected, L"the failed compare");
    settings = OpenSettings(p, L"the settings while connected");
    if (settings) {
        Check(::IsWindowVisible(::GetDlgItem(settings, kIdConnectedNote)),
              L"connected, the dialog says the line settings wait for the next Connect");
        Fill(settings, {4, 0, 0, L"5", L"5000", L"0", false, false});
        Click(::GetDlgItem(settings, IDOK));
        Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs),
              L"unit 5 set while connected");
    }
    OpenFile(p, o.work + L"\\unit5.csv", L"OPEN unit5.csv again");
    RunPass(p, kIdRead, L"the read pass from unit 5", kPassLimitMs);
    std::wstring status;
    Check(TextBecomes(p.Item(kIdStatus), L"", status), L"no retry, nothing in the status box",
          L"got " + Quote(status));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.unitPort);

    // A two-wire adapter that echoes every request, read with a frame gap and in blocks:
    // the dialog's settings reach the link and the pass (the saved bytes and the drive's
    // timing are checked outside).
    ApplySettings(p, {4, 0, 0, L"1", L"5000", L"0", false, false, L"30", L"125", true},
                  L"echo removal, a 30 ms gap and blocks of 125");
    ConnectTo(p, o.echoPort, L"Connect to the echoing drive on " + o.echoPort);
    OpenFile(p, o.work + L"\\echo.csv", L"OPEN echo.csv");
    RunPass(p, kIdRead, L"the read pass through the echoing adapter", kPassLimitMs);
    Check(TextOf(p.Item(kIdStatus)).empty(), L"every echo dropped, nothing in the status box",
          L"got " + Quote(TextOf(p.Item(kIdStatus))));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.echoPort);

    // A noisy line: answers lost and damaged, each request sent up to 3 more times.
    ApplySettings(p, {4, 0, 0, L"1", L"500", L"3", false, false}, L"3 retries");
    ConnectTo(p, o.noisyPort, L"Connect to the noisy drive on " + o.noisyPort);
    OpenFile(p, o.work + L"\\noisy.csv", L"OPEN noisy.csv");
    RunPass(p, kIdRead, L"the read pass over the noisy line", kPassLimitMs);
    Check(TextBecomes(
              p.Item(kIdStatus),
              [](const std::wstring& text) {
                  unsigned retries = 0, requests = 0, answers = 0, damaged = 0;
                  const bool parsed =
                      std::swscanf(text.c_str(), L"재시도 %u회 (요청 %u, 응답 %u, 손상 %u)",
                                   &retries, &requests, &answers, &damaged) == 4;
                  return parsed && retries > 0 && answers + retries == requests &&
                         text == L"재시도 " + std::to_wstring(retries) + L"회 (요청 " +
                                     std::to_wstring(requests) + L", 응답 " +
                                     std::to_wstring(answers) + L", 손상 " +
                                     std::to_wstring(damaged) + L")";
              },
              status),
          L"the status box counts the retries: \"재시도 N회 (요청 R, 응답 A, 손상 D)\"",
          L"got " + Quote(status));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.noisyPort);

    // A drive late once, then later still: the first answer comes after the 200 ms time-out,
    // the retry's after the link has given it up, whatever it was taken for. The pass must
    // not save a value read for another register: it fails and leaves the file as it was,
    // or it ends with the bytes of a plain read of such a drive.
    ApplySettings(p, {4, 0, 0, L"1", L"200", L"1", false, false}, L"200 ms and 1 retry");
    ConnectTo(p, o.latePort, L"Connect to the late drive on " + o.latePort);
    const std::wstring late = o.work + L"\\late.csv";
    const std::string unread = Bytes(late);
    OpenFile(p, late, L"OPEN late.csv");
    Click(p.Item(kIdRead));
    const std::wstring ending = ReadMessageBox(L"the read pass from the late drive", kPassLimitMs);
    const std::wstring tooLate =
        L"드라이브 응답이 응답 대기 시간보다 늦습니다. 응답 대기 시간을 늘리세요!!";
    const std::string exact = Bytes(o.work + L"\\ref-paced.csv");
    const bool failed = ending == tooLate && Bytes(late) == unread;
    const bool completed =
        ending == kComplete && WaitUntil([&] { return Bytes(late) == exact; }, kStepLimitMs);
    Check(failed || (completed && unread != exact),
          L"the late drive's read pass " +
              (completed ? L"ended exact: late.csv holds torvane-cli's read"
                         : L"failed cleanly: " + Quote(tooLate) + L", late.csv unchanged"),
          L"got " + Quote(ending) + L", late.csv " +
              (Bytes(late) == unread  ? L"unchanged"
               : Bytes(late) == exact ? L"as read"
                                      : L"otherwise"));
    ExpectState(p, kConnected, L"the read pass from the late drive");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.latePort);

    ApplySettings(p, kPassFields, L"no retry");
    ComparePasses(p, o);
    ChooseRowsToWrite(p, o);

    // Verify after write against a drive that keeps two registers as they were.
    ApplySettings(p, {4, 0, 0, L"1", L"5000", L"0", true, false}, L"verify after write");
    ConnectTo(p, o.verifyPort, L"Connect to the drive on " + o.verifyPort);
    OpenFile(p, o.work + L"\\verify.csv", L"OPEN verify.csv");
    Click(p.Item(kIdWrite));
    Check(WaitUntil([&] { return StateOf(p) == kPassRunning && !FindMessageBox(); }, kStepLimitMs),
          L"the write pass with verify running");
    AnswerMessageBox(L"쓰기 후 확인에서 2개의 값이 다릅니다!!", L"the verify", kPassLimitMs);
    ExpectState(p, kConnected, L"the write pass with verify");
    std::wstring range;
    Check(TextBecomes(
              p.Item(kIdRange),
              [](const std::wstring& text) {
                  return std::count(text.begin(), text.end(), L'\n') >= 2 &&
                         text.find(L"\tSENT:") != std::wstring::npos;
              },
              range),
          L"the range report box lists the registers that read back otherwise",
          L"got " + Quote(range));
    WriteUtf8(o.work + L"\\verify-range.txt", range);
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.verifyPort);

    // Backup before write: refused where the backup folder cannot be made (a file has its
    // name), then saved and named.
    ApplySettings(p, {4, 0, 0, L"1", L"5000", L"0", false, true}, L"backup before write");
    ConnectTo(p, o.backupPort, L"Connect to the drive on " + o.backupPort);
    const std::wstring journal = o.work + L"\\backup.journal";
    OpenFile(p, o.work + L"\\bk-fail\\backup-write.csv", L"OPEN bk-fail\\backup-write.csv");
    Click(p.Item(kIdWrite));
    AnswerMessageBox(L"백업 파일을 저장할 수 없습니다!!", L"a backup that cannot be saved",
                     kPassLimitMs);
    ExpectState(p, kConnected, L"the failed backup");
    Check(JournalWrites(journal) == 0, L"nothing was written to the drive");
    const std::wstring opened = o.work + L"\\bk\\backup-write.csv";
    OpenFile(p, opened, L"OPEN bk\\backup-write.csv");
    Click(p.Item(kIdWrite));
    const std::wstring message = ReadMessageBox(L"the write pass with backup", kPassLimitMs);
    const std::wstring head =
        kComplete + L"\n백업 파일: " + o.work + L"\\bk\\backup\\backup-write-";
    const bool named = message.compare(0, head.size(), head) == 0 &&
                       TimeStamped(message.substr(std::min(head.size(), message.size())));
    Check(named,
          L"the completion message names the backup: bk\\backup\\backup-write-YYYYMMDD-HHMMSS.csv",
          L"got " + Quote(message));
    const std::wstring backup = message.substr(std::min(message.find(L": ") + 2, message.size()));
    Check(named && WaitUntil([&] { return Exists(backup); }, kStepLimitMs),
          L"the backup file is there", backup);
    // The drive writes its journal as it hears each request, in its own time.
    Check(WaitUntil([&] { return JournalWrites(journal) > 0; }, kStepLimitMs),
          L"the drive was written after the backup");
    ExpectState(p, kConnected, L"the write pass with backup");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.backupPort);

    Click(p.Item(IDOK));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"확인 ends the program");
    Finish(p);
}

// The letter after '&' in a menu text; 0 when there is none.
wchar_t Mnemonic(const std::wstring& text) {
    const size_t at = text.find(L'&');
    return at + 1 < text.size() ? static_cast<wchar_t>(::towupper(text[at + 1])) : 0;
}

// A gateway in place of the COM port: one that takes no connection, named in the port's
// message; a whole read through the simulator's gateway (the saved file is checked outside
// against torvane-cli's read over a gateway); the COM port back once the gateway is
// cleared. Then block reads that the drive refuses, and the status that says so.
void Gateways(const Options& o) {
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    ExpectGateway(p, L"", L"start-up with no gateway");

    // Nothing listens on port 1 of the loopback: the connection is refused.
    const std::wstring closed = L"tcp://127.0.0.1:1";
    Fields fields = kPassFields;
    fields.gateway = closed;
    ApplySettings(p, fields, L"a gateway that takes no connection");
    ExpectGateway(p, closed, L"a gateway set");
    Click(p.Item(kIdConnect));
    const std::wstring message = ReadMessageBox(L"Connect to " + closed, kStepLimitMs);
    const std::wstring head = L"게이트웨이 " + closed + L" 에 연결할 수 없습니다\n(";
    Check(message.compare(0, head.size(), head) == 0 && message.back() == L')' &&
              message.size() > head.size() + 1,
          L"a failed Connect says the gateway could not be connected to, then the system's "
          L"reason in brackets",
          L"got " + Quote(message));
    ExpectState(p, kDisconnected, L"a failed Connect to " + closed);

    // The guide's picture, with an address as a plant would have it (nothing is sent there).
    fields.gateway = L"tcp://192.168.0.50";
    ApplySettings(p, fields, L"a plant's gateway, for the picture");
    if (ExpectGateway(p, fields.gateway, L"a plant's gateway set"))
        Picture(p.dialog, L"dialog-gateway");

    fields.gateway = o.gateway;
    ApplySettings(p, fields, L"the simulator's gateway");
    ExpectGateway(p, o.gateway, L"the simulator's gateway set");
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, L"Connect to " + o.gateway);
    Check(NoMessageBoxFor(500), L"no message on a good Connect to the gateway");
    OpenFile(p, o.work + L"\\gateway.csv", L"OPEN gateway.csv");
    RunPass(p, kIdRead, L"the read pass through the gateway", kPassLimitMs);
    std::wstring text;
    Check(TextBecomes(p.Item(kIdModel), L"QX8", text),
          L"the model box shows QX8 after the read through the gateway", L"got " + Quote(text));
    Check(TextOf(p.Item(kIdStatus)).empty(),
          L"no retry over the gateway, nothing in the status box",
          L"got " + Quote(TextOf(p.Item(kIdStatus))));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.gateway);

    ApplySettings(p, kPassFields, L"the gateway cleared");
    ExpectGateway(p, L"", L"the gateway cleared");
    ConnectTo(p, o.port, L"Connect to " + o.port + L" once the gateway is cleared");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.port);

    // Blocks of 125 asked of a drive that answers only single registers: the pass reads
    // one register a request after the first refusal, saves the same file (checked
    // outside), and says so in the status box.
    fields = kPassFields;
    fields.block = L"125";
    ApplySettings(p, fields, L"blocks of 125");
    ConnectTo(p, o.blocksPort, L"Connect to the drive on " + o.blocksPort);
    OpenFile(p, o.work + L"\\blocks.csv", L"OPEN blocks.csv");
    RunPass(p, kIdRead, L"the read pass with block reads refused", kPassLimitMs);
    const std::wstring refused = L"블록 읽기 안 됨: 하나씩 읽었습니다";
    Check(TextBecomes(p.Item(kIdStatus), refused, text), L"the status box says " + Quote(refused),
          L"got " + Quote(text));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.blocksPort);

    Click(p.Item(IDOK));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"확인 ends the program");
    Finish(p);
}

// --- English ------------------------------------------------------------------------------

// The English table holds each text at the Korean one's id plus this (ui/resource.h).
constexpr UINT kEnglishOffset = 1000;
constexpr UINT kMenuLanguage = 0x0040;
const std::wstring kEnglishSettingsCaption = L"Link Settings";
const std::wstring kEnglishCompareCaption = L"Compare Result";

// Every Korean text of the string table has an English one, with the same inserts in the
// same order; the system menu's entries keep their letters in both languages, and the
// language's entry has one that neither Windows' entries nor the program's others use.
void CheckEnglishTable(const std::wstring& exe) {
    const HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!Check(module != nullptr, L"the executable loads as a resource file")) return;
    const auto load = [module](UINT id) {
        wchar_t text[512] = {};
        ::LoadStringW(module, id, text, 512);
        return std::wstring(text);
    };
    const auto inserts = [](const std::wstring& text) {
        std::wstring found;
        for (size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at + 1))
            if (at + 1 < text.size()) found += text[at + 1];
        std::sort(found.begin(), found.end());
        return found;
    };
    int korean = 0;
    std::wstring missing;
    for (UINT id = 1; id < kEnglishOffset; ++id) {
        const std::wstring ko = load(id);
        if (ko.empty()) continue;
        ++korean;
        const std::wstring en = load(id + kEnglishOffset);
        if (en.empty() || inserts(en) != inserts(ko))
            missing += std::to_wstring(id) + L" " + Quote(ko) + L" -> " + Quote(en) + L"; ";
    }
    Check(korean > 0 && missing.empty(),
          L"each of the " + std::to_wstring(korean) +
              L" Korean texts has an English one with the same inserts",
          L"got " + missing);
    std::wstring letters;
    for (UINT id : {101u, 105u, 106u})
        letters += std::wstring(1, Mnemonic(load(id))) + Mnemonic(load(id + kEnglishOffset));
    const std::wstring language = load(138), languageEn = load(138 + kEnglishOffset);
    const wchar_t l = Mnemonic(language);
    Check(letters == L"AATTDD" && language == L"언어/Language(&L)" && languageEn == language && l &&
              std::wstring(L"RMSNXCTDA").find(l) == std::wstring::npos,
          L"the menu entries keep A, T and D in English; \"언어/Language(&L)\" takes a letter "
          L"clear of R, M, S, N, X, C, T, D and A",
          L"got " + letters + L", " + Quote(language) + L", " + Quote(languageEn));
    ::FreeLibrary(module);
}

std::wstring ProfileValue(const std::wstring& ini, const wchar_t* key) {
    wchar_t value[64] = {};
    ::GetPrivateProfileStringW(L"통신환경", key, L"<missing>", value, 64, ini.c_str());
    return value;
}

// The main dialog's texts in one language.
bool ExpectMainTexts(const Program& p, bool english, const std::wstring& when) {
    const std::vector<std::pair<int, std::wstring>> want = {
        {kIdSettingsButton, english ? L"Link settings..." : L"통신 설정..."},
        {kIdCompareButton, english ? L"Compare to drive" : L"드라이브와 비교"},
        {IDOK, english ? L"OK" : L"확인"},
        {IDCANCEL, english ? L"Cancel" : L"취소"},
        {kIdOpen, L"OPEN"},
        {kIdRead, L"READ"},
        {kIdWrite, L"WRITE"}};
    std::wstring got;
    const bool good = WaitUntil(
        [&] {
            got.clear();
            bool all = true;
            for (const auto& [id, text] : want) {
                const std::wstring shown = TextOf(p.Item(id));
                got += Quote(shown) + L" ";
                all = all && shown == text;
            }
            return all;
        },
        kStepLimitMs);
    // The caption may name the opened file after the program.
    return Check(good && TextOf(p.dialog).compare(0, kMainCaption.size(), kMainCaption) == 0,
                 when + (english ? L": the buttons read \"Link settings...\", \"Compare to "
                                   L"drive\", \"OK\", \"Cancel\""
                                 : L": the buttons read \"통신 설정...\", \"드라이브와 비교\", "
                                   L"\"확인\", \"취소\""),
                 L"got " + got);
}

// LANG=en in torvane.ini: every text the program shows of its own in English, from start-up
// on; then the language entry of the system menu switches to Korean and back at once and
// saves the choice.
void EnglishDialog(const Options& o) {
    CheckEnglishTable(o.exe);
    // A profile of the program's own form (UTF-16 with its byte-order mark): English, and
    // the long time-out of the safety net's passes; everything else at its default.
    const std::wstring ini = ProfileOf(o.exe);
    const std::wstring profile = L"\xFEFF[통신환경]\r\nLANG=en\r\nTIMEOUT=5000\r\n";
    if (!Check(WriteBytes(ini, std::string(reinterpret_cast<const char*>(profile.data()),
                                           profile.size() * sizeof(wchar_t))),
               L"torvane.ini with LANG=en written"))
        return;
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    ExpectMainTexts(p, true, L"LANG=en at start-up");
    ExpectState(p, kDisconnected, L"start-up in English");
    Check(::FindWindowExW(p.dialog, nullptr, L"Static", L"Port") != nullptr,
          L"the label \"Port\" is there in English too");
    Picture(p.dialog, L"dialog-en");

    // The About box.
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, 0x0010, 0);
    const HWND about = WaitForDialog(L"About TORVANE", kStepLimitMs);
    if (Check(about != nullptr, L"the About entry opens \"About TORVANE\"")) {
        std::wstring texts;
        for (HWND child = ::GetWindow(about, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            texts += L"[" + TextOf(child) + L"]";
        const std::wregex expected(
            LR"(\[[^\]]*\]\[TORVANE version 1\.0\]\[TORVANE \d+\.\d+\.\d+\]\[OK\])");
        Check(std::regex_match(texts, expected),
              L"the About box shows \"TORVANE version 1.0\", \"TORVANE x.y.z\" and \"OK\"",
              L"got " + texts);
        Click(::GetDlgItem(about, IDOK));
        Check(WaitUntil([&] { return !::IsWindow(about); }, kStepLimitMs), L"OK closes it");
    }

    // The settings: labels, notes, items and a refusal in English.
    Click(p.Item(kIdSettingsButton));
    HWND settings = WaitForDialog(kEnglishSettingsCaption, kStepLimitMs);
    if (Check(settings != nullptr,
              L"the settings button opens " + Quote(kEnglishSettingsCaption))) {
        const std::wstring texts = ChildTexts(settings);
        const std::wstring want =
            L"[&Baud rate:][19200][bps][&Parity:][None][&Stop bits:][1][&Unit:][1][1 ~ 247]"
            L"[Answer &time-out:][5000][ms, 1 ~ 600000][&Retries:][0][0 ~ 5][Request &gap:][0]"
            L"[ms, 0 ~ 1000][B&lock read:][1][1 ~ 125][Gateway &address:][]"
            L"[tcp://HOST[:PORT] or rtu+tcp://HOST:PORT. Left empty,\nConnect opens the COM "
            L"port of the Port list. A gateway\ntakes no baud rate, parity, stop bits or echo "
            L"removal.][Remove &echo][&Verify after write][Bac&kup before write]"
            L"[Write &only changes]"
            L"[Baud rate, parity, stop bits and gateway address changed\nwhile connected apply "
            L"from the next Connect.][Auto &find][][OK][Cancel]";
        Check(texts == want, L"the settings dialog's labels, notes and buttons in English",
              L"got " + texts);
        Check(ComboItems(::GetDlgItem(settings, kIdParity)) ==
                  std::vector<std::wstring>{L"None", L"Even", L"Odd"},
              L"parity None/Even/Odd");
        Picture(settings, L"settings-en");
        Send(::GetDlgItem(settings, kIdUnit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0"));
        Click(::GetDlgItem(settings, IDOK));
        AnswerMessageBox(L"Enter a unit from 1 to 247!!", L"unit 0 in English");
        Click(::GetDlgItem(settings, IDCANCEL));
        Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs),
              L"Cancel closes the settings dialog");
    }

    // A port that will not open.
    SelectPort(p, o.missingPort);
    Click(p.Item(kIdConnect));
    AnswerMessageBox(L"Check that " + o.missingPort + L" is not already in use",
                     L"Connect to the missing " + o.missingPort + L" in English");
    ExpectState(p, kDisconnected, L"a failed Connect in English");

    // A compare and its result.
    ConnectTo(p, o.backupPort, L"Connect to " + o.backupPort + L" in English");
    OpenFile(p, o.work + L"\\paced.csv", L"OPEN paced.csv in English");
    // The English guide's pictures of the window ready to work and of the system menu.
    ExpectMenuAsButtons(p, L"with a file opened in English", L"system-menu-en");
    Picture(p.dialog, L"dialog-before-en");
    Click(p.Item(kIdCompareButton));
    HWND result = nullptr;
    WaitUntil([&] { return (result = FindDialog(kEnglishCompareCaption)) || FindMessageBox(); },
              kPassLimitMs);
    if (Check(result != nullptr, L"the compare ends with " + Quote(kEnglishCompareCaption),
              L"got the message " + Quote(TextOf(::GetDlgItem(FindMessageBox(), 0xFFFF))))) {
        const std::wstring texts = ChildTexts(result);
        const std::wregex expected(
            LR"(\[(\d+ of \d+ registers differ\.|All \d+ registers are the same\.)\]\[Different va&lues:\]\[[^\]]*\]\[&Save drive values\.\.\.\]\[&Write checked rows\]\[&Close\])");
        Check(std::regex_match(texts, expected),
              L"the compare result's summary, label and buttons in English", L"got " + texts);
        Picture(result, L"compare-en");
        Click(::GetDlgItem(result, IDCANCEL));
        Check(WaitUntil([&] { return !::IsWindow(result); }, kStepLimitMs),
              L"&Close closes the result");
    } else if (const HWND box = FindMessageBox()) {
        Click(::GetDlgItem(box, IDOK));
    }
    ExpectState(p, kConnected, L"the compare in English");

    // The language's entry, with its letter: Korean at once, and saved; then back.
    SystemMenuLetter(p, L'l', L"the language's letter");
    ExpectMainTexts(p, false, L"Alt+Space, L");
    Check(WaitUntil([&] { return ProfileValue(ini, L"LANG") == L"ko"; }, kStepLimitMs),
          L"the switch to Korean is saved as LANG=ko", L"got " + ProfileValue(ini, L"LANG"));
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, kMenuLanguage, 0);
    ExpectMainTexts(p, true, L"the language entry again");
    Check(WaitUntil([&] { return ProfileValue(ini, L"LANG") == L"en"; }, kStepLimitMs),
          L"the switch back is saved as LANG=en", L"got " + ProfileValue(ini, L"LANG"));
    Click(p.Item(kIdSettingsButton));
    settings = WaitForDialog(kEnglishSettingsCaption, kStepLimitMs);
    Check(settings != nullptr, L"after the switch the settings open in English");
    if (settings) {
        Click(::GetDlgItem(settings, IDCANCEL));
        WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs);
    }
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect in English");

    // A paced read pass in English, pictured during and at its end, on a copy of the paced
    // drive's file: its outcome is said in English too.
    ConnectTo(p, o.pacedPort, L"Connect to " + o.pacedPort + L" in English");
    const std::wstring copy = o.work + L"\\paced-en.csv";
    Check(::CopyFileW((o.work + L"\\paced.csv").c_str(), copy.c_str(), FALSE) != 0,
          L"paced-en.csv copied from paced.csv");
    OpenFile(p, copy, L"OPEN paced-en.csv");
    const std::wstring journal = o.work + L"\\paced.journal";
    const size_t heard = CountLines(journal), total = CountLines(copy);
    RunPass(
        p, kIdRead, L"the paced read pass in English", kPassLimitMs,
        [&] {
            Check(WaitUntil([&] { return (CountLines(journal) - heard) * 5 >= total * 2; },
                            kPassLimitMs),
                  L"the paced drive has heard two fifths of the English pass's requests");
            Picture(p.dialog, L"dialog-during-en");
        },
        L"dialog-complete-en", L"The transfer is complete.");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.pacedPort + L" in English");

    // A gateway set in English: the line beside Connect says so.
    Click(p.Item(kIdSettingsButton));
    settings = WaitForDialog(kEnglishSettingsCaption, kStepLimitMs);
    if (Check(settings != nullptr, L"the settings open in English for a gateway")) {
        const std::wstring plant = L"tcp://192.168.0.50";
        Send(::GetDlgItem(settings, kIdGateway), WM_SETTEXT, 0,
             reinterpret_cast<LPARAM>(plant.c_str()));
        Click(::GetDlgItem(settings, IDOK));
        Check(
            WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs) && NoMessageBoxFor(300),
            L"OK saves the gateway without a message");
        std::wstring shown;
        if (Check(TextBecomes(p.Item(kIdGatewayShown), L"Gateway: " + plant, shown),
                  L"beside Connect \"Gateway: " + plant + L"\"", L"got " + Quote(shown)))
            Picture(p.dialog, L"dialog-gateway-en");
    }

    Click(p.Item(IDOK));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"OK ends the program");
    Finish(p);
}

// 자동 찾기 against a drive at 9600 8E1, unit 7, that answers at no other setting: the
// search tries 9600 8N1 first, then finds it, fills the fields and gives the button back;
// 취소 then keeps the profile as it was (the checks after this one read it).
void AutoFind(const Options& o) {
    const std::wstring ini = ProfileOf(o.exe);
    bool read = false;
    const std::string before = ReadBytes(ini, read);
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    SelectPort(p, o.findPort);
    Click(p.Item(kIdSettingsButton));
    const HWND settings = WaitForDialog(kSettingsCaption, kStepLimitMs);
    if (!Check(settings != nullptr, L"the settings open for 자동 찾기")) return Finish(p);
    // The COM port chosen, not a gateway the profile may name.
    Send(::GetDlgItem(settings, kIdGateway), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    const HWND button = ::GetDlgItem(settings, kIdAutoFind);
    Click(button);
    // Twice ten units at 100 ms each and 30 timed answers: seconds; a minute at most.
    const bool found = WaitUntil(
        [&] {
            return TextOf(::GetDlgItem(settings, kIdUnit)) == L"7" && ::IsWindowEnabled(button);
        },
        60000);
    const std::wstring shown = Shown(settings);
    Check(found && shown.rfind(L"9600 짝수 1 7 ", 0) == 0,
          L"자동 찾기 finds the drive at 9600 8E1, unit 7, and fills the fields", L"got " + shown);
    Click(::GetDlgItem(settings, IDCANCEL));
    bool readAfter = false;
    Check(WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs) &&
              ReadBytes(ini, readAfter) == before && readAfter == read,
          L"취소 after 자동 찾기 saves nothing");
    Finish(p);
}

void SafetyNet(const Options& o) {
    // The system menu's texts: letters none of Windows' own entries use (이전 크기로 R,
    // 이동 M, 크기 조정 S, 최소화 N, 최대화 X, 닫기 C), nor the About entry's A.
    if (const HMODULE module = ::LoadLibraryExW(o.exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        wchar_t settings[128] = {}, compare[128] = {};
        ::LoadStringW(module, 105, settings, 128);
        ::LoadStringW(module, 106, compare, 128);
        const wchar_t s = Mnemonic(settings), c = Mnemonic(compare);
        const std::wstring taken = L"RMSNXCA";
        Check(std::wstring(settings) == L"통신 설정(&T)..." &&
                  std::wstring(compare) == L"드라이브와 비교(&D)..." && s && c && s != c &&
                  taken.find(s) == std::wstring::npos && taken.find(c) == std::wstring::npos,
              L"strings 105 and 106 read \"통신 설정(&T)...\" and \"드라이브와 비교(&D)...\": "
              L"letters clear of R, M, S, N, X, C and the About entry's A",
              L"got " + Quote(settings) + L", " + Quote(compare));
        ::FreeLibrary(module);
    }
    SettingsDialog(o);
    AutoFind(o);
    SafetyNetPasses(o);
    Gateways(o);
}

// --- The main dialog's link line, messages, focus, file name and boxes ---------------------
// Run last, with a profile of its own: the boxes that take no typing, the closed port list
// wide enough for a named port from 10 up, the link in use beside Connect and what waits
// for the next Connect, focus on OPEN after the settings and the compare result, the
// opened file's name in the caption, the first OPEN in the user's documents and later ones
// in the folder last used, and a pass ended by Disconnect.

constexpr int kIdLinkPending = 1040;

// The text of `text` in the dialog's font (굴림, 9 pt) at `dpi`, in pixels, and the
// horizontal dialog base unit the dialog manager derives from that font.
struct DialogFontMeasure {
    int textWidth = 0;
    int baseX = 0;
};

DialogFontMeasure MeasureInDialogFont(const std::wstring& text, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(9, dpi, 72);
    lf.lfCharSet = HANGEUL_CHARSET;
    wcscpy_s(lf.lfFaceName, L"굴림");
    DialogFontMeasure m;
    const HFONT font = ::CreateFontIndirectW(&lf);
    const HDC dc = ::CreateCompatibleDC(nullptr);
    if (!font || !dc) return m;
    const HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{}, letters{};
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::GetTextExtentPoint32W(dc, alphabet.c_str(), static_cast<int>(alphabet.size()), &letters);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(font);
    m.textWidth = size.cx;
    m.baseX = (letters.cx / 26 + 1) / 2;  // the average width, rounded
    return m;
}

// The closed port list shows the whole of a named port's item at 96 and 144 DPI: the box's
// width in dialog units, as the template gives it, holds the item's text beside the drop
// arrow in the font the system scales for each DPI.
void CheckPortListWidth(const Program& p, const Options& o) {
    const std::vector<std::wstring> items = ComboItems(p.Item(kIdPort));
    const auto named = std::find_if(items.begin(), items.end(), [&](const std::wstring& item) {
        return PortName(item) == o.pacedPort && item.size() > o.pacedPort.size() + 2;
    });
    std::wstring list;
    for (const auto& item : items) list += Quote(item) + L" ";
    if (!Check(named != items.end(), L"the port list names " + o.pacedPort + L" with its device",
               L"got " + list))
        return;
    RECT box{};
    ::GetWindowRect(p.Item(kIdPort), &box);
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    const DialogFontMeasure here = MeasureInDialogFont(*named, dpi);
    const int units = here.baseX ? ::MulDiv(box.right - box.left, 4, here.baseX) : 0;
    for (const int at : {96, 144}) {
        const DialogFontMeasure m = MeasureInDialogFont(*named, at);
        const int width = ::MulDiv(units, m.baseX, 4);
        // The drop arrow, the box's borders and the item's margins.
        const int room =
            width - ::MulDiv(::GetSystemMetrics(SM_CXVSCROLL), at, dpi) - ::MulDiv(8, at, 96);
        Check(m.textWidth > 0 && m.textWidth <= room,
              L"at " + std::to_wstring(at) + L" DPI the closed port list shows " + Quote(*named) +
                  L" whole",
              L"text " + std::to_wstring(m.textWidth) + L" px, room " + std::to_wstring(room) +
                  L" px (" + std::to_wstring(units) + L" dialog units)");
    }
}

// Beside Connect: `line` ("" hidden) and below it `pending` ("" hidden); the port list on
// or greyed.
bool ExpectLink(const Program& p, const std::wstring& line, const std::wstring& pending,
                bool portListOn, const std::wstring& when) {
    const HWND shown = p.Item(kIdGatewayShown), next = p.Item(kIdLinkPending);
    const auto describe = [&] {
        return Quote(TextOf(shown)) + (::IsWindowVisible(shown) ? L" shown, " : L" hidden, ") +
               Quote(TextOf(next)) + (::IsWindowVisible(next) ? L" shown, " : L" hidden, ") +
               L"the port list " + (::IsWindowEnabled(p.Item(kIdPort)) ? L"on" : L"off");
    };
    const auto matches = [&](HWND control, const std::wstring& want) {
        return (::IsWindowVisible(control) != FALSE) == !want.empty() &&
               (want.empty() || TextOf(control) == want);
    };
    const bool good = WaitUntil(
        [&] {
            return matches(shown, line) && matches(next, pending) &&
                   (::IsWindowEnabled(p.Item(kIdPort)) != FALSE) == portListOn;
        },
        kStepLimitMs);
    return Check(good,
                 when + L": beside Connect " + (line.empty() ? L"nothing" : Quote(line)) +
                     (pending.empty() ? L"" : L", below it " + Quote(pending)) +
                     L", the port list " + (portListOn ? L"on" : L"greyed"),
                 L"got " + describe());
}

bool ExpectFocus(const Program& p, int id, const std::wstring& name, const std::wstring& when) {
    return Check(WaitUntil([&] { return FocusOf(p.dialog) == p.Item(id); }, kStepLimitMs),
                 when + L": " + name + L" has the focus",
                 L"got " + Quote(TextOf(FocusOf(p.dialog))));
}

bool ExpectCaption(const Program& p, const std::wstring& want, const std::wstring& when) {
    std::wstring got;
    return Check(WaitUntil([&] { return (got = TextOf(p.dialog)) == want; }, kStepLimitMs),
                 when + L": the caption reads " + Quote(want), L"got " + Quote(got));
}

void MainDialogMends(const Options& o) {
    const std::wstring ini = ProfileOf(o.exe);
    const std::wstring profile = L"\xFEFF[통신환경]\r\nTIMEOUT=5000\r\n";
    if (!Check(WriteBytes(ini, std::string(reinterpret_cast<const char*>(profile.data()),
                                           profile.size() * sizeof(wchar_t))),
               L"torvane.ini with no folder of OPEN written"))
        return;
    // The file the first OPEN finds in the user's documents, by its name alone.
    wchar_t documents[MAX_PATH] = {};
    const bool haveDocuments =
        ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) == S_OK;
    const std::wstring small = o.work + L"\\template-small.csv";
    const std::wstring inDocuments = std::wstring(documents) + L"\\mends-docs.csv";
    const std::wstring mends = o.work + L"\\mends.csv", stopped = o.work + L"\\mends-stop.csv";
    if (!Check(haveDocuments && ::CopyFileW(small.c_str(), inDocuments.c_str(), FALSE) &&
                   ::CopyFileW(small.c_str(), mends.c_str(), FALSE) &&
                   ::CopyFileW(small.c_str(), stopped.c_str(), FALSE),
               L"mends-docs.csv in the user's documents, mends.csv and mends-stop.csv beside it",
               std::wstring(L"documents: ") + documents))
        return;
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);

    // What a pass fills in is for reading: a key typed into either box changes nothing.
    for (const auto& [id, name] :
         {std::pair{kIdModel, L"model"}, std::pair{kIdStatus, L"status"}}) {
        const HWND box = p.Item(id);
        Send(box, WM_CHAR, L'7', 1);
        Send(box, WM_PASTE);
        Check(
            (::GetWindowLongW(box, GWL_STYLE) & ES_READONLY) && TextOf(box).empty(),
            std::wstring(L"the ") + name + L" box is read-only: typing and pasting leave it empty",
            L"got " + Quote(TextOf(box)));
    }
    CheckPortListWidth(p, o);

    // Connected: the link in use beside Connect, the port list greyed on the port opened.
    const std::wstring main = o.backupPort + L" · 19200 8N1 · 국번 ";
    ConnectTo(p, o.backupPort, L"Connect to " + o.backupPort);
    ExpectLink(p, main + L"1", L"", false, L"connected");
    ExpectFocus(p, kIdOpen, L"OPEN", L"after Connect");

    // The settings, whichever way they close, hand the focus to OPEN: Enter then opens a
    // file. The first OPEN of a profile with no folder starts in the user's documents.
    HWND settings = OpenSettings(p, L"the settings, cancelled");
    if (settings) {
        Click(::GetDlgItem(settings, IDCANCEL));
        WaitUntil([&] { return !::IsWindow(settings); }, kStepLimitMs);
    }
    ExpectFocus(p, kIdOpen, L"OPEN", L"after 통신 설정 is cancelled");
    PressKey(p, VK_RETURN);
    AnswerFileDialog(L"mends-docs.csv", L"Enter after the settings: the name alone");
    ExpectState(p, kFileLoaded, L"the first OPEN, in the user's documents");
    ExpectCaption(p, kMainCaption + L" - mends-docs.csv", L"mends-docs.csv opened");
    Check(WaitUntil([&] { return ProfileValue(ini, L"OPEN_FOLDER") == documents; }, kStepLimitMs),
          L"the folder of OPEN is saved as OPEN_FOLDER",
          L"got " + ProfileValue(ini, L"OPEN_FOLDER"));

    // Settings changed while connected: the unit applies at once, the gateway and the line
    // wait for the next Connect and say so; the line in use stays as it was opened.
    Fields f = kPassFields;
    f.unit = L"2";
    f.gateway = L"tcp://192.168.0.50";
    ApplySettings(p, f, L"unit 2 and a gateway while connected");
    ExpectFocus(p, kIdRead, L"READ", L"after 통신 설정 with a file opened (OPEN off)");
    ExpectLink(p, main + L"2", L"다음 연결부터 적용: 게이트웨이: tcp://192.168.0.50", false,
               L"a gateway set while connected");
    f.gateway.clear();
    f.baud = 3;
    ApplySettings(p, f, L"9600 bps while connected");
    ExpectLink(p, main + L"2", L"다음 연결부터 적용: 9600 8N1", false, L"9600 bps while connected");
    // Block reads, which the link line counts after a read that used them.
    f = kPassFields;
    f.block = L"125";
    ApplySettings(p, f, L"unit 1, 19200 bps, blocks of 125");
    ExpectLink(p, main + L"1", L"", false, L"the settings back as the port was opened");

    // The name alone again: OPEN now starts in the folder last used (OPEN_FOLDER).
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect");
    ExpectCaption(p, kMainCaption + L" - mends-docs.csv", L"disconnected, the file still named");
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, L"Connect again");
    Click(p.Item(kIdOpen));
    AnswerFileDialog(mends, L"OPEN mends.csv by its path");
    ExpectState(p, kFileLoaded, L"OPEN mends.csv");
    // A few requests: the pass may end before its running state can be seen.
    Click(p.Item(kIdRead));
    AnswerMessageBox(kComplete, L"the read pass in blocks of 125", kPassLimitMs);
    ExpectState(p, kConnected, L"the read pass in blocks of 125");
    std::wstring line;
    const std::wregex counted(main + L"1 · 블록 읽기: (\\d+)회");
    std::wsmatch blocks;
    const size_t registers = CountLines(mends);
    Check(TextBecomes(
              p.Item(kIdGatewayShown),
              [&](const std::wstring& text) {
                  return std::regex_match(text, blocks, counted) &&
                         std::stoul(blocks[1].str()) * 2 < registers;
              },
              line),
          L"after the read the link line counts its block requests, fewer than half the " +
              std::to_wstring(registers) + L" registers",
          L"got " + Quote(line));
    Click(p.Item(kIdOpen));
    AnswerFileDialog(L"mends.csv", L"OPEN by the name alone in the folder last used");
    ExpectState(p, kFileLoaded, L"OPEN mends.csv from the folder last used");
    ExpectCaption(p, kMainCaption + L" - mends.csv", L"mends.csv opened");

    // The compare result, closed, hands the focus to OPEN too.
    Click(p.Item(kIdCompareButton));
    HWND result = nullptr;
    WaitUntil([&] { return (result = FindDialog(kCompareCaption)) || FindMessageBox(); },
              kPassLimitMs);
    if (Check(result != nullptr, L"the compare ends with its result")) {
        ExpectLink(p, main + L"1 · 블록 읽기: " + blocks[1].str() + L"회", L"", false,
                   L"the compare read the same blocks");
        Click(::GetDlgItem(result, IDCANCEL));
        WaitUntil([&] { return !::IsWindow(result); }, kStepLimitMs);
        ExpectFocus(p, kIdOpen, L"OPEN", L"after the compare result closes");
    } else if (const HWND box = FindMessageBox()) {
        Click(::GetDlgItem(box, IDOK));
    }
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.backupPort);
    ExpectLink(p, L"", L"", true, L"disconnected with no gateway");

    // A pass ended by Disconnect says so, the file as it was; the next Connect clears the
    // model and the status of the drive before.
    ApplySettings(p, kPassFields, L"one register a request");
    ConnectTo(p, o.pacedPort, L"Connect to the slow drive on " + o.pacedPort);
    ExpectLink(p, o.pacedPort + L" · 19200 8N1 · 국번 1", L"", false,
               L"connected to " + o.pacedPort);
    Click(p.Item(kIdOpen));
    AnswerFileDialog(stopped, L"OPEN mends-stop.csv");
    ExpectState(p, kFileLoaded, L"OPEN mends-stop.csv");
    const std::string before = Bytes(stopped);
    Click(p.Item(kIdRead));
    std::wstring model;
    Check(WaitUntil([&] { return StateOf(p) == kPassRunning; }, kStepLimitMs) &&
              TextBecomes(p.Item(kIdModel), L"QX1", model),
          L"the read pass on " + o.pacedPort + L" runs and has found the model",
          L"got " + Quote(model));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect during the read pass");
    std::wstring status;
    const std::wstring cancelled = L"중단됨: 파일은 바뀌지 않았습니다";
    Check(TextBecomes(p.Item(kIdStatus), cancelled, status) && NoMessageBoxFor(500),
          L"the status box says " + Quote(cancelled) + L", no message", L"got " + Quote(status));
    Check(Bytes(stopped) == before, L"mends-stop.csv is as it was");
    ConnectTo(p, o.pacedPort, L"Connect again to " + o.pacedPort);
    Check(TextBecomes(p.Item(kIdModel), L"", model) && TextBecomes(p.Item(kIdStatus), L"", status),
          L"Connect clears the model and the status of the pass before",
          L"got " + Quote(model) + L", " + Quote(status));
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.pacedPort);

    // Over a gateway: the line names it; cleared while connected, the port in the list is
    // what the next Connect opens.
    f = kPassFields;
    f.gateway = o.gateway;
    ApplySettings(p, f, L"the simulator's gateway");
    ExpectLink(p, L"게이트웨이: " + o.gateway, L"", false, L"a gateway set, not connected");
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, L"Connect to " + o.gateway);
    ExpectLink(p, L"게이트웨이: " + o.gateway + L" · 국번 1", L"", false,
               L"connected to the gateway");
    ApplySettings(p, kPassFields, L"the gateway cleared while connected");
    ExpectLink(p, L"게이트웨이: " + o.gateway + L" · 국번 1",
               L"다음 연결부터 적용: " + o.pacedPort + L" · 19200 8N1", false,
               L"the gateway cleared while connected");
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect from " + o.gateway);
    ExpectLink(p, L"", L"", true, L"disconnected, no gateway");

    Click(p.Item(IDOK));
    Check(::WaitForSingleObject(p.pi.hProcess, kStepLimitMs) == WAIT_OBJECT_0,
          L"확인 ends the program");
    Finish(p);
    ::DeleteFileW(inDocuments.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options o;
    BenchOptions bench;
    // The Korean scenarios and the English one, or both: run apart, each under a locale of
    // its language, the system's own buttons (a message box's OK) read as a user sees them.
    std::wstring part = L"all";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring key = argv[i], value = argv[i + 1];
        if (key == L"--bench-read" && i + 3 < argc) {  // three values, not one
            bench = {value, argv[i + 2], _wtoi(argv[i + 3])};
            i += 2;
            continue;
        }
        if (key == L"--exe")
            o.exe = value;
        else if (key == L"--work")
            o.work = value;
        else if (key == L"--shots")
            g_shots = value;
        else if (key == L"--port")
            o.port = value;
        else if (key == L"--silent-port")
            o.silentPort = value;
        else if (key == L"--paced-port")
            o.pacedPort = value;
        else if (key == L"--missing-port")
            o.missingPort = value;
        else if (key == L"--lost-port")
            o.lostPort = value;
        else if (key == L"--compare-port")
            o.comparePort = value;
        else if (key == L"--verify-port")
            o.verifyPort = value;
        else if (key == L"--backup-port")
            o.backupPort = value;
        else if (key == L"--noisy-port")
            o.noisyPort = value;
        else if (key == L"--unit-port")
            o.unitPort = value;
        else if (key == L"--echo-port")
            o.echoPort = value;
        else if (key == L"--gateway")
            o.gateway = value;
        else if (key == L"--blocks-port")
            o.blocksPort = value;
        else if (key == L"--late-port")
            o.latePort = value;
        else if (key == L"--part")
            part = value;
        else if (key == L"--find-port")
            o.findPort = value;
        else if (key == L"--timeout")
            o.timeoutMs = static_cast<DWORD>(_wtoi(value.c_str()));
    }
    if (!bench.port.empty()) {
        if (o.exe.empty() || bench.file.empty() || bench.runs < 1) {
            Print(L"usage: torvane-gui-driver --exe PATH --bench-read COMn FILE RUNS");
            return 2;
        }
        return BenchRead(o.exe, bench);
    }
    if (o.exe.empty() || o.work.empty() || o.port.empty() || o.silentPort.empty() ||
        o.pacedPort.empty() || o.missingPort.empty() || o.lostPort.empty() ||
        o.comparePort.empty() || o.verifyPort.empty() || o.backupPort.empty() ||
        o.noisyPort.empty() || o.unitPort.empty() || o.echoPort.empty() || o.gateway.empty() ||
        o.blocksPort.empty() || o.latePort.empty() || o.findPort.empty()) {
        Print(
            L"usage: torvane-gui-driver --exe PATH --work DIR [--shots DIR] [--part "
            L"korean|english] "
            L"--port COMa "
            L"--silent-port COMb "
            L"--paced-port COMc --missing-port COMd --lost-port COMe --compare-port COMf "
            L"--verify-port COMg --backup-port COMh --noisy-port COMi --unit-port COMj "
            L"--echo-port COMk --gateway tcp://127.0.0.1:N --blocks-port COMl --late-port COMm "
            L"--find-port COMo\n"
            L"       torvane-gui-driver --exe PATH --bench-read COMn FILE RUNS");
        return 2;
    }
    const bool korean = part != L"english", english = part != L"korean";
    if (korean) {
        CheckResources(o.exe);
        Session(o);
        ClosingWays(o);
        RefusedDataField(o);
        SafetyNet(o);
        MainDialogMends(o);
    }
    if (english) EnglishDialog(o);
    Print(std::to_wstring(g_passes) + L" checks passed, " + std::to_wstring(g_failures) +
          L" failed");
    return g_failures == 0 ? 0 : 1;
}
