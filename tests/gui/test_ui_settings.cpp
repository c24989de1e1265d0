// The dialog's settings in-process: the profile's keys read with their fallbacks, written
// back as UTF-16 beside the keys the program only reads, the language, the gateway field's
// check, the port PORT saved, the backup file's name, and where OPEN starts.
// Not for the dialogs: torvane-gui-driver works those from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <shlobj.h>

#include "ui/backup_file.h"
#include "ui/file_dialog.h"
#include "cli/doctor.h"
#include "ui/profile.h"

namespace torvane {
namespace {

// Fixture giving each test a private profile path in the temp folder, named after the process id
// so two test processes never share a file, and deleted on both sides of every test so each test
// starts with no profile.
class SettingsProfileTest : public ::testing::Test {
  protected:
    // Deleting here also clears a file left by a run that crashed before TearDown, which would
    // otherwise leak keys into the first read.
    void SetUp() override {
        wchar_t dir[MAX_PATH];
        ::GetTempPathW(MAX_PATH, dir);
        // GetTempPathW returns the folder with its trailing backslash, so the file name is
        // appended directly.
        m_path = std::wstring(dir) + L"torvane-settings-test-" +
                 std::to_wstring(::GetCurrentProcessId()) + L".ini";
        ::DeleteFileW(m_path.c_str());
    }
    void TearDown() override { ::DeleteFileW(m_path.c_str()); }

