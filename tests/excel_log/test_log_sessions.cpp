// The log workbook over a session: its name and folder, the session blocks,
// and what closing the main window writes, saves or refuses.
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include "support/file_calls.h"
#include "support/file_size_limit.h"
#include "excel_log/file_stamp.h"
#include "excel_log/workbook.h"
#include "log_fixture.h"
#include "platform/interval_timer.h"
#include "meter_link/poller.h"
#include "network/no_device_dialog.h"

namespace {
const QStringList kStartDate{"Start Date:", "2026-12-13", "", "", ""};
const QStringList kEmpty{"", "", "", "", ""};

QStringList texts(std::initializer_list<QString> cells)
{
    QStringList row(cells);
    while (row.size() < 5)
        row.append(QString());
    return row;
}


QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a new file holding `bytes` under `path`, with the time of the file
// there: another inode number, as FAT through FUSE gives a file the kernel
// dropped from its memory, and nothing else that a stamp sees but the size
// of other bytes.
bool replaceKeepingTheTime(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray draft = name + ".new";
    struct stat was {};
    if (::stat(name.constData(), &was) != 0)
        return false;
    QFile file(QFile::decodeName(draft));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const struct timespec times[2] = {{0, UTIME_OMIT}, was.st_mtim};
    return ::utimensat(AT_FDCWD, draft.constData(), times, 0) == 0 && ::rename(draft.constData(), name.constData()) == 0;
}
}  // namespace

class LogSessionsTest : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void namesNeverRepeat();
    void connectCreatesTheWorkbook();
    void sessionBlocks();
    void typedPathIsKept();
    void locationWithoutFileNameTakesAFreshName_data();
    void locationWithoutFileNameTakesAFreshName();
    void folderTypedAfterTheBoxUnlocksTakesAFreshName();
    void whatStandsAtTheLocationAtConnectIsKept_data();
    void whatStandsAtTheLocationAtConnectIsKept();
    void changedLocationIsNeverReplaced_data();
    void changedLocationIsNeverReplaced();
    void logSavedElsewhereIsToldBeforeTheWindowGoes_data();
    void logSavedElsewhereIsToldBeforeTheWindowGoes();
    void savesStayAtTheLocationWhereARenameSetsTheTime_data();
    void savesStayAtTheLocationWhereARenameSetsTheTime();
    void reservedNameIsKnownByItsBytes_data();
    void reservedNameIsKnownByItsBytes();
    void lastSaveKeptAsideIsTold_data();
    void lastSaveKeptAsideIsTold();
    void fileOfAnotherProgramLeftAsideIsTold_data();
    void fileOfAnotherProgramLeftAsideIsTold();
    void closeWaitsForTheBoxThatSaysWhereTheLogWent_data();
    void closeWaitsForTheBoxThatSaysWhereTheLogWent();
    void unwritableFolderIsReportedAtConnect();
    void closingBeforeAnyConnectSavesNothing();
    void closingDuringSessionEndsAndSaves();
    void closingAfterPageChangeWritesNothingMore();
    void closingWithoutLocationIsRefused_data();
    void closingWithoutLocationIsRefused();
    void refusedCloseThenPageChangeSavesUnderAFreshName();
    void closingAfterHostEditStillSaves_data();
    void closingAfterHostEditStillSaves();
    void noEndBlockWithoutStartBlock();
    void failedCloseKeepsEarlierFileAndRetries();
    void failedCloseToMissingFolderCanTakeAnotherLocation();
    void twoToolsInOneSecondKeepTheirOwnFiles();
    void relativeLocationIsInTheLogFolder_data();
    void relativeLocationIsInTheLogFolder();
    void periodicSaveWritesTheOpenWorkbook();
    void failedPeriodicSaveIsReportedAndMadeGood();
    void endedSessionIsSavedBeforeTheBoxUnlocks_data();
    void endedSessionIsSavedBeforeTheBoxUnlocks();
    void blocksNeverFallPastTheLastRow_data();
    void blocksNeverFallPastTheLastRow();
};

void LogSessionsTest::fileNames_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)) << "12.13.2026_14.05.09.xls";
    QTest::newRow("leading zeros") << QDateTime(QDate(2026, 2, 3), QTime(21, 0, 7)) << "02.03.2026_21.00.07.xls";
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)) << "01.01.2027_00.00.00.xls";
}

void LogSessionsTest::fileNames()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    LogBench bench(40);
    bench.now = now;
    bench.pressConnect();
    QCOMPARE(bench.window->excel_address->text(), bench.folder() + "/" + name);
    QVERIFY(bench.window->log_book().log_name_edited());
    QVERIFY(bench.window->excel_address->isReadOnly());
    QCOMPARE(LogBook::log_folder_text(), bench.folder() + "/");
}

void LogSessionsTest::namesNeverRepeat()
{
    LogBench bench(40);
    QDir().mkpath(bench.folder());
    QFile existing(bench.folder() + "/12.13.2026_14.05.09_2.xls");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    MainWindow& window = *bench.window;
    QCOMPARE(window.log_book().log_file_name(), bench.folder() + "/12.13.2026_14.05.09.xls");
    // Same second: the next free suffix, past the file already there.
    QCOMPARE(window.log_book().log_file_name(), bench.folder() + "/12.13.2026_14.05.09_3.xls");
    QCOMPARE(window.log_book().log_file_name(), bench.folder() + "/12.13.2026_14.05.09_4.xls");
    bench.now = bench.now.addSecs(1);
    QCOMPARE(window.log_book().log_file_name(), bench.folder() + "/12.13.2026_14.05.10.xls");
}

void LogSessionsTest::connectCreatesTheWorkbook()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    QDir().mkpath(bench.folder());  // an existing folder is fine too
    window.log_book().set_query_count(9);
    bench.pressConnect();
    QVERIFY(window.log_book().log_workbook_open());
    QVERIFY(!window.log_book().logging_off());
    QVERIFY(!window.log_book().create_log_pending());
    QCOMPARE(window.log_book().query_count(), int16_t(1));
    QVERIFY(window.Timer2->isEnabled());
    QCOMPARE(window.Timer2->interval(), 36000);
    QVERIFY(QFileInfo(bench.folder()).isDir());
    // Nothing is saved yet; the name is taken by a workbook without a cell,
    // which opens as any workbook does.
    QVERIFY(bench.files().isEmpty());
    QCOMPARE(bench.entries(), QStringList{"12.13.2026_14.05.09.xls"});
    QVERIFY(SavedWorkbook(window.excel_address->text()).holdsNoCell());
    QVERIFY(bench.messages.isEmpty());
}

