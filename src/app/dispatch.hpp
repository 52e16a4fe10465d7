#pragma once
// The one command handler: recognises the page's twenty commands by name, reads each one's
// named arguments with exact type rules, runs its body and answers once with a JSON value or
// an error text. Four commands (inspect, list_drives, pick_files, pick_folder) run on the
// host's worker pool and answer when done; the others have answered when dispatch returns.
#include <memory>
#include <string>
#include <string_view>

#include "app/core.hpp"
#include "json/value.hpp"

namespace kestrin {

// The answer channel of one call; answered exactly once.
class CommandReply {
public:
    CommandReply() = default;
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;
    virtual ~CommandReply() = default;

    // The result as compact JSON text.
    virtual void resolve(std::string json) = 0;
    // The error text (the page sees it as the call's failure).
    virtual void reject(std::string error) = 0;
};

struct CommandCall {
    std::string name;
    json::Value args; // normally an object keyed by argument name
    std::shared_ptr<CommandReply> reply;
};

// True when the name is one of the twenty commands, whatever the answer; false for any other
// name, without answering (the host then answers with not_found_error).
bool dispatch_command(Core& core, CommandCall call);

// The error texts of the command boundary.
[[nodiscard]] std::string not_found_error(std::string_view command);
[[nodiscard]] std::string missing_key_error(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_args_error(std::string_view command, std::string_view key,
                                             std::string_view message);

} // namespace kestrin
