// Which units answer on a bus, and which model each is: every unit of a list is asked for the
// first register of each model in turn (the large model first), until it answers one with a
// value. A unit that refuses them all still answers: it is listed, its model unknown.
// Not for passes over a file (pass.h); one request at a time through the same link.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/model.h"
#include "core/link.h"

namespace torvane {

struct ScanFind {
    uint8_t unit = 0;
    std::optional<DriveModel> model;  // nothing: it answers, but with no model's register
};

class IScanEvents {
  public:
    virtual ~IScanEvents() = default;
    // Before each unit is asked: its position in the list, for a progress line.
    virtual void UnitAsked(uint8_t unit, size_t index, size_t total) = 0;
    virtual void UnitFound(const ScanFind& find) = 0;
    // The scan has ended: every unit was asked, or the port went away (`portLost`).
    virtual void ScanEnded(bool portLost) = 0;
};

// "1-10,15" as units in the order given, each once; nothing for a list that is not one
// (a unit outside 1-247, an empty item, a range going down).
std::optional<std::vector<uint8_t>> ParseUnitList(std::string_view text);

class CScan : private ILinkOwner {
  public:
    CScan(CModbusLink& link, std::vector<uint8_t> units, IScanEvents& events);
    ~CScan() override;
    CScan(const CScan&) = delete;
    CScan& operator=(const CScan&) = delete;

    void Start();
    bool Ended() const { return m_ended; }
    const std::vector<ScanFind>& Found() const { return m_found; }

  private:
    void OnAnswer(std::span<const uint8_t> pdu) override;
    void OnLinkFault(const LinkFault& fault) override;
    void Ask();
    void Next(std::optional<ScanFind> find);

    CModbusLink& m_link;
    const std::vector<uint8_t> m_units;
    IScanEvents& m_events;
    std::vector<ScanFind> m_found;
    size_t m_index = 0;
    size_t m_probe = 0;  // the model (in AllModels) whose first register the unit is asked for
    bool m_ended = false;
};

}  // namespace torvane
