/*
 * Sorts a text into a category with one chat request whose reply should be a single word. A text
 * that is too short skips the request, and whatever the request throws is logged and turned into
 * `other`, as is a reply that matches no category. Callers therefore get a category without
 * handling errors, but cannot tell a failed request from a text that fits nowhere.
 */
#include "speech/TextClassifier.h"

#include "base/AppError.h"
#include "base/Log.h"
#include "platform/Platform.h"
#include "base/Text.h"

namespace drav {

// The words listed here have to be raw values that `fromRaw` accepts; one it does not know would
// be filed as `other`.
const std::string TextClassifier::prompt =
    "Ты классифицируешь текст в одну категорию. Ответь ТОЛЬКО одним словом из списка:\n"
    "docs, messages, tasks, emails, ideas, code, notes, other\n"
    "\n"
    "Где:\n"
    "- docs — документация, описания, спецификации\n"
    "- messages — сообщения для переписки (Slack, Telegram)\n"
    "- tasks — задачи, чек-листы, action items\n"
    "- emails — деловые письма (с приветствием/подписью)\n"
    "- ideas — идеи, мозговой штурм\n"
    "- code — код, технические комменты к PR\n"
    "- notes — короткие личные заметки\n"
    "- other — если не понятно\n"
    "\n"
    "Никаких пояснений. Только одно слово.";

TextClassifier::TextClassifier(std::shared_ptr<const OpenRouterService> service, std::string model)
    : service(std::move(service)), model(std::move(model)) {}

TextCategory TextClassifier::classify(const std::string& text,
                                      const platform::CancelToken& cancel) const {
    // Seven words return here, eight go on to the request.
    if (platform::countPiecesBetweenWhitespaceAndNewlines(text) < minimumWords) {
        return TextCategory::other;
    }
    using Content = OpenRouterService::Content;
    const std::vector<OpenRouterService::Message> messages{
        {"system", {Content::text(prompt)}},
        {"user", {Content::text(text)}},
    };
    std::string reply;
    try {
        reply = service->chat(model, messages, 0.0, cancel).text;
    } catch (...) {
        platform::log().error("classify failed: " +
                              platform::escapingControlCharacters(
                                  platform::repairUtf8(describe(std::current_exception()))));
        return TextCategory::other;
    }
    // "Docs.\n" becomes "docs" and matches; "docs, tasks" keeps its inner comma and falls back to
    // `other`.
    const std::string word =
        platform::trimWhitespaceNewlinesAndPunctuation(platform::lowercased(reply));
    return fromRaw<TextCategory>(word).value_or(TextCategory::other);
}

}  // namespace drav
