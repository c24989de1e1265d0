// The search for a drive whose link settings nobody remembers: line settings one after
// another (the front end reopens the port at each), units at each, an adapter that echoes,
// then how fast the drive found answers and whether it takes block reads. It speaks frames
// itself, one request at a time with no retry, so what it reports is what the line did.
// Not for passes (pass.h) or the scan of a bus at known settings (scan.h); the command line
// and the settings dialog both drive this one search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/model.h"
#include "core/framing.h"
#include "core/link.h"
#include "core/ports.h"
#include "core/rtu.h"

namespace torvane {

enum class LineParity : uint8_t { kNone, kEven, kOdd };

// One setting of a serial line: always 8 data bits.
struct LineTrial {
    uint32_t baud = 19200;
    LineParity parity = LineParity::kNone;
    uint8_t stopBits = 1;

    friend bool operator==(const LineTrial&, const LineTrial&) = default;
};

// The rates a search tries and the order of the settings at each: 8N1 and 8E1 first (what
// drives leave the factory with), then 8N2, 8O1, 8E2, 8O2.
inline constexpr uint32_t kSearchBaudRates[] = {9600, 19200, 38400, 57600, 115200};
std::vector<LineTrial> SearchLines();
// The units asked first at every line, before the rest of 1 to 247: where drives are
// usually set.
inline constexpr uint8_t kUsualUnitCount = 10;

// How long the line takes to carry `characters` characters (a start bit, 8 data bits, the
// parity bit and the stop bits each), in microseconds.
uint64_t WireUs(const LineTrial& line, double characters);

struct DoctorSettings {
    // Line settings to try, in order; empty over a gateway, where the port has none and
    // nothing echoes.
    std::vector<LineTrial> lines;
    // The units to ask, first round and second; each round goes through every line.
    std::vector<uint8_t> firstUnits;
    std::vector<uint8_t> laterUnits;
    Framing framing = Framing::kRtu;
    uint32_t probeTimeoutMs = 100;  // per unit asked, on top of the wire time
    bool all = false;               // every unit at the line where the first drive answered
    int timedRequests = 30;         // requests whose answer time is measured
};

// What the search found. Nothing found: drives is empty.
struct DoctorResult {
    struct Drive {
        uint8_t unit = 0;
        std::optional<DriveModel> model;  // nothing: it answers, but no model's register
    };
    std::vector<Drive> drives;      // the first is the one measured
    std::optional<LineTrial> line;  // the line it answered on (nothing over a gateway)
    bool echo = false;              // the adapter hands each request back
    bool portLost = false;
    // The answer times of the measured drive, from the request's writing to the answer's
    // last byte.
    int timed = 0;     // requests sent
    int answered = 0;  // ... and answered
    uint64_t shortestUs = 0, longestUs = 0, averageUs = 0;
    uint32_t timeoutMs = 0;   // the answer time-out to use
    uint32_t gapMs = 0;       // the request gap to use (0: none needed)
    uint16_t blockTried = 0;  // registers asked in one read (0: not tried)
    uint16_t block = 1;       // registers a read request to use
};

class IDoctorEvents {
  public:
    virtual ~IDoctorEvents() = default;
    // A round of units begins at a line (nothing: over a gateway): for a progress line.
    // `step` counts from 0 to `steps` over the whole search.
    virtual void Trying(const std::optional<LineTrial>& line, uint8_t firstUnit, uint8_t lastUnit,
                        size_t step, size_t steps) = 0;
    virtual void EchoFound() = 0;
    virtual void DriveFound(const DoctorResult::Drive& drive) = 0;
    virtual void Measuring() {}
    virtual void SearchEnded(const DoctorResult& result) = 0;
};

class CDoctor {
  public:
    CDoctor(IFramePort& port, IAnswerTimer& timer, DoctorSettings settings, IDoctorEvents& events);
    CDoctor(const CDoctor&) = delete;
    CDoctor& operator=(const CDoctor&) = delete;

    // Begins the search; the front end then opens the port at WantedLine (serial) or calls
    // LineReady at once (a gateway: the connection is already there).
    void Start();
    // The line the port is to be reopened at before the search goes on; the front end does
    // that outside the port's own thread, then calls LineReady.
    const std::optional<LineTrial>& WantedLine() const { return m_wanted; }
    bool Waiting() const { return m_state == State::kWantLine; }
    // The port is open at WantedLine (`opened`), or would not open at it: that line is
    // passed over.
    void LineReady(bool opened);

    // The inputs, one at a time, as for the link.
    void OnBytes(std::span<const uint8_t> bytes);
    void OnTimer();
    void OnPortLost();

    bool Ended() const { return m_state == State::kEnded; }
    const DoctorResult& Result() const { return m_result; }

  private:
    enum class State {
        kIdle,
        kWantLine,  // the port is to be reopened
        kEcho,      // the echo test frame is out; its bytes come back or not
        kProbe,     // a unit is asked for a model's first register
        kTimed,     // a measured request is out
        kBlock,     // a block read is out
        kEnded,
    };

    const std::vector<uint8_t>& RoundUnits() const;
    // One round when there are no later units, else two.
    size_t Rounds() const { return m_settings.laterUnits.empty() ? 1 : 2; }
    void NextLine();
    void BeginUnits();
    void AskUnit();
    void NextUnit();
    void Found(const DoctorResult::Drive& drive);
    void StartMeasure();
    void SendTimed();
    void SendBlock();
    void Finish();
    void Send(const Request& request, uint64_t waitUs);
    void Settled(bool answered, const AnswerCheck& check);
    // WireUs at the line being tried; nothing over a gateway.
    uint64_t Wire(double characters) const;

    IFramePort& m_port;
    IAnswerTimer& m_timer;
    const DoctorSettings m_settings;
    IDoctorEvents& m_events;
    std::unique_ptr<IFraming> m_framing;
    DoctorResult m_result;

    State m_state = State::kIdle;
    std::optional<LineTrial> m_wanted;
    size_t m_round = 0;      // 0: the first units, 1: the later ones
    size_t m_lineIndex = 0;  // in m_settings.lines
    size_t m_unitIndex = 0;  // in the round's units
    size_t m_probe = 0;      // the model (in AllModels) asked for
    bool m_echoChecked = false;
    bool m_sweepingAll = false;  // --all: the rest of 1-247 at the line found
    std::vector<uint8_t> m_allUnits;
    Request m_request;
    std::vector<uint8_t> m_echoFrame;  // what came back of the echo test frame
    std::vector<uint8_t> m_sent;
    uint64_t m_sentUs = 0;
    uint64_t m_totalUs = 0;
    int m_timedLeft = 0;
};

}  // namespace torvane
