#include "platform/number_glyphs.h"

#include "platform/glyph_tiles.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include <bitset>
#include <cmath>
#include <deque>
#include <vector>

namespace {
// The characters of the texts a number is written in.
constexpr char16_t kCharacters[] = u"0123456789.+-eE";
constexpr int kCharacterCount = int(std::size(kCharacters)) - 1;

int characterIndex(char16_t c)
{
    static const auto indexes = [] {
        std::array<signed char, 128> table;
        table.fill(-1);
        for (int i = 0; i < kCharacterCount; ++i)
            table[std::size_t(kCharacters[i])] = static_cast<signed char>(i);
        return table;
    }();
    return c < indexes.size() ? indexes[c] : -1;
}

bool isDigit(int character) { return character >= 0 && character <= 9; }
bool isSign(int character) { return kCharacters[character] == u'+' || kCharacters[character] == u'-'; }
bool isExponentMark(int character) { return kCharacters[character] == u'e' || kCharacters[character] == u'E'; }

// What a text layout made of a text: its glyphs when they are all of one font
// on one line.
struct ShapedText {
    bool valid = false;
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal width = 0;
    qreal ascent = 0;
    int height = 0;  // of the layout's bounding rectangle, rounded as a cell rounds it
};

ShapedText shape(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    line.setLineWidth(10000);
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!oneLine || runs.size() != 1 || line.leadingIncluded())
        return {};
    ShapedText shaped;
    shaped.valid = true;
    shaped.font = runs.front().rawFont();
    shaped.glyphs = runs.front().glyphIndexes();
    shaped.positions = runs.front().positions();
    shaped.width = line.naturalTextWidth();
    shaped.ascent = line.ascent();
    shaped.height = layout.boundingRect().size().toSize().height();
    return shaped;
}

// 1/64 pixel, the unit text layouts place glyphs in; -1 when `value` is not
// a whole number of them.
int inSixtyFourths(qreal value)
{
    const qreal scaled = value * 64;
    return scaled >= 0 && scaled < 1e7 && scaled == std::floor(scaled) ? int(scaled) : -1;
}

// The glyphs of the characters in one font, as its text layouts set them.
struct FontGlyphs {
    QFont font;
    QRawFont engine;  // the font's own glyphs (held, so that they stay the ones learnt)
    bool drawable = false;
    std::array<bool, kCharacterCount> known{};
    std::array<quint32, kCharacterCount> glyph{};
    std::array<int, kCharacterCount> advance{};  // 1/64 pixel
    // How far the glyph reaches past its advance: a layout counts it in the
    // width of a line the glyph ends.
    std::array<int, kCharacterCount> overhang{};
    // apart[a][b]: the font sets b right after a's advance, unchanged.
    std::array<std::bitset<kCharacterCount>, kCharacterCount> apart{};
    int ascent = 0;  // 1/64 pixel
    int height = 0;
    // The pixels of its glyphs, for a drawable font: they go with the glyphs
    // learnt.
    std::shared_ptr<GlyphTiles> tiles;

    // The pen position of each character, in 1/64 pixel, and the width the
    // layout gives the line, as this table sets them in a row.
    int setInRow(const int* characters, int count, int* x) const
    {
        int advanced = 0;
        for (int i = 0; i < count; ++i) {
            x[i] = advanced;
            advanced += advance[std::size_t(characters[i])];
        }
        return advanced + overhang[std::size_t(characters[count - 1])];
    }

    // True when a layout of these characters has the glyphs, the positions
    // and the width this table gives them.
    bool matches(const ShapedText& shaped, const std::vector<int>& characters) const
    {
        const int count = int(characters.size());
        if (!shaped.valid || shaped.font != engine || shaped.height != height ||
            inSixtyFourths(shaped.ascent) != ascent || shaped.glyphs.size() != count ||
            shaped.positions.size() != count)
            return false;
        std::vector<int> x(characters.size());
        const int width = setInRow(characters.data(), count, x.data());
        for (int i = 0; i < count; ++i) {
            if (!known[std::size_t(characters[std::size_t(i)])] ||
                shaped.glyphs[i] != glyph[std::size_t(characters[std::size_t(i)])] ||
                shaped.positions[i] != QPointF(x[std::size_t(i)] / 64.0, ascent / 64.0))
                return false;
        }
        return inSixtyFourths(shaped.width) == width;
    }