void LogSessionsTest::sessionBlocks()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    QCOMPARE(window.log_book().excel_row(), 4.0);
    // The column-A texts and the start date and time are bold, at the normal size.
    for (int row : {2, 3, 4}) {
        QVERIFY(window.log_book().excel_sheet()->cell(row, 1).bold);
        QCOMPARE(window.log_book().excel_sheet()->cell(row, 1).pointSize, 10);
    }
    QVERIFY(window.log_book().excel_sheet()->cell(3, 2).bold && window.log_book().excel_sheet()->cell(4, 2).bold);

    bench.now = bench.now.addSecs(75);
    bench.pressConnect();  // DISCONNECT
    QCOMPARE(window.log_book().excel_row(), 10.0);
    QVERIFY(window.log_book().excel_sheet()->cell(6, 1).bold && window.log_book().excel_sheet()->cell(7, 2).bold);
    QVERIFY(!window.log_book().excel_sheet()->cell(5, 1).bold);
    bench.now = bench.now.addSecs(60);
    bench.pressConnect();  // CONNECT again: same workbook, same name
    QCOMPARE(window.excel_address->text(), path);
    QCOMPARE(window.log_book().excel_row(), 13.0);
    bench.now = bench.now.addSecs(60);
    bench.pressConnect();  // DISCONNECT
    bench.now = bench.now.addSecs(60);
    QVERIFY(closeAnswered(window));

    QCOMPARE(bench.files(), QStringList{path});
    SavedWorkbook saved(path);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.row(1), kEmpty);
    QCOMPARE(saved.row(2), texts({"Connection Established Timing"}));
    QCOMPARE(saved.row(3), kStartDate);
    QCOMPARE(saved.row(4), texts({"Start Time:", "14:05:09"}));
    QCOMPARE(saved.row(5), kEmpty);
    QCOMPARE(saved.row(6), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.row(7), texts({"Stop Date:", "2026-12-13"}));
    QCOMPARE(saved.row(8), texts({"Stop Time:", "14:06:24"}));
    QCOMPARE(saved.row(9), kEmpty);
    QCOMPARE(saved.row(10), kEmpty);
    QCOMPARE(saved.row(11), texts({"Connection Established Timing"}));
    QCOMPARE(saved.row(13), texts({"Start Time:", "14:07:24"}));
    QCOMPARE(saved.row(15), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.row(17), texts({"Stop Time:", "14:08:24"}));
    // Closing after DISCONNECT: a second end block, with the time of the close.
    QCOMPARE(saved.row(19), kEmpty);
    QCOMPARE(saved.row(21), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.row(22), texts({"Stop Date:", "2026-12-13"}));
    QCOMPARE(saved.row(23), texts({"Stop Time:", "14:09:24"}));
    // The last row's cells hold the empty text: the row ends with the time.
    QCOMPARE(saved.rowCount(), 23);
    QCOMPARE(saved.type(3, 2), int(FREEXL_CELL_DATE));
    QCOMPARE(saved.type(4, 2), int(FREEXL_CELL_TIME));
}

void LogSessionsTest::typedPathIsKept()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/site 7 feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    QCOMPARE(window.excel_address->text(), typed);
    QVERIFY(closeAnswered(window));
    QVERIFY(bench.files().isEmpty());
    SavedWorkbook saved(typed);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.row(2), texts({"Connection Established Timing"}));
    QCOMPARE(saved.row(6), texts({"Connection Termination Timing"}));
}

void LogSessionsTest::locationWithoutFileNameTakesAFreshName_data()
{
    // <home> and <logs> stand for the home folder and the log folder.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folder");  // where the log's name is made
    QTest::newRow("box emptied") << "" << "<logs>";
    QTest::newRow("blanks only") << "   " << "<logs>";
    QTest::newRow("the log folder") << "<logs>/" << "<logs>";
    QTest::newRow("the log folder without its slash") << "<logs>" << "<logs>";
    QTest::newRow("the log folder as \".\"") << "." << "<logs>";
    QTest::newRow("another folder") << "<home>/site 7" << "<home>/site 7";
    QTest::newRow("another folder with its slash") << "<home>/site 7/" << "<home>/site 7";
    QTest::newRow("a folder in the log folder") << "site 7" << "<logs>/site 7";
}

// A Location typed before CONNECT that names no file: CONNECT gives the log a
// name, as it does to a box not typed in (in the folder typed, else in the
// log folder), so that the periodic saves keep it and the close saves it,
// without asking.
void LogSessionsTest::locationWithoutFileNameTakesAFreshName()
{
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const auto place = [&bench](QString text) {
        return text.replace("<logs>", bench.folder()).replace("<home>", bench.home());
    };
    typed = place(typed);
    folder = place(folder);
    // The log folder counts as one before it is made.
    if (folder != bench.folder())
        QVERIFY(QDir().mkpath(folder));
    window.excel_address->setText(bench.folder() + "/feeder");
    window.excel_address->setText(typed);
    bench.pressConnect();
    const QString path = folder + "/12.13.2026_14.05.09.xls";
    QCOMPARE(window.excel_address->text(), path);
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 74);
    QVERIFY(closeAnswered(window));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"12.13.2026_14.05.09.xls"});
    SavedWorkbook saved(path);
    QCOMPARE(saved.row(saved.rowCount() - 2), texts({"Connection Termination Timing"}));
    QVERIFY(bench.messages.isEmpty());
}

// A folder typed once the page change has unlocked the box, the log still
// open: the close saves the log under a name made in that folder.
void LogSessionsTest::folderTypedAfterTheBoxUnlocksTakesAFreshName()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    bench.pressConnect();  // DISCONNECT: the log stays open
    window.SSTab1->setCurrentPage(0);
    QVERIFY(!window.excel_address->isReadOnly());
    const QString folder = bench.home() + "/site 7";
    QVERIFY(QDir().mkpath(folder));
    window.excel_address->setText(folder);
    QVERIFY(closeAnswered(window));
    const QString path = folder + "/12.13.2026_14.05.09.xls";
    QCOMPARE(window.excel_address->text(), path);
    SavedWorkbook saved(path);
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(saved.rowCount() - 2), texts({"Connection Termination Timing"}));
    QVERIFY(bench.messages.isEmpty());
}

void LogSessionsTest::whatStandsAtTheLocationAtConnectIsKept_data()
{
    QTest::addColumn<QString>("standing");  // what stands at the typed Location at CONNECT
    // Where the log goes (<home>, <logs> as above), and whether the red line says so.
    QTest::addColumn<QString>("logAt");
    QTest::addColumn<bool>("noted");
    QTest::newRow("another program's file") << "file" << "<home>/feeder_2.xls" << false;
    QTest::newRow("another program's file, and one under the _2 name")
        << "file and _2" << "<home>/feeder_3.xls" << false;
    QTest::newRow("a symbolic link to a file") << "link" << "<home>/feeder_2.xls" << false;
    QTest::newRow("this run's earlier log, its Location typed again")
        << "earlier log" << "<home>/feeder_2.xls" << false;
    QTest::newRow("a FIFO") << "FIFO" << "<logs>/12.13.2026_14.05.09.xls" << true;
    QTest::newRow("a device node") << "device" << "<logs>/12.13.2026_14.05.09.xls" << true;
}

