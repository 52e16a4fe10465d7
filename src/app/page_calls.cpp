#include "app/page_calls.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "app/dispatch.hpp"
#include "util/utf.hpp"
#include "json/reader.hpp"

namespace kestrin {

namespace {

// Carries a dispatcher answer to the page channel. A call that somehow ends without an
// answer is answered with an error when the last reference goes, so the page's promise never
// stays pending.
class PageReply final : public CommandReply {
public:
    PageReply(std::string command, PageAnswer answer)
        : command_(std::move(command)), answer_(std::move(answer)) {}
    ~PageReply() override {
        if (!answered_.load()) {
            answer(false, "command " + command_ + " gave no answer");
        }
    }
    void resolve(std::string json) override { answer(true, std::move(json)); }
    void reject(std::string error) override { answer(false, std::move(error)); }

private:
    // The first answer only. The page reads UTF-8 only: names that Windows allows with
    // unpaired surrogates (kept as WTF-8 inside the program so that they round-trip) reach it
    // with U+FFFD in their place.
    void answer(bool ok, std::string text) {
        if (!answered_.exchange(true)) {
            answer_(ok, to_valid_utf8(std::move(text)));
        }
    }

    std::string command_;
    PageAnswer answer_;
    std::atomic<bool> answered_{false};
};

} // namespace

void dispatch_page_call(Core& core, std::string command, const std::string& args_json,
                        PageAnswer answer) {
    auto reply = std::make_shared<PageReply>(command, std::move(answer));
    json::Value args = json::Value::object();
    if (!args_json.empty()) {
        json::ParseResult parsed = json::parse_detailed(args_json);
        if (!parsed) {
            reply->reject(invalid_args_error(command, "args", parsed.error.message));
            return;
        }
        args = std::move(*parsed.value);
    }
    CommandCall call{command, std::move(args), reply};
    if (!dispatch_command(core, std::move(call))) {
        reply->reject(not_found_error(command));
    }
}

} // namespace kestrin
