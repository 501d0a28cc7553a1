#pragma once

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

// A thread that runs jobs one after the other for the thread that made it, which never
// waits for them: a job returns what is to be done with its result, and that runs on the
// maker's thread, from its event loop. Jobs and results cross between the two threads
// under the worker's lock alone, and the wake-up carries nothing, so that ThreadSanitizer
// sees every hand-over (it cannot see those made through Qt's queued events).
class WorkerThread : public QObject
{
    Q_OBJECT

public:
    using Result = std::function<void()>;
    using Job = std::function<Result()>;

    // `name` names the thread for the system's tools (`top -H`, a debugger).
    explicit WorkerThread(const QByteArray &name, QObject *parent = nullptr);
    // Waits for the job that runs; the jobs after it, and results not yet delivered, are
    // dropped.
    ~WorkerThread() override;

    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void post(Job job);

private:
    void work();
    void wake();
    void deliver();

    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<Job> m_jobs;       // guarded by m_lock
    std::deque<Result> m_results; // guarded by m_lock
    bool m_stopping = false;      // guarded by m_lock
#ifdef Q_OS_LINUX
    int m_wakeDescriptor = -1;
    QSocketNotifier *m_woken = nullptr;
#endif
    std::thread m_thread;
};
