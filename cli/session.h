// What every torvane-cli command that talks to drives holds: the console, the port, the link
// and the loop that runs them, and the passes and scans run through them one at a time.
// Not for parsing options (options.h) or for what is printed at the end (report.h, bus.h).
#pragma once

#include <optional>
#include <memory>
#include <string>

#include "cli/console_view.h"
#include "cli/options.h"
#include "cli/pass_loop.h"
#include "core/link.h"
#include "core/doctor.h"
#include "core/pass.h"
#include "core/scan.h"
#include "core/trace.h"
#include "platform/file_store.h"
#include "platform/rotating_file.h"
#include "serial/comm.h"

namespace torvane {

// The link's frame port: the serial port (or gateway connection), once it has been set.
class CPortWriter : public IFramePort {
  public:
    void Attach(CComm& comm) { m_comm = &comm; }
    void DiscardInput() override { m_comm->PurgeInput(); }
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override {
        m_comm->WriteCommBlock(bytes, length);
    }

  private:
    CComm* m_comm = nullptr;
};

// The line torvane-cli prints for a port that would not open, in `words`' language with the
// OS's reason after it: "Cannot open the port /dev/ttyUSB9: No such file or directory", or
// for a gateway "Cannot connect to the gateway tcp://10.0.0.7: Connection refused".
std::string PortErrorText(const PortError& error, const words::Table& words);

class CSession {
  public:
    explicit CSession(const Options& options);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Opens the port (or connects to the gateway) and sets the link up; false after saying
    // why on stderr.
    bool Open();
    // Why the last Open failed: the message (PortErrorText), and the system's reason alone.
    const std::string& OpenError() const { return m_openError; }
    const std::string& OpenErrorReason() const { return m_openErrorReason; }
    // One pass of `file` to its end.
    PassResult RunPass(const CParameterFile& file, PassKind kind, const PassOptions& options);
    // After a pass whose very first request the drive refused as an unknown register: when
    // the model the unit reports (asked as a scan asks) is not the file's, the hint to say.
    std::optional<std::string> ModelHint(const CParameterFile& file, const PassResult& result,
                                         uint8_t unit);
    // A scan of `units` to its end; what answered.
    std::vector<ScanFind> RunScan(std::vector<uint8_t> units, IScanEvents& events);

    // A link-settings search to its end, the port reopened at each line setting it asks
    // for; what it found.
    DoctorResult RunDoctor(DoctorSettings settings, IDoctorEvents& events);
    // What the open port carries.
    PortKind Kind() const { return m_comm.Kind(); }
    // Ends the running pass (as a disconnect does) once `flag` is set; for Ctrl+C.
    void SetStopFlag(const std::atomic<bool>* flag) { m_loop.SetStopFlag(flag); }

    CConsoleView& View() { return m_view; }
    const words::Table& Words() const { return m_view.Words(); }
    CFileStorePort<CFileStore>& Files() { return m_files; }
    // What the summary calls the link: the line's settings, or the gateway.
    std::string LinkName() const;

  private:
    const Options& m_options;
    std::string m_openError;
    std::string m_openErrorReason;
    CConsoleView m_view;
    CPortWriter m_writer;
    CSteadyTimer m_timer;
    CFileStorePort<CFileStore> m_files;
    CModbusLink m_link;
    CPassLoop m_loop;
    // Made only with --trace: a file stream builds the standard library's locale, some
    // 40,000 instructions that a pass without a trace has no use for.
    std::unique_ptr<CRotatingFile> m_traceFile;
    std::unique_ptr<CTraceWriter<CRotatingFile>> m_trace;  // with --trace
    // Declared last, so destroyed first: until the port is closed its reader thread hands
    // chunks to the loop, which reaches the link, the passes and the rest above.
    CComm m_comm;
};

}  // namespace torvane
