#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Work that waits on the network or the resolver runs on a thread of its own,
// while the UI thread waits for it in a local event loop. That loop keeps
// serving the listener's hand-overs, timers, signals and painting, so
// reception never stops; only the user's input is held off (mouse, keys and
// wheel are dropped, and a window shows that it waits), so the command's
// answer still comes before anything the user does next.
namespace Util {

// How a face shows that the program waits (the window: a busy cursor), called
// with true when a wait starts and false when it ends; nothing by default.
void setWaitIndicator(std::function<void(bool waiting)> indicator);

// Runs `job` on a worker thread and waits for it as described above. Returns
// true once `job` has finished; false when the application quits first. The
// worker then runs to its end on its own, so `job` must own (or share)
// everything it touches.
bool waitForWorker(std::function<void()> job);

// The same, with the job's result; nothing when the application quits first.
// An exception the job throws is thrown again here, on the waiting thread.
template <typename Result> std::optional<Result> runOnWorker(std::function<Result()> job)
{
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    if (!waitForWorker([job = std::move(job), outcome] {
            try {
                outcome->value = job();
            } catch (...) {
                outcome->error = std::current_exception();
            }
        }))
        return std::nullopt;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(outcome->value);
}

} // namespace Util
