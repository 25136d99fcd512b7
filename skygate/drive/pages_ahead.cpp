/*
 * Builds the failure texts PagesAhead gives when a next-page address points outside the Graph
 * server or back to a page already taken.
 */
#include "skygate/drive/pages_ahead.h"

namespace skygate::drive {

std::string foreign_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi Graph sunucusunun dışını gösteriyor, izlenmedi: " + address;
}

std::string repeated_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi daha önce okunan bir sayfayı gösteriyor, liste döngüye girdi: " +
           address;
}

}  // namespace skygate::drive
