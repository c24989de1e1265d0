// The program's own messages, byte for byte (UTF-8 here; the front ends convert as they
// need): what a pass or OPEN ends with, and the port's two messages.
// Not for labels, the range report or anything written to a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::msg {

inline constexpr std::string_view kFileBusy = "파일이 열려있는지 확인 하세요!!";
inline constexpr std::string_view kComplete = "전송이 완료 되었습니다.";
inline constexpr std::string_view kNoPass = "func 에러!!";
inline constexpr std::string_view kException = "Func 에러!!";
inline constexpr std::string_view kNegative = "음수 에러!!";
inline constexpr std::string_view kNumber = "num 에러!!";
inline constexpr std::string_view kCrc = "CRC 에러!!";
inline constexpr std::string_view kBadAnswer = "응답 에러!!";
inline constexpr std::string_view kNoAnswer = "응답이 없습니다. 연결을 확인하세요!!";
inline constexpr std::string_view kSaveFailed = "파일을 저장할 수 없습니다!!";
inline constexpr std::string_view kCheckPort = "COM 포트를 확인하여 주십시오!!";
inline constexpr std::string_view kConnectButton = "CONNECT BUTTON PLEASE";
inline constexpr std::string_view kCheckError = "Check Error";
// A pass that would send nothing, a file with CR-only line ends, and a file whose pass would
// end before its last parameter line are refused before anything is sent.
inline constexpr std::string_view kNoParameterLine = "파일에 파라미터 줄이 없습니다!!";
inline constexpr std::string_view kCrOnlyLineEnds =
    "줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!";
// A file with bytes no text file has (a spreadsheet's own format, a picture, UTF-16 text).
inline constexpr std::string_view kNotText = "텍스트 파일이 아닙니다. CSV 파라미터 파일을 여세요!!";
// "파일의 N번째 줄을 확인하세요!!" with the 1-based number of the line the pass would end at.
std::string CheckLineMessage(int32_t lineNumber);
// Verify after write found registers that did not read back what was written:
// "쓰기 후 확인에서 N개의 값이 다릅니다!!".
std::string VerifyFailedMessage(int32_t count);
// Backup before write: the drive's values could not be saved, so nothing was written.
inline constexpr std::string_view kBackupFailed = "백업 파일을 저장할 수 없습니다!!";
// The backup would have gone over the very file being written.
inline constexpr std::string_view kBackupIsOpenedFile = "백업 파일은 열린 파일과 달라야 합니다!!";
// Bytes came while nothing was asked and no answer was owed: a drive answering later than
// the time-out. What the pass read may belong to other registers, so it saves nothing.
inline constexpr std::string_view kOutOfStep =
    "드라이브 응답이 응답 대기 시간보다 늦습니다. 응답 대기 시간을 늘리세요!!";

}  // namespace torvane::msg
