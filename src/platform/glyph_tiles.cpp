#include "platform/glyph_tiles.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QRawFont>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// A line longer than this is left to the glyph run.
constexpr int kMostGlyphs = 64;
// The settings kept for a font (a pen or two, a background or two), and the
// pixels all its tiles may hold before they are learnt afresh.
constexpr std::size_t kMostSettings = 8;
constexpr std::size_t kMostPixels = std::size_t(1) << 20;

constexpr quint32 kBlack = 0xff000000;

quint64 pastedLines = 0;

using Box = GlyphTiles::Box;

quint32 pixelAt(const QImage& image, QPoint at)
{
    return reinterpret_cast<const quint32*>(image.constScanLine(at.y()))[at.x()];
}

Box boxOf(const QRect& rect) { return {rect.left(), rect.top(), rect.right(), rect.bottom()}; }

Box common(const Box& a, const Box& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Copies the few pixels of a glyph's row without a call: in blocks of four,
// the last block ending where the row ends.
void copyPixels(quint32* to, const quint32* from, int count)
{
    if (count < 4) {
        for (int i = 0; i < count; ++i)
            to[i] = from[i];
        return;
    }
    for (int i = 0; i + 4 < count; i += 4)
        std::memcpy(to + i, from + i, 4 * sizeof(quint32));
    std::memcpy(to + count - 4, from + count - 4, 4 * sizeof(quint32));
}

bool touch(const Box& a, const Box& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The image a painter draws into as a glyph run would be drawn there by the
// tiles, and how far the painter's coordinates are moved in it: a widget's
// painter of the raster engine (which draws straight into the image), onto
// a 32-bit image, one pixel to a pixel, moved by whole pixels, with no
// opacity, composition or background of its own. Null for any other.
const QImage* imageDrawnInto(QPainter* painter, QPoint* shift)
{
    const QPaintDevice* device = painter->device();
    const QPaintEngine* engine = painter->paintEngine();
    if (!device || device->devType() != QInternal::Widget || !engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    const QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(target);
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1)
        return nullptr;
    if (painter->opacity() != 1 || painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->backgroundMode() != Qt::TransparentMode)
        return nullptr;
    const QTransform& toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx()) ||
        toDevice.dy() != std::floor(toDevice.dy()))
        return nullptr;
    *shift = QPoint(int(toDevice.dx()), int(toDevice.dy()));
    return image;
}

// True when every pixel of `area` (inside the image) is `value`.
bool allPixelsAre(const QImage& image, const Box& area, quint32 value, std::vector<quint32>& plainRow)
{
    if (plainRow.size() < std::size_t(area.width()) || plainRow.front() != value)
        plainRow.assign(std::max(plainRow.size(), std::size_t(area.width())), value);
    const uchar* bits = image.constBits() + area.left * sizeof(quint32);
    const qsizetype stride = image.bytesPerLine();
    for (int y = area.top; y <= area.bottom; ++y)
        if (std::memcmp(bits + y * stride, plainRow.data(), std::size_t(area.width()) * sizeof(quint32)) != 0)
            return false;
    return true;
}
}  // namespace

// Draws one glyph onto an image as the lists' painters draw it: through a
// widget, since the raster engine draws the glyphs of a painter on a widget
// in the font's own format (grey or by colour channel) and those of any other
// painter in grey.
class GlyphSampler final : public QWidget {
public:
    // Null when the glyph could not be drawn so.
    QImage draw(const QRawFont& font, quint32 glyph, QPointF penPosition, QSize size, QImage::Format format,
                QPainter::RenderHints hints, const QColor& pen, quint32 background)
    {
        glyph_ = glyph;
        run_.setRawFont(font);
        run_.setRawData(&glyph_, &origin_, 1);
        penPosition_ = penPosition;
        hints_ = hints;
        pen_ = pen;
        drawn_ = false;
        resize(size);
        QImage image(size, format);
        if (image.isNull())
            return {};
        image.fill(background);
        render(&image, QPoint(), QRegion(), {});
        return drawn_ ? image : QImage();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHints(painter.renderHints(), false);
        painter.setRenderHints(hints_);
        painter.setPen(pen_);
        painter.drawGlyphRun(penPosition_, run_);
        drawn_ = painter.renderHints() == hints_ && painter.deviceTransform().isIdentity();
    }

private:
    QGlyphRun run_;
    quint32 glyph_ = 0;
    QPointF origin_;
    QPointF penPosition_;
    QPainter::RenderHints hints_;
    QColor pen_;
    bool drawn_ = false;
};

