#pragma once
// A glyph a glyph run blends onto a background of one colour, at a given
// part of a pixel, gives the same pixels wherever it lands: those pixels (its
// tile) are learnt once by drawing the glyph alone, and a line of glyphs that
// do not touch each other's pixels is pasted together from its tiles, pixel
// for pixel as the glyph run draws it, for a small part of the work.
#include <QImage>
#include <QRect>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

class QColor;
class QPainter;
class QRawFont;
class GlyphSampler;

// The tiles of one font's glyphs, for the few backgrounds, pens and painters
// it is drawn with. A tile is only ever used with the font it was drawn in
// (the owner keeps one set per font) and under the same setting.
class GlyphTiles {
public:
    // The glyphs tiled are told apart by a key below this.
    static constexpr int kGlyphKeys = 16;

    // A rectangle of pixels, its edges inside it (left to right, top to
    // bottom).
    struct Box {
        int left, top, right, bottom;
        bool isEmpty() const { return left > right || top > bottom; }
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };

    // A line of glyphs of the font, set as a glyph run sets them.
    struct Line {
        const QRawFont* font;
        const quint32* glyphs;
        const signed char* keys;  // of each glyph
        const int* penX;          // 1/64 pixel right of the layout's left
        int count;
        QRect layout;  // the layout's rectangle, in the painter's coordinates
        int baseline;  // 1/64 pixel below the layout's top
    };

    // Draws `line` as QPainter::drawGlyphRun draws it with a `pen` of that
    // colour and clipped to `clip`, which stands for the painter's own clip
    // too (the caller folds it in: it is not read here).
    // False, having drawn nothing, where the pixels could differ (see
    // NumberLine::drawOverPlainBackground).
    bool draw(QPainter* painter, const Line& line, const QRect& clip, const QColor& pen);

    // The lines draw() has drawn, in any font.
    static quint64 linesPasted();

private:
    // What the pixels of a glyph drawn depend on, besides the glyph and the
    // part of a pixel its pen position falls at.
    struct Setting {
        QImage::Format format;
        int renderHints;
        quint64 pen;          // as QRgba64
        quint32 background;   // a pixel of the format
        int baselinePhase;    // 1/64 pixel
        bool operator==(const Setting&) const = default;
    };
    struct Tile {
        bool usable = false;
        // The pixels the glyph touches, from the pixel its pen position
        // falls in.
        Box box{0, 0, -1, -1};
        std::vector<quint32> pixels;  // the box's, row by row
    };
    // The tiles of one setting: of each key at each 1/64 pixel.
    struct TileSet {
        Setting setting{};
        std::array<short, kGlyphKeys * 64> tileOf;  // -1 while not learnt
        std::deque<Tile> tiles;
    };

    TileSet* setFor(const Setting& setting);
    // A set for a setting new, in place of the oldest when there are many.
    TileSet* addSet(const Setting& setting);
    const Tile& learnTile(TileSet& set, const QRawFont& font, quint32 glyph, int key, int phase,
                          std::unique_ptr<GlyphSampler>& sampler);

    std::vector<std::unique_ptr<TileSet>> sets_;
    std::size_t pixelsHeld_ = 0;
    std::vector<quint32> plainRow_;  // pixels of one colour, to compare rows of the image with
};
