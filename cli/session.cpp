// The command line's session with the drives. Not for the dialog, which has its own.
#include "cli/session.h"

#include "cli/report.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace torvane {

std::string PortErrorText(const PortError& error, const words::Table& w) {
    using words::Text;
    if (IsGatewayAddress(error.device))
        return words::Say(w, Text::kGatewayOpen, {{"port", error.device}, {"os", error.reason}});
    // The reason for a port in use is our own, and the message says it all.
    if (error.kind == PortErrorKind::kInUse)
        return words::Say(w, Text::kPortInUse, {{"port", error.device}});
    std::string text =
        words::Say(w, Text::kPortOpen, {{"port", error.device}, {"os", error.reason}});
    // Without the group that owns serial devices an ordinary user is refused, and the
    // system's words say nothing of the fix.
    if (error.kind == PortErrorKind::kAccessDenied) text += words::Say(w, Text::kPortDialout);
    return text;
}

CSession::CSession(const Options& options)
    : m_options(options),
      m_view(!options.noProgressBar && isatty(fileno(stderr)) != 0,
             words::TableOf(options.language)),
      m_link(m_writer, m_timer),
      m_loop(m_link, m_timer, m_view.Words(),
             [this](std::string_view text) { m_view.ShowMessage(text); }) {
    m_writer.Attach(m_comm);
}

CSession::~CSession() { m_comm.CloseConnection(); }

std::string CSession::LinkName() const { return torvane::LinkName(m_options.port, m_options.line); }

bool CSession::Open() {
    m_comm.SetLineSettings(m_options.line);
    m_comm.SetNotifyWindow(&m_loop);
    if (const PortOpenResult opened = m_comm.OpenPortByName(m_options.port); !opened) {
        m_openError = PortErrorText(opened.Error(), Words());
        m_openErrorReason = opened.Error().reason;
        std::fprintf(stderr, "torvane-cli: %s\n", m_openError.c_str());
        return false;
    }
    if (!m_options.trace.empty()) {
        m_traceFile = std::make_unique<CRotatingFile>();
        if (!m_traceFile->Open(m_options.trace)) {
            std::fprintf(stderr, "torvane-cli: %s\n",
                         words::Say(Words(), words::Text::kTraceCannotOpen,
                                    {{"file", m_options.trace}, {"os", m_traceFile->LastError()}})
                             .c_str());
            return false;
        }
        const char* transport = m_comm.Kind() == PortKind::kModbusTcp    ? "tcp"
                                : m_comm.Kind() == PortKind::kRtuOverTcp ? "rtu+tcp"
                                                                         : "serial";
        m_trace =
            std::make_unique<CTraceWriter<CRotatingFile>>(*m_traceFile, transport, m_timer.NowUs());
        m_loop.Locked([&] { m_link.SetTrace(m_trace.get()); });
    }
    LinkSettings link{m_options.timeoutMs, m_options.retries, m_options.gapMs, m_options.echo};
    if (m_comm.Kind() == PortKind::kModbusTcp) link.framing = Framing::kModbusTcp;
    // A gateway hands back no echo of what was sent to it.
    if (m_comm.Kind() != PortKind::kSerial) link.echo = false;
    m_link.Configure(link);
    return true;
}

PassResult CSession::RunPass(const CParameterFile& file, PassKind kind,
                             const PassOptions& options) {
    CPass pass(file, kind, options, m_link, m_files, m_view);
    m_loop.Locked([&] { pass.Start(); });
    m_loop.Run([&pass] { return pass.Ended(); }, [&pass] { pass.Disconnect(); });
    return pass.TakeResult();  // not copied: a read's values are as long as its file
}

std::optional<std::string> CSession::ModelHint(const CParameterFile& file, const PassResult& result,
                                               uint8_t unit) {
    // Exception 02 at the file's first register is what a drive of the other model says to
    // the first request of any pass; deeper in a file it is one register the drive lacks.
    const std::vector<ParameterLine>& lines = file.Lines();
    if (!result.exception || result.exception->code != 2 || !file.DetectionLine() ||
        lines.empty() || !lines[0].IsParameterLine() ||
        result.exception->address != lines[0].Address())
        return std::nullopt;
    struct Quiet : IScanEvents {
        void UnitAsked(uint8_t, size_t, size_t) override {}
        void UnitFound(const ScanFind&) override {}
        void ScanEnded(bool) override {}
    } quiet;
    const std::vector<ScanFind> found = RunScan({unit}, quiet);
    if (found.empty() || !found[0].model || *found[0].model == file.DetectedModel())
        return std::nullopt;
    return words::Say(Words(), words::Text::kModelHint,
                      {{"file", std::string(FactsOf(file.DetectedModel()).label)},
                       {"drive", std::string(FactsOf(*found[0].model).label)}});
}

std::vector<ScanFind> CSession::RunScan(std::vector<uint8_t> units, IScanEvents& events) {
    CScan scan(m_link, std::move(units), events);
    m_loop.Locked([&] { scan.Start(); });
    m_loop.Run([&scan] { return scan.Ended(); });
    return scan.Found();
}

DoctorResult CSession::RunDoctor(DoctorSettings settings, IDoctorEvents& events) {
    CDoctor doctor(m_writer, m_timer, std::move(settings), events);
    m_loop.Locked([&] {
        m_loop.Divert(&doctor);
        doctor.Start();
    });
    for (;;) {
        m_loop.Run([&doctor] { return doctor.Ended() || doctor.Waiting(); });
        if (doctor.Ended()) break;
        // Reopened here, on the main thread: a close waits for the reader thread, which
        // must not be the one closing.
        LineSettings line = m_options.line;
        const LineTrial& t = *doctor.WantedLine();
        line.baud = t.baud;
        line.parity = t.parity == LineParity::kEven  ? Parity::kEven
                      : t.parity == LineParity::kOdd ? Parity::kOdd
                                                     : Parity::kNone;
        line.stopBits = t.stopBits;
        m_comm.CloseConnection();
        m_comm.SetLineSettings(line);
        const bool opened = static_cast<bool>(m_comm.OpenPortByName(m_options.port));
        m_loop.Locked([&] { doctor.LineReady(opened); });
    }
    m_loop.Locked([&] { m_loop.Divert(nullptr); });
    return doctor.Result();
}

}  // namespace torvane