// A file at the typed Location at CONNECT is kept, whoever wrote it: the log
// takes the typed name with the next free suffix beside it, and the box shows
// that name from CONNECT on. What is not a regular file (a FIFO, a device)
// is never replaced either: the log goes to a fresh name in the log folder,
// and the red line says so.
void LogSessionsTest::whatStandsAtTheLocationAtConnectIsKept()
{
    QFETCH(QString, standing);
    QFETCH(QString, logAt);
    QFETCH(bool, noted);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    logAt.replace("<logs>", bench.folder()).replace("<home>", bench.home());
    const QString typed = bench.home() + "/feeder.xls";
    const QByteArray name = QFile::encodeName(typed);
    QString file;  // the regular file that stands there
    if (standing == "FIFO") {
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
    } else if (standing == "device") {
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here");
    } else if (standing == "earlier log") {
        file = typed;
        window.excel_address->setText(typed);
        bench.pressConnect();
        bench.logCycle(1);
        window.SSTab1->setCurrentPage(0);  // the log closed and saved
        window.log_book().finish_log_saves();
        window.SSTab1->setCurrentPage(1);
        window.excel_address->setText(QString());
    } else {
        file = standing == "link" ? bench.home() + "/elsewhere.xls" : typed;
        if (standing == "link")
            QVERIFY(QFile::link(file, typed));
        Workbook theirs;
        theirs.worksheet(1)->setText(1, 1, "another program's");
        QVERIFY(theirs.saveAs(file));
        if (standing == "file and _2")
            QVERIFY(QFile::copy(file, bench.home() + "/feeder_2.xls"));
    }
    const QByteArray before = file.isEmpty() ? QByteArray() : contentOf(file);
    window.excel_address->setText(typed);
    bench.pressConnect();
    QCOMPARE(window.excel_address->text(), logAt);
    const QLabel& mark = *window.log_not_saved;
    QCOMPARE(!mark.isHidden(), noted);
    if (noted)
        QCOMPARE(mark.text(), "LOG MOVED. \"" + typed + "\" is not a file the log may replace: the log is saved as \"" +
                                  logAt + "\".");
    bench.logCycle(2);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QCOMPARE(window.excel_address->text(), logAt);
    QVERIFY(closeAnswered(window));
    // A name beside the file is the log's own from CONNECT on: only a log
    // sent elsewhere is told of at the close.
    QCOMPARE(bench.messages, noted ? QStringList{"Read Only (3x) Register: LOG MOVED. The log \"" + typed +
                                                 "\" is saved as \"" + logAt + "\"."}
                                   : QStringList());
    SavedWorkbook saved(logAt);
    QCOMPARE(saved.row(10), texts({"Volts1", cycleValue(2, 1), "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(saved.rowCount() - 2), texts({"Connection Termination Timing"}));
    if (!file.isEmpty())
        QCOMPARE(contentOf(file), before);
    struct stat status {};
    QVERIFY(::lstat(name.constData(), &status) == 0);
    if (standing == "FIFO")
        QVERIFY(S_ISFIFO(status.st_mode));
    else if (standing == "device")
        QVERIFY(S_ISCHR(status.st_mode));
    else if (standing == "link")
        QVERIFY(S_ISLNK(status.st_mode));
    if (standing == "earlier log")
        QCOMPARE(SavedWorkbook(typed).row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
}

void LogSessionsTest::changedLocationIsNeverReplaced_data()
{
    QTest::addColumn<QString>("change");  // what another program does to the typed Location's file
    QTest::addColumn<bool>("closeLog");  // the save that meets it: a page change's close, else the periodic one
    for (const char* change : {"made after CONNECT", "saved over since the log's save", "written into since the log's save"})
        for (const bool close : {false, true})
            QTest::newRow(QByteArray(change) + (close ? ", the log closed" : ", the periodic save")) << change << close;
    // Nothing of another program's is lost where the file has gone.
    QTest::newRow("removed since the log's save") << "removed since the log's save" << false;
}

// Another program writes the typed Location's file (a second tool given the
// same Location): no save of the log replaces that file. The log goes to a
// fresh name in the log folder, which the box then shows while the log is
// open, and the red line says so, with no box to answer. The periodic saves
// go on there.
void LogSessionsTest::changedLocationIsNeverReplaced()
{
    QFETCH(QString, change);
    QFETCH(bool, closeLog);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    const bool savedBefore = !change.startsWith("made");
    if (savedBefore) {
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        QCOMPARE(SavedWorkbook(typed).rowCount(), 4 + 74);
    }
    if (change.startsWith("removed")) {
        QVERIFY(QFile::remove(typed));
    } else if (change.startsWith("written into")) {
        QFile file(typed);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("another program's bytes") > 0);
    } else {
        Workbook theirs;
        theirs.worksheet(1)->setText(1, 1, "another tool's log");
        QVERIFY(theirs.saveAs(typed));
    }
    const QByteArray theirs = contentOf(typed);
    bench.logCycle(2);
    if (closeLog)
        window.SSTab1->setCurrentPage(0);
    else
        window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    const int rows = 4 + 2 * 74 + (closeLog ? 4 : 0);

    const QLabel& mark = *window.log_not_saved;
    if (change.startsWith("removed")) {
        QCOMPARE(SavedWorkbook(typed).rowCount(), rows);
        QVERIFY(bench.files().isEmpty());
        QVERIFY(mark.isHidden());
        return;
    }
    QCOMPARE(contentOf(typed), theirs);
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    QCOMPARE(SavedWorkbook(fresh).rowCount(), rows);
    QVERIFY(!mark.isHidden());
    QCOMPARE(mark.text(),
             savedBefore ? "LOG MOVED. \"" + typed + "\" was changed by another program since the log was last "
                                                     "saved there: the log is saved as \"" + fresh + "\"."
                         : "LOG MOVED. \"" + typed + "\" was written by another program after CONNECT: the log "
                                                     "is saved as \"" + fresh + "\".");
    QVERIFY(bench.messages.isEmpty());
    QCOMPARE(QDir(bench.home()).entryList(QDir::Files | QDir::Hidden), QStringList{"feeder.xls"});
    if (!closeLog) {
        QCOMPARE(window.excel_address->text(), fresh);
        // The log's own saves follow each other there.
        bench.logCycle(3);
        for (int save = 0; save < 2; ++save) {
            window.log_book().log_save_timer().fire();
            window.log_book().finish_log_saves();
        }
        QCOMPARE(SavedWorkbook(fresh).rowCount(), rows + 74);
        QCOMPARE(bench.files(), QStringList{fresh});
    }
    QCOMPARE(contentOf(typed), theirs);
    // The note stands until the next CONNECT.
    if (closeLog)
        window.SSTab1->setCurrentPage(1);
    else
        bench.pressConnect();  // DISCONNECT
    QVERIFY(!mark.isHidden());
    bench.pressConnect();
    QVERIFY(mark.isHidden());
}

void LogSessionsTest::logSavedElsewhereIsToldBeforeTheWindowGoes_data()
{
    QTest::addColumn<QString>("happening");  // what sends the log elsewhere, before or at the close
    QTest::addColumn<bool>("told");
    QTest::newRow("nothing: the log stays at its Location") << "nothing" << false;
    QTest::newRow("another program's file made after CONNECT, no save before the close") << "made" << true;
    QTest::newRow("another program's file made after CONNECT, found by a save before the close")
        << "made, saved" << true;
    QTest::newRow("another program's file named in the box unlocked after DISCONNECT") << "typed" << true;
    QTest::newRow("a log closed by a page change, its folder gone") << "folder gone" << true;
}

// A close that saves a log elsewhere than its Location (another program's file
// took it, or its folder went) says where in a box before the window goes:
// the red line that said so goes with the window.
void LogSessionsTest::logSavedElsewhereIsToldBeforeTheWindowGoes()
{
    QFETCH(QString, happening);
    QFETCH(bool, told);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    QString typed = bench.home() + "/feeder.xls";
    if (happening == "folder gone") {
        typed = bench.home() + "/site 7/feeder.xls";
        QVERIFY(QDir().mkpath(bench.home() + "/site 7"));
    }
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    const QString theirs = happening == "typed" ? bench.home() + "/theirs.xls" : typed;
    if (happening.startsWith("made") || happening == "typed") {
        Workbook other;
        other.worksheet(1)->setText(1, 1, "another program's");
        QVERIFY(other.saveAs(theirs));
    }
    const QByteArray theirBytes = contentOf(theirs);
    if (happening == "made, saved") {
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
    } else if (happening == "typed") {
        bench.pressConnect();  // DISCONNECT
        window.SSTab1->setCurrentPage(0);
        window.excel_address->setText(theirs);
    } else if (happening == "folder gone") {
        QVERIFY(QDir(bench.home() + "/site 7").removeRecursively());
        window.SSTab1->setCurrentPage(0);  // the log closed, its save failed
        window.log_book().finish_log_saves();
        bench.messages.clear();
    }
    QVERIFY(bench.messages.isEmpty());
    QVERIFY(closeAnswered(window));

    if (!told) {
        QCOMPARE(bench.messages, QStringList());
        QCOMPARE(SavedWorkbook(typed).row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
        return;
    }
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    QCOMPARE(SavedWorkbook(fresh).row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
    QCOMPARE(bench.messages, QStringList{"Read Only (3x) Register: LOG MOVED. The log \"" +
                                         (happening == "typed" ? theirs : typed) + "\" is saved as \"" + fresh +
                                         "\"."});
    if (happening != "folder gone")
        QCOMPARE(contentOf(theirs), theirBytes);
}

void LogSessionsTest::savesStayAtTheLocationWhereARenameSetsTheTime_data()
{
    // What another program does to the file after the log's third save.
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("writes over it in place, its size kept") << "written over";
    QTest::newRow("saves its own file over it") << "renamed over";
}

// Where a rename gives the file a new time (FAT through FUSE), the log still
// knows its own file: save after save reaches the typed Location, and the
// close leaves the log there with no word of a move. A file another program
// wrote there is still found, whatever its size, and kept.
void LogSessionsTest::savesStayAtTheLocationWhereARenameSetsTheTime()
{
    QFETCH(QString, change);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    file_calls::Setting setting = file_calls::named("no swap (EINVAL), no links, a rename sets the time");
    setting.watched = typed;
    const file_calls::Scope calls(setting);
    window.excel_address->setText(typed);
    bench.pressConnect();
    for (int cycle = 1; cycle <= 3; ++cycle) {
        bench.logCycle(cycle);
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        QCOMPARE(SavedWorkbook(typed).rowCount(), 4 + cycle * 74);
        QVERIFY2(window.log_not_saved->isHidden(), qPrintable(window.log_not_saved->text()));
    }
    QByteArray theirs;
    if (change == "written over") {
        QFile file(typed);
        QVERIFY(file.open(QIODevice::ReadWrite));
        theirs = file.readAll();
        theirs[theirs.size() / 2] = char(theirs[theirs.size() / 2] ^ 0x55);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(theirs), theirs.size());
    } else if (change == "renamed over") {
        Workbook other;
        other.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
        QVERIFY(other.saveAs(typed));
        theirs = contentOf(typed);
    }
    bench.logCycle(4);
    QVERIFY(closeAnswered(window));
    if (change == "nothing") {
        QVERIFY(bench.messages.isEmpty());
        QVERIFY(bench.files().isEmpty());
        QCOMPARE(SavedWorkbook(typed).rowCount(), 4 + 4 * 74 + 4);
        QCOMPARE(QDir(bench.home()).entryList({".feeder.xls.*"}, QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QCOMPARE(contentOf(typed), theirs);
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    QCOMPARE(SavedWorkbook(fresh).rowCount(), 4 + 4 * 74 + 4);
    QCOMPARE(bench.messages, QStringList{"Read Only (3x) Register: LOG MOVED. The log \"" + typed +
                                         "\" is saved as \"" + fresh + "\"."});
}

void LogSessionsTest::reservedNameIsKnownByItsBytes_data()
{
    // The name made at CONNECT: "_2" beside a file kept at the typed
    // Location, else one in the log folder.
    QTest::addColumn<bool>("beside");
    // The file there before the first save: another program's bytes of the
    // same size, else the very file made, under another inode number.
    QTest::addColumn<bool>("theirs");
    for (const bool beside : {false, true})
        for (const bool theirs : {false, true})
            QTest::newRow(QByteArray(beside ? "beside a kept file" : "in the log folder") +
                          (theirs ? ", another program's bytes" : ", its inode renumbered"))
                << beside << theirs;
}

// On FAT through FUSE a file's inode number lasts only while the kernel
// keeps the file in memory. The file made at CONNECT to hold the log's name
// is still the log's own by its bytes: the first save fills it, with no word
// of a move. Another program's file there of the same size is still found
// and kept, and the log goes to a fresh name.
void LogSessionsTest::reservedNameIsKnownByItsBytes()
{
    QFETCH(bool, beside);
    QFETCH(bool, theirs);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const file_calls::Scope calls(file_calls::named("no swap (EINVAL), no links, a rename sets the time"));
    const QString typed = bench.home() + "/feeder.xls";
    QByteArray kept;
    if (beside) {
        Workbook other;
        other.worksheet(1)->setText(1, 1, QStringLiteral("kept"));
        QVERIFY(other.saveAs(typed));
        kept = contentOf(typed);
        window.excel_address->setText(typed);
    }
    bench.pressConnect();
    const QString reserved = beside ? bench.home() + "/feeder_2.xls" : bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(window.excel_address->text(), reserved);
    const FileStamp made = FileStamp::of(reserved);
    QByteArray there = contentOf(reserved);
    QVERIFY(!there.isEmpty());
    if (theirs)
        there[there.size() / 2] = char(there[there.size() / 2] ^ 0x55);
    QVERIFY(replaceKeepingTheTime(reserved, there));
    const FileStamp now = FileStamp::of(reserved);
    QVERIFY(now.inode != made.inode && now.device == made.device && now.size == made.size &&
            now.modifiedNs == made.modifiedNs);

    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    const QLabel& mark = *window.log_not_saved;
    if (!theirs) {
        QVERIFY2(mark.isHidden(), qPrintable(mark.text()));
        QCOMPARE(SavedWorkbook(reserved).rowCount(), 4 + 74);
        QVERIFY(closeAnswered(window));
        QCOMPARE(bench.messages, QStringList());
        QCOMPARE(SavedWorkbook(reserved).rowCount(), 4 + 74 + 4);
        QCOMPARE(bench.files(), beside ? QStringList() : QStringList{reserved});
    } else {
        const QString fresh = bench.folder() + (beside ? "/12.13.2026_14.05.09.xls" : "/12.13.2026_14.05.09_2.xls");
        QCOMPARE(mark.text(), "LOG MOVED. \"" + reserved + "\" was written by another program after CONNECT: the "
                              "log is saved as \"" + fresh + "\".");
        QCOMPARE(contentOf(reserved), there);
        QCOMPARE(SavedWorkbook(fresh).rowCount(), 4 + 74);
        QVERIFY(closeAnswered(window));
        QCOMPARE(bench.messages, QStringList{"Read Only (3x) Register: LOG MOVED. The log \"" + reserved +
                                             "\" is saved as \"" + fresh + "\"."});
        QCOMPARE(SavedWorkbook(fresh).rowCount(), 4 + 74 + 4);
        QCOMPARE(contentOf(reserved), there);
    }
    if (beside)
        QCOMPARE(contentOf(typed), kept);
    QCOMPARE(QDir(bench.home()).entryList(QDir::Files | QDir::Hidden),
             beside ? QStringList({"feeder.xls", "feeder_2.xls"}) : QStringList());
}

void LogSessionsTest::lastSaveKeptAsideIsTold_data()
{
    QTest::addColumn<bool>("signal");  // the end: a signal, or the close
    QTest::newRow("then a close") << false;
    QTest::newRow("then a signal") << true;
}

// Where the file system cannot swap two files, a save of the log moves its
// last save aside, and another program's file takes the name before the new
// one can: that file is kept, the log goes to a fresh name, and the last
// save stays under its hidden name, told on the red line and at the end.
void LogSessionsTest::lastSaveKeptAsideIsTold()
{
    QFETCH(bool, signal);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    const QByteArray first = contentOf(typed);

    const QString theirs = bench.home() + "/theirs.xls";
    Workbook other;
    other.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
    QVERIFY(other.saveAs(theirs));
    const QByteArray theirBytes = contentOf(theirs);
    file_calls::Setting setting = file_calls::named("no swap (EINVAL), links");
    setting.watched = typed;
    setting.afterTakenAway = [typed, theirs] {
        ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(typed).constData());
    };
    const file_calls::Scope calls(setting);
    bench.logCycle(2);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QVERIFY(!file_calls::setting().afterTakenAway);

    QCOMPARE(contentOf(typed), theirBytes);
    const QStringList hidden = QDir(bench.home()).entryList({".feeder.xls.*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(hidden.size(), 1);
    const QString kept = bench.home() + "/" + hidden.front();
    QCOMPARE(contentOf(kept), first);
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    const QString text = "The log's last save at \"" + typed + "\" is left as \"" + kept +
                         "\": another program's file took its name.";
    QVERIFY2(window.log_not_saved->text().endsWith(" " + text), qPrintable(window.log_not_saved->text()));

    QTemporaryFile told;
    QVERIFY(told.open());
    if (signal) {
        const int standardError = ::dup(STDERR_FILENO);
        ::dup2(told.handle(), STDERR_FILENO);
        const bool ended = window.end_unattended();
        ::dup2(standardError, STDERR_FILENO);
        ::close(standardError);
        QVERIFY(ended);
        QVERIFY(told.seek(0));
        const QString lines = QString::fromUtf8(told.readAll());
        QVERIFY2(lines.split('\n').contains(text), qPrintable(lines));
    } else {
        QVERIFY(closeAnswered(window));
        QCOMPARE(bench.messages.size(), 1);
        QVERIFY2(bench.messages.front().contains(text), qPrintable(bench.messages.front()));
    }
    QCOMPARE(contentOf(kept), first);
    QVERIFY(SavedWorkbook(fresh).rowCount() >= 4 + 2 * 74);
}

void LogSessionsTest::fileOfAnotherProgramLeftAsideIsTold_data()
{
    QTest::addColumn<QString>("save");  // the save that finds the files of others
    QTest::addColumn<QString>("fileSystem");  // see file_calls::named
    for (const char* save : {"the periodic save", "the log closed", "a close of the window", "an end by a signal",
                             "the periodic save, then a close", "the periodic save, then a signal"})
        QTest::newRow(save) << save << "no swap (EINVAL), links";
    QTest::newRow("the periodic save, no links") << "the periodic save" << "no swap (ENOSYS), no links";
    QTest::newRow("the periodic save, swaps") << "the periodic save" << "swaps";
}

// A save of the log finds, after its look, another program's file at the
// Location, and takes it away (a swap, or where the file system cannot swap,
// a move aside); a third file takes the name before that one can go back, and
// one of the two is left under a hidden name. The log goes to a
// fresh name, and where the other program's file is left is told: on the red
// line, in the box of a close, on standard error at an end; one found before
// the end is told at the end again.
void LogSessionsTest::fileOfAnotherProgramLeftAsideIsTold()
{
    QFETCH(QString, save);
    QFETCH(QString, fileSystem);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QCOMPARE(SavedWorkbook(typed).rowCount(), 4 + 74);

    QStringList others;
    for (const char* name : {"theirs", "third"}) {
        Workbook other;
        other.worksheet(1)->setText(1, 1, QLatin1String(name));
        others.append(bench.home() + "/" + name + ".xls");
        QVERIFY(other.saveAs(others.back()));
    }
    const auto putThere = [typed](const QString& other) {
        return [typed, other] { ::rename(QFile::encodeName(other).constData(), QFile::encodeName(typed).constData()); };
    };
    file_calls::Setting setting = file_calls::named(fileSystem);
    setting.watched = typed;
    setting.beforeReplace = putThere(others[0]);
    setting.afterTakenAway = putThere(others[1]);
    const file_calls::Scope calls(setting);
    bench.logCycle(2);

    // Standard error, at an end, into a file for the test to read.
    QTemporaryFile told;
    QVERIFY(told.open());
    const int standardError = ::dup(STDERR_FILENO);
    const bool foundBefore = save.startsWith("the periodic save, then");
    if (foundBefore) {
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        save = save.endsWith("a close") ? "a close of the window" : "an end by a signal";
    }
    if (save == "an end by a signal") {
        ::dup2(told.handle(), STDERR_FILENO);
        const bool ended = window.end_unattended();
        ::dup2(standardError, STDERR_FILENO);
        QVERIFY(ended);
    } else if (save == "a close of the window") {
        QVERIFY(closeAnswered(window));
    } else if (save == "the log closed") {
        window.SSTab1->setCurrentPage(0);
    } else {
        window.log_book().log_save_timer().fire();
    }
    ::close(standardError);
    window.log_book().finish_log_saves();
    QVERIFY(!file_calls::setting().beforeReplace);
    QVERIFY(!file_calls::setting().afterTakenAway);

    const QStringList hidden = QDir(bench.home()).entryList({".feeder.xls.*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(hidden.size(), 1);
    const QString aside = bench.home() + "/" + hidden.front();
    QStringList texts{SavedWorkbook(aside).text(1, 1), SavedWorkbook(typed).text(1, 1)};
    texts.sort();
    QCOMPARE(texts, (QStringList{"theirs", "third"}));
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    QVERIFY(SavedWorkbook(fresh).rowCount() >= 4 + 2 * 74);
    const QString text = "The file another program put at \"" + typed + "\" could not be put back: it is left as \"" +
                         aside + "\".";
    if (save == "an end by a signal") {
        QVERIFY(told.seek(0));
        const QString lines = QString::fromUtf8(told.readAll());
        QVERIFY2(lines.split('\n').contains(text), qPrintable(lines));
    } else if (save == "a close of the window") {
        QCOMPARE(bench.messages.size(), 1);
        QVERIFY2(bench.messages.front().contains(text), qPrintable(bench.messages.front()));
        if (foundBefore)
            QVERIFY2(bench.messages.front().contains("LOG MOVED. The log \"" + typed + "\" is saved as \"" + fresh +
                                                     "\"."),
                     qPrintable(bench.messages.front()));
    } else {
        QVERIFY(bench.messages.isEmpty());
        const QLabel& mark = *window.log_not_saved;
        QVERIFY(!mark.isHidden());
        QVERIFY2(mark.text().startsWith("LOG MOVED. "), qPrintable(mark.text()));
        QVERIFY2(mark.text().endsWith(" " + text), qPrintable(mark.text()));
        // Told until the next CONNECT, as the move is.
        bench.logCycle(3);
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        QVERIFY(mark.text().endsWith(" " + text));
    }
}

void LogSessionsTest::closeWaitsForTheBoxThatSaysWhereTheLogWent_data()
{
    QTest::addColumn<bool>("signalled");  // a signal ends the tool while the box waits
    QTest::newRow("the box answered") << false;
    QTest::newRow("a signal while the box waits") << true;
}

// The box that says where the log went waits for its OK with the window still
// there, the log already saved; the window goes once the box is answered. A
// signal that comes meanwhile ends the tool with the log as it is, saving
// nothing again and opening nothing.
void LogSessionsTest::closeWaitsForTheBoxThatSaysWhereTheLogWent()
{
    QFETCH(bool, signalled);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    Workbook other;
    other.worksheet(1)->setText(1, 1, "another program's");
    QVERIFY(other.saveAs(typed));
    const QByteArray theirs = contentOf(typed);
    message_box::install({});  // real boxes, which nobody answers yet

    QVERIFY(!window.close());
    QTRY_COMPARE(WindowFixture::open_boxes().size(), 1);
    QVERIFY(WindowFixture::open_boxes().front()->text().startsWith("LOG MOVED. "));
    const QString fresh = bench.folder() + "/12.13.2026_14.05.09.xls";
    QCOMPARE(bench.files(), QStringList{fresh});
    QCOMPARE(SavedWorkbook(fresh).row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
    QVERIFY(window.isVisible());

    if (signalled) {
        QVERIFY(window.end_unattended());
        QCOMPARE(bench.files(), QStringList{fresh});
        QCOMPARE(SavedWorkbook(fresh).row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
        QCOMPARE(contentOf(typed), theirs);
        QCOMPARE(WindowFixture::open_boxes().size(), 1);
        return;
    }
    WindowFixture::answer_boxes();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(WindowFixture::open_boxes().isEmpty());
}

void LogSessionsTest::unwritableFolderIsReportedAtConnect()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    QFile blocker(bench.folder());  // a plain file where the folder belongs
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bench.pressConnect();
    QCOMPARE(bench.messages.size(), 1);
    QVERIFY2(bench.messages.first().contains("Cannot create the log folder"), qPrintable(bench.messages.first()));
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QVERIFY(window.ipaddress_check_for_3x->text().contains(QDir::toNativeSeparators(bench.folder())));
    // The session runs all the same; the workbook waits in memory.
    QCOMPARE(window.cmdConnect->text(), QString("DISCONNECT"));
    QVERIFY(window.log_book().log_workbook_open());
}

void LogSessionsTest::closingBeforeAnyConnectSavesNothing()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    window.Timer1->setEnabled(true);
    window.Timer4->setEnabled(true);
    QVERIFY(closeAnswered(window));
    QVERIFY(!QFileInfo::exists(bench.folder()));
    for (IntervalTimer* timer : {window.Timer1, window.Timer2, window.Timer3, window.Timer4, window.Timer5})
        QVERIFY(!timer->isEnabled());
    QVERIFY(window.Timer8->isEnabled());  // not the main window's to stop
}

void LogSessionsTest::closingDuringSessionEndsAndSaves()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    window.Form6->show();
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    bench.logValue(2, 2, "231");
    const double lastRow = window.log_book().excel_row();
    bench.now = bench.now.addSecs(3);
    QVERIFY(closeAnswered(window));
    QVERIFY(!window.Form6->isVisible());
    QVERIFY(!window.log_book().log_workbook_open());

    SavedWorkbook saved(bench.files().value(0));
    QVERIFY(saved.isOpen());
    const int r = int(lastRow);
    QCOMPARE(saved.row(r), texts({"Volts2", "231"}));
    QCOMPARE(saved.row(r + 1), kEmpty);
    QCOMPARE(saved.row(r + 2), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.row(r + 3), texts({"Stop Date:", "2026-12-13"}));
    QCOMPARE(saved.row(r + 4), texts({"Stop Time:", "14:05:12"}));
    QCOMPARE(saved.rowCount(), r + 4);
}

void LogSessionsTest::closingAfterPageChangeWritesNothingMore()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    window.SSTab1->setCurrentPage(0);  // saves and closes the log
    QCOMPARE(bench.files().size(), 1);
    QVERIFY(!window.log_book().log_workbook_open());
    QVERIFY(window.log_book().logging_off());
    const QByteArray before = contentOf(bench.files().first());
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 1);
    QCOMPARE(contentOf(bench.files().first()), before);
    SavedWorkbook saved(bench.files().first());
    QCOMPARE(saved.row(saved.rowCount() - 2), texts({"Connection Termination Timing"}));
}

void LogSessionsTest::closingWithoutLocationIsRefused_data()
{
    QTest::addColumn<bool>("bareFolder");
    QTest::newRow("box emptied") << false;
    QTest::newRow("folder only") << true;
}

void LogSessionsTest::closingWithoutLocationIsRefused()
{
    QFETCH(bool, bareFolder);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    window.excel_address->setText(bareFolder ? LogBook::log_folder_text() : QString());
    window.Timer1->setEnabled(true);
    window.Timer2->setEnabled(true);

    QVERIFY(!window.close());
    QCOMPARE(window.ipaddress_check_for_3x->text(), QString("Before DISCONNECT Enter Location to store data"));
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QCOMPARE(window.excel_address->text(), LogBook::log_folder_text());
    QCOMPARE(window.cmdConnect->text(), QString("CONNECT"));
    QVERIFY(!window.connection_status);
    QCOMPARE(window.poller().poll_step(), uint8_t(0));
    QCOMPARE(window.SSTab1->currentPage(), 1);
    for (IntervalTimer* timer : {window.Timer1, window.Timer2, window.Timer3, window.Timer4, window.Timer5})
        QVERIFY(!timer->isEnabled());
    QVERIFY(bench.files().isEmpty());
    QVERIFY(window.log_book().log_workbook_open());  // kept, unsaved
    // Refused again until a name is given.
    QVERIFY(!window.close());
    QVERIFY(window.log_book().log_workbook_open());

    // The box is open for the name it asks for.
    QVERIFY(!window.excel_address->isReadOnly());
    const QString typed = bench.folder() + "/typed after refusal.xls";
    window.excel_address->setText(typed);
    QVERIFY(window.ipaddress_check_for_3x->isHidden());
    QVERIFY(closeAnswered(window));
    SavedWorkbook saved(typed);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(12), texts({"Connection Termination Timing"}));
}

void LogSessionsTest::refusedCloseThenPageChangeSavesUnderAFreshName()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    window.excel_address->setText(QString());
    QVERIFY(!window.close());
    // The page change closes the log while the box names no file: the log
    // goes to the log folder under a fresh name, not to the folder's path.
    bench.now = bench.now.addSecs(30);
    window.SSTab1->setCurrentPage(0);
    QCOMPARE(bench.files(), QStringList{bench.folder() + "/12.13.2026_14.05.39.xls"});
    // The name CONNECT took and the refusal left is given back.
    QCOMPARE(bench.entries(), QStringList{"12.13.2026_14.05.39.xls"});
    QVERIFY(bench.messages.isEmpty());
    SavedWorkbook saved(bench.files().first());
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(12), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.row(14), texts({"Stop Time:", "14:05:39"}));
    // The box still names no file: closing asks for one, as before.
    QVERIFY(!window.close());
    window.excel_address->setText(bench.folder() + "/unused.xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 1);
}

void LogSessionsTest::closingAfterHostEditStillSaves_data()
{
    QTest::addColumn<bool>("disconnectFirst");
    QTest::newRow("host edit during the session") << false;
    QTest::newRow("DISCONNECT, then a host edit") << true;
}

void LogSessionsTest::closingAfterHostEditStillSaves()
{
    QFETCH(bool, disconnectFirst);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    if (disconnectFirst)
        bench.pressConnect();
    window.txtHost->setText("127.0.0.2");
    QVERIFY(!window.log_book().log_session_open());
    QCOMPARE(window.log_book().log_session_marker(), uint8_t(0));
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 1);
    SavedWorkbook saved(bench.files().first());
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
    // Neither flag asks for end rows at the close.
    QCOMPARE(saved.rowCount(), disconnectFirst ? 14 : 10);
}

void LogSessionsTest::noEndBlockWithoutStartBlock()
{
    // A host typed on page 1 before the first CONNECT asks for end rows that
    // close no session: the new workbook opens with the start block.
    LogBench bench(40);
    MainWindow& window = *bench.window;
    window.txtHost->setText("127.0.0.3");
    QVERIFY(window.log_book().close_log_pending());
    bench.pressConnect();
    QCOMPARE(window.log_book().excel_row(), 4.0);
    QCOMPARE(window.log_book().excel_sheet()->cell(2, 1).text, QString("Connection Established Timing"));

    // After DISCONNECT and a host edit, the next CONNECT adds no second end block.
    bench.pressConnect();
    window.txtHost->setText("127.0.0.4");
    bench.pressConnect();
    QCOMPARE(window.log_book().excel_sheet()->cell(11, 1).text, QString("Connection Established Timing"));
    // A session broken off by a host edit still gets its end rows at the next CONNECT.
    window.txtHost->setText("127.0.0.5");
    bench.pressConnect();
    QCOMPARE(window.log_book().excel_sheet()->cell(15, 1).text, QString("Connection Termination Timing"));
    QCOMPARE(window.log_book().excel_sheet()->cell(20, 1).text, QString("Connection Established Timing"));
}

void LogSessionsTest::failedCloseKeepsEarlierFileAndRetries()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString typed = bench.home() + "/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    // The log's own earlier save.
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    const QByteArray earlierBytes = contentOf(typed);
    QCOMPARE(SavedWorkbook(typed).rowCount(), 4 + 74);
    for (int cycle = 2; cycle <= 3; ++cycle)
        bench.logCycle(cycle);
    {
        FileSizeLimit full(1024);  // the disk is full
        QVERIFY(!window.close());
    }
    QCOMPARE(contentOf(typed), earlierBytes);
    QCOMPARE(QDir(bench.home()).entryList(QDir::Files | QDir::Hidden), QStringList{"feeder.xls"});
    QCOMPARE(bench.messages.size(), 1);
    QVERIFY2(bench.messages.first().contains("LOG NOT SAVED"), qPrintable(bench.messages.first()));
    QVERIFY(bench.messages.first().contains(typed));
    QVERIFY(window.ipaddress_check_for_3x->text().contains("LOG NOT SAVED"));
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QCOMPARE(window.cmdConnect->text(), QString("CONNECT"));
    QVERIFY(window.log_book().log_workbook_open());

    // Room again: the next close saves all of it, with one end block.
    QVERIFY(closeAnswered(window));
    SavedWorkbook saved(typed);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.row(2), texts({"Connection Established Timing"}));
    QCOMPARE(saved.row(10), texts({"Volts1", cycleValue(1, 1), "2026-12-13", "14:05:09"}));
    const int last = 4 + 3 * (5 + 69);
    QCOMPARE(saved.row(last), texts({"No. Of Interrupts", cycleValue(3, 69)}));
    QCOMPARE(saved.row(last + 2), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.rowCount(), last + 4);
    QVERIFY(window.ipaddress_check_for_3x->text().isEmpty());
}

void LogSessionsTest::failedCloseToMissingFolderCanTakeAnotherLocation()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString missing = bench.home() + "/no such folder/feeder.xls";
    window.excel_address->setText(missing);
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    QVERIFY(!window.close());
    QVERIFY(bench.messages.value(0).contains("LOG NOT SAVED"));
    QVERIFY(!window.excel_address->isReadOnly());
    const QString elsewhere = bench.home() + "/feeder.xls";
    window.excel_address->setText(elsewhere);
    // The report stays in view while the log is unsaved.
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QVERIFY(closeAnswered(window));
    SavedWorkbook saved(elsewhere);
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(12), texts({"Connection Termination Timing"}));
    QCOMPARE(saved.rowCount(), 14);
    QVERIFY(!QFileInfo::exists(bench.home() + "/no such folder"));
}

