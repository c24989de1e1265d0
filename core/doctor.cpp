// The link-settings search. Not for reading anything but the one register a model starts at
// (and one block from there).
#include "core/doctor.h"

#include <algorithm>

namespace torvane {

namespace {

// What a measured request waits at least: a slow drive found by a short probe must still
// have its slowest answers timed, not thrown away as missing.
constexpr uint64_t kLeastTimedWaitUs = 500000;
// The echo of the test frame comes from the adapter itself, at once; this is for the USB
// adapters that hand bytes over in batches.
constexpr uint64_t kEchoWaitUs = 50000;
// The suggested time-out never goes below this: the operating system's scheduling and a USB
// adapter's latency timer alone can take tens of milliseconds.
constexpr uint32_t kLeastTimeoutMs = 100;

uint16_t FirstRegister(const std::optional<DriveModel>& model) {
    return FactsOf(model.value_or(AllModels()[0].model)).base;
}

// The longest run of the model's registers that follow one another (up to a read's most):
// the largest block a pass could ask for. Its first register and its length.
std::pair<uint16_t, uint16_t> LongestRun(DriveModel model) {
    const std::span<const uint16_t> a = FactsOf(model).addresses;
    std::pair<uint16_t, uint16_t> best{0, 0};
    for (size_t start = 0; start < a.size();) {
        size_t end = start + 1;
        while (end < a.size() && end - start < kMaxReadCount && a[end] == a[end - 1] + 1) ++end;
        if (end - start > best.second) best = {a[start], static_cast<uint16_t>(end - start)};
        start = end;
    }
    return best;
}

}  // namespace

std::vector<LineTrial> SearchLines() {
    using enum LineParity;
    static constexpr std::pair<LineParity, uint8_t> kFrames[] = {{kNone, 1}, {kEven, 1}, {kNone, 2},
                                                                 {kOdd, 1},  {kEven, 2}, {kOdd, 2}};
    std::vector<LineTrial> lines;
    for (uint32_t baud : kSearchBaudRates)
        for (const auto& [parity, stopBits] : kFrames) lines.push_back({baud, parity, stopBits});
    return lines;
}

uint64_t WireUs(const LineTrial& line, double characters) {
    const int bits = 1 + 8 + (line.parity == LineParity::kNone ? 0 : 1) + line.stopBits;
    return static_cast<uint64_t>(characters * bits * 1e6 / line.baud);
}

CDoctor::CDoctor(IFramePort& port, IAnswerTimer& timer, DoctorSettings settings,
                 IDoctorEvents& events)
    : m_port(port),
      m_timer(timer),
      m_settings(std::move(settings)),
      m_events(events),
      m_framing(MakeFraming(m_settings.framing)) {}

void CDoctor::Start() {
    m_result = {};
    m_round = 0;
    m_lineIndex = 0;
    m_sweepingAll = false;
    // Over a gateway nothing echoes, and there is no line to set.
    m_echoChecked = m_settings.lines.empty();
    if (m_settings.lines.empty()) {
        BeginUnits();
        return;
    }
    m_wanted = m_settings.lines[0];
    m_state = State::kWantLine;
}

uint64_t CDoctor::Wire(double characters) const {
    return m_settings.lines.empty() ? 0 : WireUs(m_settings.lines[m_lineIndex], characters);
}

const std::vector<uint8_t>& CDoctor::RoundUnits() const {
    if (m_sweepingAll) return m_allUnits;
    return m_round == 0 ? m_settings.firstUnits : m_settings.laterUnits;
}

void CDoctor::LineReady(bool opened) {
    if (m_state != State::kWantLine) return;
    if (!opened) {
        NextLine();
        return;
    }
    if (m_echoChecked) {
        BeginUnits();
        return;
    }
    // An adapter that echoes hands back whatever is sent, at any line setting and whether a
    // drive listens or not. A read addressed to unit 0 (the broadcast, which no drive
    // answers) shows it without a drive's answer in the way.
    const RequestFrame frame = EncodeRtu(BuildRead(0, FirstRegister(std::nullopt)));
    m_sent.assign(frame.begin(), frame.end());
    m_echoFrame.clear();
    m_state = State::kEcho;
    m_port.DiscardInput();
    const uint64_t now = m_timer.NowUs();
    m_port.WriteCommBlock(frame.data(), static_cast<uint32_t>(frame.size()));
    m_timer.StartTimerUntil(now + Wire(kRequestBytes) + kEchoWaitUs);
}

void CDoctor::BeginUnits() {
    m_unitIndex = 0;
    const std::vector<uint8_t>& units = RoundUnits();
    if (units.empty()) {
        if (m_sweepingAll)
            StartMeasure();
        else
            NextLine();
        return;
    }
    const size_t lines = std::max<size_t>(1, m_settings.lines.size());
    // The sweep of every unit at the line found (all) gets a progress line of its own too.
    m_events.Trying(m_settings.lines.empty()
                        ? std::nullopt
                        : std::optional<LineTrial>(m_settings.lines[m_lineIndex]),
                    units.front(), units.back(), m_round * lines + m_lineIndex, Rounds() * lines);
    AskUnit();
}

void CDoctor::AskUnit() {
    m_probe = 0;
    m_state = State::kProbe;
    const uint8_t unit = RoundUnits()[m_unitIndex];
    Send(BuildRead(unit, AllModels()[0].base),
         uint64_t{m_settings.probeTimeoutMs} * 1000 + Wire(2 * kRequestBytes + 7 + 3.5));
}

void CDoctor::NextUnit() {
    if (++m_unitIndex < RoundUnits().size()) {
        AskUnit();
        return;
    }
    if (m_sweepingAll) {
        StartMeasure();
        return;
    }
    NextLine();
}

void CDoctor::NextLine() {
    const size_t lines = m_settings.lines.size();
    if (lines == 0 || ++m_lineIndex == lines) {
        m_lineIndex = 0;
        if (++m_round == Rounds()) {
            Finish();
            return;
        }
    }
    if (lines == 0) {
        BeginUnits();
        return;
    }
    m_wanted = m_settings.lines[m_lineIndex];
    m_state = State::kWantLine;
}

void CDoctor::Send(const Request& request, uint64_t waitUs) {
    m_request = request;
    m_port.DiscardInput();
    const bool echo = m_result.echo;
    m_framing->Expect(request, echo);
    const std::span<const uint8_t> bytes = m_framing->Encode(request, true);
    m_sentUs = m_timer.NowUs();
    m_port.WriteCommBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    m_timer.StartTimerUntil(m_sentUs + waitUs);
}

void CDoctor::OnBytes(std::span<const uint8_t> bytes) {
    switch (m_state) {
        case State::kEcho: {
            const size_t take = std::min(bytes.size(), m_sent.size() - m_echoFrame.size());
            const std::span<const uint8_t> part = bytes.first(take);
            m_echoFrame.insert(m_echoFrame.end(), part.begin(), part.end());
            if (m_echoFrame.size() < m_sent.size()) return;
            m_timer.StopTimer();
            m_echoChecked = true;
            if (m_echoFrame == m_sent) {
                m_result.echo = true;
                m_events.EchoFound();
            }
            BeginUnits();
            return;
        }
        case State::kProbe:
        case State::kTimed:
        case State::kBlock: {
            const AssemblyStep step = m_framing->Feed(bytes);
            if (step.status == AssemblyStep::Status::kNeedMore) return;
            m_timer.StopTimer();
            if (step.status == AssemblyStep::Status::kFramed)
                Settled(true, m_framing->Check(m_request));
            else
                Settled(true, {step.kind, 0});
            return;
        }
        default:
            return;  // nothing asked: noise, or a late answer; the next request discards it
    }
}

void CDoctor::OnTimer() {
    switch (m_state) {
        case State::kEcho:
            m_echoChecked = true;
            BeginUnits();
            return;
        case State::kProbe:
        case State::kTimed:
        case State::kBlock:
            Settled(false, {});
            return;
        default:
            return;
    }
}

void CDoctor::OnPortLost() {
    // A reopen closes the port on purpose; only a port lost while in use ends the search.
    if (m_state == State::kWantLine || m_state == State::kEnded) return;
    m_result.portLost = true;
    Finish();
}

void CDoctor::Settled(bool answered, const AnswerCheck& check) {
    const uint64_t took = m_timer.NowUs() - m_sentUs;
    const bool ok = answered && check.kind == AnswerKind::kOk;
    const bool refused = answered && check.kind == AnswerKind::kException;
    switch (m_state) {
        case State::kProbe: {
            const uint8_t unit = m_request.unit;
            if (ok) {
                Found({unit, AllModels()[m_probe].model});
            } else if (refused && m_probe + 1 < AllModels().size()) {
                // Not this model's register: perhaps the next one's.
                ++m_probe;
                Send(
                    BuildRead(unit, AllModels()[m_probe].base),
                    uint64_t{m_settings.probeTimeoutMs} * 1000 + Wire(2 * kRequestBytes + 7 + 3.5));
            } else if (refused) {
                Found({unit, std::nullopt});
            } else {
                // Silence, or bytes that were no answer of this unit's (noise, another
                // unit's late answer): nobody here at this setting.
                NextUnit();
            }
            return;
        }
        case State::kTimed:
            if (ok || refused) {
                ++m_result.answered;
                m_totalUs += took;
                m_result.longestUs = std::max(m_result.longestUs, took);
                m_result.shortestUs =
                    m_result.answered == 1 ? took : std::min(m_result.shortestUs, took);
            }
            if (--m_timedLeft > 0) {
                SendTimed();
                return;
            }
            SendBlock();
            return;
        case State::kBlock:
            if (ok) m_result.block = m_result.blockTried;
            Finish();
            return;
        default:
            return;
    }
}

void CDoctor::Found(const DoctorResult::Drive& drive) {
    if (std::any_of(m_result.drives.begin(), m_result.drives.end(),
                    [&](const DoctorResult::Drive& d) { return d.unit == drive.unit; })) {
        NextUnit();
        return;
    }
    m_result.drives.push_back(drive);
    m_events.DriveFound(drive);
    if (m_result.drives.size() == 1 && !m_settings.lines.empty())
        m_result.line = m_settings.lines[m_lineIndex];
    if (!m_settings.all) {
        StartMeasure();
        return;
    }
    if (!m_sweepingAll) {
        // Every drive on a bus runs at the one line setting: the rest of the units are
        // asked there, and no other setting is tried.
        m_sweepingAll = true;
        m_allUnits.clear();
        for (int u = 1; u <= 247; ++u)
            if (u != drive.unit) m_allUnits.push_back(static_cast<uint8_t>(u));
        BeginUnits();
        return;
    }
    NextUnit();
}

void CDoctor::StartMeasure() {
    m_events.Measuring();
    m_timedLeft = std::max(1, m_settings.timedRequests);
    m_totalUs = 0;
    SendTimed();
}

void CDoctor::SendTimed() {
    m_state = State::kTimed;
    ++m_result.timed;
    const DoctorResult::Drive& drive = m_result.drives.front();
    Send(BuildRead(drive.unit, FirstRegister(drive.model)),
         std::max(kLeastTimedWaitUs, uint64_t{m_settings.probeTimeoutMs} * 3000));
}

void CDoctor::SendBlock() {
    DoctorResult& r = m_result;
    if (r.answered > 0) {
        r.averageUs = m_totalUs / static_cast<uint64_t>(r.answered);
        // Twice the slowest answer seen, and room for what a busier machine adds.
        const uint64_t ms = (2 * r.longestUs + 50000 + 999) / 1000;
        r.timeoutMs =
            std::max<uint32_t>(kLeastTimeoutMs, static_cast<uint32_t>((ms + 9) / 10 * 10));
    } else {
        r.timeoutMs = kDefaultAnswerTimeoutMs;
    }
    if (r.line && r.answered > 0) {
        // An answer can leave no sooner than the request has crossed the line, the drive has
        // let 3.5 characters of silence pass and the answer has crossed back. One that comes
        // sooner was sent while the request's last character was still on its way (or the
        // line is a pseudo-terminal, which carries bytes at once): keep the line quiet for
        // the 3.5 characters before each request.
        const uint32_t baud = r.line->baud;
        if (r.shortestUs < WireUs(*r.line, kRequestBytes + 7 + 3.5))
            r.gapMs = baud > 19200 ? 2 : static_cast<uint32_t>((WireUs(*r.line, 3.5) + 999) / 1000);
    }
    const DoctorResult::Drive& drive = r.drives.front();
    const auto [first, run] =
        drive.model ? LongestRun(*drive.model) : std::pair<uint16_t, uint16_t>{0, 0};
    if (run < 2 || r.answered == 0) {
        Finish();
        return;
    }
    r.blockTried = run;
    m_state = State::kBlock;
    Send(BuildRead(drive.unit, first, run),
         std::max(kLeastTimedWaitUs, uint64_t{m_settings.probeTimeoutMs} * 3000) +
             Wire(kRequestBytes + 5 + 2.0 * run));
}

void CDoctor::Finish() {
    m_state = State::kEnded;
    m_wanted.reset();
    m_timer.StopTimer();
    m_events.SearchEnded(m_result);
}

}  // namespace torvane
