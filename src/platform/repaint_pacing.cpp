#include "platform/repaint_pacing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Qt asks a window to repaint by posting it one update request, and posts no
// other until that one has been handled: holding the request back holds every
// repaint of the window back, and the changes gather in its dirty region.
class RepaintPacer : public QObject {
public:
    RepaintPacer(QWidget* window, int intervalMs) : QObject(window), window_(window), intervalMs_(intervalMs)
    {
        held_ = new QTimer(this);
        held_->setObjectName(QStringLiteral("repaintPacingTimer"));
        held_->setSingleShot(true);
        connect(held_, &QTimer::timeout, this, [this] {
            releasing_ = true;
            QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || event->type() != QEvent::UpdateRequest)
            return false;
        const qint64 wait = sinceRepaint_.isValid() ? intervalMs_ - sinceRepaint_.elapsed() : 0;
        if (wait > 0 && !releasing_) {
            if (!held_->isActive())
                held_->start(int(wait));
            return true;
        }
        releasing_ = false;
        held_->stop();
        sinceRepaint_.start();
        return false;
    }

private:
    QWidget* window_;
    const int intervalMs_;
    QTimer* held_;
    QElapsedTimer sinceRepaint_;  // invalid until the first repaint
    bool releasing_ = false;
};

}  // namespace

void pace_repaints(QWidget* window, int intervalMs) { new RepaintPacer(window, intervalMs); }