void LogSessionsTest::twoToolsInOneSecondKeepTheirOwnFiles()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const auto other = bench.anotherWindow(40);
    const auto logOther = [&](int row, const QString& value) {
        other->ListView1->setText(row, 2, value);
        other->value_row = uint8_t(row);
        other->value_column = 2;
        other->request_link().set_timeout_flag(false);
        other->log_value();
    };
    bench.pressConnect();
    other->cmdConnect_Click();
    const QString first = window.excel_address->text();
    const QString second = other->excel_address->text();
    QCOMPARE(first, bench.folder() + "/12.13.2026_14.05.09.xls");
    QCOMPARE(second, bench.folder() + "/12.13.2026_14.05.09_2.xls");
    bench.logValue(1, 2, "1.1");
    logOther(1, "2.1");
    // Their 30-minute changes fall into one second too.
    bench.now = bench.now.addSecs(30 * 60);
    bench.logValue(2, 2, "1.2");
    logOther(2, "2.2");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.13.2026_14.35.09.xls");
    QCOMPARE(other->excel_address->text(), bench.folder() + "/12.13.2026_14.35.09_2.xls");
    QVERIFY(closeAnswered(*other));
    QVERIFY(closeAnswered(window));

    QCOMPARE(bench.files().size(), 4);
    QCOMPARE(SavedWorkbook(first).row(10), texts({"Volts1", "1.1", "2026-12-13", "14:05:09"}));
    QCOMPARE(SavedWorkbook(second).row(10), texts({"Volts1", "2.1", "2026-12-13", "14:05:09"}));
    QCOMPARE(SavedWorkbook(bench.folder() + "/12.13.2026_14.35.09.xls").row(4), texts({"Volts2", "1.2"}));
    QCOMPARE(SavedWorkbook(bench.folder() + "/12.13.2026_14.35.09_2.xls").row(4), texts({"Volts2", "2.2"}));
}

