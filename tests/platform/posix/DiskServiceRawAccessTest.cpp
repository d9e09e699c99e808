// Raw access through the disk service, against a stand-in for udisks2 on a peer-to-peer D-Bus
// connection: it knows one block device (a loop device over a small file), takes its file system
// off and back on its mount point by recording the calls, and opens the device for the caller
// with the flags asked for, as the real service does; or fails a step the test names.
#include "platform/posix/DiskServiceRawAccess.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopDevice.h"

namespace {

namespace fs = std::filesystem;

// 4 MiB: large enough for the write at 1 MiB in the first test, and the value Bytes() of the
// opened device must report.
constexpr std::uint64_t kDeviceBytes = 4 << 20;
constexpr char kMountPoint[] = "/media/user/CARD";
// Where the service mounts the file system again: not always where it was.
constexpr char kMountedAgainAt[] = "/media/user/CARD1";
constexpr char kObjectPath[] = "/org/freedesktop/UDisks2/block_devices/card";

// Introspection data for the three interfaces. Accept registers interfaces[0] (Manager) at the
// manager path, and interfaces[1] and [2] (Block, Filesystem) at kObjectPath, so the order here
// matters.
constexpr char kInterfaces[] = R"(<node>
  <interface name='org.freedesktop.UDisks2.Manager'>
    <method name='ResolveDevice'>
      <arg type='a{sv}' direction='in'/><arg type='a{sv}' direction='in'/>
      <arg type='ao' direction='out'/>
    </method>
  </interface>
  <interface name='org.freedesktop.UDisks2.Block'>
    <method name='OpenDevice'>
      <arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
      <arg type='h' direction='out'/>
    </method>
  </interface>
  <interface name='org.freedesktop.UDisks2.Filesystem'>
    <method name='Unmount'><arg type='a{sv}' direction='in'/></method>
    <method name='Mount'><arg type='a{sv}' direction='in'/><arg type='s' direction='out'/></method>
  </interface>
</node>)";

// Runs a private D-Bus server on its own thread and main context. The constructor starts the
// server and connects m_client to it, Accept registers the objects on each new connection, and
// Answer records every call, then either fails as m_failure says or answers. m_mutex guards
// m_calls, m_failure and m_openedFlags, which the server thread writes and the test thread reads.
class FakeDiskService {
  public:
    // What the service does instead of its work, for one method.
    struct Failure {
        // Compared with the bare member name a call arrives with.
        std::string method;
        std::string errorName;  // empty: the method answers as if the device were unknown
        std::string message;
    };

    // devicePath is the only path ResolveDevice knows, and openedPath is what OpenDevice actually
    // opens, so a test can hand over a different file than the one resolved.
    FakeDiskService(std::string devicePath, std::string openedPath)
        : m_devicePath(std::move(devicePath)), m_openedPath(std::move(openedPath)) {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_nodes = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        std::promise<void> ready;
        // The server is made, and its handlers run, on m_thread with m_context as thread default.
        // The client may connect only after ready is set, since m_server comes into being on that
        // thread. Capturing ready by reference holds because the constructor waits on it before
        // returning.
        m_thread = std::thread([this, &ready] {
            g_main_context_push_thread_default(m_context);
            gchar* guid = g_dbus_generate_guid();
            m_server = g_dbus_server_new_sync("unix:tmpdir=/tmp", G_DBUS_SERVER_FLAGS_NONE, guid,
                                              nullptr, nullptr, nullptr);
            g_free(guid);
            g_signal_connect(m_server, "new-connection", G_CALLBACK(&FakeDiskService::Accept),
                             this);
            g_dbus_server_start(m_server);
            ready.set_value();
            // Runs until the destructor quits the loop; the server is then stopped and freed on
            // the thread that made it.
            g_main_loop_run(m_loop);
            g_dbus_server_stop(m_server);
            g_object_unref(m_server);
            g_main_context_pop_thread_default(m_context);
        });
        ready.get_future().wait();
        // The authentication-client flag makes this a direct peer-to-peer connection with no bus
        // daemon; a null result leaves Client() null, which the first test checks.
        m_client = g_dbus_connection_new_for_address_sync(
            g_dbus_server_get_client_address(m_server),
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
    }
    // The client is closed before the loop quits, while the server side still runs. Accepted
    // connections are released only after the join, when no handler can use them any more.
    ~FakeDiskService() {
        if (m_client) {
            g_dbus_connection_close_sync(m_client, nullptr, nullptr);
            g_object_unref(m_client);
        }
        g_main_loop_quit(m_loop);
        m_thread.join();
        for (GDBusConnection* connection : m_accepted) g_object_unref(connection);
        g_dbus_node_info_unref(m_nodes);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    FakeDiskService(const FakeDiskService&) = delete;
    FakeDiskService& operator=(const FakeDiskService&) = delete;

    GDBusConnection* Client() const { return m_client; }
    void Fail(Failure failure) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::move(failure);
    }
    // Each call as "Method argument", in order.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int OpenedFlags() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openedFlags;
    }

