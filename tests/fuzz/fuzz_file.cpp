// Fuzz target: an arbitrary parameter file through OPEN (the one parse, the model, the limit
// fill) and then whole write and read passes against a drive that answers every request
// correctly, so every line is planned, encoded and checked. A pass must end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/rtu.h"
#include "fuzz_support.h"

using namespace torvane;
using namespace torvane::fuzz;

namespace {

void AnswerEverything(CModbusLink& link, const QuietEvents& events, CountingPort& port,
                      StepClock& clock) {
    // A pass never sends more requests than the file has lines plus one; 4000 bounds it.
    size_t answered = 0;
    for (int i = 0; i < 4000 && !events.ended; ++i) {
        if (answered == port.frames) {
            if (!clock.running) return;
            clock.now = clock.due > clock.now ? clock.due : clock.now;
            link.OnTimer();
            continue;
        }
        answered = port.frames;
        uint8_t answer[8];
        int n;
        if (port.last[1] == 0x04) {
            answer[0] = port.last[0];
            answer[1] = 0x04;
            answer[2] = 0x02;
            answer[3] = port.last[3];  // any value will do; the address low byte varies it
            answer[4] = port.last[2];
            n = 5;
        } else {
            for (int k = 0; k < 6; ++k) answer[k] = port.last[k];
            n = 6;
        }
        const uint16_t crc = ModbusCrc16(answer, static_cast<uint16_t>(n));
        answer[n++] = static_cast<uint8_t>(crc >> 8);
        answer[n++] = static_cast<uint8_t>(crc);
        link.OnBytes({answer, static_cast<size_t>(n)});
    }
}

void RunPass(const CParameterFile& file, PassKind kind, OneFile& files) {
    QuietEvents events;
    CountingPort port;
    StepClock clock;
    CModbusLink link(port, clock);
    CPass pass(file, kind, {}, link, files, events);
    pass.Start();
    AnswerEverything(link, events, port, clock);
    if (!pass.Ended()) __builtin_trap();  // a pass that never ends
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OneFile files;
    files.contents.assign(reinterpret_cast<const char*>(data), size);
    OpenResult opened = OpenParameterFile(files, "fuzz.csv");
    if (!opened.file) return 0;
    RunPass(*opened.file, PassKind::kWrite, files);
    RunPass(*opened.file, PassKind::kRead, files);
    return 0;
}
