// Serves a faulty card as the single file "image" of a FUSE file system, for a loop device to
// take as its disk. It runs as a process of its own: were it a thread of the process that writes
// to the card, a test killed in the middle of a write would wait forever for its own answer.
//
//   faulty_card_server MOUNT_POINT READY_FD FORMATTED_IMAGE OPTION...
// OPTIONs as FaultyCardServerOptions::ToArguments gives them. The card starts with what the start
// of FORMATTED_IMAGE holds, and answers no faster than its speeds allow. Writes one byte to
// READY_FD once the file is there; ends when the file system is unmounted, on SIGTERM, and when its
// parent ends.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>
#include <linux/prctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultyCard.h"
#include "support/TransferPacer.h"

namespace {

// The exit status when the arguments or the image do not give a card; FUSE failing gives 1.
constexpr int kNoCardStatus = 2;
constexpr fuse_ino_t kImageInode = 2;
constexpr char kImageName[] = "image";
// Nothing about the file ever changes, so the kernel may keep its attributes for good.
constexpr double kAttributesValidSeconds = 86400;

struct Server {
    FaultyCard card;
    TransferPacer pacer;
    std::vector<std::uint8_t> buffer;

    // The server answers one request at a time, so waiting here holds up the card as a whole.
    void WaitUntilTransferred(TransferPacer::Direction direction,
                              TransferPacer::Clock::time_point asked, long transferred) {
        std::this_thread::sleep_until(
            pacer.DoneAt(direction, asked, static_cast<std::uint64_t>(std::max(transferred, 0L))));
    }
    void Answered() { pacer.AnsweredAt(TransferPacer::Clock::now()); }
};

Server& ServerOf(fuse_req_t request) {
    return *static_cast<Server*>(fuse_req_userdata(request));
}

bool AttributesOf(fuse_ino_t inode, const FaultyCard& card, struct stat& attributes) {
    attributes = {};
    attributes.st_ino = inode;
    if (inode == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else if (inode == kImageInode) {
        attributes.st_mode = S_IFREG | 0600;
        attributes.st_nlink = 1;
        attributes.st_size = static_cast<off_t>(card.AnnouncedBytes());
    } else {
        return false;
    }
    return true;
}

void LookUp(fuse_req_t request, fuse_ino_t parent, const char* name) {
    fuse_entry_param entry{};
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kImageName) != 0 ||
        !AttributesOf(kImageInode, ServerOf(request).card, entry.attr)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    entry.ino = kImageInode;
    entry.attr_timeout = kAttributesValidSeconds;
    entry.entry_timeout = kAttributesValidSeconds;
    fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    struct stat attributes;
    if (!AttributesOf(inode, ServerOf(request).card, attributes)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_reply_attr(request, &attributes, kAttributesValidSeconds);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
    if (inode != kImageInode) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    // No page cache of the image: every transfer of the loop device reaches the card.
    file->direct_io = 1;
    fuse_reply_open(request, file);
}

void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) {
    Server& server = ServerOf(request);
    const auto asked = TransferPacer::Clock::now();
    server.buffer.resize(size);
    const long got =
        server.card.Read(server.buffer.data(), size, static_cast<std::uint64_t>(offset));
    server.WaitUntilTransferred(TransferPacer::Direction::read, asked, got);
    if (got < 0)
        fuse_reply_err(request, static_cast<int>(-got));
    else
        fuse_reply_buf(request, reinterpret_cast<const char*>(server.buffer.data()),
                       static_cast<size_t>(got));
    server.Answered();
}

void Write(fuse_req_t request, fuse_ino_t, const char* bytes, size_t size, off_t offset,
           fuse_file_info*) {
    Server& server = ServerOf(request);
    const auto asked = TransferPacer::Clock::now();
    const long put = server.card.Write(reinterpret_cast<const std::uint8_t*>(bytes), size,
                                       static_cast<std::uint64_t>(offset));
    server.WaitUntilTransferred(TransferPacer::Direction::write, asked, put);
    if (put < 0)
        fuse_reply_err(request, static_cast<int>(-put));
    else
        fuse_reply_write(request, static_cast<size_t>(put));
    server.Answered();
}

// The card has no cache of its own: what it was given is as stored as it will ever be.
void Succeed(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(request, 0);
}
void Synchronise(fuse_req_t request, fuse_ino_t, int, fuse_file_info*) {
    fuse_reply_err(request, 0);
}

int Serve(const std::string& mountPoint, int readyDescriptor, const std::string& formattedImage,
          const FaultyCardServerOptions& served) {
    fuse_lowlevel_ops operations{};
    operations.lookup = LookUp;
    operations.getattr = GetAttributes;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.flush = Succeed;
    operations.release = Succeed;
    operations.fsync = Synchronise;

    Server server{
        FaultyCard(served.card),
        TransferPacer(served.speeds.readBytesPerSecond, served.speeds.writeBytesPerSecond),
        {}};
    if (!server.card.Load(formattedImage)) {
        std::perror(formattedImage.c_str());
        return kNoCardStatus;
    }
    char program[] = "faulty_card_server";
    char optionFlag[] = "-o";
    char options[] = "fsname=vexlorn-faulty-card";
    char* arguments[] = {program, optionFlag, options};
    fuse_args fuseArguments = FUSE_ARGS_INIT(3, arguments);
    fuse_session* session =
        fuse_session_new(&fuseArguments, &operations, sizeof operations, &server);
    fuse_opt_free_args(&fuseArguments);
    if (session == nullptr) return 1;
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mountPoint.c_str()) == 0) {
            const char ready = 1;
            if (::write(readyDescriptor, &ready, 1) == 1) {
                ::close(readyDescriptor);
                status = fuse_session_loop(session) < 0 ? 1 : 0;
            }
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return status;
}

}  // namespace

int main(int count, char** arguments) {
    std::optional<FaultyCardServerOptions> options;
    if (count >= 4)
        options = FaultyCardServerOptions::FromArguments(
            std::vector<std::string>(arguments + 4, arguments + count));
    if (!options) {
        std::fprintf(stderr,
                     "usage: faulty_card_server MOUNT_POINT READY_FD FORMATTED_IMAGE OPTION...\n");
        return kNoCardStatus;
    }
    // A test that dies leaves no server behind; its card's file system then fails instead of
    // hanging.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The server lies in the write-back path of the card's file system: the memory it takes must
    // not wait for that write-back.
    ::prctl(PR_SET_IO_FLUSHER, 1, 0, 0, 0);
    return Serve(arguments[1], std::atoi(arguments[2]), arguments[3], *options);
}
