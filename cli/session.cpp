// The command line's session with the drives. Not for the dialog, which has its own.
#include "cli/session.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace torvane {

std::string PortErrorText(const PortError& error) {
    if (IsGatewayAddress(error.device)) return error.device + ": " + error.reason;
    std::string text = "Opening '" + error.device + "': " + error.reason;
    // Without the group that owns serial devices an ordinary user is refused, and the
    // system's words say nothing of the fix.
    if (error.kind == PortErrorKind::kAccessDenied)
        text += " (the user must be in the 'dialout' group to use serial ports)";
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

bool CSession::Open() {
    m_comm.SetLineSettings(m_options.line);
    m_comm.SetNotifyWindow(&m_loop);
    if (const PortOpenResult opened = m_comm.OpenPortByName(m_options.port); !opened) {
        m_openError = PortErrorText(opened.Error());
        std::fprintf(stderr, "torvane-cli: %s\n", m_openError.c_str());
        return false;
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
    return pass.Result();
}

std::vector<ScanFind> CSession::RunScan(std::vector<uint8_t> units, IScanEvents& events) {
    CScan scan(m_link, std::move(units), events);
    m_loop.Locked([&] { scan.Start(); });
    m_loop.Run([&scan] { return scan.Ended(); });
    return scan.Found();
}

}  // namespace torvane
