// "entity_graph": holds the Database lock while the graph is built.
#include "business/graph.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::graph {

namespace {

Result<business::graph::EntityGraphResponse> entity_graph(db::Connection& conn, const models::EntityGraphInput& input) {
    auto g = business::graph::entity_graph(conn, input.user_id, input.entity_type, input.entity_id);
    if (!g) return g.error();
    if (!*g) return Error::message(input.entity_type + " not found or not owned by user");
    return std::move(**g);
}

const dispatch::Registrar kRows{
    dispatch::locked("entity_graph", entity_graph, "input"),
};
}  // namespace

}  // namespace commands::graph
