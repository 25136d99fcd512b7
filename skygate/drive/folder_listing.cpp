#include "skygate/drive/folder_listing.h"

#include <iterator>
#include <optional>
#include <unordered_set>

#include "common/http/origin.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_page.h"
#include "skygate/drive/listing_sort.h"
#include "skygate/drive/remote_path.h"

namespace skygate::drive {

std::string foreign_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi Graph sunucusunun dışını gösteriyor, izlenmedi: " + address;
}

std::string repeated_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi daha önce okunan bir sayfayı gösteriyor, liste döngüye girdi: " +
           address;
}

ListingResult list_folder(Engine& engine, const std::string& remote_path) {
    const std::string& base = engine.endpoints().graph_base_url;
    auto resolved = [&](const std::string& endpoint) { return graph::graph_address(base, endpoint); };

    ListingResult out;
    std::string endpoint = encode_remote_path(remote_path) + "/children?$top=500&$expand=thumbnails";
    std::unordered_set<std::string> fetched{resolved(endpoint)};
    std::vector<CloudItem> items;
    while (!endpoint.empty()) {
        graph::GraphRequest req;
        req.method = "GET";
        req.endpoint = endpoint;
        // The page is read straight from the reply text; only a text that reader leaves to
        // the decoder (invalid JSON above all) is decoded into a document here.
        std::optional<ListingPage> read;
        req.read_body = [&](std::string_view body) {
            read = read_listing_page(body, remote_path);
            return read.has_value();
        };
        graph::GraphResult page = graph::graph_request(engine, req);
        if (!page.ok) {
            out.message = std::move(page.message);
            return out;
        }
        endpoint.clear();
        if (read) {
            std::move(read->items.begin(), read->items.end(), std::back_inserter(items));
            if (read->next_link) endpoint = std::move(*read->next_link);
        } else {
            const auto& doc = page.value;
            if (doc.is_object()) {
                auto values = doc.find("value");
                if (values != doc.end() && values->is_array()) {
                    for (const auto& v : *values) items.push_back(parse_drive_item(v, remote_path));
                }
                auto next = doc.find("@odata.nextLink");
                if (next != doc.end() && next->is_string()) endpoint = next->get<std::string>();
            }
        }
        if (endpoint.empty()) break;
        const std::string address = resolved(endpoint);
        if (!common::http::same_origin(address, base)) {
            out.message = foreign_next_page_message(endpoint);
            return out;
        }
        if (!fetched.insert(address).second) {
            out.message = repeated_next_page_message(endpoint);
            return out;
        }
    }
    sort_listing(items);
    out.ok = true;
    out.items = std::move(items);
    return out;
}

}  // namespace skygate::drive
