/*
 * Wraps a FakeService with two handlers. The pull handler answers every change added so far in one
 * page marked as the last. Any GET under "/api/media/" answers blob bytes chosen by media id.
 * add_change numbers changes under the same mutex the pull handler takes, add_avatar_row builds
 * one such change, and blob_requests reads the paths back from the service's record.
 */
#include "support/hostile_service.hpp"

namespace testsupport {

HostileService::HostileService() {
    service_.on("POST", "/api/sync/pull", [this](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(mu_);
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& c : changes_) rows.push_back(c);
        // latest_revision is the count of changes, which is the highest revision add_change has
        // given out, since revisions run 1 to n.
        nlohmann::json page = {{"rows", rows}, {"has_more", false}, {"latest_revision", changes_.size()}};
        return FakeAnswer{200, page.dump(), "application/json", 0, {}};
    });
    service_.on_prefix("GET", "/api/media/", [this](const RecordedRequest& req) {
        const std::string prefix = "/api/media/", suffix = "/blob";
        std::string id = req.path.substr(prefix.size());
        // The suffix is cut by length without checking its text: "/api/media/m1/blob" gives "m1",
        // while an id shorter than five characters, as in "/api/media/m1", is kept whole.
        if (id.size() >= suffix.size()) id.resize(id.size() - suffix.size());
        auto it = blob_of.find(id);
        // A media id that blob_of does not name gets the shared blob.
        return FakeAnswer{200, it == blob_of.end() ? blob : it->second, "application/octet-stream", 0, {}};
    });
}

void HostileService::add_change(nlohmann::json change) {
    std::lock_guard<std::mutex> lock(mu_);
    // Revisions run 1, 2, 3 in the order of adding and replace any revision the caller put in the
    // change.
    change["revision"] = static_cast<int64_t>(changes_.size()) + 1;
    changes_.push_back(std::move(change));
}

void HostileService::add_avatar_row(const std::string& media_id, const std::string& user_id,
                                    const std::string& owner_id, const std::string& storage_key, int64_t size_bytes) {
    add_change({{"kind", "media"},
                {"op", "INSERT"},
                {"row_id", media_id},
                {"data",
                 {{"id", media_id},
                  {"user_id", user_id},
                  {"kind", "avatar"},
                  {"owner_type", "contact"},
                  {"owner_id", owner_id},
                  {"mime", "image/png"},
                  {"size_bytes", size_bytes},
                  {"filename", storage_key},
                  {"storage_key", storage_key},
                  {"created_at", "2026-01-01T00:00:00.000Z"},
                  {"updated_at", "2026-01-01T00:00:00.000Z"}}}});
}

std::vector<std::string> HostileService::blob_requests() const {
    std::vector<std::string> out;
    for (const auto& r : service_.requests())
        if (r.method == "GET" && r.path.rfind("/api/media/", 0) == 0) out.push_back(r.path);
    return out;
}

std::string HostileService::hot_journal_header() {
    // Magic, record count 0, checksum seed, the database's size before the
    // "transaction" (one page), sector size 512, page size 4096.
    std::string h = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    auto be32 = [&](uint32_t v) {
        // Appends v as four bytes, most significant first: 512 becomes 00 00 02 00.
        for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>((v >> shift) & 0xff);
    };
    be32(0);
    be32(0x5eed);
    be32(1);
    be32(512);
    be32(4096);
    // Zero bytes pad the header to 512 bytes, the sector size written above.
    h.resize(512, '\0');
    return h;
}

}  // namespace testsupport
