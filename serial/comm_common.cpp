// What every port shares whatever its kind and OS: the line settings' check and name, and
// CComm, which picks the kind of port by its name and passes the owner's calls on to it.
// Not for anything that touches the OS (comm_*.cpp, tcp_*.cpp).
#include <algorithm>
#include <iterator>
#include <optional>

#include "serial/comm.h"
#include "serial/port.h"

namespace torvane {

bool IsSupported(const LineSettings& line) {
    const bool rateOk = std::find(std::begin(kStandardBaudRates), std::end(kStandardBaudRates),
                                  line.baud) != std::end(kStandardBaudRates);
    const bool parityOk =
        line.parity == Parity::kNone || line.parity == Parity::kEven || line.parity == Parity::kOdd;
    return rateOk && parityOk && (line.stopBits == 1 || line.stopBits == 2);
}

std::string Describe(const LineSettings& line) {
    const char parity = line.parity == Parity::kNone   ? 'N'
                        : line.parity == Parity::kEven ? 'E'
                        : line.parity == Parity::kOdd  ? 'O'
                                                       : '?';
    return std::to_string(line.baud) + " 8" + parity + std::to_string(line.stopBits);
}

CComm::CComm() = default;

CComm::~CComm() { CloseConnection(); }

PortOpenResult CComm::OpenComPort(const PortSettings& settings) {
    return OpenPortByName(SerialPortName(settings.port));
}

PortOpenResult CComm::OpenPortByName(const std::string& name) {
    CloseConnection();
    PortError error{name, PortErrorKind::kOther, {}};
    std::unique_ptr<IPort> port;
    if (IsGatewayAddress(name)) {
        const std::optional<GatewayAddress> address = ParseGatewayAddress(name, &error.reason);
        if (!address) {
            error.kind = PortErrorKind::kBadAddress;
            return error;
        }
        port = OpenTcpPort(*address, m_connectTimeoutMs, m_owner, error);
    } else {
        if (!IsSupported(m_line)) {
            error.kind = PortErrorKind::kSettingsNotSupported;
            error.reason = "unsupported line settings " + Describe(m_line);
            return error;
        }
        port = OpenSerialPort(name, m_line, m_owner, error);
    }
    if (!port) return error;
    m_kind = port->Kind();
    m_port = std::move(port);
    return {};
}

void CComm::PurgeInput() {
    if (m_port) m_port->PurgeInput();
}

void CComm::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    // With no port open the write is refused at once, as a closed port refuses it.
    if (m_port) {
        m_port->Write({bytes, length});
    } else if (m_owner) {
        m_owner->WriteFailed(WriteFailure::kPortGone);
    }
}

void CComm::CloseConnection() {
    // The port object stays until the next open: Lost and Kind still tell of it.
    if (m_port) m_port->Close();
}

bool CComm::IsConnected() const { return m_port && m_port->IsConnected(); }

bool CComm::Lost() const { return m_port && m_port->Lost(); }

}  // namespace torvane
