#pragma once
// Owners of libcurl's C handles, and the one-time library start.
#include <curl/curl.h>

#include <string>

namespace common::http {

// curl_global_init, once per process. The modules call it when imported, before any thread
// starts; Client calls it too, which is harmless after the first time.
void global_init();

// An easy handle (CURL*), cleaned up on destruction. Move-only.
class CurlHandle {
public:
    CurlHandle();  // throws std::bad_alloc when libcurl cannot make one
    ~CurlHandle();
    CurlHandle(CurlHandle&& other) noexcept;
    CurlHandle& operator=(CurlHandle&& other) noexcept;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const noexcept { return handle_; }

private:
    CURL* handle_;
};

// A multi handle (CURLM*), cleaned up on destruction; its easy handles must have been removed
// first. Move-only.
class CurlMultiHandle {
public:
    CurlMultiHandle();  // throws std::bad_alloc when libcurl cannot make one
    ~CurlMultiHandle();
    CurlMultiHandle(CurlMultiHandle&& other) noexcept;
    CurlMultiHandle& operator=(CurlMultiHandle&& other) noexcept;
    CurlMultiHandle(const CurlMultiHandle&) = delete;
    CurlMultiHandle& operator=(const CurlMultiHandle&) = delete;

    CURLM* get() const noexcept { return handle_; }

private:
    CURLM* handle_;
};

// A list of header lines (curl_slist*), freed on destruction. Move-only.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList();
    CurlHeaderList(CurlHeaderList&& other) noexcept;
    CurlHeaderList& operator=(CurlHeaderList&& other) noexcept;
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;

    void append(const std::string& line);  // throws std::bad_alloc on failure
    curl_slist* get() const noexcept { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace common::http
