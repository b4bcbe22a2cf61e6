#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

class QPainter;
class QTextDocument;

namespace drav {

// The colour emoji font's family; the windows' text font has monochrome glyphs for some emoji
// and none for the parts of joined sequences, so emoji are set in this one.
QString emojiFontFamily();

// The spans of `text` (UTF-16 offsets) that are emoji: whole grapheme clusters with emoji
// presentation, including joined sequences (a family, a rainbow flag), flags, keycaps, skin
// tones and a symbol followed by the emoji variation selector.
struct TextSpan {
    int start;
    int length;
    bool operator==(const TextSpan&) const = default;
};
QList<TextSpan> emojiSpans(const QString& text);

// `text` on one line at `baselineLeft` in `font`, its emoji in the colour emoji font at the
// same size, so a sequence shows as one colour glyph (U+FE0F left out: it would split it).
void drawTextWithEmoji(QPainter& painter, const QPointF& baselineLeft, const QString& text,
                       const QFont& font);
// How wide drawTextWithEmoji draws `text`.
qreal emojiTextWidth(const QString& text, const QFont& font);

// Sets the emoji of a plain-text document in the colour emoji font (without their U+FE0F, which
// would split them: the document then reads one character shorter per selector).
void setEmojiFont(QTextDocument& document);

}  // namespace drav
