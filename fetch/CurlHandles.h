#pragma once

#include <curl/curl.h>
#include <memory>

namespace quenwick::curl {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using List = std::unique_ptr<curl_slist, ListCleanup>;

// An easy handle's place in a multi handle; leaving it ends the transfer. Both handles must outlive it.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            multi_ = nullptr;
    }
    ~Attached() {
        if (multi_ != nullptr)
            curl_multi_remove_handle(multi_, easy_);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    bool isAttached() const { return multi_ != nullptr; }

private:
    CURLM* multi_;
    CURL* easy_;
};

// libcurl's process-wide set-up, done once on first use and never undone.
inline bool globalInit() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

} // namespace quenwick::curl
