#pragma once
// A command call as the page channel delivers it (name and the JSON text of the argument
// object, both untrusted), turned into a dispatcher call with its answer channel.
#include <functional>
#include <string>

#include "app/core.hpp"

namespace kestrin {

// The answer: ok with the reply's compact JSON text, otherwise the error text. Called exactly
// once, possibly from another thread (the four asynchronous commands answer from a worker).
using PageAnswer = std::function<void(bool ok, std::string json_or_error)>;

// Reads the argument text (empty counts as no arguments) and dispatches the call. A body that
// is not JSON, or an unknown command, is answered with its error text and changes nothing.
void dispatch_page_call(Core& core, std::string command, const std::string& args_json,
                        PageAnswer answer);

} // namespace kestrin
