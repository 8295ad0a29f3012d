#pragma once
// A one-line text made only of the characters numbers are written with
// ("230.0001", "-1.5e+20", "9999999999") placed and drawn without shaping it:
// the glyph and advance of each such character are learnt once per font from
// text layouts, and the glyphs are set where a QTextLayout of the text sets
// them and drawn through the same glyph cache, so the pixels are the same.
// A pair of characters the font shapes otherwise than side by side (a kerning
// pair, a ligature) is left to the text layout, as is any other text.
#include <QGlyphRun>
#include <QPoint>
#include <QRawFont>
#include <QSize>

#include <array>

class QFont;
class QPainter;
class QString;

class NumberLine {
public:
    static constexpr int kLongestText = 40;

    NumberLine() = default;
    // The glyph run points into the line's own arrays.
    NumberLine(const NumberLine&) = delete;
    NumberLine& operator=(const NumberLine&) = delete;

    // Places `text` as QTextLayout places it on one left-aligned,
    // left-to-right line of `lineWidth` pixels. False when it cannot be done
    // here: a character outside the set, a sign anywhere but before the digits
    // of a number or of its exponent, a pair the font shapes together, a text
    // longer than the line, or a painter that does more than move what it
    // paints by whole pixels.
    bool place(const QPainter* painter, const QFont& font, const QString& text, int lineWidth);
    // The size of the layout's bounding rectangle.
    QSize size() const { return size_; }
    // Draws the text placed with the painter's pen, the layout's top left at
    // `layoutTopLeft`.
    void draw(QPainter* painter, QPoint layoutTopLeft) const;

private:
    // Kept from text to text: a line drawn again and again (a list's cells)
    // makes its run once.
    QGlyphRun run_;
    QRawFont font_;
    int baseline_ = 0;  // 1/64 pixel below the top
    QSize size_;
    std::array<quint32, kLongestText> glyphs_{};
    std::array<QPointF, kLongestText> positions_{};
};