void LogSessionsTest::relativeLocationIsInTheLogFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a bare name") << "feeder 7.xls";
    QTest::newRow("in a folder of the log folder") << "site 7/feeder.xls";
}

void LogSessionsTest::relativeLocationIsInTheLogFolder()
{
    QFETCH(QString, typed);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    QDir().mkpath(QFileInfo(bench.folder() + "/" + typed).absolutePath());
    QTemporaryDir workingFolder;
    const QString savedWorkingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder.path()));
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    const bool closed = window.close();
    QDir::setCurrent(savedWorkingFolder);
    QVERIFY(closed);

    QCOMPARE(window.excel_address->text(), typed);  // the box keeps what was typed
    QVERIFY(QDir(workingFolder.path()).isEmpty());
    SavedWorkbook saved(bench.folder() + "/" + typed);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.row(10), texts({"Volts1", "230.5", "2026-12-13", "14:05:09"}));
}

void LogSessionsTest::periodicSaveWritesTheOpenWorkbook()
{
    QVERIFY(MainWindow().log_book().log_save_timer().interval() <= 60000);  // at least once a minute
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    QVERIFY(window.log_book().log_save_timer().isEnabled());
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    QCOMPARE(bench.files(), QStringList{path});
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 74);
    // The workbook stays open and goes on; the file follows at the next tick.
    QVERIFY(window.log_book().log_workbook_open());
    bench.logCycle(2);
    window.log_book().finish_log_saves();
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 74);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 2 * 74);
    // No new rows, no save.
    QVERIFY(QFile::remove(path));
    window.log_book().log_save_timer().fire();
    QVERIFY(bench.files().isEmpty());
    // Nor while the box can be edited: it may hold half a typed path.
    bench.logCycle(3);
    window.excel_address->setLocked(false);
    window.log_book().log_save_timer().fire();
    QVERIFY(bench.files().isEmpty());
    window.excel_address->setLocked(true);
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 3 * 74);

    QVERIFY(closeAnswered(window));
    QVERIFY(!window.log_book().log_save_timer().isEnabled());
    SavedWorkbook saved(path);
    QCOMPARE(saved.row(4 + 3 * 74 + 2), texts({"Connection Termination Timing"}));
}

