// The scan of a bus: exactly the units that answer are listed, each with the model its
// registers tell; a unit list is parsed as a technician types it.
#include <gtest/gtest.h>

#include "core/scan.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

TEST(UnitList, AsTyped) {
    using U = std::vector<uint8_t>;
    EXPECT_EQ(ParseUnitList("1-3,15"), (U{1, 2, 3, 15}));
    EXPECT_EQ(ParseUnitList("7,3,7"), (U{7, 3}));
    EXPECT_EQ(ParseUnitList("247"), (U{247}));
    EXPECT_EQ(ParseUnitList("1-247")->size(), 247u);
    for (const char* bad : {"", "0", "248", "3-1", "1,,2", "a", "1-", "-2", "1 ,2", "1-3-5"})
        EXPECT_FALSE(ParseUnitList(bad)) << bad;
}

namespace {

struct Recorder : IScanEvents {
    std::vector<uint8_t> asked;
    bool ended = false, lost = false;
    void UnitAsked(uint8_t unit, size_t, size_t) override { asked.push_back(unit); }
    void UnitFound(const ScanFind&) override {}
    void ScanEnded(bool portLost) override {
        ended = true;
        lost = portLost;
    }
};

}  // namespace

TEST(Scan, FindsExactlyTheUnitsThatAnswer) {
    FakeClock clock;
    FakePort port{clock};
    CModbusLink link{port, clock};
    link.Configure({100});
    Recorder events;
    CScan scan(link, *ParseUnitList("1-8"), events);
    // Unit 1 is a large drive, 3 a small one, 5 refuses both registers; the rest are silent.
    auto answer = [](const Bytes& r) -> Bytes {
        const uint16_t a = static_cast<uint16_t>(r[2] << 8 | r[3]);
        const bool large = a == 0x10FF;
        if (r[0] == 1) return large ? WithCrc({1, 4, 2, 0, 7}) : WithCrc({1, 0x84, 2});
        if (r[0] == 3) return large ? WithCrc({3, 0x84, 2}) : WithCrc({3, 4, 2, 0, 9});
        if (r[0] == 5) return WithCrc({5, 0x84, 2});
        return {};
    };
    scan.Start();
    size_t answered = 0;
    for (int n = 0; n < 100 && !scan.Ended(); ++n) {
        if (answered < port.sent.size()) {
            const Bytes a = answer(port.sent[answered++]);
            if (!a.empty()) {
                link.OnBytes(a);
                continue;
            }
        }
        clock.now = *clock.due;
        link.OnTimer();
    }
    ASSERT_TRUE(events.ended);
    EXPECT_FALSE(events.lost);
    EXPECT_EQ(events.asked.size(), 8u);
    const std::vector<ScanFind>& found = scan.Found();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].unit, 1);
    EXPECT_EQ(found[0].model, DriveModel::kLarge);
    EXPECT_EQ(found[1].unit, 3);
    EXPECT_EQ(found[1].model, DriveModel::kSmall);
    EXPECT_EQ(found[2].unit, 5);
    EXPECT_FALSE(found[2].model);
    // A silent unit is asked once, not for both models.
    EXPECT_EQ(port.sent.size(), 8u + 2u);
}

TEST(CompleteParameterFile, EveryRegisterOfTheModelReadyToRead) {
    for (DriveModel model : {DriveModel::kLarge, DriveModel::kSmall}) {
        const CParameterFile file(CompleteParameterFile(model), "x.csv");
        ASSERT_EQ(file.Lines().size(), FactsOf(model).addresses.size() + 1);
        for (size_t k = 0; k < FactsOf(model).addresses.size(); ++k) {
            EXPECT_EQ(file.Lines()[k].address, FactsOf(model).addresses[k]);
            EXPECT_EQ(file.Lines()[k].dataText, "0000");
        }
        EXPECT_EQ(file.DetectedModel(), model);
    }
}
