/*
 * Carries out RawAccess through udisks2's D-Bus methods: the partition's /dev path is resolved
 * once to the service's object, and Unmount, OpenDevice and Mount are then called on that object.
 * Unmount and Open resolve first, while MountAgain acts only once an earlier call has resolved the
 * object, so it must follow one of them. Describe turns each failed reply into a message for the
 * user, and every GLib value a call hands back is freed through Owned. The object keeps its own
 * reference to the connection for its life.
 */
#include "platform/posix/DiskServiceRawAccess.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include <cctype>
#include <optional>

#include "platform/File.h"
#include "platform/posix/RawDeviceFile.h"

namespace {

constexpr char kManagerPath[] = "/org/freedesktop/UDisks2/Manager";
constexpr char kManagerInterface[] = "org.freedesktop.UDisks2.Manager";
constexpr char kBlockInterface[] = "org.freedesktop.UDisks2.Block";
constexpr char kFilesystemInterface[] = "org.freedesktop.UDisks2.Filesystem";
// The desktop's authorization dialog waits for its user.
constexpr int kCallTimeoutMilliseconds = 10 * 60 * 1000;

// One deleter per GLib type the calls hand back, so Owned<T> releases each with its own free
// function, even on early returns.
struct GLibRelease {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
    void operator()(GVariantIter* iterator) const { g_variant_iter_free(iterator); }
    void operator()(GError* error) const { g_error_free(error); }
    void operator()(GUnixFDList* descriptors) const { g_object_unref(descriptors); }
    void operator()(gchar* text) const { g_free(text); }
};
template <typename T>
using Owned = std::unique_ptr<T, GLibRelease>;

// A failed step in the user's words: what the service said, or why it could not be asked.
std::string Describe(const std::string& step, GError* error) {
    // Null for errors raised locally, such as no bus or a timeout, which then fall through to the
    // plain message.
    const Owned<gchar> remoteName(g_dbus_error_get_remote_error(error));
    const std::string name = remoteName ? remoteName.get() : "";
    // A prefix test: names that merely start with NotAuthorized count too.
    if (name.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0)
        return step + " 没有得到授权（授权对话框被取消，或系统不允许）";
    if (name == "org.freedesktop.UDisks2.Error.DeviceBusy")
        return step + " 失败：设备正忙（卡上的文件可能正被使用）";
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return step + " 失败：系统的磁盘服务 udisks2 没有运行";
    // Removes the "GDBus.Error:name:" prefix GLib puts on remote errors, so the user sees the
    // service's own words.
    if (remoteName) g_dbus_error_strip_remote_error(error);
    std::string message = error->message;
    // Trailing white space, line ends included, is cut from the message.
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return step + " 失败：" + message;
}

// An option dictionary: empty, or holding the flags open(2) is to add.
GVariant* Options(std::optional<int> flags = std::nullopt) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (flags) g_variant_builder_add(&builder, "{sv}", "flags", g_variant_new_int32(*flags));
    // The result is floating, so the g_variant_new that takes it with '@' owns it and nothing here
    // frees it.
    return g_variant_builder_end(&builder);
}

