// The engine's view of the outside world: what the dialog shows, where request frames go,
// the answer timer and the file store. The Win32 dialog, the command line and the tests
// each implement these; the engine never sees a window, a port or an OS file handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// Controls of the main dialog that the engine enables or fills.
enum ControlId : int {
    kIdOpen = 1004,
    kIdWrite = 1005,
    kIdRead = 1019,
    kIdProgress = 1025,
    kIdModel = 1026,
    kIdRange = 1027,
    kIdStatus = 1030,
};

// The system's own messages, byte for byte (UTF-8 here; the views convert as they need).
namespace msg {
inline constexpr std::string_view kFileBusy = "파일이 열려있는지 확인 하세요!!";
inline constexpr std::string_view kComplete = "전송이 완료 되었습니다.";
inline constexpr std::string_view kNoPass = "func 에러!!";
inline constexpr std::string_view kException = "Func 에러!!";
inline constexpr std::string_view kNegative = "음수 에러!!";
inline constexpr std::string_view kNumber = "num 에러!!";
inline constexpr std::string_view kCrc = "CRC 에러!!";
inline constexpr std::string_view kBadAnswer = "응답 에러!!";
inline constexpr std::string_view kNoAnswer = "응답이 없습니다. 연결을 확인하세요!!";
inline constexpr std::string_view kSaveFailed = "파일을 저장할 수 없습니다!!";
inline constexpr std::string_view kCheckPort = "COM 포트를 확인하여 주십시오!!";
inline constexpr std::string_view kConnectButton = "CONNECT BUTTON PLEASE";
inline constexpr std::string_view kCheckError = "Check Error";
// A pass that would send nothing, a file with CR-only line ends, and a file whose pass would
// end before its last parameter line are refused before anything is sent.
inline constexpr std::string_view kNoParameterLine = "파일에 파라미터 줄이 없습니다!!";
inline constexpr std::string_view kCrOnlyLineEnds =
    "줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!";
// "파일의 N번째 줄을 확인하세요!!" with the 1-based number of the line the pass would end at.
std::string CheckLineMessage(int32_t lineNumber);
// Verify after write found registers that did not read back what was written:
// "쓰기 후 확인에서 N개의 값이 다릅니다!!".
std::string VerifyFailedMessage(int32_t count);
// Backup before write: the drive's values could not be saved, so nothing was written.
inline constexpr std::string_view kBackupFailed = "백업 파일을 저장할 수 없습니다!!";
// The backup would have gone over the very file being written.
inline constexpr std::string_view kBackupIsOpenedFile = "백업 파일은 열린 파일과 달라야 합니다!!";
}  // namespace msg

class ITransferView {
  public:
    virtual ~ITransferView() = default;
    // A modal message box with an OK button; returns when the user has closed it.
    virtual void ShowMessage(std::string_view utf8Text) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    // Edit boxes 1026, 1027 and 1030. The text is code page 949 bytes.
    virtual void SetEditText(int id, std::string_view cp949Text) = 0;
    // The open-file dialog ("*.csv"). False when the user cancels.
    virtual bool ChooseFile(std::string& utf8Path) = 0;
    // The dialog's data exchange: true copies the port combo box into m_nPort.
    virtual void ExchangeData(bool fromControls) = 0;
    // The labelled progress bar.
    virtual void ProgressSetStep(int32_t step) = 0;
    virtual void ProgressSetPos(int32_t pos) = 0;
    virtual void ProgressSetDrawText(bool draw) = 0;
    virtual void ProgressSetRange(int32_t lower, int32_t upper) = 0;
    virtual void ProgressStepIt() = 0;
    // A pass has ended, completed or not (its message, if any, has been shown).
    virtual void PassEnded() {}
};

class IFramePort {
  public:
    virtual ~IFramePort() = default;
    // Throws away whatever has been received and not yet handed over: called just before
    // each request, so nothing that arrived before it is taken for its answer.
    virtual void DiscardInput() = 0;
    virtual void WriteCommBlock(const uint8_t* bytes, uint32_t length) = 0;
};

// One-shot timer for the answer time-out. When it expires the owner calls
// CTransferEngine::OnAnswerTimeout, one operation at a time like every other call.
class IAnswerTimer {
  public:
    virtual ~IAnswerTimer() = default;
    virtual void StartAnswerTimer(uint32_t milliseconds) = 0;
    virtual void StopAnswerTimer() = 0;
};

class IFileStore {
  public:
    virtual ~IFileStore() = default;
    // Reads a whole existing file that is opened for reading and writing with no sharing.
    // False when it cannot be opened (missing, read-only, held by another program) or read.
    virtual bool ReadExclusive(const std::string& utf8Path, std::string& bytes) = 0;
    // Replaces the file's contents in one step: a temporary file in the same folder is
    // written, flushed and renamed over the target. On failure the target is untouched
    // and the temporary file is gone.
    virtual bool SaveReplacing(const std::string& utf8Path, std::string_view bytes) = 0;
};

// A file store that knows nothing of the engine (platform/'s, or a test's), offered to
// the engine as its file port. The store's own members stay reachable.
template <class Store>
class CFileStorePort : public IFileStore, public Store {
  public:
    bool ReadExclusive(const std::string& utf8Path, std::string& bytes) override {
        return Store::ReadExclusive(utf8Path, bytes);
    }
    bool SaveReplacing(const std::string& utf8Path, std::string_view bytes) override {
        return Store::SaveReplacing(utf8Path, bytes);
    }
};

}  // namespace torvane
