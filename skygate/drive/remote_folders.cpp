/*
 * Walks a rooted folder path one level at a time, looking up each prefix and creating it under its
 * parent when the lookup answers 404. The engine's folder lock is held for the whole walk, so
 * concurrent callers take turns and a level made by one is found by the next.
 */
#include "skygate/drive/remote_folders.h"

#include <mutex>
#include <utility>

#include "skygate/graph/graph_transport.h"
#include "skygate/drive/item_operations.h"
#include "skygate/drive/remote_path.h"
#include "skygate/drive/upload.h"

namespace skygate::drive {

common::Result<std::string> ensure_remote_folder_recursive(Engine& engine, const std::string& remote_dir,
                                                           std::stop_token stop) {
    std::lock_guard lock(engine.folder_lock());
    const std::string target = rooted(remote_dir);
    if (target == "/") return target;
    std::string parent = "/";
    std::size_t i = 1;
    // For "/A/B": i=1, j=2 gives segment "A" and level "/A". Then i=3, j=npos becomes 4, giving
    // "B" and "/A/B". Then i=5 ends the loop.
    while (i <= target.size()) {
        std::size_t j = target.find('/', i);
        if (j == std::string::npos) j = target.size();
        const std::string segment = target.substr(i, j - i);
        const std::string level = target.substr(0, j);
        graph::GraphRequest lookup;
        lookup.endpoint = encode_remote_path(level);
        lookup.stop = stop;
        auto r = graph::graph_exchange(engine, lookup);
        if (!r) return common::fail(std::move(r).error());
        // Only 404 means missing. Any other failing status ends the walk with that reply's error,
        // leaving levels already made in place.
        if (r->status == 404) {
            auto made = create_folder(engine, parent, segment);
            if (!made) return common::fail(std::move(made).error());
        } else if (!r->succeeded()) {
            return common::fail(graph::reply_failure(*r));
        }
        parent = level;
        i = j + 1;
    }
    return target;
}

}  // namespace skygate::drive
