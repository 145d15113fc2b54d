#pragma once

#include "platform/core/fileapi.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The lock file `zoppel.ini.lock` beside the real file: what keeps copies on other computers out where a
// share does not carry byte-range locks to its server (sshfs, smbnetfs). Only writers take it. It names
// its holder (process, start time, computer) and carries a heartbeat, which a thread of the holder's moves
// every second for as long as it holds the lock.
//
// It is stale, and a waiter removes it, when
// - its heartbeat has not moved for StaleAfter on the waiter's own clock: longer than a share's client
//   takes to give up a dead server, so that a copy cut off from the server can't land a late write; or
// - it names a process of this computer that is gone, or a new one under the same number (its start time
//   differs), or this very process, which holds none: a leftover of a save cut short.
class LockFile {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto StaleAfter = std::chrono::seconds(12);
    static constexpr auto BeatEvery = std::chrono::seconds(1);

    enum class Result { Held, NotPossible, TimedOut };

    LockFile(const QByteArray &filePath, const FileApi::Medium &medium);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    const QByteArray &path() const { return m_path; }

    Result acquire(Clock::time_point deadline);
    // False once another copy has taken the lock away: what this copy read may no longer hold.
    bool stillOurs() const;
    // Stops the heartbeat and removes the lock file, if it is still this copy's.
    void release();

    // Test seam: whether a lock file's text would be taken for stale after `unchanged` without a beat.
    static bool isStale(const QByteArray &content, std::chrono::milliseconds unchanged, bool localDisk);

private:
    bool own(FileApi::Handle handle);
    bool confirmed();
    void removeIfUnchanged(const QByteArray &content) const;
    void startHeartbeat();
    void stopHeartbeat();

    QByteArray m_path;
    FileApi::Medium m_medium;
    FileApi::Handle m_handle;
    QByteArray m_token; // up to the beat, which changes
    qsizetype m_beatOffset = 0;

    std::thread m_heartbeat;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
