/*
 * Keeps a per-page availability flag beside the Qt tabs and mirrors it into the tab bar. Each page
 * change passes through onCurrentChanged, which sends an operator's pick of an unavailable page
 * back to shown_ and reports any other change with Click, giving the page left.
 */
#include "platform/tab_control.h"

#include <QSignalBlocker>
#include <QTabBar>

TabControl::TabControl(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &TabControl::onCurrentChanged);
}

int TabControl::addPage(QWidget* page, const QString& caption)
{
    // Adding the first tab makes it current, which would otherwise raise Click; shown_ is taken
    // afterwards instead.
    const QSignalBlocker blocker(this);
    const int index = addTab(page, caption);
    available_.insert(index, true);
    shown_ = currentIndex();
    return index;
}

void TabControl::setPageAvailable(int page, bool available)
{
    if (page < 0 || page >= available_.size())
        return;
    available_[page] = available;
    syncTabBar();
}

bool TabControl::pageAvailable(int page) const
{
    return page >= 0 && page < available_.size() && available_[page];
}

void TabControl::setCurrentPage(int page)
{
    if (page < 0 || page >= count() || page == currentIndex())
        return;
    codeSelecting_ = true;
    // The tab is enabled before it is selected; syncTabBar then restores the bar from the flags,
    // keeping this page enabled as shown.
    tabBar()->setTabEnabled(page, true);
    setCurrentIndex(page);
    codeSelecting_ = false;
}

void TabControl::onCurrentChanged(int index)
{
    if (index == shown_)
        return;
    if (!codeSelecting_ && !pageAvailable(index)) {
        // Blocked so that moving back does not re-enter this handler.
        const QSignalBlocker blocker(this);
        setCurrentIndex(shown_);
        return;
    }
    const int previous = shown_;
    shown_ = index;
    syncTabBar();
    emit Click(previous);
}

void TabControl::syncTabBar()
{
    // The page shown stays enabled in the bar even when flagged unavailable, so
    // that Qt never moves away from it by itself.
    for (int i = 0; i < available_.size(); ++i)
        tabBar()->setTabEnabled(i, available_[i] || i == shown_);
}
