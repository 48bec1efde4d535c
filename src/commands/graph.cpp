// "entity_graph": holds the Database lock while the graph is built.
#include "business/graph.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::graph {

Result<business::graph::EntityGraphResponse> entity_graph(db::Database& database,
                                                          const models::EntityGraphInput& input) {
    auto g = under_lock(database, business::graph::entity_graph, input.user_id, input.entity_type, input.entity_id);
    if (!g) return g.error();
    if (!*g) return Error::message(input.entity_type + " not found or not owned by user");
    return std::move(**g);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"entity_graph", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::EntityGraphInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(entity_graph(app.db(), input));
     }},
};
}  // namespace

}  // namespace commands::graph
