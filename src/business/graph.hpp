// The one-hop relationship graph around one record of the user: the record
// as the centre node, every record directly tied to it as a neighbour, and
// one edge from the centre to each neighbour carrying the name of the tie.
// Nothing is merged, ranked or capped: the page filters and lays out.
// Archived records (a past event, a finished action) keep their ties, as a
// centre and as neighbours; deleted ones are gone.
//
// Every statement is a fixed text chosen by the centre type; ids are bound.
// Operations take the shared connection; the caller holds the Database lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "util/json.hpp"

namespace business::graph {

struct EntityGraphNode {
    std::string id;
    std::string entity_type;  // "tag", "note", "event", "action", "contact", "project" or "interaction"
    std::string label;
    std::optional<std::string> subtitle;  // left out of the JSON when absent
    bool is_center = false;
};

struct EntityGraphEdge {
    std::string from_type;
    std::string from_id;
    std::string to_type;
    std::string to_id;
    std::string relation;
    std::optional<std::string> label;  // left out of the JSON when absent
};

struct EntityGraphResponse {
    std::string center_type;
    std::string center_id;
    int32_t depth = 1;
    std::vector<EntityGraphNode> nodes;  // the centre first, then the neighbours in the order found
    std::vector<EntityGraphEdge> edges;  // one per neighbour, same order
};

void to_json(jsonutil::OJson& j, const EntityGraphNode& n);
void to_json(jsonutil::OJson& j, const EntityGraphEdge& e);
void to_json(jsonutil::OJson& j, const EntityGraphResponse& r);
// The same JSON, taking the texts over from a response handed over whole.
void to_json(jsonutil::OJson& j, EntityGraphResponse&& r);

// The label trimmed of Unicode white space at both ends, or the default
// when it is absent, empty or white space only.
std::string label_or(const std::optional<std::string>& label, std::string_view fallback);

// Appends one neighbour node and its edge from the centre.
void push_neighbor(EntityGraphResponse& response, std::string_view type, const std::string& id, std::string label,
                   std::optional<std::string> subtitle, std::string_view center_type, const std::string& center_id,
                   std::string_view relation);

// The graph around (entity_type, entity_id) of the user; none when the type
// is not one of the seven words or no live, current row of it belongs to
// the user; a database error otherwise.
Result<std::optional<EntityGraphResponse>> entity_graph(db::Connection& conn, const std::string& user_id,
                                                        const std::string& entity_type, const std::string& entity_id);

}  // namespace business::graph
