// A cloud service under an attacker's control, for tests of what the
// program does with what it pulls: the pull answers one page of changes the
// test chooses, and every media blob answers the same bytes, by default the
// header of a SQLite hot journal (beside a database file, it would cut that
// database to one page at its next open).  Every request is recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"

namespace testsupport {

class HostileService {
public:
    HostileService();

    std::string base_url() const { return service_.base_url(); }
    // A change as it stands in a pull answer: kind, op, row_id, data.
    void add_change(nlohmann::json change);
    // An avatar "Media" row of the user with the given storage key (also
    // its file name), owned by the contact owner_id.
    void add_avatar_row(const std::string& media_id, const std::string& user_id, const std::string& owner_id,
                        const std::string& storage_key, int64_t size_bytes = 512);
    // The paths of the blob requests received, in order.
    std::vector<std::string> blob_requests() const;

    // What every blob request gets, unless blob_of names the media id.
    std::string blob = hot_journal_header();
    std::map<std::string, std::string> blob_of;
    static std::string hot_journal_header();

private:
    FakeService service_;
    mutable std::mutex mu_;
    std::vector<nlohmann::json> changes_;
};

}  // namespace testsupport
