// One pass over a parameter file, as a state machine: READ (the drive's values saved over the
// file), compare (the same requests, nothing saved) and WRITE (with an optional read before,
// for the backup or to write only what differs, and a verify read after). Its inputs are Start, the
// link's answers and faults, and Disconnect; its outputs go to IPassEvents, ending with a result
// value. Not for framing, retries or answer pairing (link.h) or for parsing the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass_events.h"
#include "core/pass_plan.h"
#include "core/write_encoding.h"

namespace torvane {

class CPass : private ILinkOwner {
  public:
    // The pass reads `file` and uses `link`, `files` and `events` for as long as it lives.
    CPass(const CParameterFile& file, PassKind kind, const PassOptions& options, CModbusLink& link,
          IFileStore& files, IPassEvents& events);
    ~CPass() override;
    CPass(const CPass&) = delete;
    CPass& operator=(const CPass&) = delete;

    // Refuses a pass that would not reach the file's last parameter line (and a write with a
    // Data field that cannot be sent) before anything is sent; otherwise sends the first
    // request. The end may come at once: PassEnded says so either way.
    void Start();
    // The user disconnected: the pass ends where it is, silently, awaiting nothing.
    void Disconnect();

    bool Ended() const { return m_ended; }
    const PassOptions& Options() const { return m_options; }
    const PassResult& Result() const { return m_result; }
    // The result moved out, for the one who runs the pass, once it has ended.
    PassResult TakeResult() { return std::move(m_result); }

  private:
    // kReadFirst: a write's read of the drive before it writes (the backup, changed-only).
    enum class Phase { kReading, kReadFirst, kWriting, kVerifying };
    struct Step {
        uint32_t line;     // the first register's slot: its file line, or in a verify its
                           // entry of m_written
        uint16_t address;  // the first register
        uint16_t count;    // registers
        uint16_t value;    // what a single write sends
        int32_t stepped;   // registers the bar moved for it
    };

    // ILinkOwner
    void OnAnswer(std::span<const uint8_t> pdu) override;
    void OnLinkFault(const LinkFault& fault) override;
    void OnQuiet() override;

    bool Refuse();
    bool EncodeWrites();
    // A phase that reads: every slot once, then the ones in doubt again until they agree.
    void BeginReads(size_t slots);
    void PlanSlots(size_t first, bool onlyDoubtful);
    uint16_t AddressOfSlot(size_t slot) const;
    bool AnyDoubtful() const;
    bool ReadsFirst() const;
    void PlanWrites();
    void AddWriteStep(size_t line);
    void PlanDryRunLine(size_t line);
    void SendWrite(const Step& step);
    // Whether the register of `address` may join a request of `count` registers that ends at
    // `previous`, in requests of at most `limit`.
    bool Joins(uint16_t previous, uint16_t address, uint16_t count, uint16_t limit) const;
    uint16_t ReadLimit() const;
    uint16_t WriteLimit() const;
    bool FallBackToSingleWrites();
    bool FallBackToSingles(const LinkFault& fault);
    void SendStep();
    void NoteLine(size_t line);
    void TakeValue(size_t slot, uint16_t value, bool doubtful);
    void TakeRead(size_t line, uint16_t address, uint16_t value);
    void EndPhase();
    void EndReads();
    void EndReadFirst();
    void StartPhase(Phase phase, int32_t progressRange);
    void End(PassEnd end, Reason reason);
    int32_t StepProgress(int32_t registers);
    DriveModel ModelAt(size_t line) const;
    std::string_view LabelFor(size_t line, uint16_t address) const;
    const ModelLimits& LimitsAt(size_t line);

    const CParameterFile& m_file;
    const PassOptions m_options;
    CModbusLink& m_link;
    IFileStore& m_files;
    IPassEvents& m_events;

    PassResult m_result;
    LinkCounts m_countsBefore;
    bool m_ended = false;
    Phase m_phase = Phase::kReading;
    PassPlan m_plan;
    std::vector<Step> m_steps;
    size_t m_next = 0;  // the step to send next; m_next - 1 is the one awaiting its answer
    std::vector<EncodedValue> m_writes;     // a write's values, one per line sent, encoded first
    std::vector<VerifyMismatch> m_written;  // what the verify reads back (sent: the value)
    // A phase that reads: each slot's value, and whether it still waits for a second reading
    // that agrees (it was taken while the link was in doubt).
    std::vector<uint16_t> m_values;
    std::vector<uint8_t> m_doubtful;
    int m_confirmRounds = 0;  // rounds of second readings in this phase
    uint32_t m_givenUpBeforeRound = 0;
    uint32_t m_foreignBefore = 0;                // LinkCounts::Foreign when the phase began
    std::map<DriveModel, ModelLimits> m_limits;  // each model's, made when a line first needs them
    bool m_modelShown = false;
    bool m_singles = false;  // block reads were refused or not answered: one register a request
    bool m_singleWrites = false;  // the same for block writes
    size_t m_reportedUpTo = 0;    // lines before this one have had their range report
    bool m_rangeHit = false;
    int32_t m_progressRange = 0;
    int32_t m_progressCount = 0;
};

}  // namespace torvane
