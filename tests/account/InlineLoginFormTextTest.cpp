/*
 * Checks the form's static text helpers, which need neither a platform nor a server nor a form
 * object. Tables pair an input with the expected result, and SCOPED_TRACE names the failing row.
 * Two helpers read the same typed text: formatPhoneInput gives what the field shows and
 * normalizedPhone gives what is sent. They are checked separately and then against each other,
 * since the form has to cope with text that has already been through the mask.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/InlineLoginForm.h"

namespace drav {
namespace {

using Form = InlineLoginForm;

TEST(PhoneMask, GrowsWithEachDigitAndStopsAtEleven) {
    // Entry n - 1 is the text for the first n digits, so the table needs one entry per digit
    // below. Four digits, 7999, give "+7 (999)": the bracket closes with the last digit of the
    // area code. The final entry repeats because the twelfth digit is dropped.
    const char* shown[] = {
        "+7",
        "+7 (9",
        "+7 (99",
        "+7 (999)",
        "+7 (999) 1",
        "+7 (999) 12",
        "+7 (999) 123",
        "+7 (999) 123-4",
        "+7 (999) 123-45",
        "+7 (999) 123-45-6",
        "+7 (999) 123-45-67",
        "+7 (999) 123-45-67",
    };
    const std::string digits = "799912345678";
    for (std::size_t n = 1; n <= digits.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Form::formatRussianPhone(digits.substr(0, n)), shown[n - 1]);
    }
}

TEST(PhoneMask, FieldTextsAndTheNumberSent) {
    // The number sent is worked out from the typed text, not from the shown one. The two can
    // differ: a twelfth digit is cut from the field but stays in the normalised number.
    struct Case {
        const char* typed;
        const char* shown;
        const char* sent;
    };
    const Case cases[] = {
        {"", "", ""},
        {"+7 (999) 123-45-67", "+7 (999) 123-45-67", "+79991234567"},
        {"89991234567", "+7 (999) 123-45-67", "+79991234567"},
        {"8 (999) 123-45-67", "+7 (999) 123-45-67", "+79991234567"},
        {"+1 415 555 1234", "+14155551234", "+14155551234"},
        // A separator deleted: the digits, and so the text, come back the same.
        {"+7 (999 123-45-67", "+7 (999) 123-45-67", "+79991234567"},
        {"(", "", ""},
        {"abc", "", ""},
        // A twelfth digit on a Russian number and a sixteenth on any other are not kept.
        {"+7 (999) 123-45-678", "+7 (999) 123-45-67", "+799912345678"},
        {"+1234567890123456", "+123456789012345", "+1234567890123456"},
        // Without "+" a leading 8 is the trunk prefix, whatever follows.
        {"86123", "+7 (612) 3", "+76123"},
        // Mended: a lone "+" stays so a country code can follow, and after "+" an 8 is a digit.
        {"+", "+", ""},
        {" +", "+", ""},
        {"+8", "+8", "+8"},
        {"+86 10 1234 5678", "+861012345678", "+861012345678"},
        // Mended: decimal digits of any script are read as ASCII digits.
        {"٨٩٩٩١٢٣٤٥٦٧", "+7 (999) 123-45-67", "+79991234567"},
        {"+४४ २०", "+4420", "+4420"},
        // Mended: other numerals are not digits of a phone number.
        {"½²③", "", ""},
        {"+7 999 ½²③ 12", "+7 (999) 12", "+799912"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string shown = Form::formatPhoneInput(c.typed);
        EXPECT_EQ(shown, c.shown);
        // The field's own text is formatted again on later edits, so a second pass must change
        // nothing. For "86123" the first pass gives "+7 (612) 3", and the 7 must not then be taken
        // for a new digit.
        EXPECT_EQ(Form::formatPhoneInput(shown), shown) << "the field settles after one pass";
        EXPECT_EQ(Form::normalizedPhone(c.typed), c.sent);
        EXPECT_EQ(Form::normalizedPhone(shown),
                  Form::normalizedPhone(Form::formatPhoneInput(shown)));
    }
}

TEST(PhoneMask, TheFieldTextNormalisesToWhatTheMaskShows) {
    // Only numbers within the mask's length limits belong here; for longer ones the mask drops
    // digits and the two results differ.
    for (const char* typed : {"89991234567", "+1 415 555 1234", "+86 10 1234 5678", "86123"}) {
        SCOPED_TRACE(typed);
        const std::string shown = Form::formatPhoneInput(typed);
        EXPECT_EQ(Form::normalizedPhone(shown), Form::normalizedPhone(typed));
    }
}

TEST(PhoneCountry, FromTheNormalisedNumber) {
    // A leading 7 gives "RU" and a leading 1 gives "US". The other numbers here give their first
    // two digits, or the single digit there is, as "+3" does; no number gives "unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"+79991234567", "RU"},  {"+14155551234", "US"}, {"+442079460000", "44"}, {"+3", "3"},
        {"+861012345678", "86"}, {"", "unknown"},
    };
    for (const auto& [phone, country] : cases)
        EXPECT_EQ(Form::phoneCountry(phone), country) << phone;
}

TEST(PhoneForTheLog, ShowsOnlyTheLastTwoDigits) {
    // Eleven digits become nine stars and the last two. "+14" has only two digits, so there is
    // nothing to hide.
    EXPECT_EQ(Form::maskedPhone("+79991234567"), "+*********67");
    EXPECT_EQ(Form::maskedPhone("+14"), "+14");
    EXPECT_EQ(Form::maskedPhone(""), "");
}

TEST(EnableRules, RequestCodeVerifyAndYandex) {
    // Seven numerals, of any country; six are not enough; a request in flight blocks.
    EXPECT_FALSE(Form::canRequestCode("+7 (999) 12", false));
    // The country digit counts as well: 7, 999 and 123 make seven, while the line above has only
    // six.
    EXPECT_TRUE(Form::canRequestCode("+7 (999) 123", false));
    EXPECT_TRUE(Form::canRequestCode("+4420794", false));
    EXPECT_FALSE(Form::canRequestCode("+7 (999) 123", true));
    EXPECT_FALSE(Form::canRequestCode("½²③1234", false)) << "only digits count";

    // Four characters of any kind, spaces included.
    EXPECT_FALSE(Form::canVerify("123", false));
    EXPECT_TRUE(Form::canVerify("1234", false));
    EXPECT_TRUE(Form::canVerify("1 2 ", false));
    EXPECT_FALSE(Form::canVerify("12 ", false));
    EXPECT_TRUE(Form::canVerify("абвг", false));
    EXPECT_FALSE(Form::canVerify("1234", true));

    // Each of the three flags blocks the button by itself, so every refusal below sets just one of
    // them.
    EXPECT_TRUE(Form::canStartYandexSignIn(false, false, false));
    EXPECT_FALSE(Form::canStartYandexSignIn(true, false, false));
    EXPECT_FALSE(Form::canStartYandexSignIn(false, true, false));
    EXPECT_FALSE(Form::canStartYandexSignIn(false, false, true));
}

TEST(Subtitles, OnePerPhase) {
    EXPECT_EQ(Form::subtitle(Form::Phase::enterPhone),
              "Регистрация по номеру телефона. Подтверждение через Telegram-бот.");
    EXPECT_EQ(Form::subtitle(Form::Phase::needBotActivation),
              "Открой бота и поделись номером. Затем нажми «Получить код».");
    EXPECT_EQ(Form::subtitle(Form::Phase::enterCode), "Код пришёл в Telegram. Введи его ниже.");
}

TEST(BotLink, OnlyWebAndTelegramLinksAreOpened) {
    // The scheme is matched whatever its case, but something must follow "://", and a space inside
    // the link rules it out. "-https" fails because the whole scheme must match, not just its end.
    const std::pair<const char*, bool> cases[] = {
        {"https://t.me/dravik_bot?start=abc", true},
        {"http://t.me/dravik_bot", true},
        {"tg://resolve?domain=dravik_bot", true},
        {"TG://resolve?domain=dravik_bot", true},
        {"", false},
        {"not a link", false},
        {"https://", false},
        {"tg://", false},
        {"tg://resolve?domain=a b", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ssh://t.me", false},
        {"-https://t.me", false},
    };
    for (const auto& [link, opened] : cases) {
        SCOPED_TRACE(link);
        const auto result = Form::openableBotLink(std::string(link));
        EXPECT_EQ(result.has_value(), opened);
        if (opened) {
            EXPECT_EQ(*result, link);
        }
    }
    // With no link at all there is nothing to open, and the result is empty rather than an error.
    EXPECT_EQ(Form::openableBotLink(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace drav
