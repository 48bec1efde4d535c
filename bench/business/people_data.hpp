// A realistic large data set for the people-side benchmarks: 20,000
// contacts with tags, 200,000 interactions, 20,000 events with
// participants and 20,000 reminders, all of the local user, written with
// plain SQL in one transaction into a migrated database.  Deterministic
// (fixed seed), so runs compare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "storage/db.hpp"

namespace benchdata {

struct Sizes {
    int contacts = 20000;
    int interactions = 200000;
    int events = 20000;
    int reminders = 20000;
};

// Opens (creating and migrating) <dir>/com.tandrel.desktop/dev.db and fills it.
std::shared_ptr<db::Database> fill_people(const std::filesystem::path& dir, const Sizes& sizes = {});

}  // namespace benchdata