    // CREATE_ALWAYS truncates the old content, so each call replaces the whole file with exactly
    // these bytes. The ASSERT_NE in this void helper returns only from the helper, not from the
    // test.
    void WriteBytes(const std::string& bytes) {
        const HANDLE file =
            ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    // The text as Notepad saves "Unicode": UTF-16LE after its byte-order mark.
    void WriteUnicode(const std::wstring& text) {
        // U+FEFF followed by the raw wchar_t storage gives the bytes FF FE and then the text,
        // because wchar_t is two little-endian bytes on Windows; L"A" becomes FF FE 41 00.
        const std::wstring withMark = L"\xFEFF" + text;
        WriteBytes(std::string(reinterpret_cast<const char*>(withMark.data()),
                               withMark.size() * sizeof(wchar_t)));
    }
    // Reads in 4096-byte chunks until ReadFile reports zero bytes. A missing file yields an empty
    // string, which ReadUnicode then reports as having no mark.
    std::string ReadBytes() const {
        std::string bytes;
        const HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
            bytes.append(buffer, n);
        ::CloseHandle(file);
        return bytes;
    }
    std::wstring ReadUnicode() const {
        const std::string bytes = ReadBytes();
        // Returns a marker instead of decoding when the UTF-16LE mark is absent, so later find
        // calls fail and the printed text shows why.
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return L"<no UTF-16 mark>";
        // The integer division drops an odd trailing byte.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / sizeof(wchar_t));
    }

    std::wstring m_path;
};

// Starts from the defaults and applies only the lambda's changes, so each expected value lists
// just the keys that differ from ProgramSettings{}.
ProgramSettings With(const std::function<void(ProgramSettings&)>& change) {
    ProgramSettings s;
    change(s);
    return s;
}

// Covers a missing file, a zero-byte file and a file holding only the byte-order mark; all three
// must read as the defaults.
TEST_F(SettingsProfileTest, AMissingOrEmptyProfileGivesTheDefaults) {
    const ProgramSettings defaults;
    // These are the defaults the other tests compare against: 19200 baud, no parity, one stop bit,
    // no gap, no echo, a block of 1 and no gateway.
    EXPECT_EQ(defaults.line, (LineSettings{19200, Parity::kNone, 1}));
    EXPECT_TRUE(defaults.gapMs == 0 && !defaults.echo && defaults.block == 1 &&
                defaults.gateway.empty());
    EXPECT_EQ(ReadSettings(m_path), defaults);
    WriteBytes("");
    EXPECT_EQ(ReadSettings(m_path), defaults);
    WriteUnicode(L"");
    EXPECT_EQ(ReadSettings(m_path), defaults);
}

// Each row writes one whole profile. In the bad rows every key falls back on its own, and the good
// keys beside it must still be read.
TEST_F(SettingsProfileTest, EachKeyOutOfItsRangeFallsBackAlone) {
    const struct {
        const wchar_t* keys;
        ProgramSettings want;
    } cases[] = {
        {L"BAUD=9600\r\nPARITY=E\r\nSTOPBITS=2\r\nUNIT=5\r\nTIMEOUT=500\r\nRETRIES=3\r\n"
         L"VERIFY=1\r\nBACKUP=1\r\nGAP=20\r\nECHO=1\r\nBLOCK=125\r\n"
         L"GATEWAY=tcp://192.168.0.50\r\nTRACE=C:\\로그\\trace.txt\r\nCHANGEDONLY=1\r\n",
         With([](ProgramSettings& s) {
             // The first row gives every key an in-range value that differs from its default,
             // including a trace path with non-ASCII letters, so it shows each key is read at all.
             s.line = {9600, Parity::kEven, 2};
             s.unit = 5;
             s.timeoutMs = 500;
             s.retries = 3;
             s.verify = s.backup = true;
             s.gapMs = 20;
             s.echo = true;
             s.block = 125;
             s.gateway = "tcp://192.168.0.50";
             s.trace = "C:\\로그\\trace.txt";
             s.changedOnly = true;
         })},
        {L"BAUD=115200\r\nPARITY=o\r\nUNIT=247\r\nTIMEOUT=600000\r\nRETRIES=5\r\n"
         L"GAP=1000\r\nECHO=0\r\nBLOCK=2\r\nGATEWAY=  rtu+tcp://gw-3:4001  \r\n",
         With([](ProgramSettings& s) {
             // A lowercase "o" is taken as odd parity, and 115200, 247, 600000, 5, 1000 and 2 are
             // kept as in range.
             s.line = {115200, Parity::kOdd, 1};
             s.unit = 247;
             s.timeoutMs = 600000;
             s.retries = 5;
             s.gapMs = 1000;
             s.block = 2;
             // The spaces around the GATEWAY value are trimmed when it is read.
             s.gateway = "rtu+tcp://gw-3:4001";
         })},
        {L"BAUD=9601\r\nPARITY=EVEN\r\nSTOPBITS=3\r\nUNIT=0\r\nTIMEOUT=0\r\nRETRIES=6\r\n"
         L"VERIFY=2\r\nBACKUP=yes\r\nGAP=1001\r\nECHO=2\r\nBLOCK=0\r\n"
         L"GATEWAY=rtu+tcp://gw-3\r\nCHANGEDONLY=2\r\n",
         ProgramSettings{}},
        {L"BAUD=abc\r\nPARITY=\r\nSTOPBITS=0\r\nUNIT=248\r\nTIMEOUT=600001\r\nRETRIES=-1\r\n"
         L"VERIFY=-1\r\nBACKUP=\r\nGAP=-1\r\nECHO=yes\r\nBLOCK=126\r\nGATEWAY=COM3\r\n"
         L"TRACE=\r\n",
         ProgramSettings{}},
        {L"UNIT=12\r\nRETRIES=x\r\nTIMEOUT=250ms\r\nBLOCK=x\r\nGAP=\r\nGATEWAY=tcp://\r\n",
         With([](ProgramSettings& s) {
             // In this row only UNIT and TIMEOUT survive. "250ms" still reads as 250, while x, an
             // empty GAP and a scheme with no host all fall back.
             s.unit = 12;
             s.timeoutMs = 250;
         })},
    };
    for (const auto& c : cases) {
        // The section header is put in front of each row's keys. Each write replaces the file, so
        // the rows never build on one another.
        WriteUnicode(L"[통신환경]\r\n" + std::wstring(c.keys));
        const ProgramSettings got = ReadSettings(m_path);
        EXPECT_TRUE(got == c.want) << testing::PrintToString(std::wstring(c.keys));
    }
    // Another section's keys are not this program's.
    WriteUnicode(L"[다른섹션]\r\nUNIT=5\r\nBAUD=9600\r\n");
    // Keys under another section header are ignored, and every value stays at its default.
    EXPECT_TRUE(ReadSettings(m_path) == ProgramSettings{});
}

// Runs once with no file and once with a zero-byte file. Both times WriteSettings must produce a
// UTF-16LE profile that begins with the section header.
TEST_F(SettingsProfileTest, ANewProfileIsStartedAsUtf16AndReadsBack) {
    const ProgramSettings s = With([](ProgramSettings& p) {
        p.line = {4800, Parity::kOdd, 2};
        p.unit = 200;
        p.timeoutMs = 123456;
        p.retries = 4;
        p.verify = true;
        p.gapMs = 5;
        p.echo = true;
        p.block = 64;
        p.gateway = "rtu+tcp://10.0.0.7:4001";
        p.changedOnly = true;
    });
    for (bool empty : {false, true}) {
        ::DeleteFileW(m_path.c_str());
        if (empty) WriteBytes("");
        ASSERT_TRUE(WriteSettings(m_path, s)) << (empty ? "empty" : "missing");
        const std::wstring text = ReadUnicode();
        // Position 0 means the header comes straight after the mark, with nothing before it.
        EXPECT_EQ(text.find(L"[통신환경]"), 0u) << testing::PrintToString(text);
        // Each key is matched together with its CRLF, so a value cut short or followed by extra
        // text fails. BACKUP=0 shows that false flags are written out rather than left out.
        for (const wchar_t* line :
             {L"BAUD=4800", L"PARITY=O", L"STOPBITS=2", L"UNIT=200", L"TIMEOUT=123456",
              L"RETRIES=4", L"VERIFY=1", L"BACKUP=0", L"GAP=5", L"ECHO=1", L"BLOCK=64",
              L"GATEWAY=rtu+tcp://10.0.0.7:4001", L"CHANGEDONLY=1"})
            EXPECT_NE(text.find(std::wstring(line) + L"\r\n"), std::wstring::npos)
                << testing::PrintToString(std::wstring(line));
        EXPECT_TRUE(ReadSettings(m_path) == s);
    }
}

TEST_F(SettingsProfileTest, WritingKeepsPortFuncAndTheComments) {
    // The profile holds a comment above the section, a comment inside it, PORT and FUNC, which
    // have no field in the settings, and a second section. Writing the defaults must leave all of
    // these in place.
    WriteUnicode(
        L"; 설명\r\n[통신환경]\r\n; 포트\r\nPORT=3\r\nFUNC=1\r\nBAUD=9600\r\nTIMEOUT=2000\r\n"
        L"GATEWAY=tcp://10.0.0.7\r\n[다른섹션]\r\nUNIT=9\r\n");
    ASSERT_TRUE(WriteSettings(m_path, ProgramSettings{}));
    const std::wstring text = ReadUnicode();
    for (const wchar_t* kept :
         {L"; 설명\r\n", L"; 포트\r\n", L"PORT=3\r\n", L"FUNC=1\r\n", L"[다른섹션]\r\nUNIT=9\r\n"})
        EXPECT_NE(text.find(kept), std::wstring::npos)
            << testing::PrintToString(std::wstring(kept));
    // BAUD and TIMEOUT are overwritten with their defaults of 19200 and 1000.
    EXPECT_NE(text.find(L"BAUD=19200\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"TIMEOUT=1000\r\n"), std::wstring::npos);
    // A gateway cleared in the dialog is cleared in the file: Connect goes back to the port.
    EXPECT_NE(text.find(L"GATEWAY=\r\n"), std::wstring::npos) << testing::PrintToString(text);
    EXPECT_EQ(ReadSettings(m_path).gateway, "");
    // PORT is still 3 as a raw integer, and SavedPortNumber maps that index to port 4, as the PORT
    // test below spells out.
    EXPECT_EQ(ProfileInt(m_path, kProfileSection, L"PORT", 0), 3);
    EXPECT_EQ(SavedPortNumber(m_path), 4);
    EXPECT_EQ(ProfileInt(m_path, L"다른섹션", L"UNIT", 0), 9);
}

TEST_F(SettingsProfileTest, LangChoosesEnglishOnlyForEnAndBothWritesKeepEachOther) {
    // With no profile the language is Korean.
    EXPECT_EQ(ReadLanguage(m_path), Language::kKorean) << "no profile";
    const struct {
        const wchar_t* value;
        Language want;
    } cases[] = {{L"en", Language::kEnglish}, {L"EN", Language::kEnglish},
                 {L"ko", Language::kKorean},  {L"", Language::kKorean},
                 {L"eng", Language::kKorean}, {L"english", Language::kKorean}};
    // EN and en both give English, while eng and english do not, so only the two-letter code
    // counts, in either case.
    for (const auto& c : cases) {
        WriteUnicode(std::wstring(L"[통신환경]\r\nLANG=") + c.value + L"\r\n");
        EXPECT_EQ(ReadLanguage(m_path), c.want) << testing::PrintToString(std::wstring(c.value));
    }

    // The language entry and the settings dialog each write their own keys only.
    ::DeleteFileW(m_path.c_str());
    // Writes the language, then the settings, then the language again, to show that neither write
    // removes the other's key.
    const ProgramSettings changed = With([](ProgramSettings& s) { s.unit = 7; });
    ASSERT_TRUE(WriteLanguage(m_path, Language::kEnglish));
    ASSERT_TRUE(WriteSettings(m_path, changed));
    EXPECT_EQ(ReadLanguage(m_path), Language::kEnglish);
    ASSERT_TRUE(WriteLanguage(m_path, Language::kKorean));
    EXPECT_EQ(ReadLanguage(m_path), Language::kKorean);
    EXPECT_EQ(ReadSettings(m_path), changed);
    // Choosing Korean stores the value ko rather than removing the key.
    EXPECT_NE(ReadUnicode().find(L"LANG=ko\r\n"), std::wstring::npos);
}

TEST_F(SettingsProfileTest, OpenFolderKeepsAnyNameBesideTheOtherKeys) {
    // With no profile the folder is empty, which OpenFolder below treats as having no last folder.
    EXPECT_EQ(ReadOpenFolder(m_path), L"") << "no profile";
    // Korean, and a letter no Korean code page has: the profile is UTF-16 from the start.
    const std::wstring folder = L"D:\\설비\\Prüfstand ő\\드라이브";
    ASSERT_TRUE(WriteOpenFolder(m_path, folder));
    // The folder written first must survive the later settings and language writes unchanged.
    ASSERT_TRUE(WriteSettings(m_path, With([](ProgramSettings& s) { s.unit = 9; })));
    ASSERT_TRUE(WriteLanguage(m_path, Language::kEnglish));
    EXPECT_EQ(ReadOpenFolder(m_path), folder);
    EXPECT_EQ(ReadSettings(m_path).unit, 9);
}

TEST(OpenFolder, TheFolderLastUsedWhileItIsThereElseTheDocuments) {
    wchar_t temp[MAX_PATH] = {}, documents[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // CSIDL_PERSONAL is the user's Documents folder, which is the expected fallback.
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
              S_OK);
    const std::wstring folder =
        std::wstring(temp) + L"torvane-open-folder-" + std::to_wstring(::GetCurrentProcessId());
    // If a folder left by an earlier run already exists, CreateDirectoryW fails and the test stops
    // here.
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\drive.csv";
    ::CloseHandle(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const struct {
        std::wstring lastUsed;
        std::wstring want;
    } cases[] = {
        {folder, folder},
        {L"", documents},
        {folder + L"\\gone", documents},
        {file, documents},  // a file where the folder was
    };
    // The last folder comes back only while it exists as a folder. An empty value, a missing path
    // or a path that is a file all give Documents.
    for (const auto& c : cases)
        EXPECT_EQ(OpenFolder(c.lastUsed), c.want) << testing::PrintToString(c.lastUsed);
    // FolderOf drops the last path part and returns the folder with no trailing backslash. The
    // file is then deleted before the folder because RemoveDirectoryW removes only empty folders.
    EXPECT_EQ(FolderOf(file), folder);
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

// What torvane-cli doctor --save writes is what the dialog reads: the keys found, in the
// profile's own section, and every other key as it was.
TEST_F(SettingsProfileTest, TheSearchsSavedSettingsAreWhatTheDialogReads) {
    // The profile already holds settings and a language before the search result is merged in.
    const ProgramSettings before = With([](ProgramSettings& s) {
        s.retries = 3;
        s.verify = true;
        s.gateway = "tcp://10.0.0.1";
    });
    ASSERT_TRUE(WriteSettings(m_path, before));
    ASSERT_TRUE(WriteLanguage(m_path, Language::kEnglish));
    DoctorResult found;
    // Only the drive's unit number, 7, shows up in the settings read back.
    found.drives = {{7, DriveModel::kLarge}};
    found.line = LineTrial{9600, LineParity::kEven, 2};
    found.echo = true;
    found.timeoutMs = 150;
    found.gapMs = 5;
    found.block = 125;
    // SetProfileKeys works on the raw bytes of the whole file: the keys from DoctorProfileKeys are
    // merged in, and the result is written back over the file.
    WriteBytes(SetProfileKeys(ReadBytes(), DoctorProfileKeys(found, "")));
    // The found keys replace their own, and retries and verify are kept. The expected value sets
    // no gateway, so the saved search leaves the gateway empty.
    EXPECT_EQ(ReadSettings(m_path), With([](ProgramSettings& s) {
                  s.retries = 3;
                  s.verify = true;
                  s.line = {9600, Parity::kEven, 2};
                  s.unit = 7;
                  s.echo = true;
                  s.timeoutMs = 150;
                  s.gapMs = 5;
                  s.block = 125;
              }));
    // The search leaves LANG untouched.
    EXPECT_EQ(ReadLanguage(m_path), Language::kEnglish);
}

TEST(GatewayField, TakesAnAddressTrimmedOrNothingAndRefusesTheRest) {
    // The longest address the field takes: a host name of dotted labels that fills it.
    std::string longest = "tcp://";
    while (longest.size() < kMaxGatewayChars) longest += longest.size() % 10 == 5 ? '.' : 'h';
    const std::wstring longestTyped(longest.begin(), longest.end());
    // Blank input is accepted as an empty field, while text that cannot be an address gives
    // nullopt. An uppercase scheme is kept exactly as typed. One character over the limit, a
    // missing host or port, a port above 65535, a space before the colon, a COM name and an
    // address with no scheme are all refused.
    const struct {
        std::wstring typed;
        std::optional<std::string> field;
    } cases[] = {
        {L"", ""},
        {L"  \t ", ""},
        {L" tcp://127.0.0.1:1502\t", "tcp://127.0.0.1:1502"},
        {L"RTU+TCP://gw-3:4001", "RTU+TCP://gw-3:4001"},
        {longestTyped, longest},
        {longestTyped + L"h", std::nullopt},
        {L"tcp://", std::nullopt},
        {L"rtu+tcp://gw-3", std::nullopt},
        {L"tcp://127.0.0.1:70000", std::nullopt},
        {L"tcp://127.0.0.1 :502", std::nullopt},
        {L"COM3", std::nullopt},
        {L"192.168.0.50", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GatewayField(c.typed), c.field) << testing::PrintToString(c.typed);
}

// PORT is the index in the old list of COM1 to COM9: PORT=0 is COM1, and only a plain
// number counts (the integer reader would take "abc" for 0, that is COM1).
TEST_F(SettingsProfileTest, PortNamesTheComPortAfterItsIndexOrNone) {
    EXPECT_EQ(SavedPortNumber(m_path), 0) << "no profile";
    const struct {
        // A value n from 0 to 254 gives port n+1, and 255 or a negative value gives 0. Text,
        // trailing letters, an empty value and leading zeros give 0, yet spaces around the digits
        // are allowed, so " 4 " gives 5.
        const wchar_t* value;
        int port;
    } cases[] = {
        {L"0", 1},   {L"3", 4},  {L"11", 12}, {L"254", 255}, {L"255", 0}, {L"-1", 0},
        {L"abc", 0}, {L"3x", 0}, {L"", 0},    {L"0003", 0},  {L" 4 ", 5},
    };
    for (const auto& c : cases) {
        WriteUnicode(L"[통신환경]\r\nPORT=" + std::wstring(c.value) + L"\r\n");
        EXPECT_EQ(SavedPortNumber(m_path), c.port) << testing::PrintToString(std::wstring(c.value));
    }
    // A PORT in another section counts for nothing.
    WriteUnicode(L"[통신환경]\r\nFUNC=1\r\n[다른섹션]\r\nPORT=4\r\n");
    EXPECT_EQ(SavedPortNumber(m_path), 0) << "no PORT in the program's section";
}

TEST(BackupFileName, BesideTheOpenedFileInBackupNamedAfterItAndTheTime) {
    // The time is passed in, so the name is fixed. The structure starts zeroed and only the six
    // date and time fields are set.
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 5;
    t.wMinute = 6;
    t.wSecond = 7;
    // The name comes from the text after the last slash of either kind. A trailing .csv, in any
    // case, is removed once, and any other name is kept whole with .csv added. The backup part is
    // always joined with backslashes, and a bare file name is placed under ".".
    const struct {
        const wchar_t* opened;
        const wchar_t* backup;
    } cases[] = {
        {L"C:\\작업\\drive.csv", L"C:\\작업\\backup\\drive-20260304-050607.csv"},
        {L"C:\\a\\DRIVE.CSV", L"C:\\a\\backup\\DRIVE-20260304-050607.csv"},
        {L"Z:/tmp/x/drive.txt", L"Z:/tmp/x\\backup\\drive.txt-20260304-050607.csv"},
        {L"C:\\a.csv\\b.csv.csv", L"C:\\a.csv\\backup\\b.csv-20260304-050607.csv"},
        {L"drive.csv", L".\\backup\\drive-20260304-050607.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupFileName(c.opened, t), c.backup)
            << testing::PrintToString(std::wstring(c.opened));
    t = {};
    // The second time puts the largest two-digit value in each field, checking that each keeps
    // exactly two digits.
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 31;
    t.wHour = 23;
    t.wMinute = 59;
    t.wSecond = 59;
    EXPECT_EQ(BackupFileName(L"C:\\d.csv", t), L"C:\\backup\\d-20261231-235959.csv");
}

}  // namespace
}  // namespace torvane
