#pragma once
// Pieces of the crosslink module, each filling its part of the module object, in the order
// the module body runs them (crosslink_module.cpp).
#include <pybind11/pybind11.h>

namespace crosslink::binding {

// Imports skygate and binds CONFIG_DIR, BackupProfile, CloudItem, OneDriveEngine,
// classify_file_category, format_size and open_path as the same objects; a missing name is
// an ImportError naming it.
void bind_skygate_names(pybind11::module_& m);
// MULTICLOUD_FILE, MOUNT_STATE_FILE, DEFAULT_MOUNT_DIR, WEBDAV_PORT, and the endpoints
// _YANDEX_WEBDAV_BASE and _GOOGLE_API_BASE.
void add_constants(pybind11::module_& m);
// ExternalDiskInfo, MultiCloudTarget, TargetFileItem.
void add_records(pybind11::module_& m);
// LocalMountManager with the mount groups (mount_methods.h).
void add_mount_class(pybind11::module_& m);
// MultiCloudBridgeEngine with the bridge groups (bridge_methods.h).
void add_bridge_class(pybind11::module_& m);
// loopback_peer_uid: who owns a loopback connection to a server of the host.
void add_access_functions(pybind11::module_& m);

// What the module took from skygate at import (valid once bind_skygate_names has run).
pybind11::handle skygate_backup_profile();

}  // namespace crosslink::binding
