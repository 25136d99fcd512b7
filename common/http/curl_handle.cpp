#include "common/http/curl_handle.h"

#include <openssl/crypto.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace common::http {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL would free its global state from an exit handler, under a daemon thread
        // still inside a transfer or a random-number call when the interpreter ends; the
        // process's end reclaims it anyway. Only the first initialisation in the process
        // decides this (it stays registered when the interpreter's own ssl came first).
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

CurlHandle::CurlHandle() : handle_(curl_easy_init()) {
    if (!handle_) throw std::bad_alloc();
}

CurlHandle::~CurlHandle() {
    if (handle_) curl_easy_cleanup(handle_);
}

CurlHandle::CurlHandle(CurlHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlHandle& CurlHandle::operator=(CurlHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

CurlMultiHandle::CurlMultiHandle() : handle_(curl_multi_init()) {
    if (!handle_) throw std::bad_alloc();
}

CurlMultiHandle::~CurlMultiHandle() {
    if (handle_) curl_multi_cleanup(handle_);
}

CurlMultiHandle::CurlMultiHandle(CurlMultiHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlMultiHandle& CurlMultiHandle::operator=(CurlMultiHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) curl_multi_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

CurlHeaderList::~CurlHeaderList() {
    if (list_) curl_slist_free_all(list_);
}

CurlHeaderList::CurlHeaderList(CurlHeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}

CurlHeaderList& CurlHeaderList::operator=(CurlHeaderList&& other) noexcept {
    if (this != &other) {
        if (list_) curl_slist_free_all(list_);
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

void CurlHeaderList::append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) throw std::bad_alloc();
    list_ = grown;
}

}  // namespace common::http
