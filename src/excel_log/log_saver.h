#pragma once
// Writes log workbooks to their files on a thread of its own, one after the
// other in the order asked, so that writing a big workbook never holds up the
// user interface. Each result comes back to the user-interface thread as a
// queued event, handled between two ticks.
//
// A save replaces only the file it expects under its path: the one its last
// save there wrote, or the one a stamp taken earlier saw (expect,
// expectAsItIs); with neither, none. Another file there is left alone and the
// result says so.
// Saves to a path follow each other in order, so each expects the file of the
// one before.
#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "excel_log/file_stamp.h"

class Workbook;

class LogSaver : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString path;
        bool saved = false;
        // Not saved: the path held another file than the one expected.
        bool changed = false;
        QString error;
        // Not saved, and another program's file that the save moved aside
        // could not be put back: the hidden name it is left under.
        QString leftAside;
        // Not saved, another program's file having taken the name: the hidden
        // name the file there before, the log's last save, is left under.
        QString keptAside;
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
    // What the saves to `path` expect there from now on, until one of them
    // writes it: `stamp` (nothing, for a name given back).
    void expect(const QString& path, const FileStamp& stamp);
    // The same with the file there now, unless a stamp is kept for `path`
    // already (a save there, or an earlier call).
    void expectAsItIs(const QString& path);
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
    // By path made absolute and clean: what a save there may replace.
    QHash<QString, FileStamp> stamps_;
    bool working_ = false;
    bool stopping_ = false;
    int pending_ = 0;  // user-interface thread only
    std::thread thread_;
};
