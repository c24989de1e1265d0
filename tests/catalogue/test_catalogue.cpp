// The parameter-name catalogues: their size and line form, the order of the large model's codes
// against the address tables, what AppendCatalogue adds, and the code page 949 bytes.
// Not for the limit tables (test_limit_tables.cpp), which only read the line numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "catalogue/catalogue.h"

namespace torvane {
namespace {

std::string Large() {
    std::string text;
    AppendLargeCatalogue(text);
    return text;
}

std::string Small() {
    std::string text;
    AppendSmallCatalogue(text);
    return text;
}

// The parts of the text between LFs; every line keeps its CR. Text after the last LF is dropped.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// What the response handler copies into the log: the line up to, not including, its TAB.
std::string Label(const std::string& line) { return line.substr(0, line.find('\t')); }

std::string Hex(const std::string& bytes) {
    std::string hex;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    return hex;
}

struct Model {
    const char* name;
    DriveModel model;
    std::string (*build)();
    std::size_t lines;
};

const Model kModels[] = {
    {"large", DriveModel::kLarge, Large, 597},
    {"small", DriveModel::kSmall, Small, 81},
};

TEST(Catalogue, EveryLineIsCommaLabelTabBangCrLf) {
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.name);
        const std::string text = model.build();
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), model.lines);
        ASSERT_EQ(text.back(), '\n');  // nothing after the last line
        for (std::size_t k = 0; k < lines.size(); ++k) {
            SCOPED_TRACE(k);
            const std::string& line = lines[k];
            const std::size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos);
            EXPECT_EQ(line.front(), ',');
            // The handler copies at most 50 bytes of a line and must reach the TAB.
            EXPECT_LE(tab, 47u);
            EXPECT_EQ(line.find_first_of("\t\r", 1), tab) << "stray TAB or CR in the label";
            EXPECT_EQ(line.find_first_not_of(' ', tab + 1), line.size() - 2);
            EXPECT_EQ(line.substr(line.size() - 2), "!\r");
        }
    }
}

// Lines whose exact bytes matter: the first and last of each model, the labels that end in
// spaces, the longest label and one with a middle dot. The CP949 bytes come from a converter
// other than the one the build uses.
struct QuotedLine {
    const char* model;
    int line;
    const char* labelHex;
    const char* tail;
    const wchar_t* label;
};

const QuotedLine kQuoted[] = {
    {"large", 0, "2c4452563030c1a1c7c120c4dab5e52c25c1d6c0c7", "\t!\r", L",DRV00점프 코드,%주의"},
    {"large", 4, "2c4452563034b0a8bcd320bdc3b0a320", "\t!\r", L",DRV04감속 시간 "},
    {"large", 310, "2c434f4d3239496e20496e7374616e636520202020", "\t!\r", L",COM29In Instance    "},
    {"large", 328, "2c434f4d34394f757420496e7374616e63652020", "\t    !\r",
     L",COM49Out Instance  "},
    {"large", 596, "2c4d3432c8b8c0fcbcf620c7a5bdc320b4dcc0a7", "\t!\r", L",M42회전수 표시 단위"},
    {"small", 0, "2c436d642e20667265712c2520c1d6bcd220bcb3c1a420c0afc0c720bbe7c7d7", "\t!\r",
     L",Cmd. freq,% 주소 설정 유의 사항"},
    {"small", 2,
     "2c4445432028b0a8bcd320bdc3b0a3292c6578292044313030b9f8c1f6c0ccb8e92044306666b7ce20bcb3c1a4"
     "c7d4",
     "\t!\r", L",DEC (감속 시간),ex) D100번지이면 D0ff로 설정함"},
    {"small", 8, "2cc1a4a1a4bfaac8b8c0fcb1ddc1f6", "\t!\r", L",정·역회전금지"},
    {"small", 80, "2cc1d6c6c4bcf620c0d4b7c220bbf3bdc720bdc320bfeec0fcb9e6b9fd", "\t!\r",
     L",주파수 입력 상실 시 운전방법"},
};

