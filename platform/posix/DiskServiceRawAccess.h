// Raw access to a card's partition through the system's disk service, udisks2, for a desktop
// user: the service takes the file system off its mount point, hands over the device opened and
// mounts the file system again, each step as its policy allows, asking through the desktop's own
// authorization dialog where the policy wants one. Nothing here asks for a password.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/CardPartition.h"

// The service's well-known name on the system bus.
inline constexpr char kDiskServiceName[] = "org.freedesktop.UDisks2";

// Access to partition through the service at serviceName on connection (null serviceName: a
// peer-to-peer connection to the service itself; null connection: no bus could be reached, which
// every step then says). Holds a reference to connection.
std::unique_ptr<RawAccess> MakeDiskServiceRawAccess(const CardPartition& partition,
                                                    GDBusConnection* connection,
                                                    const char* serviceName);
