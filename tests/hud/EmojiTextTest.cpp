/*
 * Tests how emoji are found in a text and drawn in the colour font. emojiSpans is checked on plain
 * strings. For drawTextWithEmoji and setEmojiFont the result is rendered on black with white text,
 * and inkOf measures how many pixels are coloured and how wide the ink is.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "hud/EmojiText.h"
#include "hud/Theme.h"

namespace drav {
namespace {

const QString family = QString::fromUtf8("👨‍👩‍👧");
// Six UTF-16 units: two for the flag, one each for the variation selector and the joiner, two for
// the rainbow.
const QString rainbowFlag = QString::fromUtf8("🏳️‍🌈");
const QString redHeart = QString::fromUtf8("❤️");

TEST(EmojiText, SpansCoverWholeSequencesAndLeaveTextAlone) {
    // A span is a start and a length in UTF-16 units, so the emoji in "x😀" is {1, 2}. Neighbouring
    // emoji share one span: thumb 2, skin tone 2 and flag 4 give {0, 8}.
    struct Case {
        QString text;
        QList<TextSpan> spans;
    };
    const Case cases[] = {
        {"Привет", {}},
        {family, {{0, static_cast<int>(family.size())}}},
        {"a " + rainbowFlag + " b", {{2, static_cast<int>(rainbowFlag.size())}}},
        {redHeart + "!", {{0, 2}}},
        // A heart asked for as text stays text; digits and # are no emoji alone.
        {QString::fromUtf8("❤\uFE0E 42 #1"), {}},
        {QString::fromUtf8("1\uFE0F\u20E3"), {{0, 3}}},
        {QString::fromUtf8("👍🏽🇷🇺"), {{0, 8}}},
        {QString::fromUtf8("x😀"), {{1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(emojiSpans(c.text), c.spans);
    }
}

// With no ink found, right stays below left, so the "drawn" check fails on an empty image.
struct Ink {
    int colouredPixels = 0;
    int left = 1 << 20;
    int right = -1;
};

// What text drew on a black image: how many pixels are clearly coloured, and where ink is.
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.value() < 40) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            // White text has no saturation, so it counts as ink but not as coloured; only glyphs
            // from a colour font raise this number.
            if (c.hsvSaturation() > 90 && c.value() > 90) ++ink.colouredPixels;
        }
    }
    return ink;
}

Ink drawn(const QString& text) {
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = themeFont(20);
    drawTextWithEmoji(painter, QPointF(10, 40), text, font);
    return inkOf(image);
}

TEST(EmojiText, JoinedEmojiDrawAsOneColourGlyph) {
    const Ink single = drawn(QString::fromUtf8("👍"));
    // Fatal, because this thumb supplies the width the sequences are measured against.
    ASSERT_GT(single.colouredPixels, 40);
    const int glyphWidth = single.right - single.left + 1;
    // The colour font draws a family in soft grey-blue: it is one glyph, not two grey tiles.
    struct Case {
        QString text;
        bool saturated;
    };
    for (const auto& c : {Case{family, false}, Case{rainbowFlag, true}, Case{redHeart, true}}) {
        SCOPED_TRACE(c.text.toStdString());
        const Ink ink = drawn(c.text);
        if (c.saturated) {
            EXPECT_GT(ink.colouredPixels, 40) << "in colour";
        }
        EXPECT_GT(ink.right, ink.left) << "drawn";
        // Allows 1.3 times the single glyph in whole pixels, so a width of 27 permits 35. A
        // sequence that fell apart into two glyphs side by side would exceed it.
        EXPECT_LE(ink.right - ink.left + 1, glyphWidth * 13 / 10) << "one glyph wide";
    }
}

TEST(EmojiText, ADocumentSetsItsEmojiInTheColourFont) {
    QTextEdit edit;
    edit.setPlainText("Семья " + family + " и флаг " + rainbowFlag);
    setEmojiFont(*edit.document());
    edit.resize(400, 80);
    // inkOf expects light ink on black, so the editor's own colours are replaced.
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    edit.setPalette(palette);
    const Ink ink = inkOf(edit.grab().toImage());
    EXPECT_GT(ink.colouredPixels, 40) << "the flag in colour";
    QString shown = "Семья " + family + " и флаг " + rainbowFlag;
    // remove() changes the string in place. The rainbow flag loses its selector while the joiners
    // stay, so both sequences remain whole.
    EXPECT_EQ(edit.toPlainText(), shown.remove(QChar(0xFE0F))) << "only the selector goes";
}

}  // namespace
}  // namespace drav
