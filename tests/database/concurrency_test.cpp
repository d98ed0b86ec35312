// Two workstations on one store, crashed programs and killed writes.

#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/store_lock.h"

#include "db_test_util.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Restores the lock times after a test that shortens them.
struct LockTimes {
    explicit LockTimes(StoreLockTimes t) : saved(GetStoreLockTimes()) { SetStoreLockTimes(t); }
    ~LockTimes() { SetStoreLockTimes(saved); }
    StoreLockTimes saved;
};

std::set<int32_t> Ids(const fs::path& store, int* size = nullptr)
{
    CPatientDataBase db;
    EXPECT_TRUE(db.OpenPatientFile(store));
    std::set<int32_t> ids;
    for (int i = 0; i < db.GetSize(); ++i)
        ids.insert(db.At(std::size_t(i)).nPatientID);
    if (size)
        *size = db.GetSize();
    return ids;
}

PatientData Named(int i) { return MakePatient(u"P" + FromUtf8(std::to_string(i)), u"x"); }

TEST(DatabaseConcurrency, TwoWorkstationsLoseNothing)
{
    TempDir dir;
    CPatientDataBase a, b;  // both open the same store, then work from stale lists
    a.OpenPatientFile(dir.path());
    b.OpenPatientFile(dir.path());
    PatientData pa = Named(1), pb = Named(2), pc = Named(3);
    ASSERT_TRUE(a.AddPatient(pa));
    ASSERT_TRUE(b.AddPatient(pb));  // b has not seen pa; it must not write over it
    ASSERT_TRUE(a.AddPatient(pc));
    EXPECT_EQ(pa.nPatientID, 1);
    EXPECT_EQ(pb.nPatientID, 2);
    EXPECT_EQ(pc.nPatientID, 3);
    EXPECT_EQ(Ids(dir.path()), (std::set<int32_t>{1, 2, 3}));

    // An edit on one and a removal on the other both land.
    CopyArrayToBuff(pb.szCity, u"Gdańsk");
    b.SetCurrent(pb.nPatientID);
    ASSERT_TRUE(b.UpdatePatientData(pb));
    int32_t neighbour = 0;
    a.SetCurrent(pa.nPatientID);
    ASSERT_TRUE(a.DelPatient(pa, neighbour));
    EXPECT_EQ(a.GetSize(), 2);
    CPatientDataBase check;
    check.OpenPatientFile(dir.path());
    ASSERT_EQ(check.GetSize(), 2);
    ASSERT_TRUE(check.SetCurrent(pb.nPatientID));
    PatientData got;
    check.GetCurrent(got, -1);
    EXPECT_EQ(U8(BufferText(got.szCity)), "Gdańsk");

    // b takes in the change on its next refresh, cursor kept on its patient.
    b.SetCurrent(pc.nPatientID);
    EXPECT_TRUE(b.RefreshIfChanged());
    EXPECT_EQ(b.GetSize(), 2);
    b.GetCurrent(got, -1);
    EXPECT_EQ(got.nPatientID, pc.nPatientID);
}

TEST(DatabaseConcurrency, TwoWorkstationsAddingExaminations)
{
    TempDir dir;
    CExamDataBase a, b;
    a.OpenExamDBFile(dir.path());
    b.OpenExamDBFile(dir.path());
    ExamData e1, e2, e3;
    e1.nPatientID = e2.nPatientID = e3.nPatientID = 1;
    ASSERT_TRUE(a.CopyExam(e1));
    ASSERT_TRUE(b.CopyExam(e2));
    int32_t next = 0;
    ASSERT_TRUE(a.RemoveExam(e1, next));
    EXPECT_EQ(next, e2.nExamID);  // a sees b's examination after the refresh
    ASSERT_TRUE(b.CopyExam(e3));
    EXPECT_EQ(e3.nExamID, 3);
    CExamDataBase check;
    check.OpenExamDBFile(dir.path());
    ASSERT_EQ(check.GetSize(), 2);
    EXPECT_EQ(check.At(0).nExamID, 2);
    EXPECT_EQ(check.At(1).nExamID, 3);
}

TEST(DatabaseConcurrency, UnreachableStoreIsReported)
{
    TempDir dir;
    const fs::path store = dir / "store";
    fs::create_directory(store);
    CPatientDataBase db;
    db.OpenPatientFile(store);
    fs::remove_all(store);  // the network disk went away
    RecordingSink sink;
    PatientData p = Named(1);
    EXPECT_FALSE(db.AddPatient(p));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("DB error 7240"), std::string::npos);
    EXPECT_EQ(db.GetSize(), 0);
}

