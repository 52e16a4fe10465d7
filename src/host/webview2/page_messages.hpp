#pragma once
// The web messages between the bridge and this host, as JSON texts.
//
// From the page (chrome.webview.postMessage, objects):
//   {"kind":"invoke","id":<n>,"command":"<name>","args":"<JSON text of the argument object>"}
//   {"kind":"drag","op":"start"|"toggle"}
//   {"kind":"resize","edge":"n"|"s"|"e"|"w"|"ne"|"nw"|"se"|"sw"}
//   {"kind":"drop"}   with the dropped files as additional objects
// The arguments travel as text so that the command receives them exactly as the page wrote
// them, as under the browser host.
//
// To the page (PostWebMessageAsJson):
//   ["<event>",<payload>]                           an event (the browser host's stream form)
//   {"kind":"reply","id":<n>,"ok":<reply>}          a command's answer
//   {"kind":"reply","id":<n>,"err":"<error text>"}
//   {"kind":"frame","resizable":true|false}         whether the window's edges resize it now
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin::win32::wv2 {

// The largest id the page can write exactly (2^53 - 1).
inline constexpr std::uint64_t kMaxMessageId = (std::uint64_t{1} << 53) - 1;

struct InvokeMessage {
    std::uint64_t id = 0;
    std::string command;   // empty when the message named none
    std::string args_json; // empty when the message carried no argument text
};

struct DragMessage {
    bool toggle = false; // false: start moving the window; true: maximise or restore
};

enum class ResizeEdge : std::uint8_t { n, s, e, w, ne, nw, se, sw };

struct ResizeMessage {
    ResizeEdge edge = ResizeEdge::n;
};

struct DropMessage {};

using PageMessage = std::variant<InvokeMessage, DragMessage, ResizeMessage, DropMessage>;

// The message, or none for anything that is not one of the forms above (an invoke needs at
// least its id: without one nobody could be answered).
[[nodiscard]] std::optional<PageMessage> parse_page_message(std::string_view json);

// A reply; an empty reply text counts as null.
[[nodiscard]] std::string reply_message(std::uint64_t id, bool ok, std::string_view json_or_error);

// An event; an empty payload counts as null.
[[nodiscard]] std::string event_message(std::string_view event, std::string_view payload_json);

[[nodiscard]] std::string frame_message(bool resizable);

// The payload of the reserved drag-and-drop event: {"type":"<type>","paths":[...]}.
[[nodiscard]] std::string drop_payload(std::string_view type,
                                       const std::vector<std::string>& paths);

} // namespace kestrin::win32::wv2
