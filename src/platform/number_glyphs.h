#pragma once
// A one-line text made only of the characters numbers are written with
// ("230.0001", "-1.5e+20", "9999999999") placed and drawn without shaping it:
// the glyph and advance of each such character are learnt once per font from
// text layouts, and the glyphs are set where a QTextLayout of the text sets
// them and drawn through the same glyph cache, so the pixels are the same.
// A pair of characters the font shapes otherwise than side by side (a kerning
// pair, a ligature) is left to the text layout, as is any other text.
//
// Over a background of one colour a line can also be pasted together from
// the pixels each glyph gives there, learnt once by drawing the glyph alone:
// a glyph run blends every glyph with gamma correction, which costs far more.
#include <QGlyphRun>
#include <QPoint>
#include <QRawFont>
#include <QSize>

#include <array>
#include <memory>

class QColor;
class QFont;
class QPainter;
class QRect;
class QString;
class GlyphTiles;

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
    // Draws the text placed as draw() does with a `pen` of that colour and
    // clipped to `clip` (which must hold the painter's own clip: it is not
    // read here), to the pixel, by pasting the pixels learnt for its glyphs.
    // False, having drawn nothing,
    // where that cannot be the same: anything but a widget painted by the
    // raster engine into a 32-bit image one pixel to a pixel, a painter with
    // an opacity, composition or background of its own, a background of more
    // than one colour under the line, or glyphs whose pixels meet.
    bool drawOverPlainBackground(QPainter* painter, QPoint layoutTopLeft, const QRect& clip, const QColor& pen);

    // How many lines drawOverPlainBackground() has drawn, for tests.
    static quint64 linesPasted();

private:
    // Kept from text to text: a line drawn again and again (a list's cells)
    // makes its run once.
    QGlyphRun run_;
    QRawFont font_;
    int baseline_ = 0;  // 1/64 pixel below the top
    QSize size_;
    std::array<quint32, kLongestText> glyphs_{};
    std::array<QPointF, kLongestText> positions_{};
    // What the pasting needs of the line placed: the character of each glyph
    // and its pen position in 1/64 pixel.
    int count_ = 0;
    std::array<signed char, kLongestText> characters_{};
    std::array<int, kLongestText> penX_{};
    std::shared_ptr<GlyphTiles> tiles_;  // the font's
};
