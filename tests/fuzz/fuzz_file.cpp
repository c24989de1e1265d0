// Fuzz target: an arbitrary parameter file through OPEN (load, Data column, model preset,
// limit fill) and then whole write and read passes against a drive that answers every
// request correctly, so every line is scanned, detected, encoded and checked.
#include <cstddef>
#include <cstdint>

#include "core/modbus_frame.h"
#include "fuzz_support.h"

using namespace torvane;
using namespace torvane::fuzz;

namespace {

void AnswerEverything(CTransferEngine& engine, CountingPort& port) {
    // A pass never sends more requests than the file has lines plus one; 4000 bounds it.
    for (int i = 0; i < 4000 && engine.AwaitingAnswer(); ++i) {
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
        engine.OnCommRxChar(answer, static_cast<size_t>(n));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietView view;
    CountingPort port;
    NoTimer timer;
    OneFile files;
    files.contents.assign(reinterpret_cast<const char*>(data), size);
    auto engine = std::make_unique<CTransferEngine>(view, port, timer, files);

    engine->OnOpenButton();
    engine->OnWriteButton();
    AnswerEverything(*engine, port);
    if (engine->AwaitingAnswer()) __builtin_trap();  // a pass that never ends

    engine->OnOpenButton();
    engine->OnReadButton();
    AnswerEverything(*engine, port);
    if (engine->AwaitingAnswer()) __builtin_trap();
    return 0;
}