#ifdef _WIN32
std::wstring FromCodePage949(const std::string& bytes) {
    const int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        wide.data(), n);
    return wide;
}
#endif

// Each line's label as the pass labels a register with it: the line up to its TAB, and
// nothing for a line the model does not have.
TEST(Catalogue, EveryLinesLabelIsItsTextUpToTheTab) {
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.name);
        const std::vector<std::string> lines = Lines(m.build());
        for (std::size_t k = 0; k < lines.size(); ++k)
            ASSERT_EQ(std::string(CatalogueLabel(m.model, static_cast<int>(k))), Label(lines[k]))
                << "line " << k;
        EXPECT_EQ(CatalogueLabel(m.model, static_cast<int>(lines.size())), "");
        EXPECT_EQ(CatalogueLabel(m.model, -1), "");
    }
}

TEST(Catalogue, QuotedLinesAreExactCodePage949) {
    const std::vector<std::string> large = Lines(Large());
    const std::vector<std::string> small = Lines(Small());
    for (const QuotedLine& q : kQuoted) {
        SCOPED_TRACE(std::string(q.model) + " line " + std::to_string(q.line));
        const std::vector<std::string>& lines = std::string(q.model) == "large" ? large : small;
        ASSERT_LT(static_cast<std::size_t>(q.line), lines.size());
        const std::string& line = lines[q.line];
        const std::string label = Label(line);
        EXPECT_EQ(Hex(label), q.labelHex);
        EXPECT_EQ(line.substr(label.size()), q.tail);
#ifdef _WIN32
        EXPECT_EQ(FromCodePage949(label), std::wstring(q.label));
#endif
    }
}

// Group letters of the large model's codes, in address order: group g starts at 0x10FF + 0x100 g.
const char* const kGroups[] = {"DRV", "BAS", "ADV", "CON", "IN",  "OUT",
                               "COM", "APP", "AUT", "APO", "PRT", "M"};

// Address of the code that starts a large-model label (",DRV04..."), or -1 if there is none.
int AddressOfCode(const std::string& line) {
    std::size_t end = 1;
    while (end < line.size() && line[end] >= 'A' && line[end] <= 'Z') ++end;
    const std::string letters = line.substr(1, end - 1);
    if (end + 2 > line.size() || !std::isdigit(static_cast<unsigned char>(line[end])) ||
        !std::isdigit(static_cast<unsigned char>(line[end + 1]))) {
        return -1;
    }
    const int n = (line[end] - '0') * 10 + (line[end + 1] - '0');
    for (int g = 0; g < 12; ++g) {
        if (letters == kGroups[g]) return 0x10FF + 0x100 * g + n;
    }
    return -1;
}

TEST(Catalogue, LargeCodesMatchTheAddressTableInAscendingOrder) {
    const std::vector<std::string> lines = Lines(Large());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLargeCatalogueLines));
    int previous = 0;
    for (int k = 0; k < kLargeCatalogueLines; ++k) {
        SCOPED_TRACE("line " + std::to_string(k) + ": " + Hex(Label(lines[k])));
        EXPECT_EQ(AddressOfCode(lines[k]), kLargeCatalogueAddresses[k]);
        EXPECT_GT(kLargeCatalogueAddresses[k], previous);
        previous = kLargeCatalogueAddresses[k];
    }
    EXPECT_EQ(kLargeCatalogueAddresses[0], kLargeBase);
    EXPECT_EQ(kLargeCatalogueAddresses[kLargeCatalogueLines - 1], kLastLargeAddress);

    // The limit tables know IN62 (0x153D) without a line, and APP46 and APO37 with one.
    const auto listed = [](uint16_t address) {
        for (uint16_t a : kLargeCatalogueAddresses) {
            if (a == address) return true;
        }
        return false;
    };
    EXPECT_FALSE(listed(0x153D));
    EXPECT_TRUE(listed(0x182D));
    EXPECT_TRUE(listed(0x1A24));
}