void LogSessionsTest::failedPeriodicSaveIsReportedAndMadeGood()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    {
        FileSizeLimit full(1024);  // the disk is full
        for (int cycle = 1; cycle <= 3; ++cycle) {
            bench.logCycle(cycle);
            window.log_book().log_save_timer().fire();
            window.log_book().finish_log_saves();
        }
    }
    QCOMPARE(bench.messages.size(), 1);  // told once
    QVERIFY2(bench.messages.first().contains("LOG NOT SAVED"), qPrintable(bench.messages.first()));
    QVERIFY(bench.messages.first().contains(path));
    QVERIFY(window.ipaddress_check_for_3x->text().contains("LOG NOT SAVED"));
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QVERIFY(bench.files().isEmpty());
    QCOMPARE(bench.entries(), QStringList{QFileInfo(path).fileName()});

    // Room again: the next tick saves it all, and the report goes.
    window.log_book().log_save_timer().fire();
    QCOMPARE(bench.files(), QStringList{path});
    QCOMPARE(SavedWorkbook(path).rowCount(), 4 + 3 * 74);
    QVERIFY(window.log_book().log_save_report().isEmpty());
    QVERIFY(window.ipaddress_check_for_3x->isHidden());
}

void LogSessionsTest::endedSessionIsSavedBeforeTheBoxUnlocks_data()
{
    QTest::addColumn<bool>("hostEdited");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("lastRow");
    // Pages 0 and 2 also stop the hour's ticks: nothing else would save.
    QTest::newRow("disconnect, 4x page") << false << 0 << "Stop Time:";
    QTest::newRow("disconnect, search page") << false << 2 << "Stop Time:";
    // The end rows wait for the next CONNECT.
    QTest::newRow("host edited, user-assignable page") << true << 3 << "No. Of Interrupts";
}

