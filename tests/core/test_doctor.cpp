// The link-settings search against a drive played on a fake clock: it is found at whatever
// line setting, unit and echo it has, in the order the search promises (the usual units at
// every line before the rest), its answer times give the time-out and gap to use, a block
// read is tried, and a bus without a drive ends, bounded, with nothing.
#include <gtest/gtest.h>

#include "core/doctor.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

struct Drive {
    LineTrial line;
    uint8_t unit = 1;
    bool echo = false;  // the adapter in front of it echoes
    uint64_t latencyUs = 1000;
    bool blocks = true;  // takes a read of more than one register
};

struct Recorder : IDoctorEvents {
    std::vector<std::pair<std::optional<LineTrial>, uint8_t>> tried;  // (line, first unit)
    int echoes = 0;
    std::vector<uint8_t> found;
    int ended = 0;
    void Trying(const std::optional<LineTrial>& line, uint8_t first, uint8_t, size_t,
                size_t) override {
        tried.emplace_back(line, first);
    }
    void EchoFound() override { ++echoes; }
    void DriveFound(const DoctorResult::Drive& d) override { found.push_back(d.unit); }
    void SearchEnded(const DoctorResult&) override { ++ended; }
};

// Plays the front end and the line: reopens the port when asked, echoes when the adapter
// does, and lets each drive answer only while the port is set to its line.
struct Bench {
    FakeClock clock;
    FakePort port{clock};
    Recorder events;
    std::vector<Drive> drives;
    bool echo = false;
    std::optional<LineTrial> line;
    int opens = 0;

    DoctorResult Run(DoctorSettings settings) {
        CDoctor doctor(port, clock, std::move(settings), events);
        doctor.Start();
        size_t handled = 0;
        for (int step = 0; step < 100000 && !doctor.Ended(); ++step) {
            if (doctor.Waiting()) {
                line = doctor.WantedLine();
                ++opens;
                doctor.LineReady(true);
                continue;
            }
            if (handled < port.sent.size()) {
                const Bytes request = port.sent[handled++];
                if (echo) doctor.OnBytes(request);
                if (doctor.Ended() || handled < port.sent.size()) continue;
                if (const auto answer = AnswerOf(request)) {
                    clock.now += answer->first;
                    doctor.OnBytes(answer->second);
                    continue;
                }
            }
            if (!clock.Running()) {
                ADD_FAILURE() << "the search waits for nothing";
                break;
            }
            clock.now = *clock.due;
            doctor.OnTimer();
        }
        EXPECT_TRUE(doctor.Ended());
        EXPECT_EQ(events.ended, 1);
        return doctor.Result();
    }

    // The answer of the drive the request reaches, after its latency; none for silence.
    std::optional<std::pair<uint64_t, Bytes>> AnswerOf(const Bytes& r) const {
        for (const Drive& d : drives) {
            if (r[0] != d.unit || (line && !(*line == d.line))) continue;
            const uint16_t count = static_cast<uint16_t>(r[4] << 8 | r[5]);
            const uint16_t address = static_cast<uint16_t>(r[2] << 8 | r[3]);
            if (count > 1 && !d.blocks) return std::nullopt;
            if (count == 1 && address != FactsOf(DriveModel::kLarge).base)
                return std::pair{d.latencyUs, WithCrc({d.unit, 0x84, 0x02})};
            Bytes a = {d.unit, 0x04, static_cast<uint8_t>(2 * count)};
            for (uint16_t i = 0; i < count; ++i) a.insert(a.end(), {0x00, 0x07});
            return std::pair{d.latencyUs, WithCrc(a)};
        }
        return std::nullopt;
    }
};

DoctorSettings Serial(bool all = false) {
    DoctorSettings s;
    s.lines = SearchLines();
    for (int u = 1; u <= 247; ++u)
        (u <= kUsualUnitCount ? s.firstUnits : s.laterUnits).push_back(static_cast<uint8_t>(u));
    s.all = all;
    return s;
}

}  // namespace