TEST(DatabaseConcurrency, TwoProcessesAddingAtOnceLoseNothing)
{
    TempDir dir;
    constexpr int kPerProcess = 40;
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CPatientDataBase db;
            db.OpenPatientFile(dir.path());
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                PatientData p = Named(c * 1000 + i);
                failures += db.AddPatient(p) ? 0 : 1;
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int size = 0;
    const std::set<int32_t> ids = Ids(dir.path(), &size);
    EXPECT_EQ(size, 2 * kPerProcess);
    EXPECT_EQ(ids.size(), std::size_t(2 * kPerProcess));  // no identifier twice
    EXPECT_EQ(*ids.rbegin(), 2 * kPerProcess);
    EXPECT_FALSE(fs::exists(dir / "dbfile2.dat.lock"));
}

pid_t DeadPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string HostName()
{
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

TEST(DatabaseConcurrency, StaleLocksAreBrokenLiveOnesWaitedFor)
{
    LockTimes times({std::chrono::milliseconds(300), std::chrono::milliseconds(5000)});
    TempDir dir;
    const fs::path lock = dir / "dbfile2.dat.lock";
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());

    // Left by a crashed program of this host.
    WriteBytes(lock, [&] {
        const std::string s = HostName() + " " + std::to_string(DeadPid()) + " 0\n";
        return std::vector<uint8_t>(s.begin(), s.end());
    }());
    PatientData p1 = Named(1);
    ASSERT_TRUE(db.AddPatient(p1));
    EXPECT_FALSE(fs::exists(lock));

    // Held by another workstation, but older than the bound.
    const std::string foreign = "other-workstation 4242 0\n";
    WriteBytes(lock, std::vector<uint8_t>(foreign.begin(), foreign.end()));
    fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(60));
    PatientData p2 = Named(2);
    ASSERT_TRUE(db.AddPatient(p2));
    EXPECT_FALSE(fs::exists(lock));

    // Held right now by another workstation: the change waits, then gives
    // up with a message and changes nothing.
    WriteBytes(lock, std::vector<uint8_t>(foreign.begin(), foreign.end()));
    RecordingSink sink;
    const auto before = ReadBytes(dir / "dbfile2.dat");
    PatientData p3 = Named(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(db.AddPatient(p3));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("DB error 7233"), std::string::npos);
    EXPECT_NE(sink.messages[0].text.find("other-workstation 4242"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "dbfile2.dat"), before);
    EXPECT_EQ(db.GetSize(), 2);
    EXPECT_TRUE(fs::exists(lock));  // not ours to remove
}