quint64 GlyphTiles::linesPasted() { return pastedLines; }

GlyphTiles::TileSet* GlyphTiles::setFor(const Setting& setting)
{
    for (const std::unique_ptr<TileSet>& set : sets_)
        if (set->setting == setting)
            return set.get();
    return nullptr;
}

GlyphTiles::TileSet* GlyphTiles::addSet(const Setting& setting)
{
    if (sets_.size() == kMostSettings) {
        for (const Tile& tile : sets_.front()->tiles)
            pixelsHeld_ -= tile.pixels.size();
        sets_.erase(sets_.begin());
    }
    TileSet* set = sets_.emplace_back(std::make_unique<TileSet>()).get();
    set->setting = setting;
    set->tileOf.fill(-1);
    return set;
}

const GlyphTiles::Tile& GlyphTiles::learnTile(TileSet& set, const QRawFont& font, quint32 glyph, int key, int phase,
                                              std::unique_ptr<GlyphSampler>& sampler)
{
    set.tileOf[std::size_t(key * 64 + phase)] = short(set.tiles.size());
    Tile& tile = set.tiles.emplace_back();

    // The glyph drawn alone with room around it: white over black shows
    // every pixel it covers at all; the pen over the background, what it
    // makes of them.
    if (!sampler)
        sampler = std::make_unique<GlyphSampler>();
    const Setting& s = set.setting;
    const QRectF bounds = font.boundingRect(glyph);
    constexpr int kRoom = 4;
    const QPoint origin(kRoom - int(std::floor(bounds.left())), kRoom - int(std::floor(bounds.top())));
    const QSize size(origin.x() + int(std::ceil(bounds.right())) + kRoom,
                     origin.y() + int(std::ceil(bounds.bottom())) + kRoom);
    const QPointF penPosition(origin.x() + phase / 64.0, origin.y() + s.baselinePhase / 64.0);
    const auto hints = QPainter::RenderHints::fromInt(s.renderHints);
    const QImage probe = sampler->draw(font, glyph, penPosition, size, s.format, hints, Qt::white, kBlack);
    const QImage drawn = sampler->draw(font, glyph, penPosition, size, s.format, hints,
                                       QColor::fromRgba64(QRgba64::fromRgba64(s.pen)), s.background);
    if (probe.isNull() || drawn.isNull())
        return tile;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (pixelAt(probe, {x, y}) != kBlack) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const QRect box = left <= right ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
    // Drawn whole, and only inside the pixels it covers.
    if (!box.isEmpty() && (left == 0 || top == 0 || right == size.width() - 1 || bottom == size.height() - 1))
        return tile;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (!box.contains(x, y) && pixelAt(drawn, {x, y}) != s.background)
                return tile;
    tile.box = boxOf(box.translated(-origin));
    tile.pixels.reserve(std::size_t(box.width() * box.height()));
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            tile.pixels.push_back(pixelAt(drawn, {x, y}));
    tile.usable = true;
    pixelsHeld_ += tile.pixels.size();
    return tile;
}