TEST(Doctor, FindsTheDriveAtItsLineUnitAndEcho) {
    using enum LineParity;
    const struct Case {
        const char* name;
        Drive drive;
    } cases[] = {
        {"the program's default", {{19200, kNone, 1}, 1}},
        {"9600 8E1 unit 7", {{9600, kEven, 1}, 7}},
        {"38400 8N2 unit 1 behind an echoing adapter", {{38400, kNone, 2}, 1, true}},
        {"115200 8O2 unit 200: the second round", {{115200, kOdd, 2}, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench rig;
        rig.drives = {c.drive};
        rig.echo = c.drive.echo;
        const DoctorResult r = rig.Run(Serial());
        ASSERT_EQ(r.drives.size(), 1u);
        EXPECT_EQ(r.drives[0].unit, c.drive.unit);
        EXPECT_EQ(r.drives[0].model, DriveModel::kLarge);
        EXPECT_EQ(r.line, c.drive.line);
        EXPECT_EQ(r.echo, c.drive.echo);
        EXPECT_EQ(rig.events.echoes, c.drive.echo ? 1 : 0);
        // Found at the first line that could answer: the line found is the last opened.
        EXPECT_EQ(rig.line, c.drive.line);
        // The usual units are asked at every line before any other unit.
        const size_t lines = SearchLines().size();
        for (size_t i = 0; i < rig.events.tried.size(); ++i)
            EXPECT_EQ(rig.events.tried[i].second, i < lines ? 1 : kUsualUnitCount + 1) << i;
        EXPECT_EQ(r.timed, 30);
        EXPECT_EQ(r.answered, 30);
    }
}

TEST(Doctor, NoDriveAsksEveryUnitAtEveryLineOnceAndEndsWithNothing) {
    Bench rig;
    const DoctorResult r = rig.Run(Serial());
    EXPECT_TRUE(r.drives.empty());
    EXPECT_FALSE(r.line);
    const size_t lines = SearchLines().size();
    EXPECT_EQ(rig.opens, static_cast<int>(2 * lines));
    // The echo test frame, then 247 units at each line.
    EXPECT_EQ(rig.port.sent.size(), 1 + 247 * lines);
    // Bounded: each unit costs its probe time-out and its wire time, nothing more.
    uint64_t bound = 0;
    for (const LineTrial& l : SearchLines()) bound += 247 * (100'000 + WireUs(l, 2 * 8 + 7 + 3.5));
    EXPECT_LE(rig.clock.now - 1'000'000, bound + 100'000);
}

TEST(Doctor, AnswerTimesGiveTheTimeoutGapAndBlock) {
    using enum LineParity;
    const LineTrial at9600{9600, kEven, 1};
    const struct Case {
        const char* name;
        Drive drive;
        uint32_t timeoutMs, gapMs;
        bool blocks;
    } cases[] = {
        // 15 characters of wire and 3.5 of silence at 9600 are 21 ms: 120 ms is a slow drive.
        {"a slow drive", {at9600, 3, false, 120'000}, 290, 0, true},
        // 1 ms: faster than the request and answer could cross the line.
        {"an answer too soon", {at9600, 3, false, 1'000}, 100, 5, true},
        {"block reads refused by silence", {at9600, 3, false, 30'000, false}, 110, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench rig;
        rig.drives = {c.drive};
        const DoctorResult r = rig.Run(Serial());
        ASSERT_EQ(r.drives.size(), 1u);
        EXPECT_EQ(r.longestUs, c.drive.latencyUs);
        EXPECT_EQ(r.timeoutMs, c.timeoutMs);
        EXPECT_EQ(r.gapMs, c.gapMs);
        EXPECT_GT(r.blockTried, 1);
        EXPECT_EQ(r.block, c.blocks ? r.blockTried : 1);
        EXPECT_EQ(rig.port.sent.back()[5], r.blockTried);  // the block read was the last
    }
}

TEST(Doctor, AllListsEveryDriveAtTheLineFoundAndTriesNoOtherLine) {
    using enum LineParity;
    const LineTrial line{19200, kEven, 1};
    Bench rig;
    rig.drives = {{line, 4}, {line, 2}, {line, 130}, {{9600, kNone, 1}, 150}};
    const DoctorResult r = rig.Run(Serial(true));
    EXPECT_EQ(rig.events.found, (std::vector<uint8_t>{2, 4, 130}));
    EXPECT_EQ(r.line, line);
    EXPECT_EQ(rig.line, line);
    EXPECT_EQ(r.drives.front().unit, 2);
}
