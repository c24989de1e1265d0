// The program's words: what a front end says about a reason (core/reason.h) and its own
// texts, one table per language (Korean, the program's own, and English). The dialog and
// the command line both say everything through here, so a language is a table.
// Not for labels (catalogue/), the range report or anything written to a file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/pass_events.h"
#include "core/reason.h"

namespace torvane::words {

enum class Language : uint8_t { kKorean, kEnglish };
inline constexpr Language kLanguages[] = {Language::kKorean, Language::kEnglish};

// The front ends' own texts. A text may hold fields in braces ("{unit}"), filled by Say.
enum class Text : uint8_t {
    // Both front ends.
    kCheckPort,      // a request could not be written to the port
    kConnectButton,  // a request written while the port was closing
    kCheckError,     // the status box after a value was clamped
    kNoPass,         // an answer while no pass runs (the user guide lists it)
    // The command line.
    kSaved,          // {file}
    kFileEmpty,      // {file}
    kNotFolder,      // {path}
    kAskingUnit,     // {unit} {index} {total}
    kFoundUnit,      // {unit} {model}
    kModelUnknown,   //
    kPortWentAway,   //
    kUnitPrefix,     // {unit}: put before every message while several units are passed over
    kUnitHeading,    // {unit}: above a unit's differences
    kUnitTableHead,  // the columns of the units' table
    kOutcomeCompleted,
    kOutcomeFailed,      // {message}
    kOutcomeDiffer,      // {count}
    kOutcomeMismatches,  // {count}
    kOutcomeNoAnswer,    // a unit without a file did not answer the scan
    kOutcomeEmptyFile,   //
    kSummary,            // {line} {unit} {requests} {answers} {retries} {damaged}
    kSummaryKinds,       // {kinds}: the kinds of damage, after kSummary
    kSummaryBlocks,      // after the rest: block reads were refused
    kCompareCount,       // {compared} {count}
    kExceptionLine,      // {register} {code} {name}
    kExceptionUnknown,   // the name of an exception code without one
    kUsage,              // {problem}
    kUsageUnits,
    kUsageBackupDir,
    kUsageBackupWithUnits,
    kUsageBackupIsFile,
    kUsageBackupDirIsFolder,
    kUsageLanguage,  // {option} {name}
    // The command line: what a technician needs to act on.
    kModelHint,    // {file} {drive}: the models, after the drive refused the pass's first request
    kScanFound,    // {unit} {index} {total}: a unit found, where no progress line is drawn
    kScanCount,    // {asked} {found}: the scan's end
    kPortOpen,     // {port} {os}: a serial port would not open
    kPortInUse,    // {port}
    kPortDialout,  // after kPortOpen when the user may not open serial devices
    kGatewayOpen,  // {port} {os}: a gateway would not take the connection
    // torvane-cli doctor, the link-settings search.
    kDoctorTrying,         // {line} {first} {last} {step} {steps}: a progress line
    kDoctorTryingGateway,  // {first} {last} {step} {steps}
    kDoctorEcho,           // the adapter hands each request back
    kDoctorFound,          // {unit} {model} {line}
    kDoctorFoundGateway,   // {unit} {model}
    kDoctorTimes,          // {answered} {count} {average} {longest}
    kDoctorTimesNone,      // {count}: none of the measured requests was answered
    kDoctorTooSoon,        // {gap}
    kDoctorBlockTaken,     // {count}
    kDoctorBlockRefused,   // {count}
    kDoctorNotFound,       // nothing answered at any setting
    kDoctorSaved,          // {file}
    kDoctorSaveFailed,     // {file} {os}
    kUsageProfileNoSave,
    // Gateways (both front ends, then the command line).
    kGatewayNoAnswer,    // {code} {name}: after a no-answer that a gateway's exception ended
    kUsageUnit,          // the units --unit takes over each kind of port
    kUsageWriteUnit0,    // a write to unit 0 over tcp://
    kUsageSerialOption,  // {option} {port}: a serial line's option given for a gateway
    // The frame trace.
    kTraceCannotOpen,  // {file} {os}
    // A write that reads first (changed-only, dry run), and block writes.
    kWrittenOf,           // {count} {total}: registers written of the file's
    kWrittenOfOne,        // {count} {total}: the same, the file naming one register
    kWouldWriteOf,        // {count} {total}: a dry run's plan
    kWouldWriteOfOne,     // {count} {total}
    kSummaryBlockWrites,  // after the rest: block writes were refused
    kUsageDryRun,
    // The offline diff, the history, the fleet and the report.
    kDiffAbsent,                   // the value column of a register a file does not have
    kDiffCount,                    // {registers} {count} {older} {newer}
    kLogHead,                      // the columns of the versions' list
    kLogNone,                      // {file}: no version kept
    kHistorySaved,                 // {file} {count}
    kHistoryFailed,                // {file} {os}
    kGitFailed,                    // {dir} {detail}
    kFleetUnreadable,              // {file} {os}
    kFleetLine,                    // {file} {line} {problem}
    kFleetUnknownKey,              // {key}
    kFleetBadValue,                // {key} {value}
    kFleetOutside,                 // a setting before any section
    kFleetBadSection,              // {section}
    kFleetDuplicate,               // {bus}
    kFleetNoPort,                  // {bus}
    kFleetNoUnits,                 // {bus}
    kFleetNoBus,                   //
    kFleetTableHead,               // the columns of the fleet's table
    kOutcomeStopped,               // a unit Ctrl+C kept from its pass
    kOutcomeDrift,                 // {count}: after the outcome, differences from the golden file
    kReportTitle,                  //
    kReportUnit,                   // the report's columns, one text each
    kReportModel,                  //
    kReportLastRead,               //
    kReportChanged,                //
    kReportDrift,                  //
    kReportRegisters,              //
    kReportChart,                  // the bar chart's caption
    kReportNoGolden,               //
    kReportNoEarlier,              //
    kReportSaved,                  // {file} {units}
    kReportNoUnits,                // {dir}
    kReportDetailHead,             // the columns of a unit's differing registers, TAB between
    kReportMade,                   // {time}
    kUsageHistoryDir,              // a single read's --history without its folder
    kLastText = kUsageHistoryDir,  // keep it on the last text, or move kTexts along
};
inline constexpr int kTexts = static_cast<int>(Text::kLastText) + 1;

struct ReasonWords {
    ReasonCode code;
    const char* text;
};
struct TextWords {
    Text text;
    const char* words;
};

// One language's words (UTF-8). Every reason and every text has an entry.
struct Table {
    const char* name;  // "ko", "en": what --lang takes
    std::span<const ReasonWords> reasons;
    const char* crcAnswer;  // kDamagedAnswer when the last damage was the CRC
    std::span<const TextWords> texts;
    std::span<const char* const> damage;      // by AnswerKind; "" for none
    std::span<const char* const> exceptions;  // by exception code; "" for none
};

const Table& TableOf(Language language);
const Table& Korean();
const Table& English();
// "ko" or "en".
std::optional<Language> LanguageNamed(std::string_view name);

using Field = std::pair<std::string_view, std::string>;

// A reason in words, its fields filled ({line}, {count}, {register}, {code}, {os}).
std::string Say(const Table& table, const Reason& reason);
// A text with its fields.
std::string Say(const Table& table, Text text, std::initializer_list<Field> fields = {});
// What a front end shows when a pass has ended: nothing for a completed compare (its
// result is shown instead) and for a cancelled pass.
std::string EndMessage(const Table& table, const PassResult& result);
// The kind of damage ("CRC", "length") and an exception code's name; empty when none.
std::string_view DamageName(const Table& table, AnswerKind kind);
std::string_view ExceptionName(const Table& table, uint8_t code);

// `pattern` with each "{name}" of `fields` replaced by its value; other braces stay.
// "{name|one|other}" stands for the word that goes with the number in field `name`: `one`
// when it is 1, else `other` ("{count} {count|register|registers}").
std::string Fill(std::string_view pattern, std::initializer_list<Field> fields);

}  // namespace torvane::words
