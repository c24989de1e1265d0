// The English words: the same reasons and texts as the Korean table, for technicians who do
// not read Korean. English says where the data helps (the register, the file line).
// Not for labels (catalogue/) or the user guide.
#include "words/words.h"

namespace torvane::words {

namespace {

using enum ReasonCode;

// Each entry pairs a ReasonCode with its English text. Words in braces, such as {register} and
// {line}, name values filled in when the text is shown. {count|value differs|values differ} holds
// a singular and a plural wording beside the number, so the text reads "1 value differs" or "3
// values differ". kCrcAnswer below reads as kDamagedAnswer with its damage named.
constexpr ReasonWords kReasonWords[] = {
    {kCompleted, "The transfer is complete."},
    {kCancelled, "The transfer was cancelled."},
    {kNoAnswer, "No answer from the drive at register {register}. Check the connection!"},
    {kDamagedAnswer, "Damaged answer from the drive at register {register} ({damage})!"},
    {kOutOfStep,
     "The drive answers later than the answer time-out. Make the answer time-out longer!"},
    {kDriveException, "The drive refused the request for register {register}!"},
    {kPortLost, "The port went away. Check the port!"},
    {kSaveFailed, "The file cannot be saved!"},
    {kBackupFailed, "The backup file cannot be saved! Nothing was written."},
    {kVerifyMismatches, "Verify after write: {count} {count|value differs|values differ}!"},
    {kNoParameterLine, "The file has no parameter line!"},
    {kCheckLine, "Check line {line} of the file!"},
    {kBackupIsOpenedFile, "The backup file must not be the opened file!"},
    {kDataNumber, "Line {line}: the Data field of register {register} is not a valid number!"},
    {kDataNegative, "Line {line}: register {register} takes no negative value!"},
    {kFileBusy, "The file cannot be opened. Check whether it is open in another program!"},
    {kNotText, "This is not a text file. Open a CSV parameter file!"},
    {kCrOnlyLineEnds, "The file's lines end in CR alone. Save it with CR LF!"},
};

using enum Text;

// Entries pair a Text code with its wording and use the same braces. kSummaryKinds,
// kSummaryBlocks, kSummaryBlockWrites, kPortDialout and kGatewayNoAnswer start with a space or ";
// ", so they read right only after other text. Table heads split columns with tabs: kUnitTableHead
// has eight, kFleetTableHead nine with bus first, kReportDetailHead five and kLogHead three.
// kWrittenOf, kWouldWriteOf and their One partners are separate entries, not a {count|...} choice,
// and they differ only in "register" against "registers".
constexpr TextWords kTextWords[] = {
    {kCheckPort, "Check the port!"},
    {kConnectButton, "Press Connect first!"},
    {kCheckError, "Check Error"},
    {kNoPass, "An answer came while no transfer was running!"},
    {kSaved, "saved: {file}"},
    {kFileEmpty, "{file} is empty"},
    {kNotFolder, "{path} is not a folder"},
    {kAskingUnit, "asking unit {unit} ({index} of {total})"},
    {kFoundUnit, "unit {unit}: {model}"},
    {kModelUnknown, "answers, model unknown"},
    {kPortWentAway, "the port went away"},
    {kUnitPrefix, "unit {unit}: "},
    {kUnitHeading, "unit {unit}:"},
    {kUnitTableHead, "unit\tmodel\trequests\tanswers\tretries\tdamaged\texit\toutcome"},
    {kOutcomeCompleted, "completed"},
    {kOutcomeFailed, "failed: {message}"},
    {kOutcomeDiffer, "{count} {count|register differs|registers differ}"},
    {kOutcomeMismatches,
     "verify found {count} {count|register that differs|registers that differ}"},
    {kOutcomeNoAnswer, "no answer"},
    {kOutcomeEmptyFile, "empty file"},
    {kSummary,
     "{line} unit {unit}: {requests} {requests|request|requests}, {answers} "
     "{answers|answer|answers}, {retries} {retries|retry|retries}, {damaged} damaged"},
    {kSummaryKinds, " ({kinds})"},
    {kSummaryBlocks, "; block reads refused, one register a request"},
    {kCompareCount,
     "{compared} {compared|register|registers} compared, {count} {count|differs|differ}"},
    {kExceptionLine, "ADDR:{register}: exception {code} ({name})"},
    {kExceptionUnknown, "unknown"},
    {kUsage, "{problem}\n(torvane-cli --help explains the options)"},
    {kUsageUnits, "--units takes units 1 to 247, e.g. 1-10,15"},
    {kUsageBackupDir, "--backup-dir goes with --units"},
    {kUsageBackupWithUnits, "with --units, use --backup-dir"},
    {kUsageBackupIsFile, "--backup may not name FILE itself"},
    {kUsageBackupDirIsFolder, "--backup-dir may not be the folder of the files"},
    {kUsageLanguage, "{option} takes ko or en, not {name}"},
    {kModelHint,
     "The file is for a {file} drive, but this drive is a {drive}. Open a file of the drive's "
     "model!"},
    {kScanFound, "unit {unit} answers ({index} of {total} asked)"},
    {kScanCount, "{asked} {asked|unit|units} asked, {found} found"},
    {kPortOpen, "Cannot open the port {port}: {os}"},
    {kPortInUse, "The port {port} is in use by another program. Close that program!"},
    {kPortDialout, " (the user must be in the 'dialout' group to use serial ports)"},
    {kGatewayOpen, "Cannot connect to the gateway {port}: {os}"},
    {kDoctorTrying, "[{step}/{steps}] trying {line}, units {first}-{last}"},
    {kDoctorTryingGateway, "[{step}/{steps}] trying the gateway, units {first}-{last}"},
    {kDoctorEcho, "the adapter hands each request back (echo)"},
    {kDoctorFound, "found a drive: unit {unit} ({model}) at {line}"},
    {kDoctorFoundGateway, "found a drive: unit {unit} ({model})"},
    {kDoctorTimes,
     "answer time: {answered} of {count} requests answered, {average} ms on average, "
     "{longest} ms at most"},
    {kDoctorTimesNone, "answer time: none of {count} requests was answered"},
    {kDoctorTooSoon, "answers come right after the requests: a request gap of {gap} ms is advised"},
    {kDoctorBlockTaken, "block reads taken: {count} registers a request"},
    {kDoctorBlockRefused, "block reads of {count} refused: one register a request"},
    {kDoctorNotFound, "No drive found. Check the wiring, the drive's power and the port!"},
    {kDoctorSaved, "settings saved: {file}"},
    {kDoctorSaveFailed, "cannot save the settings: {file}: {os}"},
    {kUsageProfileNoSave, "--profile goes with --save"},
    {kGatewayNoAnswer, " (gateway exception {code}: {name})"},
    {kUsageUnit,
     "--unit takes 1 to 247 on a serial port and over rtu+tcp://, 0 to 255 over tcp://"},
    {kUsageWriteUnit0,
     "no write to unit 0: a gateway that passes it on as a broadcast writes every drive"},
    {kUsageSerialOption, "{option} is a serial port's option; {port} is a gateway"},
    {kTraceCannotOpen, "the trace file cannot be opened: {file}: {os}"},
    {kWrittenOf, "{count} of {total} registers written"},
    {kWrittenOfOne, "{count} of {total} register written"},
    {kWouldWriteOf, "{count} of {total} registers would be written (dry run: nothing sent)"},
    {kWouldWriteOfOne, "{count} of {total} register would be written (dry run: nothing sent)"},
    {kSummaryBlockWrites, "; block writes refused, one register a request"},
    {kUsageDryRun,
     "--dry-run writes nothing: it takes no --verify, --backup, --backup-dir or --units"},
    // The offline diff, the history, the fleet and the report.
    {kDiffAbsent, "(absent)"},
    {kDiffCount,
     "{registers} registers compared, {count} differ ({older} only in the first file, {newer} only "
     "in the second)"},
    {kLogHead, "version\tregisters\tchanged"},
    {kLogNone, "No earlier version of {file} is kept."},
    {kHistorySaved, "History saved: {file} ({count} registers changed)"},
    {kHistoryFailed, "Could not save the history: {file}: {os}"},
    {kGitFailed, "git commit failed in {dir}: {detail}"},
    {kFleetUnreadable, "Cannot open the fleet file: {file}: {os}"},
    {kFleetLine, "{file} line {line}: {problem}"},
    {kFleetUnknownKey, "unknown setting {key}"},
    {kFleetBadValue, "{key} cannot be {value}"},
    {kFleetOutside, "a setting before any [bus NAME] or [golden MODEL]"},
    {kFleetBadSection, "unknown section [{section}]"},
    {kFleetDuplicate, "bus {bus} appears twice"},
    {kFleetNoPort, "bus {bus} has no port"},
    {kFleetNoUnits, "bus {bus} has no units"},
    {kFleetNoBus, "no bus at all"},
    {kFleetTableHead, "bus\tunit\tmodel\trequests\tanswers\tretries\tdamaged\texit\toutcome"},
    {kOutcomeStopped, "stopped"},
    {kOutcomeDrift, "{count} differ from the golden file"},
    {kReportTitle, "Parameter report"},
    {kReportUnit, "Unit"},
    {kReportModel, "Model"},
    {kReportLastRead, "Last read"},
    {kReportChanged, "Changed since the previous version"},
    {kReportDrift, "Differs from the golden file"},
    {kReportRegisters, "Differing registers"},
    {kReportChart, "Registers changed per unit"},
    {kReportNoGolden, "no golden file"},
    {kReportNoEarlier, "no earlier version"},
    {kReportSaved, "Report saved: {file} ({units} units)"},
    {kReportNoUnits, "No unit-NNN.csv file in {dir}"},
    {kReportDetailHead, "address\tlabel\tprevious\tnow\tgolden"},
    {kReportMade, "Made {time}"},
    {kUsageHistoryDir, "a single read takes --history DIR (the folder of the versions)"},
};

// Names of answer damage, indexed by answer kind: 1 is "CRC", 5 "echo" and 6 "line echo", while 0
// and the last two are empty. The bound kAnswerKinds makes the compiler refuse more names than
// kinds; fewer would leave the remaining entries as null pointers, not empty strings.
constexpr const char* kDamage[kAnswerKinds] = {"",     "CRC",       "unit", "function", "length",
                                               "echo", "line echo", "",     ""};

// Names of exception codes, each at the index of its code as the Modbus standard numbers them: 2
// is "illegal data address" and 11 "gateway target device failed to respond". Codes 0, 7 and 9
// have empty entries, and 11 is the highest of the twelve positions.
constexpr const char* kExceptions[] = {
    "",
    "illegal function",
    "illegal data address",
    "illegal data value",
    "server device failure",
    "acknowledge",
    "server device busy",
    "",
    "memory parity error",
    "",
    "gateway path unavailable",
    "gateway target device failed to respond",
};

// A damaged answer names its kind either way; every table has an entry for the CRC.
constexpr const char* kCrcAnswer = "Damaged answer from the drive at register {register} (CRC)!";

}  // namespace

// A const object at namespace scope has internal linkage in C++. This extern declaration gives
// kEnglishTable external linkage, so other files can refer to it by name.
extern const Table kEnglishTable;
// The braces fill Table in order with the language code "en", the reason texts, the CRC answer
// text, the other texts, the damage names and the exception names.
const Table kEnglishTable = {"en", kReasonWords, kCrcAnswer, kTextWords, kDamage, kExceptions};

}  // namespace torvane::words