// Line numbers that the limit tables read Data values from, and where each group begins.
TEST(Catalogue, LinesSitAtTheNumbersOtherCodeRefersTo) {
    const std::vector<std::string> lines = Lines(Large());
    const struct {
        int line;
        const char* code;
    } kLarge[] = {
        {18, "DRV19"},  {19, "DRV20"},  {21, "BAS00"},  {23, "BAS02"},  {75, "ADV00"},
        {97, "ADV25"},  {100, "ADV28"}, {104, "ADV32"}, {121, "ADV67"}, {131, "CON00"},
        {185, "CON78"}, {188, "CON82"}, {190, "IN00"},  {195, "IN08"},  {199, "IN12"},
        {206, "IN23"},  {214, "IN38"},  {218, "IN42"},  {225, "IN53"},  {246, "OUT00"},
        {286, "COM00"}, {310, "COM29"}, {328, "COM49"}, {365, "APP00"}, {398, "AUT00"},
        {468, "APO00"}, {515, "PRT00"}, {549, "PRT42"}, {554, "PRT53"}, {557, "PRT56"},
        {559, "PRT58"}, {571, "M00"},   {592, "M29"},   {596, "M42"},
    };
    for (const auto& c : kLarge) {
        EXPECT_EQ(lines[c.line].substr(0, std::string(c.code).size() + 1),
                  std::string(",") + c.code)
            << "line " << c.line;
    }

    const struct {
        int line;
        uint16_t address;
    } kSmall[] = {
        {0, 0xD0FF},  {6, 0xD105},  {7, 0xD203},  {19, 0xD20F}, {51, 0xD22F}, {52, 0xD231},
        {71, 0xD244}, {72, 0xD247}, {78, 0xD24D}, {79, 0xD24F}, {80, 0xD250},
    };
    for (const auto& c : kSmall) {
        EXPECT_EQ(kSmallCatalogueAddresses[c.line], c.address) << "small line " << c.line;
    }
    for (int k = 1; k < kSmallCatalogueLines; ++k) {
        EXPECT_GT(kSmallCatalogueAddresses[k], kSmallCatalogueAddresses[k - 1]) << k;
    }
}

// The model's own catalogue, appended: what the text held stays in front of it.
TEST(Catalogue, AppendCatalogueAddsTheModelsLinesAfterTheText) {
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.name);
        std::string text = "kept";
        AppendCatalogue(model.model, text);
        EXPECT_TRUE(text == "kept" + model.build());
        AppendCatalogue(model.model, text);
        EXPECT_TRUE(text == "kept" + model.build() + model.build());
    }
}

// What the program takes from each model's facts must agree with the model's own registers:
// a file a read pass saves names its model by its first address digit, a scan finds a model
// by its first register, and the value forms and limits are found by address across models.
TEST(ModelFacts, EveryModelsFactsAgreeWithItsRegisters) {
    std::vector<uint16_t> taken;
    for (const ModelFacts& facts : AllModels()) {
        SCOPED_TRACE(std::string(facts.label));
        EXPECT_EQ(&FactsOf(facts.model), &facts);
        ASSERT_FALSE(facts.addresses.empty());
        EXPECT_EQ(facts.addresses.front(), facts.base);  // the register a scan asks for
        EXPECT_EQ(
            static_cast<size_t>(std::count(facts.catalogue.begin(), facts.catalogue.end(), '\n')),
            facts.addresses.size());
        uint16_t previous = 0;
        for (uint16_t a : facts.addresses) {
            char text[5];
            std::snprintf(text, sizeof text, "%04X", a);
            EXPECT_EQ(ModelOfAddressDigit(static_cast<uint8_t>(text[0])), facts.model) << text;
            EXPECT_TRUE(HasLimitEntry(facts.model, a)) << text;
            EXPECT_GT(a, previous) << text;
            previous = a;
        }
        // No two models share a register.
        for (uint16_t a : taken) EXPECT_FALSE(HasLimitEntry(facts.model, a)) << std::hex << a;
        taken.insert(taken.end(), facts.addresses.begin(), facts.addresses.end());
        // A file of exactly the model's preset size is taken for it.
        EXPECT_EQ(PresetModelOfSize(facts.presetBytes), facts.model);
    }
}

}  // namespace
}  // namespace torvane
