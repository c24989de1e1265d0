// torvane-gui-driver: drives torvane.exe from outside, as a user would, and checks what
// the window shows after every step: start-up, the About box, Connect, OPEN, whole READ
// and WRITE passes, the answer time-out, and the four ways to close the program.
// Run by scripts/test.d/gui.sh under Wine with drive simulators on mapped COM ports; the
// files and the simulators' journals are checked by that script afterwards.
// Not a unit test: it sees only windows, texts and enabled states, never the program's
// memory.
//
//   torvane-gui-driver --exe PATH --work DIR [--shots DIR] --port COMa --silent-port COMb
//                      --paced-port COMc --missing-port COMd --lost-port COMe [--timeout MS]
// COMa: a drive; COMb: a drive that never answers; COMc: a slow small-model drive;
// COMd: a port whose device is missing; COMe: a drive that goes away after a few answers.
// MS: the answer time-out the program's profile sets (default 1000).
// DIR holds read.csv, write.csv, silent.csv, lost.csv and paced.csv (the read passes
// overwrite read.csv and paced.csv), paced.journal (the slow drive's journal, watched to
// take the mid-pass picture); the driver writes write-range.txt and write-status.txt
// there (edit boxes 1027 and 1030 after the write pass, UTF-8).
// With --shots, each picture is asked for by writing NAME.rect ("x y width height",
// screen coordinates) into that folder and waiting for NAME.png to appear.
// Prints "ok: ..." and "FAILED: ..." lines in UTF-8; exit 0 when nothing failed.
//
//   torvane-gui-driver --exe PATH --bench-read COMn FILE RUNS
// The benchmark's read pass instead (scripts/bench_gui.sh): RUNS times Connect to COMn,
// OPEN FILE (put back as it was before each run), READ, and the time from the READ click
// to the completion message; then prints read_seconds=<median>, read_seconds_each=<all>
// and repaints=<progress-bar paints during the last pass>, and exits 0 if every step went
// as expected.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
const std::wstring kMainCaption = L"TORVANE_Ver1.4";
const std::wstring kAppTitle = L"torvane";  // the executable's name: message boxes' caption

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

// The button states of the dialog, as a row of the state table.
struct Buttons {
    bool open, read, write, checked;
    std::wstring connectText;
    bool operator==(const Buttons&) const = default;
};

const Buttons kDisconnected{false, false, false, false, L"Connect"};
const Buttons kConnected{true, false, false, true, L"Disconnect"};  // connected, no file loaded
const Buttons kFileLoaded{false, true, true, true, L"Disconnect"};
const Buttons kPassRunning{false, false, false, true, L"Disconnect"};

Buttons StateOf(const Program& p) {
    return {::IsWindowEnabled(p.Item(kIdOpen)) != FALSE,
            ::IsWindowEnabled(p.Item(kIdRead)) != FALSE,
            ::IsWindowEnabled(p.Item(kIdWrite)) != FALSE,
            Send(p.Item(kIdConnect), BM_GETCHECK) == BST_CHECKED, TextOf(p.Item(kIdConnect))};
}

std::wstring Describe(const Buttons& b) {
    return std::wstring(L"OPEN ") + (b.open ? L"on" : L"off") + L", READ " +
           (b.read ? L"on" : L"off") + L", WRITE " + (b.write ? L"on" : L"off") + L", Connect " +
           (b.checked ? L"checked " : L"unchecked ") + Quote(b.connectText);
}

