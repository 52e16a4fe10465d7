/*
 * Parses the page's message texts into the PageMessage variant and builds the texts sent back,
 * joining strings and quoting every string value with json::append_quoted. Members are looked up
 * by name through find_last. Reply and event payloads are pasted in unchanged, so callers must
 * pass JSON text or an empty view, which becomes null.
 */
#include "host/webview2/page_messages.hpp"

#include <array>
#include <utility>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::win32::wv2 {
namespace {

// Null when find_last finds no member or the member is not a string, so a number where a string
// belongs counts as absent.
const std::string* string_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.find_last(key);
    return member != nullptr ? member->as_string() : nullptr;
}

// Matched exactly and case-sensitively by a linear search in parse_page_message; "N" or "north" is
// no edge.
constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> kEdges = {{
    {"n", ResizeEdge::n},
    {"s", ResizeEdge::s},
    {"e", ResizeEdge::e},
    {"w", ResizeEdge::w},
    {"ne", ResizeEdge::ne},
    {"nw", ResizeEdge::nw},
    {"se", ResizeEdge::se},
    {"sw", ResizeEdge::sw},
}};

} // namespace

std::optional<PageMessage> parse_page_message(std::string_view json) {
    const std::optional<json::Value> message = json::parse(json);
    if (!message || !message->is_object()) {
        return std::nullopt;
    }
    const std::string* kind = string_member(*message, "kind");
    if (kind == nullptr) {
        return std::nullopt;
    }
    if (*kind == "invoke") {
        const json::Value* id = message->find_last("id");
        // Only an id that as_u64 accepts and that is at most kMaxMessageId gets through; 2^53
        // itself is rejected.
        const std::optional<std::uint64_t> number = id != nullptr ? id->as_u64() : std::nullopt;
        if (!number || *number > kMaxMessageId) {
            return std::nullopt;
        }
        InvokeMessage invoke;
        invoke.id = *number;
        // A missing or non-string command or args leaves the field empty; because the id is known,
        // the router can still answer such a call with an error.
        if (const std::string* command = string_member(*message, "command")) {
            invoke.command = *command;
        }
        if (const std::string* args = string_member(*message, "args")) {
            invoke.args_json = *args;
        }
        return invoke;
    }
    if (*kind == "drag") {
        const std::string* op = string_member(*message, "op");
        if (op != nullptr && (*op == "start" || *op == "toggle")) {
            // Any other op makes the whole message invalid.
            return DragMessage{*op == "toggle"};
        }
        return std::nullopt;
    }
    if (*kind == "resize") {
        if (const std::string* edge = string_member(*message, "edge")) {
            for (const auto& [name, value] : kEdges) {
                if (*edge == name) {
                    return ResizeMessage{value};
                }
            }
        }
        return std::nullopt;
    }
    if (*kind == "drop") {
        // A drop carries nothing in its text; the paths come from the message's additional
        // objects.
        return DropMessage{};
    }
    return std::nullopt;
}

std::string reply_message(std::uint64_t id, bool ok, std::string_view json_or_error) {
    std::string out = R"({"kind":"reply","id":)" + std::to_string(id);
    if (ok) {
        out += R"(,"ok":)";
        // The reply is inserted unescaped and must already be JSON, e.g. id 7 with "[1,2]" gives
        // {"kind":"reply","id":7,"ok":[1,2]}.
        out += json_or_error.empty() ? std::string_view("null") : json_or_error;
    } else {
        out += R"(,"err":)";
        // Errors are quoted as a JSON string, so any text may be passed.
        json::append_quoted(out, json_or_error);
    }
    out += '}';
    return out;
}

std::string event_message(std::string_view event, std::string_view payload_json) {
    std::string out = "[";
    json::append_quoted(out, event);
    out += ',';
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += ']';
    return out;
}

std::string frame_message(bool resizable) {
    return resizable ? R"({"kind":"frame","resizable":true})"
                     : R"({"kind":"frame","resizable":false})";
}

std::string drop_payload(std::string_view type, const std::vector<std::string>& paths) {
    std::string out = R"({"type":)";
    json::append_quoted(out, type);
    out += R"(,"paths":[)";
    // A comma goes before every path except the first: paths a and b give
    // {"type":"drop","paths":["a","b"]}, and no paths give an empty array.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        json::append_quoted(out, paths[i]);
    }
    out += "]}";
    return out;
}

} // namespace kestrin::win32::wv2