void LogSessionsTest::endedSessionIsSavedBeforeTheBoxUnlocks()
{
    QFETCH(bool, hostEdited);
    QFETCH(int, page);
    QFETCH(QString, lastRow);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    bench.logCycle(1);
    window.log_book().log_save_timer().fire();
    bench.logCycle(2);
    if (hostEdited)
        window.txtHost->setText(QStringLiteral("127.0.0.2"));
    else
        bench.pressConnect();  // DISCONNECT
    window.SSTab1->setCurrentPage(page);
    // No session to close: the workbook stays open, the box opens for typing.
    QVERIFY(window.log_book().log_workbook_open());
    QVERIFY(!window.excel_address->isReadOnly());

    QCOMPARE(bench.files(), QStringList{path});
    SavedWorkbook saved(path);
    QCOMPARE(saved.text(4 + 2 * 74, 2), cycleValue(2, 69));
    QCOMPARE(saved.text(saved.rowCount(), 1), lastRow);
}

void LogSessionsTest::blocksNeverFallPastTheLastRow_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<double>("row");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("lastText");
    QTest::newRow("end block that fits") << "disconnect" << 65531.0 << 1 << 65533
                                         << "Connection Termination Timing" << "Stop Time:";
    QTest::newRow("end block past the last row") << "disconnect" << 65533.0 << 2 << 2
                                                 << "Connection Termination Timing" << "Stop Time:";
    QTest::newRow("start block past the last row") << "connect" << 65535.0 << 2 << 1
                                                   << "Connection Established Timing" << "Start Time:";
    QTest::newRow("close rows past the last row") << "close" << 65533.0 << 2 << 2
                                                  << "Connection Termination Timing" << "Stop Time:";
}

void LogSessionsTest::blocksNeverFallPastTheLastRow()
{
    QFETCH(QString, step);
    QFETCH(double, row);
    QFETCH(int, sheet);
    QFETCH(int, firstRow);
    QFETCH(QString, firstText);
    QFETCH(QString, lastText);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    if (step == "connect")
        bench.pressConnect();  // DISCONNECT first
    window.log_book().set_excel_row(row);
    if (step != "close")
        bench.pressConnect();
    QVERIFY(closeAnswered(window));

    SavedWorkbook saved(path);
    QVERIFY(saved.selectSheet(sheet));
    QCOMPARE(saved.text(firstRow, 1), firstText);
    QCOMPARE(saved.text(firstRow + 2, 1), lastText);
    QCOMPARE(saved.type(firstRow + 2, 2), int(FREEXL_CELL_TIME));
}

QTEST_MAIN(LogSessionsTest)
#include "test_log_sessions.moc"