bool GlyphTiles::draw(QPainter* painter, const Line& line, const QRect& clip, const QColor& pen)
{
    if (line.count > kMostGlyphs)
        return false;
    QPoint shift;
    const QImage* drawnInto = imageDrawnInto(painter, &shift);
    if (!drawnInto)
        return false;
    const QImage& image = *drawnInto;
    const int shiftX = shift.x(), shiftY = shift.y();
    const QImage::Format format = image.format();

    // The pixels the line may change, and under its layout the colour it is
    // drawn over.
    const Box area = common({clip.left() + shiftX, clip.top() + shiftY, clip.right() + shiftX, clip.bottom() + shiftY},
                            {0, 0, image.width() - 1, image.height() - 1});
    const QRect& layoutRect = line.layout;
    const Box layout = common({layoutRect.left() + shiftX, layoutRect.top() + shiftY, layoutRect.right() + shiftX,
                               layoutRect.bottom() + shiftY},
                              area);
    if (layout.isEmpty())
        return false;
    const quint32 background = pixelAt(image, {layout.left, layout.top});
    if (qAlpha(background) != 255)
        return false;
    const int baseline = (layoutRect.top() + shiftY) * 64 + line.baseline;
    const Setting setting{format, int(painter->renderHints().toInt()), quint64(pen.rgba64()), background, baseline & 63};
    if (pixelsHeld_ > kMostPixels) {
        sets_.clear();
        pixelsHeld_ = 0;
    }
    TileSet* set = setFor(setting);
    if (!set) {
        // Tiles are learnt for a background the line lies on whole: one that
        // varies under every line learns none.
        if (!allPixelsAre(image, layout, background, plainRow_))
            return false;
        set = addSet(setting);
    }

    std::unique_ptr<GlyphSampler> sampler;
    Box boxes[kMostGlyphs];
    const Tile* tiles[kMostGlyphs];
    const int lineX = (layoutRect.left() + shiftX) * 64;
    Box covered{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int i = 0; i < line.count; ++i) {
        const int x = lineX + line.penX[i];
        const short index = set->tileOf[std::size_t(line.keys[i] * 64 + (x & 63))];
        const Tile& tile = index >= 0 ? set->tiles[std::size_t(index)]
                                      : learnTile(*set, *line.font, line.glyphs[i], line.keys[i], x & 63, sampler);
        if (!tile.usable)
            return false;
        const int dx = x >> 6, dy = baseline >> 6;
        const Box box{tile.box.left + dx, tile.box.top + dy, tile.box.right + dx, tile.box.bottom + dy};
        if (!box.isEmpty()) {
            // The glyph run blends a glyph over the glyphs before it: where
            // two touch a pixel the tiles could not say what it becomes.
            if (box.left <= covered.right)
                for (int j = 0; j < i; ++j)
                    if (touch(boxes[j], box))
                        return false;
            covered = {std::min(covered.left, box.left), std::min(covered.top, box.top),
                       std::max(covered.right, box.right), std::max(covered.bottom, box.bottom)};
        }
        boxes[i] = box;
        tiles[i] = &tile;
    }
    const Box pasted = common(covered, area);
    if (!pasted.isEmpty() && !allPixelsAre(image, pasted, background, plainRow_))
        return false;

    // The raster engine draws straight into the image's pixels (without
    // detaching it): the tiles are copied there, inside what the glyph run
    // would be clipped to: the system clip (the region being painted) and
    // `clip`, which holds the painter's own.
    uchar* bits = const_cast<uchar*>(image.constBits());
    const qsizetype stride = image.bytesPerLine();
    const auto paste = [&](const Box& inside) {
        for (int i = 0; i < line.count; ++i) {
            const Box& box = boxes[i];
            const Box part = common(box, inside);
            if (part.isEmpty())
                continue;
            const quint32* from = tiles[i]->pixels.data() + (part.top - box.top) * box.width() + (part.left - box.left);
            for (int y = part.top; y <= part.bottom; ++y, from += box.width())
                copyPixels(reinterpret_cast<quint32*>(bits + y * stride) + part.left, from, part.width());
        }
    };
    const QRegion systemClip = painter->paintEngine()->systemClip();
    if (systemClip.isEmpty()) {
        paste(pasted);
    } else {
        for (const QRect& rect : systemClip) {
            const Box inside = common(boxOf(rect), pasted);
            if (!inside.isEmpty())
                paste(inside);
        }
    }
    ++pastedLines;
    return true;
}