    // The characters of `text` when it is drawn from this table: known, no
    // two of them shaped together, a sign only before a digit, at the start
    // or after an exponent mark (a number has no place to break a line: the
    // width a layout gives it is the one above). Empty otherwise.
    int charactersOf(const QString& text, int* characters) const
    {
        const int count = int(text.size());
        if (count == 0 || count > NumberLine::kLongestText)
            return 0;
        for (int i = 0; i < count; ++i) {
            const int c = characterIndex(text[i].unicode());
            if (c < 0 || !known[std::size_t(c)] ||
                (i > 0 && !apart[std::size_t(characters[i - 1])][std::size_t(c)]))
                return 0;
            if (i > 0 && isSign(c) && !isExponentMark(characters[i - 1]))
                return 0;
            if (i > 0 && isSign(characters[i - 1]) && !isDigit(c))
                return 0;
            characters[i] = c;
        }
        return isSign(characters[count - 1]) ? 0 : count;
    }
};

FontGlyphs learnGlyphs(const QFont& font)
{
    FontGlyphs table;
    table.font = font;
    table.engine = QRawFont::fromFont(font);
    // Decorations are drawn by the layout only; large glyphs are drawn as
    // outlines, in steps that differ between a layout and a glyph run.
    if (font.underline() || font.overline() || font.strikeOut() || !table.engine.isValid() ||
        table.engine.pixelSize() >= 48 || qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE"))
        return table;

    bool first = true;
    for (int c = 0; c < kCharacterCount; ++c) {
        const ShapedText shaped = shape(font, QString(QChar(kCharacters[c])));
        if (!shaped.valid || shaped.font != table.engine || shaped.glyphs.size() != 1)
            continue;
        QPointF advance;
        const quint32 glyph = shaped.glyphs.front();
        if (!table.engine.advancesForGlyphIndexes(&glyph, &advance, 1) || advance.y() != 0)
            continue;
        if (first) {
            table.ascent = inSixtyFourths(shaped.ascent);
            table.height = shaped.height;
            first = false;
        }
        const auto at = std::size_t(c);
        table.glyph[at] = glyph;
        table.advance[at] = inSixtyFourths(advance.x());
        table.overhang[at] = inSixtyFourths(shaped.width) - table.advance[at];
        table.known[at] = table.advance[at] > 0 && table.overhang[at] >= 0;
        table.known[at] = table.known[at] && table.matches(shaped, {c});
    }
    if (first || table.ascent < 0)
        return table;

    // Every pair alone, and again followed by a letter: a text with a letter
    // is shaped as Latin script, one without as common script, and a font may
    // kern differently in each.
    int letter = -1;
    for (char16_t candidate : {u'e', u'E'})
        if (letter < 0 && table.known[std::size_t(characterIndex(candidate))])
            letter = characterIndex(candidate);
    for (int a = 0; a < kCharacterCount; ++a) {
        for (int b = 0; b < kCharacterCount; ++b) {
            if (!table.known[std::size_t(a)] || !table.known[std::size_t(b)])
                continue;
            const QString pair = QString(QChar(kCharacters[a])) + QChar(kCharacters[b]);
            bool apart = table.matches(shape(font, pair), {a, b});
            if (apart && letter >= 0)
                apart = table.matches(shape(font, pair + QChar(kCharacters[letter])), {a, b, letter});
            table.apart[std::size_t(a)][std::size_t(b)] = apart;
        }
    }
    // Whole numbers as the lists show them, to see no longer context changes
    // them either.
    for (const char* sample : {"-3.402823e+38", "230.0001", "-0.000123", "1.234567E-07", "9999999999", "+12.5"}) {
        const QString text = QString::fromLatin1(sample);
        int characters[NumberLine::kLongestText];
        const int count = table.charactersOf(text, characters);
        if (count > 0 && !table.matches(shape(font, text), std::vector<int>(characters, characters + count)))
            return table;
    }
    table.drawable = true;
    table.tiles = std::make_shared<GlyphTiles>();
    return table;
}

// The tables learnt, for the fonts in use (a handful at most); the user
// interface thread is the only one that draws cells.
std::deque<FontGlyphs>& learntTables()
{
    static std::deque<FontGlyphs> tables;
    return tables;
}

const FontGlyphs& glyphsOf(const QFont& font)
{
    std::deque<FontGlyphs>& tables = learntTables();
    constexpr std::size_t kMostFonts = 8;
    for (const FontGlyphs& table : tables) {
        // The same font may come to be drawn with other glyphs (another
        // resolution, fonts added): the table is for the glyphs it learnt.
        if (table.font == font && QRawFont::fromFont(font) == table.engine)
            return table;
    }
    if (tables.empty()) {
        // They let go of their fonts while the application still holds the
        // font machinery; the routine runs once per application object.
        qAddPostRoutine([] { learntTables().clear(); });
    }
    if (tables.size() == kMostFonts)
        tables.pop_back();
    tables.push_front(learnGlyphs(font));
    return tables.front();
}
}  // namespace

