#pragma once
// A page whose controls stand where the window's design puts them. Positions
// and sizes are given in twips (15 twips are one pixel at 96 dpi), each
// relative to the control's parent: the page itself or a frame on it. They are
// scaled by how much larger the platform's font is than the design's, but never
// beyond the page's own size, so that texts fit and nothing leaves the page.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class DesignPage : public QWidget {
    Q_OBJECT
public:
    explicit DesignPage(QWidget* parent = nullptr);

    // Puts `control` on `parent` (the page when nullptr) at `twips`.
    void place(QWidget* control, const QRect& twips, QWidget* parent = nullptr);
    // Places every control for the page's present size (or, before the page
    // has one, for its preferred size).
    void arrange();

    QSize sizeHint() const override;

    // How much wider or taller the font writes than the design's 8-point font
    // (about 6 pixels a letter and 13 a line); at least 1.
    static double font_scale(const QFont& font);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct placement {
        QPointer<QWidget> control;
        QRect twips;
    };
    // The design's extent: the page's own controls and a margin beyond them.
    QSizeF extent_pixels() const;

    std::vector<placement> placements_;
    QRect extent_twips_;
};
