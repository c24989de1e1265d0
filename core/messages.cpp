// The messages that carry a number. Not for the fixed texts (messages.h).
#include "core/messages.h"

namespace torvane::msg {

std::string CheckLineMessage(int32_t lineNumber) {
    return "파일의 " + std::to_string(lineNumber) + "번째 줄을 확인하세요!!";
}

std::string VerifyFailedMessage(int32_t count) {
    return "쓰기 후 확인에서 " + std::to_string(count) + "개의 값이 다릅니다!!";
}

}  // namespace torvane::msg
