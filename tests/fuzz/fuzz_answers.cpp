// Fuzz target: a read or write pass of a small fixed file whose drive answers are
// arbitrary bytes in arbitrary chunks (split, stray, oversized). Whatever arrives, the
// engine must not write outside its buffers, must not save a log that was not built from
// checked answers, and must end or keep waiting without sending two requests at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    QuietView view;
    CountingPort port;
    NoTimer timer;
    OneFile files;
    files.contents = FixedFile(mode & 1);
    auto engine = std::make_unique<CTransferEngine>(view, port, timer, files);
    engine->OnOpenButton();
    (mode & 2) ? engine->OnReadButton() : engine->OnWriteButton();

    // The rest of the input is a sequence of chunks: a length byte, then that many bytes.
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0) n = 300;  // an oversized burst
        if (n > size - at) n = size - at;
        const size_t before = port.frames;
        engine->OnCommRxChar(data + at, n);
        at += n;
        if (port.frames > before + 1) __builtin_trap();  // one chunk, at most one request
        if (!files.saved.empty() && files.saved.find("ID:01,Addr:") != 0) __builtin_trap();
        if (mode & 4) engine->OnAnswerTimeout();
    }
    return 0;
}
