/*
 * Records each control with its design rectangle in twips, and at every resize sets each control's
 * geometry from it. The scale is the font's size against the design font, capped on each axis so
 * that the design's extent plus a margin fits the page. sizeHint asks for that extent at the full
 * font scale, and only controls placed on the page itself widen the extent.
 */
#include "platform/design_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double twips_per_pixel = 15.0;
constexpr int margin_twips = 240;
constexpr double design_letter_width = 6.0;
constexpr double design_line_height = 13.0;

int pixels(int twips, double scale)
{
    // Twips to pixels at the scale, rounded: 1500 twips at scale 1.2 gives 100 * 1.2 = 120.
    return int(std::lround(twips / twips_per_pixel * scale));
}

// Controls that hold a line of text keep at least the height the style needs for it.
bool holds_a_text_line(const QWidget* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QComboBox*>(control)
           || qobject_cast<const QAbstractButton*>(control);
}
}  // namespace

DesignPage::DesignPage(QWidget* parent) : QWidget(parent) {}

double DesignPage::font_scale(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The mean advance of the 52 letters, so that one wide or narrow letter does not decide the
    // scale.
    const double letter_width = metrics.horizontalAdvance(letters) / letters.size();
    return std::max({1.0, letter_width / design_letter_width, metrics.height() / design_line_height});
}

void DesignPage::place(QWidget* control, const QRect& twips, QWidget* parent)
{
    control->setParent(parent ? parent : this);
    placements_.push_back({control, twips});
    if (!parent)
        extent_twips_ = extent_twips_.united(twips);
}

QSizeF DesignPage::extent_pixels() const
{
    // The +1 is needed because QRect's right edge lies inside it: a design reaching 2999 twips,
    // with the 240-twip margin, gives 3240 / 15 = 216 pixels.
    return {(extent_twips_.right() + 1 + margin_twips) / twips_per_pixel,
            (extent_twips_.bottom() + 1 + margin_twips) / twips_per_pixel};
}

QSize DesignPage::sizeHint() const
{
    const double scale = font_scale(font());
    const QSizeF extent = extent_pixels();
    return {int(std::ceil(extent.width() * scale)), int(std::ceil(extent.height() * scale))};
}

void DesignPage::arrange()
{
    // Before its first resize the page has no size of its own, so the preferred size stands in.
    const QSize area = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    const double scale = font_scale(font());
    const QSizeF extent = extent_pixels();
    // A narrow page shrinks only the horizontal scale: an extent of 216 pixels at scale 1.5 on a
    // 270-pixel page gives 1.25.
    const double scale_x = std::min(scale, area.width() / extent.width());
    const double scale_y = std::min(scale, area.height() / extent.height());
    for (const placement& p : placements_) {
        // QPointer reads null once a placed control has been deleted.
        if (!p.control)
            continue;
        int height = pixels(p.twips.height(), scale_y);
        if (holds_a_text_line(p.control))
            height = std::max(height, p.control->minimumSizeHint().height());
        p.control->setGeometry(pixels(p.twips.x(), scale_x), pixels(p.twips.y(), scale_y),
                               pixels(p.twips.width(), scale_x), height);
    }
}

void DesignPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}
