// A medium, and a file open on it, seen through a wrapper: every call goes on to the wrapped one,
// so that a wrapper overrides only what it changes or watches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"

// Holds the wrapped medium by reference, not ownership, so that medium must outlive the wrapper.
// Each override returns the wrapped call's result unchanged. A subclass such as ReadsThroughACache
// changes one answer and keeps all the others.
class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(FileSystem& medium) : m_medium(medium) {}

    // Hands back the medium's own file, not a ForwardingOpenFile. Calls on it pass this wrapper by
    // unless a subclass overrides Open and wraps the result.
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        return m_medium.Open(name, disposition);
    }
    std::optional<std::vector<std::string>> ListNames(const std::string& root) override {
        return m_medium.ListNames(root);
    }
    std::optional<EntryKind> Examine(const std::string& name) override {
        return m_medium.Examine(name);
    }
    // The check is handed on as given, so the wrapped medium decides what counts as its own file.
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        return m_medium.RemoveFileIf(name, ours);
    }
    std::optional<MediumIdentity> Identify(const std::string& root) override {
        return m_medium.Identify(root);
    }
    std::optional<std::uint64_t> FreeBytes(const std::string& root) override {
        return m_medium.FreeBytes(root);
    }
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        return m_medium.ReadUncached(name, offset, buffer, count);
    }
    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override {
        return m_medium.OpenUncached(name);
    }
    bool ReadsReachTheMedium(const std::string& root) override {
        return m_medium.ReadsReachTheMedium(root);
    }

  private:
    FileSystem& m_medium;
};

// Owns the wrapped file, which is destroyed with the wrapper.
class ForwardingOpenFile : public OpenFile {
  public:
    // file must not be null, since every call dereferences it.
    explicit ForwardingOpenFile(std::unique_ptr<OpenFile> file) : m_file(std::move(file)) {}

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        return m_file->Read(buffer, count);
    }
    void Write(const void* buffer, std::uint32_t count) override { m_file->Write(buffer, count); }
    void Close() override { m_file->Close(); }
    void Flush() override { m_file->Flush(); }
    void StartFlush() override { m_file->StartFlush(); }
    void Seek(std::uint64_t position) override { m_file->Seek(position); }

  private:
    std::unique_ptr<OpenFile> m_file;
};
