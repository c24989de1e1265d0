// The parameter file: the Data column, OPEN's handling of files and models, and the save
// that must never destroy the user's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "core/parameter_file.h"
#include "platform/file_store.h"

using namespace torvane;
using namespace torvane::testing;
namespace fs = std::filesystem;

TEST(ParseDataValue, Table) {
    struct Case {
        const char* line;
        int32_t value;
    } cases[] = {
        {"ID:01,Addr:1100,Data:0500,DRV01목표주파수,Addr=실제 주소-1", 500},
        {"ID:01,Addr:1100,Data:-0100,DRV01x", -100},
        {"ID:01,Addr:1709,Data:10FF,COM10x", 10},  // hex: the digits before the first letter
        {"ID:01,Addr:1709,Data:A0B1,COM10x", 0},
        {"ID:01,Addr:1100,Data:0500", 0},  // no label comma: nothing to read
        {"ID:01,Addr:1100,Data:0500\r", 0},
        {"ID:01,Addr:1100,Data:  42,x", 42},  // leading blanks, as atoi
        {"ID:01,Addr:1100,Data:99999999999,x", 2147483647},
        {"", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDataValue(c.line), c.value) << c.line;
}

TEST(TransferLogFileName, KeepsCaseAndAddsCsvOnlyWhenMissing) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Data\\Inverter.CSV", "C:\\Data\\Inverter.CSV"},
        {"/home/t/data.csv", "/home/t/data.csv"},
        {"/home/t/Data.Csv", "/home/t/Data.Csv"},
        {"C:\\Data\\Params.txt", "C:\\Data\\Params.txt.csv"},
        {"csv", "csv.csv"},
        {"", ".csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(TransferLogFileName(c.path), c.name) << c.path;
}

TEST(OpenButton, LoadsFileAndResetsPassState) {
    Rig rig;
    rig.engine.m_bRead = 1;
    rig.engine.m_bRangeHit = 1;
    rig.engine.m_strRange = "old";
    const std::string text = Line(0x1100, "0500") + Line(0x1101, "-0010");
    rig.Open(text);
    EXPECT_EQ(rig.engine.m_strFile, text);
    EXPECT_EQ(rig.engine.m_strFilePath, "params.csv");
    EXPECT_EQ(rig.view.Buttons(), "rw-");
    EXPECT_EQ(rig.engine.m_nData[0], 500);
    EXPECT_EQ(rig.engine.m_nData[1], -10);
    EXPECT_EQ(rig.engine.m_nData[2], 0);  // the empty line after the last CR LF
    EXPECT_EQ(rig.engine.m_bSmallModel, 1);
    EXPECT_EQ(rig.engine.m_bRead, 0);
    EXPECT_EQ(rig.engine.m_bRangeHit, 0);
    EXPECT_EQ(rig.engine.m_bStatusPending, 1);
    EXPECT_EQ(rig.engine.m_strRange, "");
    EXPECT_EQ(rig.view.edits[kIdStatus], "");
}

TEST(OpenButton, CancelAndEmptyFileLeaveOnlyOpen) {
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "empty file");
        Rig rig;
        rig.engine.m_strRange = "kept on cancel";
        rig.engine.m_nData[0] = 7;
        rig.engine.m_bLargeModel = 1;
        rig.view.enabled[kIdOpen] = true;
        rig.view.chooseOk = !cancel;
        rig.Open("");
        EXPECT_EQ(rig.view.Buttons(), "--o");
        EXPECT_EQ(rig.engine.m_strFilePath, cancel ? "" : "params.csv");
        EXPECT_EQ(rig.engine.m_strRange, cancel ? "kept on cancel" : "");
        EXPECT_EQ(rig.engine.m_bSmallModel, 1);
        EXPECT_EQ(rig.engine.m_bLargeModel, 0);
        EXPECT_EQ(rig.engine.m_nData[0], 0);
        EXPECT_TRUE(rig.view.messages.empty());
    }
}

TEST(OpenButton, ModelPresetFromLength) {
    for (size_t length : {size_t{24576}, size_t{24577}}) {
        Rig rig;
        rig.Open(std::string(length, 'x'));
        EXPECT_EQ(rig.engine.m_bLargeModel, length > 24576 ? 1 : 0) << length;
        EXPECT_EQ(rig.engine.m_bSmallModel, length > 24576 ? 0 : 1) << length;
    }
}

TEST(OpenButton, UnreadableFileShowsMessageAndChangesNothingElse) {
    Rig rig;
    rig.Open(Line(0x1100, "0500"));
    rig.engine.m_nFileLine = 5;
    rig.files.failReads = true;
    rig.view.enabled.clear();
    rig.Open("other");
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0], "파일이 열려있는지 확인 하세요!!");
    EXPECT_EQ(rig.engine.m_strFile, "");
    EXPECT_EQ(rig.engine.m_strFilePath, "params.csv");
    EXPECT_EQ(rig.engine.m_nData[0], 500);
    EXPECT_EQ(rig.engine.m_nFileLine, 5);
    EXPECT_TRUE(rig.view.enabled.empty());
}

TEST(OpenButton, LinesBeyondTheDataArrayAreIgnored) {
    Rig rig;
    std::string text;
    for (int i = 0; i < kDataEntries + 10; ++i)
        text += Line(0x1100, std::to_string(1000 + i % 9000));
    rig.Open(text);
    EXPECT_EQ(rig.engine.m_nData[kDataEntries - 1], 1000 + (kDataEntries - 1) % 9000);
    EXPECT_EQ(rig.engine.m_strFile.size(), text.size());
}

