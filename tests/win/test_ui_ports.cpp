// The dialog's start-up helpers, in-process: the port combo box's items from the machine's
// ports, the port an item stands for, and the integers of the private profile.
// Not for the dialog itself: tests/gui drives the real program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/port_list.h"
#include "ui/profile.h"

namespace torvane {
namespace {

TEST(PortNumberFromName, TakesOnlyComAndANumberFrom1To255) {
    const struct {
        const wchar_t* name;
        int number;
    } cases[] = {
        {L"COM1", 1},   {L"COM9", 9},  {L"COM10", 10}, {L"COM12", 12}, {L"COM255", 255},
        {L"COM256", 0}, {L"COM0", 0},  {L"COM01", 0},  {L"COM", 0},    {L"com5", 0},
        {L"LPT1", 0},   {L"COM1x", 0}, {L"COM 1", 0},  {L"", 0},       {L"COM99999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNumberFromName(c.name), c.number)
            << "name " << testing::PrintToString(std::wstring(c.name));
}

TEST(PortItemText, TheNameThenTheDescriptionWithoutTheNameAgain) {
    const struct {
        const char* name;
        const char* description;
        const wchar_t* text;
    } cases[] = {
        {"COM12", "USB Serial Port (CH340)", L"COM12  USB Serial Port (CH340)"},
        {"COM3", "USB Serial Port (COM3)", L"COM3  USB Serial Port"},
        {"COM1", "통신 포트(COM1)", L"COM1  통신 포트"},
        {"COM4", "USB-SERIAL CH340 (COM14)", L"COM4  USB-SERIAL CH340 (COM14)"},
        {"COM7", "(COM7)", L"COM7"},
        {"COM10", "", L"COM10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortItemText({c.name, c.description}), c.text) << c.name << " " << c.description;
}

class PortComboTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sorted like the dialog's box, so that a fill that added instead of inserting
        // would show.
        m_combo = ::CreateWindowExW(0, L"COMBOBOX", L"",
                                    WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0, 0, 100,
                                    200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_combo, nullptr);
    }
    void TearDown() override { ::DestroyWindow(m_combo); }

    std::vector<std::wstring> Items() const {
        std::vector<std::wstring> items;
        const int count = static_cast<int>(::SendMessageW(m_combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[64] = {};
            ::SendMessageW(m_combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }
    int Selected() const { return static_cast<int>(::SendMessageW(m_combo, CB_GETCURSEL, 0, 0)); }

    HWND m_combo = nullptr;
};

TEST_F(PortComboTest, TheMachinesPortsInTheirOrderOrElseCom1ToCom9) {
    // In ListSerialPorts' order; a port the open request cannot carry is left out.
    ShowPorts(m_combo, {{"COM2", "통신 포트(COM2)"},
                        {"COM9", ""},
                        {"COM10", "USB Serial Port (COM10)"},
                        {"COM12", "USB Serial Port (CH340)"},
                        {"COM256", "Virtual"}});
    const std::vector<std::wstring> machine = {
        L"COM2  통신 포트", L"COM9", L"COM10  USB Serial Port", L"COM12  USB Serial Port (CH340)"};
    EXPECT_EQ(Items(), machine);
    // Shown again (the list opened): the same items, none twice.
    ShowPorts(m_combo, {{"COM2", "통신 포트(COM2)"},
                        {"COM9", ""},
                        {"COM10", "USB Serial Port (COM10)"},
                        {"COM12", "USB Serial Port (CH340)"}});
    EXPECT_EQ(Items(), machine);
    ShowPorts(m_combo, {});
    const std::vector<std::wstring> fallback = {L"COM1", L"COM2", L"COM3", L"COM4", L"COM5",
                                                L"COM6", L"COM7", L"COM8", L"COM9"};
    EXPECT_EQ(Items(), fallback);
}

TEST_F(PortComboTest, AnItemStandsForThePortItsNameNames) {
    ShowPorts(m_combo, {{"COM3", "USB Serial Port (COM3)"},
                        {"COM14", "통신 포트(COM14)"},
                        {"COM27", ""},
                        {"COM100", "Bluetooth 링크를 통한 표준 직렬(COM100)"}});
    const struct {
        int index;
        int number;
    } cases[] = {{-1, 0}, {0, 3}, {1, 14}, {2, 27}, {3, 100}, {4, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PortNumberAt(m_combo, c.index), c.number) << "index " << c.index;

    SelectPortNumber(m_combo, 14);
    EXPECT_EQ(Selected(), 1);
    SelectPortNumber(m_combo, 100);
    EXPECT_EQ(Selected(), 3);
    SelectPortNumber(m_combo, 1);  // gone: nothing chosen rather than another port
    EXPECT_EQ(Selected(), CB_ERR);
    SelectPortNumber(m_combo, 0);
    EXPECT_EQ(Selected(), CB_ERR);
}

// The profile is read with the wide API, so a file saved as UTF-16 with its byte-order
// mark (how Notepad saves Korean text as "Unicode") works whatever the system code page.
class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t dir[MAX_PATH];
        ::GetTempPathW(MAX_PATH, dir);
        m_path = std::wstring(dir) + L"torvane-profile-test-" +
                 std::to_wstring(::GetCurrentProcessId()) + L".ini";
    }
    void TearDown() override { ::DeleteFileW(m_path.c_str()); }

    void Write(const std::wstring& text) {
        const std::wstring withMark = L"\xFEFF" + text;
        const HANDLE file =
            ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, withMark.data(), static_cast<DWORD>(withMark.size() * sizeof(wchar_t)),
                    &written, nullptr);
        ::CloseHandle(file);
    }

    std::wstring m_path;
};

TEST_F(ProfileTest, ReadsIntegersOfTheSectionAndFallsBackWhenMissing) {
    Write(
        L"[다른섹션]\r\nPORT=7\r\n[통신환경]\r\nPORT=3\r\nFUNC=1\r\nTIMEOUT=250ms\r\nBAD="
        L"abc\r\nNEG=-5\r\n");
    const struct {
        const wchar_t* key;
        int fallback;
        int value;
    } cases[] = {
        {L"PORT", 0, 3},          {L"FUNC", 0, 1}, {L"TIMEOUT", 1000, 250},
        {L"MISSING", 1000, 1000}, {L"BAD", 9, 0},  {L"NEG", 9, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileInt(m_path, L"통신환경", c.key, c.fallback), c.value)
            << "key " << testing::PrintToString(std::wstring(c.key));
    EXPECT_EQ(ProfileInt(m_path, L"없는섹션", L"PORT", 4), 4);
    EXPECT_EQ(ProfileInt(m_path + L".missing", L"통신환경", L"PORT", 0), 0);
}

TEST(ProfilePath, IsTheExecutableWithIniInsteadOfExe) {
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring want = exe;
    want.replace(want.size() - 4, 4, L".ini");
    EXPECT_EQ(ProfilePath(), want);
}

}  // namespace
}  // namespace torvane
