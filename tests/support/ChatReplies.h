#pragma once

#include <string>

namespace drav::test {

// Whether a chat request is the text-kind classifier's (it names its own small model).
bool isClassifierRequest(const std::string& requestBody);

// The chat host's answer with its usage: "notes" to the classifier, `dictated` to a dictation.
std::string chatReply(const std::string& requestBody, const std::string& dictated);

}  // namespace drav::test
