// Arbitrary bytes read as command arguments: parsed as JSON, then decoded
// into every input record and read through dispatch::Args with every
// argument kind.  No command runs.
#include <string>

#include "commands/dispatch.hpp"
#include "fuzz_target.hpp"
#include "storage/decode.hpp"
#include "storage/inputs.hpp"
#include "storage/models.hpp"

namespace {

using nlohmann::json;

// Decodes v into a fresh, default-built record of type T and keeps only the check on a returned
// failure; the record itself is dropped.
template <class T>
void read_as(const json& v) {
    T rec;
    auto f = models::read_record(v, rec);
    if (f && f->empty()) __builtin_trap();  // a failure always has a text
}

// The fold expression runs read_as once for each listed type, left to right.
template <class... T>
void read_all(const json& v) {
    (read_as<T>(v), ...);
}

void read_every_record(const json& v) {
    using namespace models;
    read_all<ListContactsParams, CreateContactInput, UpdateContactInput, CreateInteractionInput, UpdateInteractionInput,
             CreateEventInput, UpdateEventInput, CreateReminderInput, UpdateReminderInput, ScheduleArgs,
             CreateActionInput, UpdateActionInput, ListProjectsParams, CreateProjectInput, UpdateProjectInput,
             AddProjectContactInput, CreateTagInput, UpdateTagInput, CreateNoteInput, UpdateNoteInput, GetNoteInput,
             DeleteNoteInput, ListNotesInput, ListNoteEntitiesInput, ListNoteBacklinksInput, EntityGraphInput,
             NoteEntityLink>(v);
    // The reminder kind has its own reader, called on the same value; its result is ignored.
    models::ReminderKind k;
    (void)models::read_reminder_kind(v, k);
}

// A false return from Args::input must leave a recorded failure whose error text is not empty.
template <class T>
void input_arg(dispatch::Args& a, const char* key) {
    T rec;
    if (!a.input(key, rec) && a.failure().error.empty()) __builtin_trap();
}

// The argument keys the command table reads, each through every reader.
void read_arguments(const json& args) {
    static const char* const keys[] = {"input",    "p",     "params", "args",  "id",   "user_id", "contact_id",
                                       "event_id", "limit", "cursor", "query", "tags", "ids",     "role"};
    for (const char* key : keys) {
        // A new Args for each key, so each key's readers start with no failure recorded by an
        // earlier key.
        dispatch::Args a("fuzz_command", args);
        // Outputs of the plain readers; their results are discarded, so for these only crashes and
        // sanitizer reports count.
        std::string s;
        std::optional<std::string> os;
        std::optional<int64_t> oi;
        std::optional<bool> ob;
        std::vector<std::string> list;
        (void)a.text(key, s);
        (void)a.opt_text(key, os);
        (void)a.opt_int(key, oi);
        (void)a.opt_bool(key, ob);
        (void)a.text_list(key, list);
        using namespace models;
        input_arg<ListContactsParams>(a, key);
        input_arg<CreateContactInput>(a, key);
        input_arg<UpdateContactInput>(a, key);
        input_arg<CreateInteractionInput>(a, key);
        input_arg<UpdateInteractionInput>(a, key);
        input_arg<CreateEventInput>(a, key);
        input_arg<UpdateEventInput>(a, key);
        input_arg<CreateReminderInput>(a, key);
        input_arg<UpdateReminderInput>(a, key);
        input_arg<ScheduleArgs>(a, key);
        input_arg<CreateActionInput>(a, key);
        input_arg<UpdateActionInput>(a, key);
        input_arg<ListProjectsParams>(a, key);
        input_arg<CreateProjectInput>(a, key);
        input_arg<UpdateProjectInput>(a, key);
        input_arg<AddProjectContactInput>(a, key);
        input_arg<CreateTagInput>(a, key);
        input_arg<UpdateTagInput>(a, key);
        input_arg<CreateNoteInput>(a, key);
        input_arg<UpdateNoteInput>(a, key);
        input_arg<GetNoteInput>(a, key);
        input_arg<DeleteNoteInput>(a, key);
        input_arg<ListNotesInput>(a, key);
        input_arg<ListNoteEntitiesInput>(a, key);
        input_arg<ListNoteBacklinksInput>(a, key);
        input_arg<EntityGraphInput>(a, key);
    }
}

int run(const std::uint8_t* data, std::size_t size) {
    // No callback and exceptions off: text that is not JSON gives a discarded value, and that
    // input ends here.
    json v = json::parse(data, data + size, nullptr, false);
    if (v.is_discarded()) return 0;
    (void)decode::describe(v);
    read_every_record(v);
    // The value as the whole argument set, and as the record argument.
    read_arguments(v);
    // Under these four keys v reaches input_arg as a nested record; the other keys find nothing in
    // this object.
    read_arguments(json{{"input", v}, {"p", v}, {"params", v}, {"args", v}});
    // Nested values (elements and members) as records too, one level down.
    if (v.is_structured()) {
        // Iterating a structured value visits array elements or object member values, one level
        // down only; deeper values are read only as parts of these.
        for (const auto& e : v) {
            (void)decode::describe(e);
            read_every_record(e);
        }
    }
    return 0;
}

// Its constructor registers "decode" in the shared table before libFuzzer initializes.
static fuzz::Target t("decode", run);

}  // namespace
