// The scan of a bus for drives. Not for what is read from them afterwards.
#include "core/scan.h"

#include <algorithm>
#include <charconv>

namespace torvane {

namespace {

std::optional<int> Number(std::string_view text) {
    int v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return v;
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseUnitList(std::string_view text) {
    std::vector<uint8_t> units;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const std::optional<int> first = Number(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : Number(item.substr(dash + 1));
        if (!first || !last || *first < 1 || *last > 247 || *first > *last) return {};
        for (int u = *first; u <= *last; ++u)
            if (std::find(units.begin(), units.end(), u) == units.end())
                units.push_back(static_cast<uint8_t>(u));
        if (comma == std::string_view::npos) return units;
        text.remove_prefix(comma + 1);
    }
}

CScan::CScan(CModbusLink& link, std::vector<uint8_t> units, IScanEvents& events)
    : m_link(link), m_units(std::move(units)), m_events(events) {}

CScan::~CScan() {
    if (!m_ended) m_link.SetOwner(nullptr);
}

void CScan::Start() {
    m_link.SetOwner(this);
    m_index = 0;
    m_probe = 0;
    Ask();
}

void CScan::Ask() {
    if (m_index == m_units.size()) {
        m_ended = true;
        m_link.SetOwner(nullptr);
        m_events.ScanEnded(false);
        return;
    }
    const uint8_t unit = m_units[m_index];
    if (m_probe == 0) m_events.UnitAsked(unit, m_index, m_units.size());
    m_link.Send(BuildRead(unit, AllModels()[m_probe].base));
}

void CScan::OnAnswer(std::span<const uint8_t>) {
    Next(ScanFind{m_units[m_index], AllModels()[m_probe].model});
}

void CScan::OnLinkFault(const LinkFault& fault) {
    const uint8_t unit = m_units[m_index];
    switch (fault.failure) {
        case LinkFailure::kRefused:
            // Not this model's register: perhaps the next one's.
            if (m_probe + 1 < AllModels().size()) {
                ++m_probe;
                Ask();
                return;
            }
            Next(ScanFind{unit, std::nullopt});
            return;
        case LinkFailure::kDamaged:
            // Something is there, speaking: but an answer from another unit is not this
            // one's, and after an answer was given up by silence a broken frame may be the
            // late answer of a unit asked before.
            if (fault.kind == AnswerKind::kUnit || m_link.InDoubt())
                Next(std::nullopt);
            else
                Next(ScanFind{unit, std::nullopt});
            return;
        case LinkFailure::kNoAnswer:
        case LinkFailure::kOutOfStep:
            Next(std::nullopt);
            return;
        case LinkFailure::kPortLost:
            m_ended = true;
            m_link.SetOwner(nullptr);
            m_events.ScanEnded(true);
            return;
    }
}

void CScan::Next(std::optional<ScanFind> find) {
    if (find) {
        m_found.push_back(*find);
        m_events.UnitFound(*find);
    }
    ++m_index;
    m_probe = 0;
    Ask();
}

}  // namespace torvane
