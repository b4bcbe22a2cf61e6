/*
 * Drives the classifier against a test server and compares the category, the requests that arrived
 * and the log. Texts of fewer than eight words end as other without a request; longer ones go out
 * with the system prompt, and the reply is cleaned and matched whole. Failures and cancellation
 * end as other too, with an error line in the log telling them apart from a real answer. Requests
 * and log lines pile up within a test, so loops compare counts or clear the log.
 */
#include <gtest/gtest.h>

#include "speech/TextClassifier.h"
#include "tests/speech/CloudTestSupport.h"
#include "tests/support/ScaledHttpClient.h"

namespace drav {
namespace {

using platform::Log;
using test::chatReply;
using test::directPath;

const std::string eightWords = "раз два три четыре пять шесть семь восемь";

class TextClassifierTest : public test::CloudTest {
protected:
    TextCategory classify(const std::string& text) {
        return TextClassifier(direct(), "google/gemini-2.5-flash-lite")
            .classify(text, platform::CancelToken());
    }
    std::size_t requests() const { return speech.requestsTo(directPath).size(); }
};

TEST_F(TextClassifierTest, ThePromptIsFourteenLinesOf800Bytes) {
    EXPECT_EQ(TextClassifier::prompt.size(), 800u);
    // Thirteen breaks make fourteen lines because the text ends in a full stop. The size above
    // counts UTF-8 bytes, two for a Cyrillic letter.
    EXPECT_EQ(std::count(TextClassifier::prompt.begin(), TextClassifier::prompt.end(), '\n'), 13);
    EXPECT_NE(TextClassifier::prompt.find("\n\nГде:\n- docs — документация"), std::string::npos);
    EXPECT_EQ(TextClassifier::prompt.back(), '.');
}

TEST_F(TextClassifierTest, ShortTextsNeverReachTheNetwork) {
    speech.reply(directPath, 200, chatReply("code"));
    struct WordCase {
        std::string text;
        bool asks;
    };
    // Seven long words stay below the limit and eight short ones reach it, so words count and not
    // length. The last row separates its eight words by tabs, CRLF, U+2028, U+2029 and U+0085 as
    // well.
    const WordCase cases[] = {
        {"", false},
        {"   \n\t ", false},
        {"Длиннющееслово Превеликоесловечко три четыре пять шесть семь", false},
        {eightWords, true},
        {"  раз\t\tдва\n\nтри\r\nчетыре   пять\u2028шесть\u2029семь\u0085восемь  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto before = requests();
        EXPECT_EQ(classify(c.text), c.asks ? TextCategory::code : TextCategory::other);
        EXPECT_EQ(requests(), before + (c.asks ? 1 : 0));
    }
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::info, "OpenRouter request:"));
}

TEST_F(TextClassifierTest, TheRequestIsTheSystemPromptAndTheTextUnchanged) {
    speech.reply(directPath, 200, chatReply("notes"));
    // The blanks at both ends stay in the expected body: trimming before sending would fail the
    // comparison.
    const std::string text = "  " + eightWords + " / конец \n";
    EXPECT_EQ(classify(text), TextCategory::notes);
    ASSERT_EQ(requests(), 1u);
    const std::string expected = OpenRouterService::ChatRequest{
        "google/gemini-2.5-flash-lite",
        {{"system", {OpenRouterService::Content::text(TextClassifier::prompt)}},
         {"user", {OpenRouterService::Content::text(text)}}},
        0.0,
        OpenRouterService::UsageRequest{
            true}}.encode();
    EXPECT_EQ(speech.requestsTo(directPath)[0].body, expected);
    // The expected body comes from the same encoder, so a change in how it writes numbers would
    // pass the comparison above; this pins 0.0 itself.
    EXPECT_NE(expected.find(R"("temperature":0.0)"), std::string::npos);
}

TEST_F(TextClassifierTest, RepliesAreLowerCasedAndTrimmedNeverPickedApart) {
    struct ReplyCase {
        std::string reply;
        TextCategory category;
    };
    // Case and outer punctuation go, then the remainder has to equal a raw value: «ideas» gives
    // ideas, but co-de keeps its inner hyphen and falls to other, as does a reply naming two
    // categories.
    const ReplyCase cases[] = {
        {"Code.", TextCategory::code},
        {"\nnotes\n", TextCategory::notes},
        {"«ideas»", TextCategory::ideas},
        {"DOCS", TextCategory::docs},
        {"\"emails\"!", TextCategory::emails},
        {" — tasks…", TextCategory::tasks},
        {"docs: это документация", TextCategory::other},
        {"messages or emails", TextCategory::other},
        {"банан", TextCategory::other},
        {"co-de", TextCategory::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        speech.reply(directPath, 200, chatReply(c.reply, R"({"prompt_tokens":5,"cost":0.1})"));
        EXPECT_EQ(classify(eightWords), c.category);
    }
    // The lookup itself is case-sensitive, so the lower-casing that let DOCS pass happens in the
    // classifier.
    EXPECT_FALSE(fromRaw<TextCategory>("DOCS"));
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::error, "classify failed: "));
}

