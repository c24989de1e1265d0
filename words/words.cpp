// Looking words up in a language's table and filling their fields. Not for the words
// themselves (ko.cpp, en.cpp).
#include "words/words.h"

#include <cstdio>

namespace torvane::words {

// Both tables are defined with external linkage in other translation units, as ko.cpp does for
// kKoreanTable.
extern const Table kKoreanTable;
extern const Table kEnglishTable;

namespace {

// The value is written zero-padded to `digits` uppercase hex digits: Hex(0x1A, 4) gives "001A". A
// negative value is cast to unsigned and prints as eight digits, which still fits in the buffer.
std::string Hex(int32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Any language other than kEnglish gets the Korean table.
const Table& TableOf(Language language) {
    return language == Language::kEnglish ? kEnglishTable : kKoreanTable;
}

const Table& Korean() { return kKoreanTable; }
const Table& English() { return kEnglishTable; }

// The name must match a table's name exactly, case included, so "KO" gives nullopt.
std::optional<Language> LanguageNamed(std::string_view name) {
    for (Language language : kLanguages)
        if (name == TableOf(language).name) return language;
    return std::nullopt;
}

// For example, "{count} {count|register|registers}" with count "2" becomes "2 registers". The text
// before each brace pair is copied, then the pair is replaced, and scanning resumes after its '}'.
std::string Fill(std::string_view pattern, std::initializer_list<Field> fields) {
    std::string out;
    size_t at = 0;
    while (at < pattern.size()) {
        const size_t open = pattern.find('{', at);
        const size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        // A '{' with no '}' after it ends the loop, and the append after the loop copies the rest
        // of the pattern unchanged.
        if (close == std::string_view::npos) break;
        out.append(pattern.substr(at, open - at));
        const std::string_view inside = pattern.substr(open + 1, close - open - 1);
        const size_t bar = inside.find('|');
        const std::string_view name = inside.substr(0, bar);
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (f.first == name) field = &f;
        if (!field) {
            out.append(pattern.substr(open, close - open + 1));
        } else if (bar == std::string_view::npos) {
            out += field->second;
        } else {
            // {name|one|other}: the word that goes with the number, "1 request", "2 requests".
            const std::string_view forms = inside.substr(bar + 1);
            const size_t split = forms.find('|');
            // The singular is chosen only for exactly "1"; "01" takes the other form. If the
            // braces hold no second form, a count that is not 1 gives nothing.
            out.append(field->second == "1"              ? forms.substr(0, split)
                       : split == std::string_view::npos ? std::string_view()
                                                         : forms.substr(split + 1));
        }
        at = close + 1;
    }
    out.append(pattern.substr(at));
    return out;
}

std::string Say(const Table& table, const Reason& reason) {
    const char* pattern = "";
    // A damaged answer whose damage was the CRC skips the reason table and uses the table's own
    // CRC text.
    if (reason.code == ReasonCode::kDamagedAnswer && reason.damage == AnswerKind::kCrc) {
        pattern = table.crcAnswer;
    } else {
        for (const ReasonWords& w : table.reasons)
            if (w.code == reason.code) pattern = w.text;
    }
    // Every field is offered to every pattern, and Fill ignores the ones a pattern does not name.
    // A negative address leaves {register} empty.
    std::string text =
        Fill(pattern, {{"line", std::to_string(reason.line)},
                       {"count", std::to_string(reason.count)},
                       {"register", reason.address >= 0 ? Hex(reason.address, 4) : ""},
                       {"code", Hex(reason.exceptionCode, 2)},
                       {"damage", std::string(DamageName(table, reason.damage))},
                       {"os", reason.osReason}});
    // Behind a gateway "no answer" is the gateway's word for the drive: say which word.
    if (reason.code == ReasonCode::kNoAnswer && IsGatewayMiss(reason.exceptionCode))
        text += Say(table, Text::kGatewayNoAnswer,
                    {{"code", Hex(reason.exceptionCode, 2)},
                     {"name", std::string(ExceptionName(table, reason.exceptionCode))}});
    return text;
}

// The table is searched linearly and the first match is used.
std::string Say(const Table& table, Text text, std::initializer_list<Field> fields) {
    for (const TextWords& w : table.texts)
        if (w.text == text) return Fill(w.words, fields);
    return {};
}

std::string EndMessage(const Table& table, const PassResult& result) {
    if (result.reason.code == ReasonCode::kCancelled) return {};
    if (result.reason.code == ReasonCode::kCompleted && result.kind == PassKind::kCompare)
        return {};
    return Say(table, result.reason);
}

std::string_view DamageName(const Table& table, AnswerKind kind) {
    const auto k = static_cast<size_t>(kind);
    // A kind past the end of the table's damage list gives an empty name rather than reading out
    // of range.
    return k < table.damage.size() ? table.damage[k] : "";
}

std::string_view ExceptionName(const Table& table, uint8_t code) {
    return code < table.exceptions.size() ? table.exceptions[code] : "";
}

}  // namespace torvane::words
