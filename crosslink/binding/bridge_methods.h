#pragma once
// MultiCloudBridgeEngine: the object and the groups of operations that fill the class.
//
// Adding a group: declare `void add_<group>_methods(BridgeClass& cls)` here (the ones below are
// declared already), define it in a file of its own (`bridge_<group>_methods.cpp`, converting
// values and releasing the GIL around the core call), and add one call to it in
// add_bridge_class() (bridge_class.cpp), where the groups are registered in the order of the
// class's operations. A group that is not written yet is simply not registered.
#include <pybind11/pybind11.h>

#include <memory>

#include "crosslink/engine/drive_engine.h"

namespace crosslink::binding {

// The only instance state is the engine object the host handed in, stored unchanged.
struct BridgeObject {
    pybind11::object onedrive;
};

using BridgeClass = pybind11::class_<BridgeObject>;

// The core's view of `self.onedrive` (GIL held); see engine_adapter.h.
std::shared_ptr<DriveEngine> drive_engine_of(const BridgeObject& self);

// scan_external_disks, _scan_windows_removable_drives
void add_disk_methods(BridgeClass& cls);
// load_targets, save_targets
void add_target_store_methods(BridgeClass& cls);
// list_target_directory
void add_target_listing_methods(BridgeClass& cls);
// _get_webdav_base_url, _webdav_headers, _webdav_list, _webdav_upload_file, _webdav_download_file
void add_webdav_methods(BridgeClass& cls);
// _connect_ftp, _ftp_list, _ftp_upload_file, _ftp_download_file
void add_ftp_methods(BridgeClass& cls);
// _sftp_list
void add_sftp_methods(BridgeClass& cls);
// _gdrive_list, _gdrive_upload_file
void add_gdrive_methods(BridgeClass& cls);
// run_cross_backup
void add_cross_backup_methods(BridgeClass& cls);
// check_target, disk_usage: what the host asks before it saves a target or shows a disk
void add_check_methods(BridgeClass& cls);

}  // namespace crosslink::binding