bool ExpectState(const Program& p, const Buttons& want, const std::wstring& after) {
    // The states follow a click at once, but the click itself is posted: allow it a moment.
    Buttons got{};
    WaitUntil([&] { return (got = StateOf(p)) == want; }, kStepLimitMs);
    return Check(got == want, L"after " + after + L": " + Describe(want), L"got " + Describe(got));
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

// Wine's open-file dialog: "Open", file name in control 0x47C. An empty path cancels.
bool AnswerFileDialog(const std::wstring& path, const std::wstring& when) {
    HWND dialog = WaitForDialog(L"Open", kDialogLimitMs);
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
    DWORD timeoutMs = 1000;  // the answer time-out in the program's profile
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

int PortNumber(const std::wstring& item) {
    if (item.size() < 4 || item.compare(0, 3, L"COM") != 0) return 0;
    return _wtoi(item.c_str() + 3);
}

void SelectPort(const Program& p, const std::wstring& port) {
    Send(p.Item(kIdPort), CB_SELECTSTRING, static_cast<WPARAM>(-1),
         reinterpret_cast<LPARAM>(port.c_str()));
    Check(TextOf(p.Item(kIdPort)) == port, L"port " + port + L" selected",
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
    } captions[] = {{IDOK, L"확인"},    {IDCANCEL, L"취소"},  {kIdConnect, L"Connect"},
                    {kIdOpen, L"OPEN"}, {kIdWrite, L"WRITE"}, {kIdRead, L"READ"},
                    {kIdModel, L""},    {kIdRange, L""},      {kIdStatus, L""}};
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

    // COM1 to COM9 from the template, then every port from 10 up the machine has, in order.
    const std::vector<std::wstring> items = ComboItems(p.Item(kIdPort));
    bool ordered = items.size() >= 9;
    for (size_t i = 0; ordered && i < items.size(); ++i)
        ordered =
            i < 9 ? items[i] == L"COM" + std::to_wstring(i + 1)
                  : PortNumber(items[i]) >= 10 && PortNumber(items[i]) > PortNumber(items[i - 1]);
    std::wstring list;
    for (const auto& item : items) list += item + L" ";
    Check(ordered, L"the ports are COM1 to COM9, then the higher ones in numeric order",
          L"got " + list);
    bool hasPaced = false;
    for (const auto& item : items) hasPaced |= item == o.pacedPort;
    Check(hasPaced, L"the machine's " + o.pacedPort + L" is offered", L"got " + list);
    Check(Send(p.Item(kIdPort), CB_GETCURSEL) == CB_ERR,
          L"no port is selected at start-up (the profile's PORT is 3)");
    ExpectState(p, kDisconnected, L"start-up");
}

void PressKeys(HWND target, std::initializer_list<WORD> keys) {
    for (WORD vk : keys) {
        ::PostMessageW(target, WM_KEYDOWN, vk, 1);
        ::PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        ::Sleep(200);
    }
}

// The system menu belongs to the other process, out of reach of the menu functions, so
// it is opened with the keyboard as a user would (Alt+Space) and its last entry chosen
// (End, Enter): that entry must open the About box. (A mnemonic will not do: Wine puts
// an "About Wine" entry with the same letter in every system menu.)
void CheckAboutBox(const Program& p) {
    ::PostMessageW(p.dialog, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    HWND menu = nullptr;
    WaitUntil(
        [&] {
            return (menu = ::FindWindowW(L"#32768", nullptr)) != nullptr && ::IsWindowVisible(menu);
        },
        kStepLimitMs);
    if (!Check(menu != nullptr, L"Alt+Space opens the system menu")) return;
    RECT dialogRect, menuRect, both;
    ::GetWindowRect(p.dialog, &dialogRect);
    ::GetWindowRect(menu, &menuRect);
    ::UnionRect(&both, &dialogRect, &menuRect);
    both.right = menuRect.right + 20;  // the menu and the corner of the dialog behind it
    both.bottom = menuRect.bottom + 20;
    Picture(both, L"system-menu");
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
    Check(texts == L"[icon][TORVANE 버전 1.0][확인]",
          L"the About box shows its icon, \"TORVANE 버전 1.0\" and \"확인\"", L"got " + texts);
    Check(icon && Send(icon, STM_GETICON) != 0, L"the About box's icon control holds an icon");
    Picture(about, L"about");
    Click(::GetDlgItem(about, IDOK));
    Check(WaitUntil([&] { return !::IsWindow(about); }, kStepLimitMs),
          L"확인 closes the About box");
    ExpectState(p, kDisconnected, L"the About box");
}

// A pass from the click to its completion message; checks the running state on the way.
void RunPass(const Program& p, int button, const std::wstring& name, DWORD limitMs,
             const std::function<void()>& midway = {}, const std::wstring& endPicture = L"") {
    Click(p.Item(button));
    // Running: all three buttons off while the program waits for answers and no message
    // has come yet (the completion message also finds them off).
    bool sawRunning =
        WaitUntil([&] { return StateOf(p) == kPassRunning && !FindMessageBox(); }, kStepLimitMs);
    Check(sawRunning, name + L" running: " + Describe(kPassRunning));
    if (midway) midway();
    AnswerMessageBox(L"전송이 완료 되었습니다.", name + L" ends", limitMs, endPicture);
    ExpectState(p, kConnected, name + L" ended");
}

void Session(const Options& o) {
    Program p;
    if (!Launch(o.exe, p)) return Finish(p);
    CheckStartUp(p, o);

    CheckAboutBox(p);

    // Ports that cannot be opened: the message names the port, the box unchecks again.
    Click(p.Item(kIdConnect));
    AnswerMessageBox(L"COM0 이 이미 사용 중 인지 확인하세요", L"Connect with no port selected");
    ExpectState(p, kDisconnected, L"a failed Connect with no port");
    SelectPort(p, o.missingPort);
    Click(p.Item(kIdConnect));
    AnswerMessageBox(o.missingPort + L" 이 이미 사용 중 인지 확인하세요",
                     L"Connect to a missing port");
    ExpectState(p, kDisconnected, L"a failed Connect to " + o.missingPort);

    ConnectTo(p, o.port, L"Connect to " + o.port);
    Check(NoMessageBoxFor(500), L"no message on a good Connect");

    Click(p.Item(kIdOpen));
    AnswerFileDialog(L"", L"OPEN, cancelled");
    ExpectState(p, kConnected, L"a cancelled OPEN");
    OpenFile(p, o.work + L"\\read.csv", L"OPEN read.csv");
    Check(TextOf(p.Item(kIdStatus)).empty(), L"the status box is empty after OPEN");

    // Unchecking Connect with a file loaded, then checking it again, brings back only OPEN.
    Click(p.Item(kIdConnect));
    ExpectState(p, kDisconnected, L"Disconnect with a file loaded");
    Click(p.Item(kIdConnect));
    ExpectState(p, kConnected, L"Connect again");

    // The read pass: every line asked for; the file saved when it ends (checked outside).
    OpenFile(p, o.work + L"\\read.csv", L"OPEN read.csv again");
    RunPass(p, kIdRead, L"the read pass", kPassLimitMs);
    Check(TextOf(p.Item(kIdModel)) == L"QX8", L"the model box shows QX8 after the read pass",
          L"got " + Quote(TextOf(p.Item(kIdModel))));

    // The write pass: values beyond their limits are clamped and reported.
    OpenFile(p, o.work + L"\\write.csv", L"OPEN write.csv");
    RunPass(p, kIdWrite, L"the write pass", kPassLimitMs);
    const std::wstring range = TextOf(p.Item(kIdRange));
    const std::wstring status = TextOf(p.Item(kIdStatus));
    Check(status == L"Check Error", L"the status box reads \"Check Error\" after clamped values",
          L"got " + Quote(status));
    Check(range.find(L"ADDR:1103\tDATA:09999\tMAX:") != std::wstring::npos,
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

    // A paced read pass on a port from 10 up, pictured before, during and after.
    ConnectTo(p, o.pacedPort, L"Connect to " + o.pacedPort);
    OpenFile(p, o.work + L"\\paced.csv", L"OPEN paced.csv");
    Picture(p.dialog, L"dialog-before");
    const std::wstring journal = o.work + L"\\paced.journal";
    const size_t total = CountLines(o.work + L"\\paced.csv");
    RunPass(
        p, kIdRead, L"the paced read pass", kPassLimitMs,
        [&] {
            Check(WaitUntil([&] { return CountLines(journal) * 5 >= total * 2; }, kPassLimitMs),
                  L"the paced drive has heard two fifths of the requests");
            Picture(p.dialog, L"dialog-during");
        },
        L"dialog-complete");
    Check(TextOf(p.Item(kIdModel)) == L"QX1", L"the model box shows QX1 after the small-model pass",
          L"got " + Quote(TextOf(p.Item(kIdModel))));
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

// --- The benchmark's read pass ---------------------------------------------------------------

// The progress bar answers the window message registered under this name with the number
// of times it has painted itself (the diagnostic in ui/labeled_progress.h; spelled again
// here because the driver links nothing of the program).
constexpr wchar_t kPaintCountMessageName[] = L"TorvaneLabeledProgressPaintCount";

struct BenchOptions {
    std::wstring port, file;
    int runs = 0;
};

std::string ReadBytes(const std::wstring& path, bool& ok) {
    std::string bytes;
    const HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options o;
    BenchOptions bench;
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
        o.pacedPort.empty() || o.missingPort.empty() || o.lostPort.empty()) {
        Print(
            L"usage: torvane-gui-driver --exe PATH --work DIR [--shots DIR] --port COMa "
            L"--silent-port COMb "
            L"--paced-port COMc --missing-port COMd --lost-port COMe\n"
            L"       torvane-gui-driver --exe PATH --bench-read COMn FILE RUNS");
        return 2;
    }
    CheckResources(o.exe);
    Session(o);
    ClosingWays(o);
    Print(std::to_wstring(g_passes) + L" checks passed, " + std::to_wstring(g_failures) +
          L" failed");
    return g_failures == 0 ? 0 : 1;
}
