/*
 * Finds the emoji in a string and has Qt set them in the colour font while the rest keeps the
 * caller's. ICU splits the text into grapheme clusters, emojiSpans() keeps and merges those that
 * are emoji, and prepared() drops their variation selectors and shifts the spans to match. Drawing
 * and measuring share that text and layOutOneLine(), so they agree on the width; setEmojiFont()
 * applies the same spans to a document.
 */
#include "hud/EmojiText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

namespace drav {
namespace {

constexpr UChar32 zeroWidthJoiner = 0x200D;
constexpr UChar32 emojiVariation = 0xFE0F;
constexpr UChar32 textVariation = 0xFE0E;
constexpr UChar32 combiningKeycap = 0x20E3;

// Decides by the first code point and by what follows it in the cluster. The digit 1 with U+FE0F
// and U+20E3 counts as a keycap, while a bare 1 stays text. The cluster must hold at least one
// unit, because the first is read unchecked.
bool isEmojiCluster(const UChar* cluster, int32_t length) {
    UChar32 first = 0;
    int32_t at = 0;
    // U16_NEXT joins surrogate pairs and moves `at` past what it read, so the loop below starts at
    // the second code point.
    U16_NEXT(cluster, at, length, first);
    bool joined = false, emojiVariant = false, textVariant = false, keycap = false,
         modified = false;
    while (at < length) {
        UChar32 next = 0;
        U16_NEXT(cluster, at, length, next);
        joined |= next == zeroWidthJoiner;
        emojiVariant |= next == emojiVariation;
        textVariant |= next == textVariation;
        keycap |= next == combiningKeycap;
        modified |= u_hasBinaryProperty(next, UCHAR_EMOJI_MODIFIER);
    }
    // An explicit request for text style wins over everything else, so this test comes first.
    if (textVariant) return false;
    if (emojiVariant || keycap) return true;
    if (u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR)) return true;
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return true;
    // A joiner alone proves nothing, since scripts such as Devanagari use it between letters; the
    // first character must be pictographic too.
    return (joined || modified) && u_hasBinaryProperty(first, UCHAR_EXTENDED_PICTOGRAPHIC);
}

// The text as drawn: emoji without their variation selector U+FE0F. The colour font has no glyph
// for it, and Qt then moves the emoji with it to a font that has one, splitting the sequence; the
// emoji font already gives the emoji presentation the selector asks for.
struct Prepared {
    QString text;
    QList<TextSpan> spans;
};

// Spans in the result count in the shortened text, not in the caller's. For "a", U+2764, U+FE0F,
// "b" the incoming span is start 1, length 2; the result is "a", U+2764, "b" with start 1, length
// 1.
Prepared prepared(const QString& text) {
    Prepared result;
    // The end, in the original text, of what has been copied so far; the plain text between spans
    // is taken from here.
    int copied = 0;
    for (const auto& span : emojiSpans(text)) {
        result.text += text.mid(copied, span.start - copied);
        QString emoji = text.mid(span.start, span.length);
        emoji.remove(QChar(0xFE0F));
        // Must run before the emoji is appended, while the result's size is still the emoji's
        // start.
        result.spans.append({static_cast<int>(result.text.size()), static_cast<int>(emoji.size())});
        result.text += emoji;
        copied = span.start + span.length;
    }
    result.text += text.mid(copied);
    return result;
}

QList<QTextLayout::FormatRange> emojiFormats(const QList<TextSpan>& spans, const QFont& font) {
    QList<QTextLayout::FormatRange> formats;
    // Families, not only the family: a format's empty family list would hide it.
    QFont emoji;
    emoji.setFamilies({emojiFontFamily()});
    // A QFont sized in points reports a pixel size of -1, so the size is carried over in the unit
    // the caller used.
    if (font.pixelSize() > 0)
        emoji.setPixelSize(font.pixelSize());
    else
        emoji.setPointSizeF(font.pointSizeF());
    for (const auto& span : spans) {
        QTextLayout::FormatRange range;
        range.start = span.start;
        range.length = span.length;
        range.format.setFont(emoji, QTextCharFormat::FontPropertiesAll);
        formats.append(range);
    }
    return formats;
}

// The whole text on one line, its emoji runs in the emoji font.
QTextLine layOutOneLine(QTextLayout& layout, const Prepared& shown, const QFont& font) {
    layout.setFormats(emojiFormats(shown.spans, font));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // No width was set on the line, so ending the layout lets it run to the end of the text
    // instead of wrapping.
    layout.endLayout();
    return line;
}

}  // namespace

QString emojiFontFamily() {
    return QStringLiteral("Noto Color Emoji");
}

QList<TextSpan> emojiSpans(const QString& text) {
    QList<TextSpan> spans;
    if (text.isEmpty()) return spans;
    // ICU reads the QString's own UTF-16 buffer without copying it, so its boundaries are QString
    // offsets and `text` must stay unchanged while the iterator lives.
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> clusters(
        ubrk_open(UBRK_CHARACTER, nullptr, units, static_cast<int32_t>(text.size()), &status),
        &ubrk_close);
    // If ICU can't open the iterator, the text counts as having no emoji and is drawn wholly in
    // the caller's font.
    if (U_FAILURE(status)) return spans;
    int32_t start = ubrk_first(clusters.get());
    for (int32_t end = ubrk_next(clusters.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(clusters.get())) {
        if (!isEmojiCluster(units + start, end - start)) continue;
        // Neighbouring emoji share one span: the shaper sees them together.
        if (!spans.isEmpty() && spans.back().start + spans.back().length == start)
            spans.back().length += end - start;
        else
            spans.append({start, end - start});
    }
    return spans;
}

void drawTextWithEmoji(QPainter& painter, const QPointF& baselineLeft, const QString& text,
                       const QFont& font) {
    const Prepared shown = prepared(text);
    QTextLayout layout(shown.text, font);
    const QTextLine line = layOutOneLine(layout, shown, font);
    if (!line.isValid()) return;
    // The caller's baseline stays, however tall the emoji font's line is.
    layout.draw(&painter, QPointF(baselineLeft.x(), baselineLeft.y() - line.ascent()));
}

qreal emojiTextWidth(const QString& text, const QFont& font) {
    const Prepared shown = prepared(text);
    QTextLayout layout(shown.text, font);
    const QTextLine line = layOutOneLine(layout, shown, font);
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void setEmojiFont(QTextDocument& document) {
    const Prepared shown = prepared(document.toPlainText());
    // A document without emoji is left untouched, with its undo history and formatting intact.
    if (shown.spans.isEmpty()) return;
    // The text is replaced before the formatting because the spans index the shortened text.
    // setPlainText also drops the undo history and any earlier character formats.
    document.setPlainText(shown.text);
    QTextCharFormat format;
    format.setFontFamilies({emojiFontFamily()});
    for (const auto& span : shown.spans) {
        QTextCursor cursor(&document);
        cursor.setPosition(span.start);
        cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
        // Merging changes only the families, so the emoji keep the document's other font settings,
        // such as its size.
        cursor.mergeCharFormat(format);
    }
}

}  // namespace drav
