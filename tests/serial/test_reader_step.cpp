// The Windows reader's decision after each comm-event wait: queued bytes are always read,
// whatever events came with them.
#include <gtest/gtest.h>

#include "serial/reader_step.h"

using namespace torvane;
namespace ev = torvane::comm_event;

TEST(ReaderStep, QueuedBytesAreReadWhateverTheMaskSays) {
    struct Case {
        const char* name;
        bool waitOk;
        uint32_t mask;
        bool statusOk;
        uint32_t queued;
        ReaderStep step;
    } cases[] = {
        {"bytes", true, ev::kRxChar, true, 7, ReaderStep::kRead},
        {"bytes with a framing error", true, ev::kRxChar | ev::kErr, true, 7, ReaderStep::kRead},
        {"bytes with CTS", true, ev::kRxChar | ev::kCts, true, 8, ReaderStep::kRead},
        {"bytes with BREAK, RING and RLSD", true, ev::kRxChar | ev::kBreak | ev::kRing | ev::kRlsd,
         true, 1, ReaderStep::kRead},
        {"a line event alone, bytes queued", true, ev::kDsr, true, 5, ReaderStep::kRead},
        {"an error alone, bytes queued", true, ev::kErr, true, 5, ReaderStep::kRead},
        {"output empty, bytes queued", true, ev::kTxEmpty, true, 2, ReaderStep::kRead},
        {"no event, bytes queued", true, 0, true, 3, ReaderStep::kRead},
        {"failed wait, bytes queued", false, 0, true, 3, ReaderStep::kRead},
        {"EV_RXCHAR, queue already empty", true, ev::kRxChar, true, 0, ReaderStep::kWaitAgain},
        {"a line event, nothing queued", true, ev::kCts | ev::kErr, true, 0,
         ReaderStep::kWaitAgain},
        {"no event, nothing queued", true, 0, true, 0, ReaderStep::kSleepInRead},
        {"failed wait, nothing queued", false, 0, true, 0, ReaderStep::kSleepInRead},
        {"no status", true, ev::kRxChar, false, 0, ReaderStep::kPortGone},
        {"failed wait, no status", false, 0, false, 0, ReaderStep::kPortGone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextReaderStep(c.waitOk, c.mask, c.statusOk, c.queued), c.step) << c.name;
}