// Nothing of an earlier file may bound this one's values.
TEST(OpenButton, ShorterFileKeepsNothingOfTheLongerOne) {
    Rig rig;
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003"));
    rig.Open(Line(0x1100, "0009"));
    EXPECT_EQ(rig.engine.m_nData[0], 9);
    EXPECT_EQ(rig.engine.m_nData[1], 0);  // the empty last line
    EXPECT_EQ(rig.engine.m_nData[2], 0);
    EXPECT_EQ(rig.engine.m_nLineAddress[0], 0x1100);
    EXPECT_EQ(rig.engine.m_nLineAddress[1], kNoAddress);
    EXPECT_EQ(rig.engine.m_nLineAddress[2], kNoAddress);
}

TEST(OpenButton, RefusesLinesEndedByCrAlone) {
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"ID:01,Addr:1100,Data:0001,x\rID:01,Addr:1101,Data:0002,x\r", true},
        {"ID:01,Addr:1100,Data:0001,x\r\nID:01,Addr:1101,Data:0002,x\rmore\r\n", true},
        {"ID:01,Addr:1100,Data:0001,x\r\nID:01,Addr:1101,Data:0002,x\r", false},  // last one
        {"ID:01,Addr:1100,Data:0001,x\nID:01,Addr:1101,Data:0002,x\n", false},    // LF alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.view.enabled[kIdOpen] = true;
        rig.Open(c.text);
        if (c.refused) {
            EXPECT_EQ(rig.view.messages,
                      std::vector<std::string>{"줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!"});
            EXPECT_EQ(rig.view.Buttons(), "??o");  // READ and WRITE never enabled
            EXPECT_EQ(rig.engine.m_strFile, "");
        } else {
            EXPECT_TRUE(rig.view.messages.empty());
            EXPECT_EQ(rig.view.Buttons(), "rw-");
        }
        EXPECT_TRUE(rig.files.saves.empty());
    }
}

namespace {

fs::path FreshFolder(const std::u8string& name) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("torvane-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())) /
        fs::path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

TEST(FileStore, ReadsAndReplacesInAFolderWithAKoreanName) {
    const fs::path dir = FreshFolder(u8"매개변수 백업");
    const fs::path file = dir / "drive.csv";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    CFileStore store;
    std::string bytes;
    ASSERT_TRUE(store.ReadExclusive(Utf8(file), bytes));
    EXPECT_EQ(bytes, "old\r\n");
    ASSERT_TRUE(store.SaveReplacing(Utf8(file), "new\r\n"));
    EXPECT_EQ(Slurp(file), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              1);  // no temp left
    EXPECT_FALSE(store.ReadExclusive(Utf8(dir / "missing.csv"), bytes));

    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(store.ReadExclusive(Utf8(file), bytes));  // read-only, whoever we are
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST(FileStore, AFailedSaveLeavesTheFileExactlyAsItWas) {
    const fs::path dir = FreshFolder(u8"save");
    const fs::path file = dir / "drive.csv";
    const std::string original = "ID:01,Addr:1100,Data:0500,x\r\n";
    for (SaveStep step : {SaveStep::kCreateTemp, SaveStep::kWrite, SaveStep::kFlush,
                          SaveStep::kClose, SaveStep::kReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        CFileStore store;
        store.m_failAt = [step](SaveStep s) { return s == step; };
        EXPECT_FALSE(store.SaveReplacing(Utf8(file), "something else entirely"));
        EXPECT_EQ(Slurp(file), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

TEST(FileStore, ReadPassSavesThroughTheStoreAndReportsAFailure) {
    const fs::path dir = FreshFolder(u8"pass");
    const fs::path file = dir / "Drive.CSV";
    const std::string original = Line(0x1100, "0000") + Line(0x1101, "0000");
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "save fails" : "save works");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        FakeView view;
        FakePort port;
        FakeTimer timer;
        CFileStorePort<CFileStore> store;
        if (fail) store.m_failAt = [](SaveStep s) { return s == SaveStep::kReplace; };
        CTransferEngine engine(view, port, timer, store);
        view.chosenPath = Utf8(file);
        engine.OnOpenButton();
        engine.OnReadButton();
        FakeDrive drive;
        drive.registers[0x1100] = 0x64;
        while (engine.AwaitingAnswer()) {
            const Bytes a = drive.Answer(port.sent.back());
            engine.OnCommRxChar(a.data(), a.size());
        }
        ASSERT_EQ(view.messages.size(), 1u);
        if (fail) {
            EXPECT_EQ(view.messages[0], "파일을 저장할 수 없습니다!!");
            EXPECT_EQ(Slurp(file), original);
            EXPECT_EQ(engine.Outcome(), PassOutcome::kFailed);
        } else {
            EXPECT_EQ(view.messages[0], "전송이 완료 되었습니다.");
            EXPECT_EQ(Slurp(file).substr(0, 27), "ID:01,Addr:1100,Data:0100,D");
            EXPECT_EQ(engine.Outcome(), PassOutcome::kCompleted);
        }
        EXPECT_EQ(view.enabled[kIdOpen], true);
    }
}
