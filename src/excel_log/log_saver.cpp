#include "excel_log/log_saver.h"

#include <QDir>
#include <QFileInfo>

#include "excel_log/workbook.h"

#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// A save holds the whole file in memory, a block megabytes big, grown as it is
// written. Left to itself, glibc's allocator raises the size from which a
// block is mapped on its own to that of the biggest block freed so far, and
// keeps the blocks below it in its arenas once freed: the memory of the
// biggest save would stay with the process for good. With the size fixed,
// every big block is mapped on its own and given back when freed. It is set
// as the program loads, while no other thread runs, as glibc asks.
#ifdef __GLIBC__
[[maybe_unused]] const bool bigBlocksGivenBack = mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0;
#endif

QString stampKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}  // namespace

LogSaver::LogSaver(QObject* parent) : QObject(parent), thread_([this] { run(); }) {}

LogSaver::~LogSaver()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogSaver::save(std::unique_ptr<Workbook> workbook, const QString& path, Done done)
{
    Job job;
    job.result.path = path;
    job.result.workbook = std::move(workbook);
    job.done = std::move(done);
    ++pending_;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LogSaver::expect(const QString& path, const FileStamp& stamp)
{
    const QString key = stampKey(path);
    std::lock_guard lock(mutex_);
    stamps_.insert(key, stamp);
}

void LogSaver::expectAsItIs(const QString& path)
{
    const QString key = stampKey(path);
    const FileStamp now = FileStamp::of(path);
    std::lock_guard lock(mutex_);
    // A save there since the look above has put its own file's stamp.
    if (!stamps_.contains(key))
        stamps_.insert(key, now);
}

void LogSaver::finish()
{
    while (pending_ > 0) {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return waiting_.empty() && !working_; });
        }
        deliver();
    }
}

void LogSaver::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty())
            return;  // stopping, with everything written
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        working_ = true;
        lock.unlock();

        Result& result = job.result;
        const QString key = stampKey(result.path);
        std::optional<FileStamp> expected;
        {
            std::lock_guard stampsLock(mutex_);
            if (const auto found = stamps_.constFind(key); found != stamps_.cend())
                expected = *found;
        }
        // With no stamp kept, no file there is the log's.
        const FileStamp none;
        FileStamp written;
        result.saved = result.workbook->saveAs(result.path, expected ? &*expected : &none, &written);
        result.changed = result.workbook->targetChanged();
        result.error = result.workbook->errorString();
        result.leftAside = result.workbook->leftAside();
        result.keptAside = result.workbook->keptAside();
        if (result.saved)
            result.workbook.reset();  // a big workbook is freed here, not in the interface

        lock.lock();
        // Before the next save begins, so that it expects this one's file.
        if (result.saved)
            stamps_.insert(key, written);
        working_ = false;
        finished_.push_back(std::move(job));
        idle_.notify_all();
        if (!stopping_)
            postDelivery();
    }
}

void LogSaver::postDelivery()
{
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void LogSaver::deliver()
{
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (finished_.empty())
                return;
            job = std::move(finished_.front());
            finished_.pop_front();
        }
        --pending_;
        job.done(job.result);
    }
}