class DiskServiceRawAccess final : public RawAccess {
  public:
    DiskServiceRawAccess(const CardPartition& partition, GDBusConnection* connection,
                         const char* serviceName)
        : m_partition(partition),
          m_connection(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
          m_service(serviceName ? std::optional<std::string>(serviceName) : std::nullopt) {}
    ~DiskServiceRawAccess() override {
        if (m_connection) g_object_unref(m_connection);
    }
    DiskServiceRawAccess(const DiskServiceRawAccess&) = delete;
    DiskServiceRawAccess& operator=(const DiskServiceRawAccess&) = delete;

    std::string Unmount() override {
        if (std::string why = Resolve(); !why.empty()) return why;
        // No mount point means nothing to take off, and that counts as success.
        if (m_partition.mountPoint.empty()) return std::string();
        GError* error = nullptr;
        const Owned<GVariant> reply(Call(kFilesystemInterface, "Unmount",
                                         g_variant_new("(@a{sv})", Options()), "()", nullptr,
                                         &error));
        const Owned<GError> failure(error);
        return reply ? std::string() : Describe("卸载 " + m_partition.mountPoint, error);
    }

    std::unique_ptr<RawDevice> Open(std::string* why) override {
        if (std::string unresolved = Resolve(); !unresolved.empty()) {
            *why = unresolved;
            return nullptr;
        }
        // Past the page cache, written through, and the check's alone while it holds it.
        const int flags = O_DIRECT | O_SYNC | O_EXCL;
        GError* error = nullptr;
        GUnixFDList* received = nullptr;
        // Asks for read-write access with the flags; the "(h)" reply is an index into the
        // descriptor list that comes with it.
        const Owned<GVariant> reply(Call(kBlockInterface, "OpenDevice",
                                         g_variant_new("(s@a{sv})", "rw", Options(flags)), "(h)",
                                         &received, &error));
        const Owned<GUnixFDList> descriptors(received);
        const Owned<GError> failure(error);
        if (!reply) {
            *why = Describe("打开 " + m_partition.devicePath, error);
            return nullptr;
        }
        gint32 index = -1;
        g_variant_get(reply.get(), "(h)", &index);
        // g_unix_fd_list_get returns a duplicate, so the list's own copy closes when descriptors
        // is freed and the duplicate goes to AdoptRawDevice.
        const int descriptor =
            descriptors ? g_unix_fd_list_get(descriptors.get(), index, nullptr) : -1;
        if (descriptor < 0) {
            *why = "磁盘服务没有交出 " + m_partition.devicePath;
            return nullptr;
        }
        try {
            // A CFileException from adopting the descriptor becomes the reason in *why instead of
            // leaving Open.
            return AdoptRawDevice(descriptor, m_partition.devicePath, m_partition.device);
        } catch (const CFileException& failure) {
            *why = "打不开 " + m_partition.devicePath + "：" + failure.what();
            return nullptr;
        }
    }

    std::string MountAgain() override {
        // Does nothing, and reports success, when there is no mount point or no call has yet found
        // the service's object.
        if (m_partition.mountPoint.empty() || m_object.empty()) return std::string();
        GError* error = nullptr;
        const Owned<GVariant> reply(Call(kFilesystemInterface, "Mount",
                                         g_variant_new("(@a{sv})", Options()), "(s)", nullptr,
                                         &error));
        const Owned<GError> failure(error);
        if (!reply) return Describe("重新挂载 " + m_partition.devicePath, error);
        const gchar* mountedAt = nullptr;
        // "&s" borrows the text from reply, so it is copied into m_mountedAt before reply is
        // freed; the path may differ from the old mount point.
        g_variant_get(reply.get(), "(&s)", &mountedAt);
        m_mountedAt = mountedAt;
        return std::string();
    }

    std::string MountedAt() const override { return m_mountedAt; }

  private:
    // The service's object for the partition's device, found once.
    std::string Resolve() {
        // Only a success is remembered; after a failure the next call asks the service again.
        if (!m_object.empty()) return std::string();
        if (!m_connection) return "连不上系统的 D-Bus，找不到磁盘服务 udisks2";
        GVariantBuilder devspec;
        g_variant_builder_init(&devspec, G_VARIANT_TYPE_VARDICT);
        // The device is named by its /dev path, the only key of the spec.
        g_variant_builder_add(&devspec, "{sv}", "path",
                              g_variant_new_string(m_partition.devicePath.c_str()));
        GError* error = nullptr;
        const Owned<GVariant> reply(g_dbus_connection_call_sync(
            m_connection, ServiceName(), kManagerPath, kManagerInterface, "ResolveDevice",
            g_variant_new("(@a{sv}@a{sv})", g_variant_builder_end(&devspec), Options()),
            G_VARIANT_TYPE("(ao)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr,
            &error));
        const Owned<GError> failure(error);
        if (!reply) return Describe("向磁盘服务查找 " + m_partition.devicePath, error);
        GVariantIter* listed = nullptr;
        g_variant_get(reply.get(), "(ao)", &listed);
        const Owned<GVariantIter> objects(listed);
        const gchar* object = nullptr;
        // The first object listed is taken; an empty list means the service does not know the
        // device.
        if (!g_variant_iter_next(objects.get(), "&o", &object))
            return "磁盘服务不认识 " + m_partition.devicePath;
        m_object = object;
        return std::string();
    }

    // Calls method of interface on the partition's object; the service asks the desktop's
    // authorization dialog where its policy wants one. A reply not of replyType is an error;
    // descriptors, where given, receives what the reply carries.
    GVariant* Call(const char* interface, const char* method, GVariant* parameters,
                   const char* replyType, GUnixFDList** descriptors, GError** error) {
        // No descriptors are sent; descriptors received land in *descriptors when it is given.
        return g_dbus_connection_call_with_unix_fd_list_sync(
            m_connection, ServiceName(), m_object.c_str(), interface, method, parameters,
            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION,
            kCallTimeoutMilliseconds, nullptr, descriptors, nullptr, error);
    }

    // Null destination for a peer-to-peer connection, where a bus name means nothing.
    const char* ServiceName() const { return m_service ? m_service->c_str() : nullptr; }

    CardPartition m_partition;
    GDBusConnection* m_connection;
    std::optional<std::string> m_service;
    // Object path from Resolve; empty until a lookup succeeds, and MountAgain checks it.
    std::string m_object;
    // Filled only by a successful MountAgain, otherwise empty.
    std::string m_mountedAt;
};

}  // namespace

std::unique_ptr<RawAccess> MakeDiskServiceRawAccess(const CardPartition& partition,
                                                    GDBusConnection* connection,
                                                    const char* serviceName) {
    return std::make_unique<DiskServiceRawAccess>(partition, connection, serviceName);
}
