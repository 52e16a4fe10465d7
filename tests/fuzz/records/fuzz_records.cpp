// Fuzzes the settings and history readers: no input may crash them, and every record they
// accept must be written (file and compact forms) to a text that reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "records/history_json.hpp"
#include "records/settings_json.hpp"

namespace {

using namespace kestrin;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const ReadResult<Settings> s = parse_settings(text)) {
        for (const json::Style style : {json::Style::Pretty, json::Style::Compact}) {
            const ReadResult<Settings> back = parse_settings(settings_json(*s.value, style));
            check(back && *back.value == *s.value, "settings do not read back");
        }
        const ReadResult<Settings> generic =
            settings_from_value(settings_to_value(*s.value), DuplicateKeys::refuse);
        check(generic && *generic.value == *s.value, "generic settings do not read back");
    } else {
        check(!s.error.empty(), "settings refused without a reason");
    }

    if (const ReadResult<History> h = parse_history(text)) {
        for (const json::Style style : {json::Style::Pretty, json::Style::Compact}) {
            const ReadResult<History> back = parse_history(history_json(*h.value, style));
            check(back.value.has_value(), "history does not read back");
            check(back.value->size() == h.value->size(), "history changed its length");
            for (std::size_t i = 0; i < h.value->size(); ++i) {
                const HistoryEntry& a = (*h.value)[i];
                const HistoryEntry& b = (*back.value)[i];
                check(a.time == b.time && a.op == b.op && a.title == b.title && a.dest == b.dest &&
                          a.bytes == b.bytes && a.files == b.files && a.failed == b.failed &&
                          a.result == b.result,
                      "history entry changed");
                // Figures read back to the same double (a zero may lose its sign).
                check(a.secs == b.secs && a.speed == b.speed && a.peak == b.peak,
                      "history figures changed");
            }
        }
    } else {
        check(!h.error.empty(), "history refused without a reason");
    }
    return 0;
}
