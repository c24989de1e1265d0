// Fuzz target: a read or write pass of a small fixed file (single requests, or blocks of both
// functions 4 and 16 with a write that reads first) whose drive answers are arbitrary
// bytes in arbitrary chunks (split, stray, oversized), with the timer expiring between them
// or not. Whatever arrives, the link must not write outside its buffers, must not save a
// file that was not built from checked answers, and must never have two requests out at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"

using namespace torvane;
using namespace torvane::fuzz;

namespace {

std::string FixedFile(bool large) {
    std::string text;
    const char* lines[] = {"10FF", "1100", "1101", "1709", "1C29", "1C2A"};
    const char* small[] = {"D0FF", "D100", "D101", "D102", "D103", "D104"};
    for (int i = 0; i < 6; ++i) {
        text += "ID:01,Addr:";
        text += large ? lines[i] : small[i];
        text += ",Data:0001,x\r\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    QuietEvents events;
    CountingPort port;
    StepClock clock;
    OneFile files;
    files.contents = FixedFile(mode & 1);
    CModbusLink link(port, clock);
    link.Configure({1000, (mode >> 3) & 3, 0, (mode & 32) != 0});
    OpenResult opened = OpenParameterFile(files, "fuzz.csv");
    if (!opened.file) __builtin_trap();
    PassOptions options;
    options.verify = (mode & 64) != 0;
    // Block reads and block writes (function 16: 10FF-1101 is one run), a write reading first
    // to send only what differs.
    if (mode & 128) {
        options.block = 125;
        options.blockWrites = true;
        options.changedOnly = true;
    }
    CPass pass(*opened.file, (mode & 2) ? PassKind::kRead : PassKind::kWrite, options, link, files,
               events);
    pass.Start();

    // The rest of the input is a sequence of chunks: a length byte, then that many bytes.
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0) n = 300;  // an oversized burst
        if (n > size - at) n = size - at;
        const size_t before = port.frames;
        link.OnBytes({data + at, n});
        at += n;
        if (port.frames > before + 1) __builtin_trap();  // one chunk, at most one request
        if (!files.saved.empty() && files.saved.find("ID:01,Addr:") != 0) __builtin_trap();
        if ((mode & 4) && clock.running) {
            clock.now = clock.due > clock.now ? clock.due : clock.now + 1;
            link.OnTimer();
        }
    }
    return 0;
}
