// A medium as the main dialog's workers use it, watched by the test: what they opened and which
// roots they cleaned, which worker threads are still running, and a hold that keeps one transfer
// waiting until the test lets it go, as a stalled card keeps a worker waiting. Every member may be
// called from any thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "support/ForwardingFileSystem.h"
#include "support/ThreadEnd.h"

class WatchedMedium final : public ForwardingFileSystem {
  public:
    struct Opening {
        std::string name;
        Disposition disposition;
    };

    explicit WatchedMedium(FileSystem& medium)
        : ForwardingFileSystem(medium), m_state(std::make_shared<State>()) {}
    // Lets a held transfer go and waits for the workers to end: none may outlive the medium.
    ~WatchedMedium() override {
        Release();
        EXPECT_TRUE(WaitForWorkersToEnd()) << "a worker was still running at the end of the test";
    }
    WatchedMedium(const WatchedMedium&) = delete;
    WatchedMedium& operator=(const WatchedMedium&) = delete;

    // The first write that would take the bytes written in all past `bytes` waits at the hold.
    void HoldWritesAfter(std::uint64_t bytes) {
        std::lock_guard lock(m_state->mutex);
        m_state->holdWritesAfter = bytes;
    }
    // The first read asked for once `bytes` have been read in all waits at the hold.
    void HoldReadsAfter(std::uint64_t bytes) {
        std::lock_guard lock(m_state->mutex);
        m_state->holdReadsAfter = bytes;
    }
    // Whether a worker waits at the hold now.
    bool Holding() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->holding;
    }
    // Lets the waiting transfer go on, and drops a hold that has not been reached yet.
    void Release() {
        std::lock_guard lock(m_state->mutex);
        m_state->holdWritesAfter.reset();
        m_state->holdReadsAfter.reset();
        if (m_state->holding) m_state->released = true;
        m_state->changed.notify_all();
    }

    // Waits until every worker thread that has used this medium has ended.
    bool WaitForWorkersToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (const ThreadEnd& end : WorkerEnds()) {
            if (!end.WaitUntil(deadline)) return false;
        }
        return true;
    }
    // Worker threads that have used this medium so far, and how many of them have ended.
    int Workers() const { return static_cast<int>(WorkerEnds().size()); }
    int WorkersEnded() const {
        const std::vector<ThreadEnd> ends = WorkerEnds();
        return static_cast<int>(std::count_if(ends.begin(), ends.end(),
                                              [](const ThreadEnd& end) { return end.Ended(); }));
    }

    std::vector<Opening> Openings() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->openings;
    }
    std::vector<std::string> Opened(Disposition disposition) const {
        std::vector<std::string> names;
        for (const Opening& opening : Openings()) {
            if (opening.disposition == disposition) names.push_back(opening.name);
        }
        return names;
    }
    std::vector<std::string> RemovalRoots() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->removalRoots;
    }

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        NoteWorker(m_state);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->openings.push_back({name, disposition});
        }
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<WatchedFile>(m_state, std::move(file));
    }
    // Notes the root of each run of removals, once.
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        NoteWorker(m_state);
        {
            std::lock_guard lock(m_state->mutex);
            const std::string root = name.substr(0, name.rfind('/') + 1);
            if (m_state->removalRoots.empty() || m_state->removalRoots.back() != root)
                m_state->removalRoots.push_back(root);
        }
        return ForwardingFileSystem::RemoveFileIf(name, ours);
    }

  private:
    struct Worker {
        std::thread::id id;
        ThreadEnd end;
    };

    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::uint64_t> holdWritesAfter;
        std::optional<std::uint64_t> holdReadsAfter;
        bool holding = false;
        bool released = false;
        std::uint64_t bytesWritten = 0;
        std::uint64_t bytesRead = 0;
        std::vector<Worker> workers;
        std::vector<Opening> openings;
        std::vector<std::string> removalRoots;

        // Called with the lock held; waits (bounded, so that a broken test ends) until released.
        void Hold(std::unique_lock<std::mutex>& lock) {
            holding = true;
            changed.notify_all();
            if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; })) {
                ADD_FAILURE() << "a held transfer was never released";
            }
            holding = false;
            released = false;
            changed.notify_all();
        }
    };

    std::vector<ThreadEnd> WorkerEnds() const {
        std::lock_guard lock(m_state->mutex);
        std::vector<ThreadEnd> ends;
        for (const Worker& worker : m_state->workers) ends.push_back(worker.end);
        return ends;
    }

    // Notes the calling thread as a worker of this medium the first time it uses it. An id seen
    // before belongs to a new thread when the thread that had it has ended.
    static void NoteWorker(const std::shared_ptr<State>& state) {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard lock(state->mutex);
        const bool known = std::any_of(
            state->workers.begin(), state->workers.end(),
            [&](const Worker& worker) { return worker.id == self && !worker.end.Ended(); });
        if (!known) state->workers.push_back({self, ThreadEnd::OfCallingThread()});
    }

    // Open files share the state, so that they may outlive the watched medium.
    class WatchedFile final : public ForwardingOpenFile {
      public:
        WatchedFile(std::shared_ptr<State> state, std::unique_ptr<OpenFile> file)
            : ForwardingOpenFile(std::move(file)), m_state(std::move(state)) {}

        std::uint32_t Read(void* buffer, std::uint32_t count) override {
            {
                std::unique_lock lock(m_state->mutex);
                if (m_state->holdReadsAfter && m_state->bytesRead >= *m_state->holdReadsAfter) {
                    m_state->holdReadsAfter.reset();
                    m_state->Hold(lock);
                }
            }
            const std::uint32_t got = ForwardingOpenFile::Read(buffer, count);
            std::lock_guard lock(m_state->mutex);
            m_state->bytesRead += got;
            return got;
        }
        void Write(const void* buffer, std::uint32_t count) override {
            {
                std::unique_lock lock(m_state->mutex);
                if (m_state->holdWritesAfter &&
                    m_state->bytesWritten + count > *m_state->holdWritesAfter) {
                    m_state->holdWritesAfter.reset();
                    m_state->Hold(lock);
                }
            }
            ForwardingOpenFile::Write(buffer, count);
            std::lock_guard lock(m_state->mutex);
            m_state->bytesWritten += count;
        }

      private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};
