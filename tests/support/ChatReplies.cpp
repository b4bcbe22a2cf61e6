/*
 * Builds the JSON of a chat completion with fixed usage figures, choosing the message text by
 * whether the raw request body contains one model name.
 */
#include "tests/support/ChatReplies.h"

#include "base/Json.h"

namespace drav::test {

bool isClassifierRequest(const std::string& requestBody) {
    return requestBody.find("gemini-2.5-flash-lite") != std::string::npos;
}

std::string chatReply(const std::string& requestBody, const std::string& dictated) {
    const std::string content = isClassifierRequest(requestBody) ? "notes" : dictated;
    // The token counts agree with each other: 900 + 40 = 940.
    const platform::json::Value reply{
        {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
        {"usage",
         {{"prompt_tokens", 900},
          {"completion_tokens", 40},
          {"total_tokens", 940},
          {"cost", 0.0021}}}};
    return reply.dump();
}

}  // namespace drav::test
