#include "workerthread.h"

#include <QSocketNotifier>

#include <utility>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

WorkerThread::WorkerThread(const QByteArray &name, QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    // An eventfd wakes the maker's event loop: the sanitizer sees a write and a read of one
    // descriptor as the hand-over they are.
    m_wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeDescriptor < 0)
        qFatal("eventfd: cannot make a descriptor to wake the HTTP thread with");
    m_woken = new QSocketNotifier(m_wakeDescriptor, QSocketNotifier::Read, this);
    connect(m_woken, &QSocketNotifier::activated, this, &WorkerThread::deliver);
#endif
    m_thread = std::thread([this] { work(); });
#ifdef Q_OS_LINUX
    // The system shows at most 15 bytes of it.
    pthread_setname_np(m_thread.native_handle(), name.left(15).constData());
#else
    Q_UNUSED(name);
#endif
}

WorkerThread::~WorkerThread()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_posted.notify_one();
    m_thread.join();
#ifdef Q_OS_LINUX
    delete m_woken;
    ::close(m_wakeDescriptor);
#endif
}

void WorkerThread::post(Job job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_one();
}

void WorkerThread::work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_posted.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        Result result = job();
        lock.lock();
        m_results.push_back(std::move(result));
        wake();
    }
}

void WorkerThread::wake()
{
#ifdef Q_OS_LINUX
    const quint64 one = 1;
    // Cannot fail short of 2^64 - 1 wake-ups not taken.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
#else
    QMetaObject::invokeMethod(this, &WorkerThread::deliver, Qt::QueuedConnection);
#endif
}

void WorkerThread::deliver()
{
#ifdef Q_OS_LINUX
    quint64 wakeUps = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeDescriptor, &wakeUps, sizeof wakeUps);
#endif
    std::deque<Result> results;
    {
        std::lock_guard lock(m_lock);
        results.swap(m_results);
    }
    for (const Result &result : results)
        result();
}
