// CDriveSession: what the dialog program holds to talk to a drive on Win32: the serial port
// (or a gateway's connection), the link over it, the link's timer and clock, the opened
// parameter file and the pass under way. It hears the port's reader thread and the timer on
// a message-only window of its own, so received bytes and time-outs reach the link on the
// dialog's thread whatever window is up (a message box, the settings), as they always did.
// Not for anything the user sees: the dialog maps the pass's events to its controls and
// tells the user what the session could not do (the command line's is cli/session.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chosen_write.h"
#include "core/doctor.h"
#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass.h"
#include "core/trace.h"
#include "platform/file_store.h"
#include "platform/rotating_file.h"
#include "serial/comm.h"
#include "ui/profile.h"

namespace torvane {

// What the session tells its owner, on the owner's thread.
class ISessionOwner {
  public:
    virtual ~ISessionOwner() = default;
    // A request did not go out; the pass waiting for its answer runs into its time-out.
    virtual void WriteFailed(WriteFailure failure) = 0;
};

class CDriveSession : private IFramePort, private IAnswerTimer, private ICommOwner {
  public:
    explicit CDriveSession(ISessionOwner& owner);
    ~CDriveSession() override;
    CDriveSession(const CDriveSession&) = delete;
    CDriveSession& operator=(const CDriveSession&) = delete;

    // Makes the window the port and the timer report to; before anything else.
    bool Create();

    // The link settings take effect at once; the line settings and the gateway at the next
    // Connect. A pass keeps the unit, verify, backup and block size it started with.
    void Configure(const ProgramSettings& settings);
    // Opens the gateway the settings name, or COM port `portNumber` when they name none.
    // False when it could not; then LastError says why.
    bool Connect(int portNumber);
    // A pass under way is cut off and waits for nothing any more; bytes still in flight
    // answer nothing.
    void Disconnect();
    bool Connected() const { return m_comm.IsConnected(); }
    // Why the last Connect failed: the port or gateway, the kind, the system's reason.
    const PortError& LastError() const { return m_lastError; }

    // OPEN: drops the pass and the file before it, then opens `utf8Path`. The file is
    // kept only when it opened; the result's message says why not.
    OpenResult OpenFile(const std::string& utf8Path);
    void CloseFile();
    const CParameterFile* File() const { return m_file ? &*m_file : nullptr; }

    // Starts a pass over the opened file; what happens goes to `events`, and its end may
    // come before this returns.
    void StartPass(PassKind kind, const PassOptions& options, IPassEvents& events);
    // Starts a WRITE of the opened file's lines at `lines` alone (indices into its Lines()),
    // as a file of those lines made in memory; the opened file stays as it is.
    void StartWriteOfLines(const std::vector<size_t>& lines, const PassOptions& options,
                           IPassEvents& events);
    // The reason of the pass that just ended, its line the opened file's (a WRITE of some
    // lines counts them among those lines alone).
    Reason InOpenedFile(const Reason& reason) const {
        return m_chosen ? m_chosen->InWholeFile(reason) : reason;
    }
    // A pass has started and not ended.
    bool PassUnderWay() const { return m_pass && !m_pass->Ended(); }
    const CPass* Pass() const { return m_pass.get(); }

    // 자동 찾기: the link-settings search over COM port `portNumber`, or over `gateway` when
    // it is not empty, while no port is open and no pass runs. The port is reopened at each
    // line setting the search asks for, and closed when it ends (or StopSearch cuts it off);
    // what it finds goes to `events`. False when the port would not open at all (LastError
    // says why).
    bool StartSearch(int portNumber, const std::string& gateway, IDoctorEvents& events);
    void StopSearch();
    bool Searching() const { return m_doctor != nullptr; }

    // Saves bytes over a file, as a pass saves its own.
    bool SaveReplacing(const std::string& utf8Path, const std::string& bytes);

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ConfigureLink();
    // After each input of the search: a reopen or the end is done from a posted message,
    // never inside the hand-over of a chunk, whose reader thread a close would wait for.
    void AfterSearchInput();
    void SearchStep();
    // Starts the frame trace the profile's TRACE names, once, at the first Connect.
    void StartTrace();

    // IFramePort
    void DiscardInput() override { m_comm.PurgeInput(); }
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override;
    // IAnswerTimer
    uint64_t NowUs() override;
    void StartTimerUntil(uint64_t dueUs) override;
    void StopTimer() override;
    // ICommOwner (HandOff and PortLost run on the reader thread)
    void HandOff(std::span<const uint8_t> bytes) override;
    void WriteFailed(WriteFailure failure) override { m_owner.WriteFailed(failure); }
    void PortLost() override;

    ISessionOwner& m_owner;
    ProgramSettings m_settings;
    LARGE_INTEGER m_clockFrequency{};  // QueryPerformanceCounter ticks per second
    HWND m_hWnd = nullptr;             // the message-only window; the owner's thread
    CFileStorePort<CFileStore> m_fileStore;
    // The link keeps references to this session as its port and timer; the pass to the
    // link, the file store and the opened file, so it is declared after them all.
    CModbusLink m_link;
    // The frame trace (TRACE in the profile), on the owner's thread like the link.
    CRotatingFile m_traceFile;
    std::unique_ptr<CTraceWriter<CRotatingFile>> m_trace;
    std::optional<CParameterFile> m_file;
    std::optional<ChosenLines> m_chosen;  // the lines a WRITE of some of them goes over
    std::unique_ptr<CPass> m_pass;
    // The window as the reader thread sees it: set before any port can open and cleared
    // before the port is closed for good; read by the reader thread in HandOff and PortLost.
    std::atomic<HWND> m_hNotify{nullptr};
    PortError m_lastError;  // the owner's thread
    // The search under way, and the port it reopens; the owner's thread.
    std::unique_ptr<CDoctor> m_doctor;
    int m_searchPort = 0;
    // The serial port, declared last so it closes first: until then its reader thread may
    // hand chunks to this session.
    CComm m_comm;
};

}  // namespace torvane
