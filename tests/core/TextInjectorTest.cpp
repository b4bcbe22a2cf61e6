/*
 * Runs text injections against a fake platform whose queue is advanced by hand, so that waits of
 * 0.25 s and 2 s are checked to the step without real time passing. A test first sets up the
 * pasteboard, the trust or the key poster, then calls the fixture's inject, moves the queue and
 * looks at the outcome, the pasteboard, the posted keys and the log. The outcome is state shared
 * between the injection's callback and the test: empty means that no answer has come yet. Several
 * tests clear up one question each: when the user's contents return, and when our text stays
 * instead.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/TextInjector.h"
#include "platform/fake/FakePlatform.h"

namespace drav {
namespace {

using platform::FakePasteboard;
using platform::KeyEventPoster;
using platform::Log;
using platform::Pasteboard;
using platform::Result;

constexpr auto plain = Pasteboard::stringType;

// Runs one injection and hands back its outcome once the main queue delivered it.
class TextInjectorTest : public testing::Test {
protected:
    // The old outcome is dropped first, so a value seen afterwards belongs to this run, even in
    // tests that inject several times. A refusal may call back before inject returns, so the reset
    // cannot come after the call.
    void inject(const std::string& text, platform::CancelToken cancel = {}) {
        outcome.reset();
        injector.inject(
            text, [this](Result<void> result) { outcome = std::move(result); }, cancel);
    }
    // An empty result stands for three cases: no answer yet, success, or an error of another type
    // such as a cancellation. Tests that must tell these apart look at outcome itself. The stored
    // exception can only be examined by throwing it again, hence the try block.
    std::optional<TextInjectorError::Kind> errorKind() const {
        if (!outcome || outcome->ok()) return std::nullopt;
        try {
            std::rethrow_exception(outcome->error());
        } catch (const TextInjectorError& e) {
            return e.kind;
        } catch (...) {
            return std::nullopt;
        }
    }
    FakePasteboard& pasteboard() { return fake.pasteboard(); }

    // Members are built in this order and destroyed in reverse, so the fake platform is there
    // before the injector and outlives it.
    platform::FakePlatform fake;
    TextInjector injector;
    std::optional<Result<void>> outcome;
};

TEST_F(TextInjectorTest, WithoutTrustFailsAsksForThePromptAndLeavesThePasteboardAlone) {
    fake.accessibilityTrust().setTrusted(false);
    pasteboard().simulateUserCopy("мой буфер");
    // Taken after the user's copy, so only a write by the injection could move it.
    const auto countBefore = pasteboard().changeCount();

    inject("Привет");

    ASSERT_TRUE(outcome.has_value()) << "the refusal comes at once, without a wait";
    EXPECT_EQ(errorKind(), TextInjectorError::Kind::accessibilityNotGranted);
    EXPECT_EQ(describe(outcome->error()),
              "Нет разрешения Accessibility. Открой Настройки → Разрешения → Accessibility.");
    EXPECT_EQ(fake.accessibilityTrust().promptCount(), 1);
    // The count catches what the contents check below would miss: writing our text and then
    // putting the same user text back.
    EXPECT_EQ(pasteboard().changeCount(), countBefore);
    EXPECT_EQ(pasteboard().contents(),
              (std::vector<Pasteboard::Item>{{{"text/plain", "мой буфер"}}}));
    EXPECT_TRUE(fake.keyEventPoster().posted().empty());
}

TEST_F(TextInjectorTest, PostsCommandVDownThenUpWithNoOtherFlag) {
    inject("текст");
    // Comparing the whole list checks order and number too: an extra event or one more flag bit
    // fails. The queue is not advanced, so both events must be posted within the inject call.
    const std::vector<KeyEventPoster::KeyEvent> expected = {{9, true, 0x100000},
                                                            {9, false, 0x100000}};
    EXPECT_EQ(fake.keyEventPoster().posted(), expected);
}

TEST_F(TextInjectorTest, TheTextIsOnThePasteboardDuringTheWaitAndTheSnapshotComesBackAfter) {
    pasteboard().simulateUserCopy("старое");
    inject("новое");

    // The two steps sit on either side of the limit: at 0.249 s our text must still be there, and
    // the last millisecond makes 0.25 s and brings the snapshot back.
    fake.queue().advance(0.249);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(pasteboard().contents(), (std::vector<Pasteboard::Item>{{{"text/plain", "новое"}}}));

    fake.queue().advance(0.001);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(pasteboard().contents(), (std::vector<Pasteboard::Item>{{{"text/plain", "старое"}}}));
}

TEST_F(TextInjectorTest, RestoresWhatThePasteboardHeld) {
    using Offered = FakePasteboard::OfferedItem;
    struct Case {
        const char* name;
        // An offered type may come without data, unlike the types in the expected items, which is
        // why the two lists have different item types.
        std::vector<Offered> before;
        std::vector<Pasteboard::Item> after;
    };
    // With nothing to restore, the empty row ends with our text in place. The image bytes are
    // built with an explicit length of 6 because they contain a zero: without it the string would
    // end after 4 bytes and the row would no longer test binary data.
    const Case cases[] = {
        {"empty pasteboard keeps our text", {}, {{{"text/plain", "вставка"}}}},
        {"one item with plain and rich text",
         {{{"text/plain", "жирный"}, {"text/html", "<b>жирный</b>"}}},
         {{{"text/plain", "жирный"}, {"text/html", "<b>жирный</b>"}}}},
        {"two items in order",
         {{{"text/plain", "первый"}}, {{"image/png", std::string("\x89PNG\0\x01", 6)}}},
         {{{"text/plain", "первый"}}, {{"image/png", std::string("\x89PNG\0\x01", 6)}}}},
        {"a type without data is left out",
         {{{"text/plain", "есть"}, {"text/rtf", std::nullopt}}},
         {{{"text/plain", "есть"}}}},
    };
    // All rows share one fixture, so each sets the pasteboard anew before injecting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before.empty()) {
            pasteboard().clearContents();
        } else {
            pasteboard().simulateUserCopy(c.before);
        }
        inject("вставка");
        fake.queue().advance(TextInjector::pasteWaitSeconds);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->ok());
        EXPECT_EQ(pasteboard().contents(), c.after);
        EXPECT_EQ(pasteboard().itemCount(), c.after.size());
    }
}

// Mended: restoring blindly would throw away what the user copied while the target pasted.
TEST_F(TextInjectorTest, MendedACopyDuringTheWaitIsKeptNotReplacedBySnapshot) {
    pasteboard().simulateUserCopy("старое");
    inject("вставка");
    // 0.1 s and the 0.15 s below add up to the full 0.25 s wait, with the user's copy landing in
    // the middle. The injection still counts as a success.
    fake.queue().advance(0.1);
    pasteboard().simulateUserCopy("скопировано только что");
    fake.queue().advance(0.15);

    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(pasteboard().contents(),
              (std::vector<Pasteboard::Item>{{{"text/plain", "скопировано только что"}}}));
    EXPECT_TRUE(fake.log().contains(
        Log::Level::info,
        "TextInjector: the pasteboard changed during the paste; keeping the new contents"));
}

TEST_F(TextInjectorTest, NoEventSourceFailsAtOnceAndLeavesTheTextOnThePasteboard) {
    fake.keyEventPoster().setFailing(true);
    pasteboard().simulateUserCopy("старое");
    inject("вставка");

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(errorKind(), TextInjectorError::Kind::eventSourceFailed);
    EXPECT_EQ(describe(outcome->error()), "Не удалось нажать Ctrl+V.");
    // Far past the wait, to show that no restore was left on the queue: our text was written
    // before the keystroke failed, and it stays for the user to paste by hand.
    fake.queue().advance(1);
    EXPECT_EQ(pasteboard().contents(),
              (std::vector<Pasteboard::Item>{{{"text/plain", "вставка"}}}));
}

// Mended: a cancelled wait used to leave our text on the pasteboard and lose the user's items.
TEST_F(TextInjectorTest, MendedCancelledWaitFailsWithCancellationAndStillRestoresTheUserItems) {
    pasteboard().simulateUserCopy("старое");
    platform::CancelToken cancel;
    inject("вставка", cancel);
    fake.queue().advance(0.1);
    cancel.cancel();
    // Time stands at 0.1 s here, so the answer must come from the cancellation and not from the
    // timer due at 0.25 s.
    fake.queue().runUntilIdle();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    EXPECT_THROW(outcome->value(), CancelledError);
    // Cleared so that a second callback from the old timer would show up as a new value.
    outcome.reset();
    fake.queue().advance(1);
    EXPECT_FALSE(outcome.has_value()) << "the timer must not answer a second time";
    EXPECT_EQ(pasteboard().contents(), (std::vector<Pasteboard::Item>{{{"text/plain", "старое"}}}));
}

// When the user's contents come back, for each way a paste can go: a clipboard that sees the
// target read (Wayland) or not (X11), a keystroke whose delivery is confirmed (XTest, the virtual
// keyboard) or only acknowledged by a go-between (the portal).
TEST_F(TextInjectorTest, TheRestoreWaitsForTheReadOrLeavesTheTextWhenNothingConfirmedThePaste) {
    struct Case {
        const char* name;
        bool reportsReads;
        bool confirmsDelivery;
        std::optional<double> readAfter;  // seconds after the keystroke; none: nobody reads
        double restoredAfter;             // when the outcome arrives
        bool restored;                    // the user's contents, or our text kept
    };
    // Reads, where reported, end the wait, but not before 0.25 s: a read at 0.05 s restores at
    // 0.25 s, one at 0.6 s restores at 0.6 s. Without a read the limit is 2 s, or 0.25 s where
    // reads are not reported, and then a confirmed delivery decides: confirmed restores,
    // unconfirmed keeps our text. A read at 2.5 s comes after the answer at 2.0 s and must not
    // restore anything.
    const Case cases[] = {
        {"a late read: restored at the read", true, true, 0.6, 0.6, true},
        {"a late read, portal: restored at the read", true, false, 1.2, 1.2, true},
        {"an early read: restored after a quarter of a second", true, false, 0.05, 0.25, true},
        {"no read in 2 s, keystroke delivered: restored", true, true, std::nullopt, 2.0, true},
        {"no read in 2 s, portal: our text stays", true, false, std::nullopt, 2.0, false},
        {"a read after the limit changes nothing", true, false, 2.5, 2.0, false},
        {"X11: a quarter of a second", false, true, std::nullopt, 0.25, true},
        {"X11 and the portal: our text stays", false, false, std::nullopt, 0.25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard().setReportsReads(c.reportsReads);
        fake.keyEventPoster().setConfirmsDelivery(c.confirmsDelivery);
        pasteboard().simulateUserCopy("старое");
        // The fake clock runs on from row to row, so times are measured from here.
        const double start = fake.queue().now();
        inject("вставка");
        // A read of an earlier write is not the target's.
        pasteboard().read.emit(pasteboard().changeCount() - 1);
        // Time goes by in steps of 10 ms; the target reads at its step.
        double finishedAt = -1;
        // The loop goes on to 3 s even after an answer, so that the read at 2.5 s really happens.
        for (int ms = 10; ms <= 3000; ms += 10) {
            // Each step aims at an absolute time, so rounding errors do not add up over 300 steps.
            fake.queue().advance(start + ms / 1000.0 - fake.queue().now());
            // Adding 0.5 rounds to the nearest millisecond: 0.6 gives 600.5 and then 600. A bare
            // cast could turn a product just under 1200 into 1199, which no step of 10 ms would
            // ever match.
            if (c.readAfter && ms == static_cast<int>(*c.readAfter * 1000 + 0.5))
                pasteboard().simulateRead();
            fake.queue().runUntilIdle();
            // Only the first step with an answer is kept.
            if (outcome.has_value() && finishedAt < 0) finishedAt = ms / 1000.0;
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->ok());
        EXPECT_NEAR(finishedAt, c.restoredAfter, 1e-6);
        if (c.readAfter && *c.readAfter < TextInjector::readWaitSeconds) {
            EXPECT_TRUE(fake.log().contains(
                Log::Level::info, "TextInjector: the target read the text " +
                                      std::to_string(static_cast<int>(*c.readAfter * 1000 + 0.5)) +
                                      " ms after the keystroke"));
        }
        EXPECT_EQ(
            pasteboard().contents(),
            (std::vector<Pasteboard::Item>{{{"text/plain", c.restored ? "старое" : "вставка"}}}));
    }
}

// Mended: a clipboard the compositor took away still claimed our text, and the keystroke pasted
// whatever was left there.
TEST_F(TextInjectorTest, MendedAPasteboardThatTakesNoTextFailsBeforeAnyKeystroke) {
    pasteboard().simulateUserCopy("старое");
    pasteboard().setGone(true);
    inject("вставка");

    ASSERT_TRUE(outcome.has_value());
    // The kind is the same as for a failed keystroke; the log line below tells the two apart.
    EXPECT_EQ(errorKind(), TextInjectorError::Kind::eventSourceFailed);
    EXPECT_TRUE(fake.keyEventPoster().posted().empty());
    EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                    "TextInjector: the pasteboard did not take the text"));
}

}  // namespace
}  // namespace drav