  private:
    // Runs on the server thread for each new peer. The reference kept in m_accepted holds the
    // connection, and returning TRUE claims it.
    static gboolean Accept(GDBusServer*, GDBusConnection* connection, gpointer self) {
        auto* service = static_cast<FakeDiskService*>(self);
        // One static vtable serves every registered object; the service arrives as user data.
        static const GDBusInterfaceVTable table = {&FakeDiskService::Answer, nullptr, nullptr, {}};
        service->m_accepted.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
        g_dbus_connection_register_object(connection, "/org/freedesktop/UDisks2/Manager",
                                          service->m_nodes->interfaces[0], &table, service, nullptr,
                                          nullptr);
        // Block and Filesystem share kObjectPath, so one object answers both device and file
        // system calls.
        for (int at : {1, 2})
            g_dbus_connection_register_object(connection, kObjectPath,
                                              service->m_nodes->interfaces[at], &table, service,
                                              nullptr, nullptr);
        return TRUE;
    }

    // Trampoline with GLib's method-call signature. It drops the sender, the object path and the
    // interface, so methods are told apart by name only.
    static void Answer(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
        static_cast<FakeDiskService*>(self)->Answer(method, parameters, invocation);
    }

    void Answer(const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation) {
        std::string argument;
        int flags = 0;
        // Records the devspec's path entry, or nothing when the entry is absent.
        if (method == "ResolveDevice") {
            GVariant* devspec = g_variant_get_child_value(parameters, 0);
            const gchar* path = nullptr;
            g_variant_lookup(devspec, "path", "&s", &path);
            argument = path ? path : "";
            g_variant_unref(devspec);
        } else if (method == "OpenDevice") {
            const gchar* mode = nullptr;
            GVariant* options = nullptr;
            g_variant_get(parameters, "(&s@a{sv})", &mode, &options);
            g_variant_lookup(options, "flags", "i", &flags);
            argument = mode;
            g_variant_unref(options);
        }
        // The failure is copied under the lock, so a Fail call from the test thread cannot change
        // it while a call is being answered.
        Failure failure;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // An empty argument records the bare name, as for Unmount and Mount.
            m_calls.push_back(argument.empty() ? method : method + " " + argument);
            failure = m_failure;
            if (method == "OpenDevice") m_openedFlags = flags;
        }
        // A failure with an error name answers with that D-Bus error. One with an empty name falls
        // through and matters only to ResolveDevice below.
        if (failure.method == method && !failure.errorName.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, failure.errorName.c_str(),
                                                       failure.message.c_str());
            return;
        }
        if (method == "ResolveDevice") {
            // An unknown device gets an empty object list rather than an error, since objects + 1
            // starts at the terminating null. This happens when the path differs, or when
            // ResolveDevice is the failing method with an empty error name.
            const bool known = argument == m_devicePath && failure.method != method;
            const gchar* objects[] = {kObjectPath, nullptr};
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new("(@ao)", g_variant_new_objv(known ? objects : objects + 1, -1)));
        } else if (method == "OpenDevice") {
            // Opens with the caller's flags on top of O_RDWR and passes the descriptor at index 0
            // of the list, which the "h" result refers to.
            const int descriptor = ::open(m_openedPath.c_str(), O_RDWR | flags);
            GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);
            g_dbus_method_invocation_return_value_with_unix_fd_list(
                invocation, g_variant_new("(h)", 0), descriptors);
            g_object_unref(descriptors);
        } else if (method == "Mount") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(s)", kMountedAgainAt));
        } else {
            // Unmount, and any other method, replies with no value.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::string m_devicePath;
    std::string m_openedPath;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusNodeInfo* m_nodes = nullptr;
    GDBusServer* m_server = nullptr;
    GDBusConnection* m_client = nullptr;
    std::vector<GDBusConnection*> m_accepted;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    Failure m_failure;
    // Flags of the latest OpenDevice call.
    int m_openedFlags = 0;
};

// Attaching a loop device needs root, so the test skips without it. The backing file is sized
// kDeviceBytes, and the partition describes the whole loop device, with its device number taken
// from st_rdev.
class DiskServiceRawAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        // The process id in the name keeps parallel test processes apart.
        m_backing =
            fs::temp_directory_path() / ("vexlorn-disk-service-" + std::to_string(::getpid()));
        std::ofstream(m_backing).close();
        fs::resize_file(m_backing, kDeviceBytes);
        m_loop = std::make_unique<LoopDevice>(m_backing.string());
        if (!m_loop->Attached()) GTEST_SKIP() << m_loop->Error();
        struct stat status {};
        ASSERT_EQ(::stat(m_loop->Path().c_str(), &status), 0);
        m_partition.mountPoint = kMountPoint;
        m_partition.devicePath = m_loop->Path();
        m_partition.device = status.st_rdev;
        m_partition.bytes = kDeviceBytes;
    }
    void TearDown() override {
        // The loop device is detached before its backing file is removed.
        m_loop.reset();
        fs::remove(m_backing);
    }

    fs::path m_backing;
    std::unique_ptr<LoopDevice> m_loop;
    CardPartition m_partition;
};

}  // namespace

