// The Windows reader's decision after a comm-event wait. Portable; see reader_step.h.
#include "serial/reader_step.h"

namespace torvane {

ReaderStep NextReaderStep(bool waitOk, uint32_t mask, bool statusOk, uint32_t queued) {
    if (!statusOk) return ReaderStep::kPortGone;
    if (queued > 0) return ReaderStep::kRead;
    // Some drivers (Wine's, on a pseudo-terminal) end the wait at once with no event at
    // all, or fail it; waiting again would spin.
    if (!waitOk || mask == 0) return ReaderStep::kSleepInRead;
    return ReaderStep::kWaitAgain;
}

}  // namespace torvane
