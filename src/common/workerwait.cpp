#include "common/workerwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QScopeGuard>
#include <mutex>
#include <thread>

namespace Util {

namespace {

// What the worker and the waiting thread share; it outlives either side.
struct WaitState
{
    std::mutex mutex;
    bool done = false;
    QEventLoop *loop = nullptr; // the waiting loop, while it waits
};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Drops the user's input for as long as it is installed: input is not queued
// for later, so no command runs twice because it was clicked while waiting.
class InputBlocker : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return isUserInput(event->type()) || QObject::eventFilter(watched, event);
    }
};

std::function<void(bool)> &waitIndicator()
{
    static std::function<void(bool)> indicator;
    return indicator;
}

} // namespace

void setWaitIndicator(std::function<void(bool waiting)> indicator)
{
    waitIndicator() = std::move(indicator);
}

bool waitForWorker(std::function<void()> job)
{
    auto state = std::make_shared<WaitState>();
    QEventLoop loop;
    state->loop = &loop;
    std::thread([state, job = std::move(job)] {
        job();
        const std::lock_guard lock(state->mutex);
        state->done = true;
        if (state->loop)
            QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }).detach();

    InputBlocker blocker;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(&blocker);
    // Copied: the indicator set now is the one to end the wait with.
    const std::function<void(bool)> indicator = waitIndicator();
    if (indicator)
        indicator(true);
    const auto restore = qScopeGuard([&indicator] {
        if (indicator)
            indicator(false);
    });

    // exec() also returns when the application quits while it waits.
    loop.exec();
    const std::lock_guard lock(state->mutex);
    state->loop = nullptr;
    return state->done;
}

} // namespace Util