// Expected order: ResolveDevice with the device path, Unmount, OpenDevice with mode rw, then
// Mount.
TEST_F(DiskServiceRawAccessTest, TakesTheCardOffItsMountPointOpensItRawAndMountsItAgain) {
    FakeDiskService service(m_loop->Path(), m_loop->Path());
    ASSERT_NE(service.Client(), nullptr);
    const auto access = MakeDiskServiceRawAccess(m_partition, service.Client(), nullptr);
    ASSERT_EQ(access->Unmount(), "");
    std::string why;
    const std::unique_ptr<RawDevice> device = access->Open(&why);
    ASSERT_NE(device, nullptr) << why;
    EXPECT_EQ(device->Bytes(), kDeviceBytes);
    EXPECT_EQ(service.OpenedFlags(), O_DIRECT | O_SYNC | O_EXCL);

    // What is written reaches the card past every cache.
    std::vector<std::uint8_t> written(4096, 0xA5), read(4096);
    // Written at 1 MiB through the raw device, then read straight from the backing file with no
    // flush in between.
    device->WriteAt(1 << 20, written.data(), written.size());
    std::ifstream backing(m_backing, std::ios::binary);
    backing.seekg(1 << 20);
    backing.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    EXPECT_EQ(read, written);

    EXPECT_EQ(access->MountAgain(), "");
    EXPECT_EQ(access->MountedAt(), kMountedAgainAt);
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"ResolveDevice " + m_loop->Path(),
                                                         "Unmount", "OpenDevice rw", "Mount"}));
}

// Each case gets a fresh service. The recorded calls show that the run stops at the refused step;
// a refused Unmount, for one, leaves no OpenDevice or Mount.
TEST_F(DiskServiceRawAccessTest, SaysWhichStepTheServiceRefusedAndWhy) {
    struct Case {
        FakeDiskService::Failure failure;
        std::string said;
        std::vector<std::string> calls;
    };
    const std::string resolve = "ResolveDevice " + m_loop->Path();
    const Case cases[] = {
        {{"Unmount", "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "Dismissed"},
         "卸载 /media/user/CARD 没有得到授权（授权对话框被取消，或系统不允许）",
         {resolve, "Unmount"}},
        {{"Unmount", "org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy"},
         "卸载 /media/user/CARD 失败：设备正忙（卡上的文件可能正被使用）",
         {resolve, "Unmount"}},
        {{"ResolveDevice", "", ""}, "磁盘服务不认识 " + m_loop->Path(), {resolve}},
        {{"ResolveDevice", "org.freedesktop.DBus.Error.ServiceUnknown", "no udisks"},
         "向磁盘服务查找 " + m_loop->Path() + " 失败：系统的磁盘服务 udisks2 没有运行",
         {resolve}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        FakeDiskService service(m_loop->Path(), m_loop->Path());
        service.Fail(c.failure);
        const auto access = MakeDiskServiceRawAccess(m_partition, service.Client(), nullptr);
        EXPECT_EQ(access->Unmount(), c.said);
        EXPECT_EQ(service.Calls(), c.calls);
    }

    // Unmount succeeds here, and the refused OpenDevice comes back through why with the service's
    // message.
    FakeDiskService busy(m_loop->Path(), m_loop->Path());
    busy.Fail({"OpenDevice", "org.freedesktop.UDisks2.Error.Failed",
               "Error opening device: Device or resource busy"});
    const auto access = MakeDiskServiceRawAccess(m_partition, busy.Client(), nullptr);
    ASSERT_EQ(access->Unmount(), "");
    std::string why;
    EXPECT_EQ(access->Open(&why), nullptr);
    EXPECT_EQ(why,
              "打开 " + m_loop->Path() + " 失败：Error opening device: Device or resource busy");

    // With no connection given, Unmount is expected to report that the system D-Bus could not be
    // reached.
    const auto unreachable = MakeDiskServiceRawAccess(m_partition, nullptr, kDiskServiceName);
    EXPECT_EQ(unreachable->Unmount(), "连不上系统的 D-Bus，找不到磁盘服务 udisks2");
}

// A name can pass to another device between the unmount and the open: what the service hands
// over must be the partition's own device.
TEST_F(DiskServiceRawAccessTest, RefusesADeviceThatIsNotThePartitionsOwn) {
    // ResolveDevice knows the loop path, but OpenDevice opens the backing file, a regular file, so
    // the descriptor handed over is not the partition's device and Open must return null.
    FakeDiskService service(m_loop->Path(), m_backing.string());
    const auto access = MakeDiskServiceRawAccess(m_partition, service.Client(), nullptr);
    ASSERT_EQ(access->Unmount(), "");
    std::string why;
    EXPECT_EQ(access->Open(&why), nullptr);
    EXPECT_NE(why.find("is no longer the device that was unmounted"), std::string::npos) << why;
}
