#pragma once
// Tab control with a per-page availability flag. The operator cannot choose an
// unavailable page; code can. Making the page shown unavailable leaves it shown
// (Qt's own setTabEnabled would move to another page and signal).
#include <QTabWidget>
#include <QVector>

class TabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    int addPage(QWidget* page, const QString& caption);
    void setPageAvailable(int page, bool available);
    bool pageAvailable(int page) const;
    int currentPage() const { return currentIndex(); }
    // Raises Click when the page changes.
    void setCurrentPage(int page);

signals:
    void Click(int previousPage);

private:
    void onCurrentChanged(int index);
    void syncTabBar();

    QVector<bool> available_;
    int shown_ = -1;
    bool codeSelecting_ = false;
};
