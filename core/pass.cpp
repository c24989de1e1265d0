// A pass: its refusal before anything is sent, the requests of each phase, what each answer
// adds (a saved line, a difference, a verify mismatch), and its end.
// Not for the link's retries and pairing (link.cpp) or the file's parsing.
#include "core/pass.h"

#include <algorithm>
#include <array>

#include "catalogue/catalogue.h"

namespace torvane {

namespace {

constexpr size_t kCatalogueLabelMax = 50;
// Rounds of second readings a phase may take before the values in doubt count as lost.
constexpr int kConfirmRounds = 3;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

}  // namespace

CPass::CPass(const CParameterFile& file, PassKind kind, const PassOptions& options,
             CModbusLink& link, IFileStore& files, IPassEvents& events)
    : m_file(file), m_options(options), m_link(link), m_files(files), m_events(events) {
    m_result.kind = kind;
}

CPass::~CPass() {
    if (!m_ended) m_link.SetOwner(nullptr);
}

void CPass::Start() {
    m_link.SetOwner(this);
    m_countsBefore = m_link.Counts();
    if (Refuse()) return;
    if (m_result.kind != PassKind::kWrite) {
        m_phase = Phase::kReading;
        BeginReads(m_plan.end);
    } else if (ReadsFirst()) {
        m_phase = Phase::kReadFirst;
        BeginReads(m_plan.end);
    } else {
        m_phase = Phase::kWriting;
        PlanWrites();
    }
    SendStep();
}

// True when the pass ended before anything was sent.
bool CPass::Refuse() {
    const bool write = m_result.kind == PassKind::kWrite;
    m_plan = PlanPass(m_file, !write);
    if (m_plan.refusal) {
        End(PassEnd::kRefused, *m_plan.refusal);
        return true;
    }
    // The backup is the drive's values before the write: saved over the opened file, it
    // would replace what is about to be written with what is about to be lost.
    const std::string& backup = m_options.backupPath;
    if (write && !backup.empty() &&
        (SameName(backup, m_file.Path()) || SameName(backup, TransferLogFileName(m_file.Path())))) {
        End(PassEnd::kRefused, {.code = ReasonCode::kBackupIsOpenedFile});
        return true;
    }
    return write && !EncodeWrites();
}

// A file with a bad line must not leave the drive half-written: every line the pass would
// send is encoded first, and nothing is sent if one of them is refused. Nothing went out, so
// the refusal is one like a header row's: the user mends the line and opens the file again.
bool CPass::EncodeWrites() {
    m_writes.reserve(m_plan.end);
    for (size_t i = 0; i < m_plan.end; ++i) {
        m_writes.push_back(EncodeWriteValue(m_file.Lines()[i], LimitsAt(i)));
        const EncodeStop stop = m_writes.back().stop;
        if (stop != EncodeStop::kNone) {
            End(PassEnd::kRefused,
                {.code = stop == EncodeStop::kNegative ? ReasonCode::kDataNegative
                                                       : ReasonCode::kDataNumber,
                 .address = m_file.Lines()[i].address,
                 .line = static_cast<int32_t>(i + 1)});
            return false;
        }
    }
    return true;
}

void CPass::BeginReads(size_t slots) {
    m_values.assign(slots, 0);
    m_doubtful.assign(slots, 0);
    m_confirmRounds = 0;
    m_foreignBefore = m_link.Counts().Foreign();
    // What a read saves is about as long as the file read: grown once, not line by line.
    m_result.driveValues.reserve(m_file.Bytes().size() + m_file.Bytes().size() / 8);
    PlanSlots(0, false);
}

// The slots from `first` on (with `onlyDoubtful`, those still in doubt), one request a slot,
// or with block reads one request for each run of consecutive slots whose registers follow
// one another and which the model's catalogue holds (in a read, from the line that names the
// model on, so it is named before its request, as with single requests).
void CPass::PlanSlots(size_t first, bool onlyDoubtful) {
    m_steps.clear();
    m_next = 0;
    const std::optional<size_t> detected = m_file.DetectionLine();
    const bool verifying = m_phase == Phase::kVerifying;
    for (size_t slot = first; slot < m_values.size(); ++slot) {
        if (onlyDoubtful && !m_doubtful[slot]) continue;
        const uint16_t address = AddressOfSlot(slot);
        Step* last = m_steps.empty() ? nullptr : &m_steps.back();
        if (last && detected && (verifying || *detected <= last->line) &&
            slot == last->line + last->count &&
            Joins(static_cast<uint16_t>(last->address + last->count - 1), address, last->count,
                  ReadLimit())) {
            ++last->count;
            continue;
        }
        m_steps.push_back({static_cast<uint32_t>(slot), address, 1, 0, 0});
    }
}

uint16_t CPass::AddressOfSlot(size_t slot) const {
    return m_phase == Phase::kVerifying ? m_written[slot].address : m_file.Lines()[slot].Address();
}

// A write reads the drive first for its backup, and to know what differs.
bool CPass::ReadsFirst() const {
    return !m_options.backupPath.empty() || m_options.changedOnly || m_options.dryRun;
}

bool CPass::AnyDoubtful() const {
    return std::find(m_doubtful.begin(), m_doubtful.end(), 1) != m_doubtful.end();
}

bool CPass::Joins(uint16_t previous, uint16_t address, uint16_t count, uint16_t limit) const {
    if (count >= limit || address != previous + 1) return false;
    const DriveModel model = m_file.DetectedModel();
    return CatalogueLineOf(model, previous) >= 0 && CatalogueLineOf(model, address) >= 0;
}

uint16_t CPass::ReadLimit() const { return m_singles ? 1 : m_options.block; }

uint16_t CPass::WriteLimit() const {
    if (!m_options.blockWrites || m_singleWrites) return 1;
    return std::min(m_options.block, kMaxWriteCount);
}

// The write requests: every line in the file's order, or with changed-only the last line of
// each register whose value read before differs from the value the line sends (a register
// named twice ends up holding its last line's value, as after a whole write). With block
// writes, lines whose registers follow one another go as one request, in the runs a block read
// takes. A verify reads back every register of the file, written or not.
void CPass::PlanWrites() {
    m_steps.clear();
    m_written.clear();
    m_next = 0;
    m_reportedUpTo = 0;
    const std::vector<ParameterLine>& lines = m_file.Lines();
    std::map<uint16_t, size_t> lastLine;  // each register's last line
    for (size_t i = 0; i < m_plan.end; ++i) lastLine[lines[i].Address()] = i;
    m_result.registersInFile = static_cast<uint32_t>(lastLine.size());
    for (size_t i = 0; i < m_plan.end; ++i) {
        const uint16_t address = lines[i].Address();
        const uint16_t value = m_writes[i].value;
        if (m_options.verify) {
            // A register written twice keeps the later value: that is what it must read back.
            auto same =
                std::find_if(m_written.begin(), m_written.end(),
                             [address](const VerifyMismatch& w) { return w.address == address; });
            if (same == m_written.end())
                m_written.push_back({address, value, 0});
            else
                same->sent = value;
        }
        // The decision for a register rests on its own reading alone: the value read into this
        // line's slot, which asked for this line's register.
        const bool differs = ReadsFirst() && lastLine[address] == i && m_values[i] != value;
        if (m_options.dryRun && differs) PlanDryRunLine(i);
        if (m_options.changedOnly && !differs) continue;
        if (m_options.dryRun) m_result.rangeReport += m_writes[i].rangeReport;
        AddWriteStep(i);
    }
    if (m_options.dryRun)
        m_result.registersWritten = m_options.changedOnly
                                        ? static_cast<uint32_t>(m_result.differences.size())
                                        : m_result.registersInFile;
}

void CPass::AddWriteStep(size_t line) {
    const uint16_t address = m_file.Lines()[line].Address();
    Step* last = m_steps.empty() ? nullptr : &m_steps.back();
    const std::optional<size_t> detected = m_file.DetectionLine();
    if (last && detected && *detected <= last->line && line == last->line + last->count &&
        Joins(static_cast<uint16_t>(last->address + last->count - 1), address, last->count,
              WriteLimit())) {
        ++last->count;
        return;
    }
    m_steps.push_back({static_cast<uint32_t>(line), address, 1, m_writes[line].value, 0});
}

// A register a dry run found differing, as compare shows it (file text, drive value).
void CPass::PlanDryRunLine(size_t line) {
    const ParameterLine& fileLine = m_file.Lines()[line];
    const uint16_t address = fileLine.Address();
    std::string driveText;
    AppendValueText(driveText, address, m_values[line], FactsOf(ModelAt(line)));
    m_result.differences.push_back({address, std::string(LabelFor(line, address)),
                                    std::string(fileLine.dataText), std::move(driveText)});
}

// A write after its backup, or the verify after a write: the bar starts again over the
// phase's own requests.
void CPass::StartPhase(Phase phase, int32_t progressRange) {
    m_phase = phase;
    m_confirmRounds = 0;
    m_progressCount = 0;
    m_progressRange = progressRange;
    m_events.ProgressSetup(progressRange);
}

void CPass::SendStep() {
    if (m_next == m_steps.size()) {
        // Every answer of a phase that reads must be the only one its request got: the line
        // stays silent a moment before the values count.
        if (m_phase == Phase::kWriting)
            EndPhase();
        else
            m_link.AwaitQuiet();
        return;
    }
    const Step& step = m_steps[m_next++];
    const uint8_t unit = m_options.unit;
    if (m_confirmRounds > 0) {
        m_link.Send(BuildRead(unit, step.address, step.count));
        return;
    }
    if (m_phase != Phase::kVerifying) NoteLine(step.line);
    if (m_phase == Phase::kWriting) {
        SendWrite(step);
    } else {
        m_link.Send(BuildRead(unit, step.address, step.count));
    }
    if (!m_ended) m_steps[m_next - 1].stepped = StepProgress(step.count);
}

// Each clamped value's report goes out with the request that carries it, once, even when a
// refused block write sends its lines again one by one.
void CPass::SendWrite(const Step& step) {
    for (size_t k = std::max<size_t>(step.line, m_reportedUpTo); k < step.line + step.count; ++k) {
        const std::string& report = m_writes[k].rangeReport;
        if (report.empty()) continue;
        m_result.rangeReport += report;
        m_events.RangeClamped(report, !m_rangeHit);
        m_rangeHit = true;
    }
    m_reportedUpTo = std::max<size_t>(m_reportedUpTo, step.line + step.count);
    const uint8_t unit = m_options.unit;
    if (step.count == 1) {
        m_link.Send(BuildWrite(unit, step.address, step.value));
        return;
    }
    std::array<uint16_t, kMaxWriteCount> values{};
    for (uint16_t k = 0; k < step.count; ++k) values[k] = m_writes[step.line + k].value;
    m_link.Send(BuildWriteBlock(unit, step.address, {values.data(), step.count}));
}

// The model is detected at the first line that names one, before that line's request goes
// out; the bar's range is the model's from then on.
void CPass::NoteLine(size_t line) {
    if (m_modelShown) return;
    const std::optional<size_t> at = m_file.DetectionLine();
    if (!at || *at > line) return;
    m_modelShown = true;
    const DriveModel model = m_file.DetectedModel();
    m_events.ModelDetected(model);
    m_progressRange = FactsOf(model).progressRange;
    m_events.ProgressSetup(m_progressRange);
}

int32_t CPass::StepProgress(int32_t registers) {
    // The bar stops one register past its range: a file longer than the model leaves it full.
    const int32_t room = m_progressRange + 1 - m_progressCount;
    const int32_t step = std::min(registers, room);
    if (step <= 0) return 0;
    m_progressCount += step;
    m_events.ProgressStep(step);
    return step;
}

void CPass::OnAnswer(std::span<const uint8_t> pdu) {
    const Step& step = m_steps[m_next - 1];
    if (m_phase == Phase::kWriting) {
        m_result.registersWritten += step.count;
        SendStep();
        return;
    }
    const bool doubtful = m_link.InDoubt();
    for (uint16_t k = 0; k < step.count; ++k)
        TakeValue(step.line + k, static_cast<uint16_t>(pdu[2 + 2 * k] << 8 | pdu[3 + 2 * k]),
                  doubtful);
    SendStep();
}

// A value read while the link was in doubt may be another register's, late: it counts once a
// second reading, taken after the line was quiet, agrees with it.
void CPass::TakeValue(size_t slot, uint16_t value, bool doubtful) {
    if (m_confirmRounds == 0) {
        m_values[slot] = value;
        m_doubtful[slot] = doubtful ? 1 : 0;
    } else if (m_values[slot] == value) {
        m_doubtful[slot] = 0;
    } else {
        m_values[slot] = value;
    }
}

// The phase's requests are answered and the line has stayed quiet. Values in doubt are read
// again, last first: a late answer that shifted the first readings one way shifts these the
// other, so the two cannot agree on another register's value by the same slip.
void CPass::OnQuiet() {
    // A foreign answer in the phase means an answer may have been taken for the wrong request
    // before it, not only after: then every value needs its second reading.
    if (m_confirmRounds == 0 && m_link.Counts().Foreign() != m_foreignBefore)
        std::fill(m_doubtful.begin(), m_doubtful.end(), 1);
    if (!AnyDoubtful()) {
        // A round of second readings that went by with nothing given up: the link is in step.
        if (m_confirmRounds > 0 && m_link.Counts().givenUp == m_givenUpBeforeRound)
            m_link.ClearDoubt();
        EndReads();
        return;
    }
    if (m_confirmRounds == kConfirmRounds) {
        End(PassEnd::kFailed, {.code = ReasonCode::kOutOfStep});
        return;
    }
    ++m_confirmRounds;
    m_givenUpBeforeRound = m_link.Counts().givenUp;
    PlanSlots(0, true);
    std::reverse(m_steps.begin(), m_steps.end());
    SendStep();
}

// What a phase that reads has read, every value now sure, in the order of its slots.
void CPass::EndReads() {
    if (m_phase == Phase::kVerifying) {
        for (size_t k = 0; k < m_written.size(); ++k) {
            const VerifyMismatch& w = m_written[k];
            if (m_values[k] != w.sent)
                m_result.mismatches.push_back({w.address, w.sent, m_values[k]});
        }
    } else {
        for (size_t line = 0; line < m_values.size(); ++line)
            TakeRead(line, m_file.Lines()[line].Address(), m_values[line]);
    }
    EndPhase();
}

void CPass::TakeRead(size_t line, uint16_t address, uint16_t value) {
    const std::string_view label = LabelFor(line, address);
    std::string valueText;  // rendered once: the saved line and a difference show the same text
    AppendValueText(valueText, address, value, FactsOf(ModelAt(line)));
    AppendReadLine(m_result.driveValues, address, valueText, label);
    if (m_result.kind != PassKind::kCompare) return;
    ++m_result.compared;
    const ParameterLine& fileLine = m_file.Lines()[line];
    const std::optional<uint16_t> fileBits = DataBits(fileLine.data);
    if (fileBits && *fileBits == value) return;
    m_result.differences.push_back({address, std::string(label), std::string(fileLine.dataText),
                                    std::move(valueText), static_cast<uint32_t>(line)});
}

// The model in effect for a line: the one the file names from its first line that names
// one on, before that the one its length suggests.
DriveModel CPass::ModelAt(size_t line) const {
    const std::optional<size_t> at = m_file.DetectionLine();
    return at && *at <= line ? m_file.DetectedModel() : m_file.PresetModel();
}

// Labels go by address: an answer takes the catalogue line of its own register, so a file
// with lines left out or moved about is labelled as a whole one is. A register the model's
// catalogue does not know (or any, before the model is known) keeps its line's own label.
std::string_view CPass::LabelFor(size_t line, uint16_t address) const {
    const std::optional<size_t> at = m_file.DetectionLine();
    if (at && *at <= line) {
        const DriveModel model = m_file.DetectedModel();
        if (const int k = CatalogueLineOf(model, address, static_cast<int>(line - *at)); k >= 0)
            return CatalogueLabel(model, k).substr(0, kCatalogueLabelMax);
    }
    return m_file.Lines()[line].label;
}

const ModelLimits& CPass::LimitsAt(size_t line) {
    const DriveModel model = ModelAt(line);
    auto it = m_limits.find(model);
    if (it == m_limits.end()) it = m_limits.emplace(model, LimitsFor(model, m_file)).first;
    return it->second;
}

void CPass::OnLinkFault(const LinkFault& fault) {
    if (FallBackToSingles(fault)) return;
    // The register of the request in hand (a block read's first).
    const int32_t at = m_next > 0 ? m_steps[m_next - 1].address : -1;
    switch (fault.failure) {
        case LinkFailure::kRefused:
            m_result.exception = DriveException{m_steps[m_next - 1].address, fault.exceptionCode};
            End(PassEnd::kStopped, {.code = ReasonCode::kDriveException,
                                    .address = at,
                                    .exceptionCode = fault.exceptionCode});
            return;
        case LinkFailure::kNoAnswer:
            End(PassEnd::kFailed, {.code = ReasonCode::kNoAnswer,
                                   .address = at,
                                   .exceptionCode = fault.exceptionCode});
            return;
        case LinkFailure::kDamaged:
            End(PassEnd::kFailed,
                {.code = ReasonCode::kDamagedAnswer, .address = at, .damage = fault.kind});
            return;
        case LinkFailure::kOutOfStep:
            End(PassEnd::kFailed, {.code = ReasonCode::kOutOfStep});
            return;
        case LinkFailure::kPortLost:
            End(PassEnd::kFailed, {.code = ReasonCode::kPortLost});
            return;
    }
}

// A drive that refuses a block read (it does not know function 4 for more than one register,
// or not for these) or does not answer it is asked one register a request for the rest of
// the pass, from the register the refused block began with: nothing is lost, no value moves.
bool CPass::FallBackToSingles(const LinkFault& fault) {
    const Step step = m_steps[m_next - 1];
    if (step.count == 1) return false;
    const bool refused = fault.failure == LinkFailure::kRefused && fault.exceptionCode >= 1 &&
                         fault.exceptionCode <= 3;
    if (!refused && fault.failure != LinkFailure::kNoAnswer) return false;
    // The refused request's registers were counted on the bar when it went out.
    if (step.stepped > 0) {
        m_progressCount -= step.stepped;
        m_events.ProgressStep(-step.stepped);
    }
    if (m_phase == Phase::kWriting) return FallBackToSingleWrites();
    m_singles = true;
    m_result.blocksRefused = true;
    if (m_confirmRounds > 0) {
        PlanSlots(0, true);
        std::reverse(m_steps.begin(), m_steps.end());
    } else {
        PlanSlots(step.line, false);
    }
    SendStep();
    return true;
}

// A drive that refuses function 16 (or these registers in one request) or does not answer it
// is written one register a request with function 6 for the rest of the pass, from the first
// register of the refused request. A block write not answered may have been carried out:
// writing the same values again changes nothing.
bool CPass::FallBackToSingleWrites() {
    m_singleWrites = true;
    m_result.blockWritesRefused = true;
    std::vector<Step> rest;
    for (size_t s = m_next - 1; s < m_steps.size(); ++s) {
        const Step& run = m_steps[s];
        for (uint32_t k = 0; k < run.count; ++k)
            rest.push_back({run.line + k, static_cast<uint16_t>(run.address + k), 1,
                            m_writes[run.line + k].value, 0});
    }
    m_steps = std::move(rest);
    m_next = 0;
    SendStep();
    return true;
}

void CPass::EndPhase() {
    switch (m_phase) {
        case Phase::kReading:
            NoteLine(m_plan.end);
            // A compare saves nothing; a read saves its values over the opened file.
            if (m_result.kind == PassKind::kCompare ||
                m_files.SaveReplacing(TransferLogFileName(m_file.Path()), m_result.driveValues)) {
                End(PassEnd::kCompleted, {});
            } else {
                End(PassEnd::kFailed,
                    {.code = ReasonCode::kSaveFailed, .osReason = m_files.LastError()});
            }
            return;
        case Phase::kReadFirst:
            EndReadFirst();
            return;
        case Phase::kWriting:
            NoteLine(m_plan.end);
            if (m_written.empty()) {
                End(PassEnd::kCompleted, {});
                return;
            }
            StartPhase(Phase::kVerifying, static_cast<int32_t>(m_written.size()));
            BeginReads(m_written.size());
            SendStep();
            return;
        case Phase::kVerifying:
            if (m_result.mismatches.empty()) {
                End(PassEnd::kCompleted, {});
                return;
            }
            m_result.verifyReport = VerifyReport(m_result.mismatches, FactsOf(ModelAt(m_plan.end)));
            End(PassEnd::kFailed, {.code = ReasonCode::kVerifyMismatches,
                                   .count = static_cast<uint32_t>(m_result.mismatches.size())});
            return;
    }
}

// The drive's values are read, every one of them exact: saved as the backup, they decide
// what the write sends (changed-only), or make the plan a dry run ends with.
void CPass::EndReadFirst() {
    NoteLine(m_plan.end);
    if (!m_options.backupPath.empty() && !m_options.dryRun) {
        if (!m_files.SaveReplacing(m_options.backupPath, m_result.driveValues)) {
            End(PassEnd::kFailed,
                {.code = ReasonCode::kBackupFailed, .osReason = m_files.LastError()});
            return;
        }
        m_result.backupWritten = true;
    }
    m_result.driveValues.clear();
    PlanWrites();
    if (m_options.dryRun) {
        End(PassEnd::kCompleted, {});
        return;
    }
    int32_t range = m_progressRange;
    if (m_options.changedOnly) {
        range = 0;
        for (const Step& step : m_steps) range += step.count;
    }
    StartPhase(Phase::kWriting, range);
    SendStep();
}

void CPass::End(PassEnd end, Reason reason) {
    m_ended = true;
    m_link.SetOwner(nullptr);
    m_result.end = end;
    m_result.reason = std::move(reason);
    m_result.counts = m_link.Counts().Since(m_countsBefore);
    m_events.PassEnded(m_result);
}

void CPass::Disconnect() {
    if (m_ended) return;
    End(PassEnd::kCancelled, {.code = ReasonCode::kCancelled});
}

}  // namespace torvane
