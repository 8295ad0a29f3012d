#pragma once
// Writes log workbooks to their files on a thread of its own, one after the
// other in the order asked, so that writing a big workbook never holds up the
// user interface. Each result comes back to the user-interface thread as a
// queued event that passes the event gate like a tick.
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Workbook;

class LogSaver : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString path;
        bool saved = false;
        QString error;
        // Handed back when the save failed; released on the saving thread otherwise.
        std::unique_ptr<Workbook> workbook;
    };
    using Done = std::function<void(Result& result)>;

    explicit LogSaver(QObject* parent = nullptr);
    // Saves already asked for are still written; their results are dropped.
    ~LogSaver() override;
    LogSaver(const LogSaver&) = delete;
    LogSaver& operator=(const LogSaver&) = delete;

    // Writes `workbook` under `path`; `done` runs later on this object's thread.
    void save(std::unique_ptr<Workbook> workbook, const QString& path, Done done);
    // Saves asked for whose result has not been handed over yet.
    int pending() const { return pending_; }
    // Waits until every save asked for is written and hands over the results
    // now, also of saves that a result's handler asks for.
    void finish();

private:
    struct Job {
        Result result;
        Done done;
    };

    void run();
    void postDelivery();
    void deliver();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> waiting_;
    std::deque<Job> finished_;
    bool working_ = false;
    bool stopping_ = false;
    int pending_ = 0;  // user-interface thread only
    std::thread thread_;
};
