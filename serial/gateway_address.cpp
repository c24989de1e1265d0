// Reading a gateway's address as a technician types it (tcp://HOST[:PORT], rtu+tcp://HOST:PORT)
// into its kind, host and port, with a reason when it is malformed. Portable, no OS header:
// the settings dialog and the command line check a typed address with it. Not for looking
// the host up or connecting (comm_posix.cpp, comm_win32.cpp).
#include <algorithm>
#include <string>

#include "serial/comm.h"

namespace torvane {

namespace {

// 'text' and what follows it, for a reason. (Built by appending: g++ 12 at -O3 warns of an
// overlap that is not there in the same words joined with operator+.)
std::string Quoted(std::string_view text, std::string_view tail) {
    std::string out;
    out.reserve(text.size() + tail.size() + 2);
    out += '\'';
    out.append(text);
    out += '\'';
    out.append(tail);
    return out;
}

struct Scheme {
    std::string_view prefix;
    PortKind kind;
};
constexpr Scheme kSchemes[] = {
    {"tcp://", PortKind::kModbusTcp},
    {"rtu+tcp://", PortKind::kRtuOverTcp},
};

// Addresses are ASCII whatever the user's locale, so these are too.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

// The value of a run of decimal digits, short enough not to overflow (the callers see to it).
long Decimal(std::string_view digits) {
    long value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// Four decimal parts of 0 to 255. The shortened forms a C library also takes ("10.1" for
// 10.0.0.1) are refused: typed into a plant's settings, they are a digit group left out.
bool IsIpv4(std::string_view text) {
    int parts = 0;
    size_t at = 0;
    for (;;) {
        const size_t dot = std::min(text.find('.', at), text.size());
        const std::string_view part = text.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit) ||
            Decimal(part) > 255)
            return false;
        ++parts;
        if (dot == text.size()) break;
        at = dot + 1;
    }
    return parts == 4;
}

// Counts the 16-bit groups of one side of an IPv6 address ("fe80:0:1", or "1:2.3.4.5" whose
// dotted tail counts two); -1 when a group is malformed.
int Ipv6Groups(std::string_view side, bool dottedTailAllowed) {
    if (side.empty()) return 0;
    int groups = 0;
    size_t at = 0;
    for (;;) {
        const size_t colon = std::min(side.find(':', at), side.size());
        const std::string_view group = side.substr(at, colon - at);
        const bool last = colon == side.size();
        if (last && dottedTailAllowed && group.find('.') != std::string_view::npos) {
            if (!IsIpv4(group)) return -1;
            groups += 2;
        } else if (group.empty() || group.size() > 4 ||
                   !std::all_of(group.begin(), group.end(), IsHexDigit)) {
            return -1;
        } else {
            ++groups;
        }
        if (last) return groups;
        at = colon + 1;
    }
}

// Eight groups, or fewer with one "::" standing for the zero groups left out.
bool IsIpv6(std::string_view text) {
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) return Ipv6Groups(text, true) == 8;
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    const int before = Ipv6Groups(text.substr(0, gap), false);
    const int after = Ipv6Groups(text.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// A host name: dot-separated labels of letters, digits, '-' and '_' (Windows computer
// names have them). All digits and dots is meant as an IPv4 address and must be one.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '.'; }))
        return IsIpv4(text);
    size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (IsLetter(c) || IsDigit(c) || c == '-' || c == '_') {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

std::optional<GatewayAddress> Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

}  // namespace

bool IsGatewayAddress(std::string_view text) {
    return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                       [&](const Scheme& s) { return StartsWithNoCase(text, s.prefix); });
}

std::optional<GatewayAddress> ParseGatewayAddress(std::string_view text, std::string* why) {
    const Scheme* scheme = nullptr;
    for (const Scheme& s : kSchemes)
        if (StartsWithNoCase(text, s.prefix)) scheme = &s;
    if (!scheme) return Refuse(why, "a gateway address starts with tcp:// or rtu+tcp://");

    GatewayAddress address;
    address.kind = scheme->kind;
    std::string_view rest = text.substr(scheme->prefix.size());
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return Refuse(why, "the ']' that ends the IPv6 address is missing");
        host = rest.substr(1, close - 1);
        if (!IsIpv6(host)) return Refuse(why, Quoted(host, " is not an IPv6 address"));
        rest = rest.substr(close + 1);
    } else {
        const size_t end = std::min(rest.find_first_of(":/"), rest.size());
        host = rest.substr(0, end);
        rest = rest.substr(end);
        if (std::count(rest.begin(), rest.end(), ':') > 1)
            return Refuse(why, "an IPv6 address goes in brackets, as in tcp://[::1]:502");
        if (host.empty()) return Refuse(why, "the host is missing");
        if (!IsHostName(host))
            return Refuse(why, Quoted(host, " is not a host name or IP address"));
    }
    address.host = std::string(host);

    if (rest.empty()) {
        // A Modbus TCP gateway has a port of its own; RTU carried over TCP has none.
        if (address.kind == PortKind::kRtuOverTcp)
            return Refuse(why, "the port is missing: rtu+tcp:// needs HOST:PORT");
        return address;
    }
    if (rest.front() != ':') return Refuse(why, Quoted(rest, " after the host is not a port"));
    const std::string_view digits = rest.substr(1);
    if (digits.empty()) return Refuse(why, "the port is missing after ':'");
    const bool number = digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), IsDigit);
    const long port = number ? Decimal(digits) : 0;
    if (port < 1 || port > 65535)
        return Refuse(why, "the port must be a number from 1 to 65535, not " + Quoted(digits, ""));
    address.port = static_cast<uint16_t>(port);
    return address;
}

}  // namespace torvane