bool NumberLine::place(const QPainter* painter, const QFont& font, const QString& text, int lineWidth)
{
    count_ = 0;
    if (text.isEmpty() || text.size() > kLongestText || lineWidth < 0)
        return false;
    // Glyph positions are the same in a layout and a glyph run only where
    // the painter adds whole pixels to them.
    const QTransform& toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx()) ||
        toDevice.dy() != std::floor(toDevice.dy()))
        return false;

    const FontGlyphs& table = glyphsOf(font);
    int characters[kLongestText];
    const int count = table.drawable ? table.charactersOf(text, characters) : 0;
    if (count == 0)
        return false;
    int x[kLongestText];
    if (table.setInRow(characters, count, x) > lineWidth * 64)
        return false;
    static_assert(kCharacterCount <= GlyphTiles::kGlyphKeys);
    for (int i = 0; i < count; ++i) {
        glyphs_[std::size_t(i)] = table.glyph[std::size_t(characters[i])];
        positions_[std::size_t(i)] = QPointF(x[i] / 64.0, 0);
        characters_[std::size_t(i)] = static_cast<signed char>(characters[i]);
        penX_[std::size_t(i)] = x[i];
    }
    if (font_ != table.engine) {
        font_ = table.engine;
        run_.setRawFont(font_);
    }
    if (tiles_ != table.tiles)
        tiles_ = table.tiles;
    count_ = count;
    run_.setRawData(glyphs_.data(), positions_.data(), count);
    baseline_ = table.ascent;
    size_ = QSize(lineWidth, table.height);
    return true;
}

void NumberLine::draw(QPainter* painter, QPoint layoutTopLeft) const
{
    painter->drawGlyphRun(QPointF(layoutTopLeft.x(), (layoutTopLeft.y() * 64 + baseline_) / 64.0), run_);
}

bool NumberLine::drawOverPlainBackground(QPainter* painter, QPoint layoutTopLeft, const QRect& clip, const QColor& pen)
{
    if (count_ == 0 || !tiles_)
        return false;
    const GlyphTiles::Line line{&font_,     glyphs_.data(), characters_.data(), penX_.data(), count_,
                                QRect(layoutTopLeft, size_), baseline_};
    return tiles_->draw(painter, line, clip, pen);
}

quint64 NumberLine::linesPasted() { return GlyphTiles::linesPasted(); }
