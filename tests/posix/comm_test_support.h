// Helpers shared by the serial-port and drive-simulator tests: gathering what the reader
// thread hands over, and running a step that must finish within a bound.
// Not for building frames: the tests spell their frames out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/chunk_pump.h"
#include "serial/comm.h"

namespace torvane::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the owner saw: the bytes, the size of every chunk, and whether the port was lost.
struct Received {
    std::vector<uint8_t> bytes;
    std::vector<size_t> chunks;
    bool lost = false;
};

// Takes chunks until `want` bytes have come, the port is lost or `limit` has passed.
// With want = 0 it listens for the whole of `limit` (to show that nothing comes).
inline Received Collect(CComm& /*comm*/, CChunkPump& pump, size_t want, Clock::duration limit) {
    Received got;
    const auto deadline = Clock::now() + limit;
    while (want == 0 || got.bytes.size() < want) {
        const auto n = pump.WaitForChunk(deadline);
        if (!n) break;
        if (*n == 0) {
            got.lost = true;
            break;
        }
        const std::span<const uint8_t> chunk = pump.Chunk();
        got.bytes.insert(got.bytes.end(), chunk.begin(), chunk.end());
        got.chunks.push_back(*n);
        pump.Release();
    }
    return got;
}

// Success for an open that worked, else the failure with the port's reason.
inline ::testing::AssertionResult Opened(const PortOpenResult& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.Error().device << ": " << result.Error().reason;
}

// A port and its owner on the heap, so that a step that hangs can be left behind on its
// own thread without the objects dying under it.
struct Port {
    std::shared_ptr<CChunkPump> pump = std::make_shared<CChunkPump>();
    std::shared_ptr<CComm> comm = std::make_shared<CComm>();
    Port() { comm->SetNotifyWindow(pump.get()); }
    ~Port() {
        // Close only if nothing is stuck with the objects: a stuck thread holds copies.
        if (comm.use_count() == 1) comm->CloseConnection();
    }
};

// Runs `step` on its own thread and reports whether it ended within `limit`. A step that
// does not end is abandoned (the test fails rather than hangs).
inline bool FinishesWithin(std::function<void()> step, Clock::duration limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([step = std::move(step), done] {
        step();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace torvane::testing