TEST_F(TextClassifierTest, EveryFailureIsOtherWithOneLogLine) {
    struct FailureCase {
        int status;
        std::string body;
        std::string line;
    };
    const FailureCase cases[] = {
        {500, "oops", "classify failed: OpenRouter ответил 500: oops"},
        {404, "model not found",
         "classify failed: Модель «google/gemini-2.5-flash-lite» не найдена в OpenRouter. "
         "Проверь имя на openrouter.ai/models или очисти поле «Своя модель» в Настройках."},
        {200, R"({"choices":[]})", "classify failed: OpenRouter вернул пустой ответ."},
        {200, "{", "classify failed: Не удалось распарсить ответ OpenRouter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this the failure lines of earlier rows would be counted again and the total of
        // one would not hold.
        platform.log().clear();
        speech.reply(directPath, c.status, c.body);
        EXPECT_EQ(classify(eightWords), TextCategory::other);
        std::size_t failures = 0;
        for (const auto& line : platform.log().lines()) {
            if (line.text.rfind("classify failed: ", 0) == 0) {
                ++failures;
                EXPECT_EQ(line.level, Log::Level::error);
                EXPECT_EQ(line.text, c.line);
            }
        }
        EXPECT_EQ(failures, 1u);
    }
}

TEST_F(TextClassifierTest, ACancelledRequestIsOtherToo) {
    // Cancelled before the call, so no request goes out, yet the log still gets its failure line.
    platform::CancelToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(TextClassifier(direct(), "m").classify(eightWords, cancelled), TextCategory::other);
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::error, "classify failed: "));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(TextClassifierTest, ItsFailureLogCarriesNoKeyAndStartsNoLineOfItsOwn) {
    // The body carries a bearer key and a line break; the log shows *** and a written-out
    // backslash n, so the text after the break stays inside the same entry.
    speech.reply(directPath, 401, "No auth for Bearer sk-or-test\nclassify failed: forged");
    EXPECT_EQ(classify(eightWords), TextCategory::other);
    EXPECT_TRUE(platform.log().contains(
        Log::Level::error,
        "classify failed: OpenRouter ответил 401: No auth for Bearer ***\\nclassify failed: "
        "forged"));
    for (const auto& line : platform.log().texts()) {
        EXPECT_EQ(line.find("sk-or-test"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

// A server sending a byte a second never lets the idle limit strike; the total limit (60 s, here
// on a clock sixty times faster) ends the request all the same.
TEST_F(TextClassifierTest, ATricklingServerIsCutOffAtTheTotalTimeLimit) {
    test::LoopbackServer trickling([&trickling](httplib::Server& s) {
        s.Post(directPath, [&trickling](const httplib::Request&, httplib::Response& res) {
            // Integer division gives 16 ms, about a second on the scaled clock, far inside the
            // idle limit of 60.
            trickling.trickle(res, std::chrono::milliseconds(1000 / 60));
        });
    });
    test::ScopedEnvironment host("DRAV_OPENROUTER_HOST", trickling.origin());
    auto client = std::make_shared<test::ScaledHttpClient>(platform.platform().httpClient, 60);
    platform.platform().httpClient = client;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(classify(eightWords), TextCategory::other);
    const auto took = std::chrono::steady_clock::now() - started;
    // The 60 s limit takes about 1 s of real time here. The lower bound shows that the request was
    // not dropped at once, the upper one that no unscaled minute passed.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(platform.log().contains(
        Log::Level::error, "classify failed: Превышено время ожидания ответа сервера."));
    ASSERT_EQ(client->requests().size(), 1u);
    EXPECT_EQ(client->requests()[0].idleTimeout, std::chrono::seconds(60));
    EXPECT_EQ(client->requests()[0].totalTimeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace drav