// A writer killed at any moment leaves a file that opens whole, with the
// patients of before or after the write.
TEST(DatabaseConcurrency, KilledWritesLeaveAWholeFile)
{
    TempDir dir;
    {
        CPatientDataBase db;
        db.OpenPatientFile(dir.path());
        for (int i = 0; i < 300; ++i) {
            PatientData p = Named(i);
            CopyArrayToBuff(p.szAdditionalInfo, std::u16string(400, u'z'));
            ASSERT_TRUE(db.AddPatient(p));
        }
    }
    int previous = 300;
    for (int round = 0; round < 12; ++round) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            CPatientDataBase db;
            db.OpenPatientFile(dir.path());
            (void)!write(pipefd[1], "r", 1);
            for (int i = 0;; ++i) {
                if (i % 2 == 0) {
                    db.UpdateDBFile();
                } else {
                    PatientData p = Named(10000 + i);
                    db.AddPatient(p);
                }
            }
        }
        close(pipefd[1]);
        char c;
        (void)!read(pipefd[0], &c, 1);
        close(pipefd[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 2300 * round));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        int size = 0;
        const std::set<int32_t> ids = Ids(dir.path(), &size);
        ASSERT_GE(size, previous) << "round " << round;
        EXPECT_EQ(ids.size(), std::size_t(size));
        EXPECT_EQ(*ids.rbegin(), size);  // identifiers 1..size: nothing lost in between
        previous = size;
    }
    // The killed writer's lock and temporary files do not block the next
    // change; temporary files older than a stale lock go at the first change
    // after an opening (an opening alone leaves the folder unread).
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData p = Named(99999);
    ASSERT_TRUE(db.AddPatient(p));
    const fs::path leftover = dir / "dbfile2.dat.tmp123456";
    const fs::path otherFile = dir / "dbexam2.dat.tmp123456";
    WriteBytes(leftover, {1, 2, 3});
    WriteBytes(otherFile, {1, 2, 3});
    db.OpenPatientFile(dir.path());
    ASSERT_TRUE(db.UpdateDBFile());
    EXPECT_TRUE(fs::exists(leftover));  // could be a write in progress elsewhere
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::minutes(5));
    db.OpenPatientFile(dir.path());
    EXPECT_TRUE(fs::exists(leftover));
    ASSERT_TRUE(db.UpdateDBFile());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(otherFile));  // the examination file's own, for its database to judge
    CExamDataBase exams;
    exams.OpenExamDBFile(dir.path());
    ASSERT_TRUE(exams.UpdateDBFile());
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A writer stopped (SIGSTOP: a paused virtual machine, a laptop asleep)
// between writing its new file and renaming it, for far longer than the
// stale bound, keeps its lock: the other writer waits instead of breaking
// it, and neither loses a record.
TEST(DatabaseConcurrency, StoppedWriterKeepsItsLockAndNothingIsLost)
{
    LockTimes times({std::chrono::milliseconds(8000), std::chrono::milliseconds(150)});
    TempDir dir;
    const fs::path stopFlag = dir / "stop-next";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CDBListFile::SetBeforeReplaceHook([&] {
            std::error_code ec;
            if (fs::remove(stopFlag, ec))
                raise(SIGSTOP);
        });
        CPatientDataBase db;
        db.OpenPatientFile(dir.path());
        // Busy, but not a loop that takes the lock back the moment it lets
        // it go: the other writer polls, and under load would starve.
        for (int i = 0;; ++i) {
            PatientData p = Named(100000 + i);
            db.AddPatient(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    constexpr int kTrials = 8;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    for (int trial = 0; trial < kTrials; ++trial) {
        WriteBytes(stopFlag, {1});
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        // Stopped inside its write, holding the lock, well past the bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        std::thread wake([child] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(child, SIGCONT);
        });
        PatientData p = Named(trial);
        const bool added = db.AddPatient(p);
        wake.join();
        ASSERT_TRUE(added) << "trial " << trial;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    CPatientDataBase check;
    ASSERT_TRUE(check.OpenPatientFile(dir.path()));
    std::set<int32_t> ids;
    std::set<std::string> names;
    for (int i = 0; i < check.GetSize(); ++i) {
        ids.insert(check.At(std::size_t(i)).nPatientID);
        names.insert(U8(BufferText(check.At(std::size_t(i)).szSurname)));
    }
    for (int trial = 0; trial < kTrials; ++trial)
        EXPECT_TRUE(names.count("P" + std::to_string(trial))) << "patient of trial " << trial << " lost";
    EXPECT_EQ(ids.size(), std::size_t(check.GetSize()));  // no identifier twice
    EXPECT_EQ(*ids.rbegin(), check.GetSize());            // none lost in between
}

// A writer whose lock was broken while it stalled (another host judged it
// gone) finds the file changed just before its rename and starts over on
// the fresh file instead of putting its old list back.
TEST(DatabaseConcurrency, WriterThatLostItsLockStartsOver)
{
    TempDir dir;
    CPatientDataBase a, b;
    a.OpenPatientFile(dir.path());
    b.OpenPatientFile(dir.path());
    PatientData first = Named(1);
    ASSERT_TRUE(a.AddPatient(first));
    PatientData other = Named(2);
    int hookCalls = 0;
    CDBListFile::SetBeforeReplaceHook([&] {
        if (hookCalls++ != 0)
            return;
        fs::remove(dir / "dbfile2.dat.lock");
        ASSERT_TRUE(b.AddPatient(other));
    });
    PatientData mine = Named(3);
    RecordingSink sink;
    const bool added = a.AddPatient(mine);
    CDBListFile::SetBeforeReplaceHook({});
    ASSERT_TRUE(added);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(other.nPatientID, 2);
    EXPECT_EQ(mine.nPatientID, 3);  // not 2 again: the fresh last identifier counts
    EXPECT_EQ(Ids(dir.path()), (std::set<int32_t>{1, 2, 3}));
}

// Clock skew: a holder on another host whose clock is 45 s behind, on a
// file system that stamps files with the writer's time, keeps touching its
// lock. It looks 45 s old, yet it is alive and must not be broken.
TEST(DatabaseConcurrency, SkewedClockOfALiveHolderDoesNotBreakItsLock)
{
    LockTimes times({std::chrono::milliseconds(1000), std::chrono::milliseconds(300),
                     std::chrono::milliseconds(20)});
    constexpr int kTrials = 3;
    for (int trial = 0; trial < kTrials; ++trial) {
        TempDir dir;
        const fs::path lock = dir / "dbfile2.dat.lock";
        CPatientDataBase db;
        db.OpenPatientFile(dir.path());
        PatientData p1 = Named(1);
        ASSERT_TRUE(db.AddPatient(p1));
        const auto before = ReadBytes(dir / "dbfile2.dat");

        const std::string foreign = "other-workstation 4242 0\n";
        WriteBytes(lock, std::vector<uint8_t>(foreign.begin(), foreign.end()));
        std::atomic<bool> stop{false};
        std::thread holder([&] {
            // The faked clock of the other host.
            const auto skew = std::chrono::seconds(45);
            while (!stop) {
                std::error_code ec;
                fs::last_write_time(lock, fs::file_time_type::clock::now() - skew, ec);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        RecordingSink sink;
        PatientData p2 = Named(2);
        const bool added = db.AddPatient(p2);
        stop = true;
        holder.join();
        EXPECT_FALSE(added) << "trial " << trial;
        EXPECT_EQ(ReadBytes(lock), std::vector<uint8_t>(foreign.begin(), foreign.end()));
        EXPECT_EQ(ReadBytes(dir / "dbfile2.dat"), before);

        // Once it stops touching the lock, the lock goes.
        PatientData p3 = Named(3);
        EXPECT_TRUE(db.AddPatient(p3)) << "trial " << trial;
    }
}

// The holder touches its lock while it works, so a long write is not
// taken for a dead one by another host.
TEST(DatabaseConcurrency, HeldLockIsRefreshed)
{
    LockTimes times({std::chrono::milliseconds(1000), std::chrono::milliseconds(300),
                     std::chrono::milliseconds(20)});
    TempDir dir;
    const fs::path lock = dir / "held.lock";
    CStoreLock held;
    ASSERT_TRUE(held.Acquire(lock));
    fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_GT(fs::last_write_time(lock), fs::file_time_type::clock::now() - std::chrono::seconds(5));
    held.Release();
    EXPECT_FALSE(fs::exists(lock));
}

// The list builds a patient from the record's bytes only when asked: what
// another workstation writes into the file, or another store into the shared
// file buffer, in the meantime must never come out as this patient's data.
TEST(DatabaseConcurrency, PatientReadAfterTheFileChangedIsStillThatPatient)
{
    TempDir dir, otherStore;
    auto buffer = std::make_shared<DBFileBuffer>();
    CPatientDataBase a(buffer), b, c(buffer);
    b.OpenPatientFile(dir.path());
    PatientData gone = MakePatient(u"Adams", u"Bob", u"222"), kept = MakePatient(u"Nowak", u"Anna", u"111");
    CopyArrayToBuff(kept.szCity, u"Lublin");
    ASSERT_TRUE(b.AddPatient(gone));
    ASSERT_TRUE(b.AddPatient(kept));
    ASSERT_TRUE(a.OpenPatientFile(dir.path()));
    ASSERT_TRUE(a.SetCurrent(kept.nPatientID));

    // The other workstation removes the patient before, adds one in its
    // place and moves the kept one to another city; another store of this
    // workstation reads and writes through the shared buffer.
    int32_t neighbour = 0;
    ASSERT_TRUE(b.DelPatient(gone, neighbour));
    PatientData early = MakePatient(u"Aaron", u"Zed", u"333");
    ASSERT_TRUE(b.AddPatient(early));
    PatientData moved = kept;
    CopyArrayToBuff(moved.szCity, u"Gdansk");
    ASSERT_TRUE(b.SetCurrent(kept.nPatientID));
    ASSERT_TRUE(b.UpdatePatientData(moved));
    c.OpenPatientFile(otherStore.path());
    PatientData stranger = MakePatient(u"Other", u"Store", u"999");
    ASSERT_TRUE(c.AddPatient(stranger));

    // Before a refresh: the list as it was read, every field intact.
    PatientData got;
    ASSERT_TRUE(a.GetCurrent(got, kept.nPatientID));
    ExpectSamePatient(got, kept);
    ExpectSamePatient(a.At(0), gone);

    // After it: the same patient under the cursor, with the other's change.
    ASSERT_TRUE(a.RefreshIfChanged());
    ASSERT_TRUE(a.GetCurrent(got, kept.nPatientID));
    ExpectSamePatient(got, moved);
    ASSERT_EQ(a.GetSize(), 2);
    ExpectSamePatient(a.At(0), early);

    // A change of its own is read back from what it wrote.
    PatientData renamed = moved;
    CopyArrayToBuff(renamed.szFirstName, u"Anne");
    ASSERT_TRUE(a.UpdatePatientData(renamed));
    ASSERT_TRUE(a.GetCurrent(got, kept.nPatientID));
    ExpectSamePatient(got, renamed);
    CPatientDataBase check;
    ASSERT_TRUE(check.OpenPatientFile(dir.path()));
    ASSERT_TRUE(check.SetCurrent(kept.nPatientID));
    ASSERT_TRUE(check.GetCurrent(got, kept.nPatientID));
    ExpectSamePatient(got, renamed);
}

} // namespace
