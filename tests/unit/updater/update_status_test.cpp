// The update record: changes applied and copied under its lock, and its two JSON forms.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "updater/update_status.hpp"
#include "json/writer.hpp"

namespace kestrin {
namespace {

// Event keys are written sorted, so "checked" comes first and "status" last.
std::string event_text(const UpdateStatus& s) {
    return json::write(update_event_value(s), json::Style::Compact, json::KeyOrder::Sorted);
}
// Reply keys follow the declared order (status, latest, notes, progress, error, checked), as the
// expected strings show.
std::string reply_text(const UpdateStatus& s) {
    return json::write(update_reply_value(s), json::Style::Compact, json::KeyOrder::Declared);
}

// Across the cases, absent optional fields are written as null, and progress always carries a
// fraction or an exponent (0.0, 1536.0, 2.5e-6). Checked is a plain integer, and quotes and line
// breaks in notes are escaped.
TEST(UpdateStatusForms, EventIsAlphabeticalReplyIsDeclaredWhateverTheValues) {
    struct Case {
        const char* label;
        UpdateStatus status;
        std::string event;
        std::string reply;
    };
    UpdateStatus offered;
    offered.status = "downloading";
    offered.latest = "1.2.0";
    offered.notes = "Fixes \"quotes\"\nand lines";
    offered.progress = 0.25;
    UpdateStatus failed = offered;
    failed.status = "error";
    failed.error = "connection reset";
    failed.progress = 1536.0; // announced length 0: the byte count itself, unclamped
    failed.checked = 1700000000;
    UpdateStatus tiny;
    tiny.status = "downloading";
    tiny.progress = 2.5e-6;
    const Case cases[] = {
        {"initial", UpdateStatus{},
         R"({"checked":0,"error":null,"latest":null,"notes":null,"progress":0.0,"status":"idle"})",
         R"({"status":"idle","latest":null,"notes":null,"progress":0.0,"error":null,"checked":0})"},
        {"offer", offered,
         R"({"checked":0,"error":null,"latest":"1.2.0","notes":"Fixes \"quotes\"\nand lines",)"
         R"("progress":0.25,"status":"downloading"})",
         R"({"status":"downloading","latest":"1.2.0","notes":"Fixes \"quotes\"\nand lines",)"
         R"("progress":0.25,"error":null,"checked":0})"},
        {"failed", failed,
         R"({"checked":1700000000,"error":"connection reset","latest":"1.2.0","notes":)"
         R"("Fixes \"quotes\"\nand lines","progress":1536.0,"status":"error"})",
         R"({"status":"error","latest":"1.2.0","notes":"Fixes \"quotes\"\nand lines",)"
         R"("progress":1536.0,"error":"connection reset","checked":1700000000})"},
        {"tiny progress", tiny,
         R"({"checked":0,"error":null,"latest":null,"notes":null,"progress":2.5e-6,)"
         R"("status":"downloading"})",
         R"({"status":"downloading","latest":null,"notes":null,"progress":2.5e-6,"error":null,)"
         R"("checked":0})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event_text(c.status), c.event) << c.label;
        // The event is a generic value: written in its own order it is already sorted.
        EXPECT_EQ(json::write(update_event_value(c.status)), c.event) << c.label;
        EXPECT_EQ(reply_text(c.status), c.reply) << c.label;
    }
}

// apply runs the change on the stored record and returns the result, so each change sets only the
// fields it names and the rest carry over from earlier changes.
TEST(UpdateStatusStore, ChangesKeepTheFieldsTheyDoNotName) {
    UpdateStatusStore store;
    EXPECT_EQ(store.copy(), UpdateStatus{});
    store.apply([](UpdateStatus& s) {
        s.status = "downloading";
        s.latest = "1.2.0";
        s.notes = "n";
        s.progress = 0.0;
    });
    store.apply([](UpdateStatus& s) { s.progress = 0.5; });
    const UpdateStatus failed = store.apply([](UpdateStatus& s) {
        s.status = "error";
        s.error = "broken";
    });
    // The error change left progress at its last value, 0.5.
    EXPECT_EQ(failed.progress, 0.5);
    // A later cycle's "checking" clears only the error.
    const UpdateStatus checking = store.apply([](UpdateStatus& s) {
        s.status = "checking";
        s.error.reset();
    });
    EXPECT_EQ(checking.latest, "1.2.0");
    EXPECT_EQ(checking.notes, "n");
    EXPECT_EQ(checking.progress, 0.5);
    EXPECT_FALSE(checking.error.has_value());
    // copy gives back the same state the last apply returned.
    EXPECT_EQ(store.copy(), checking);
}

TEST(UpdateStatusStore, CopiesAreWholeAndIndependent) {
    UpdateStatusStore store;
    UpdateStatus copy = store.apply([](UpdateStatus& s) { s.latest = "1.2.0"; });
    // The record returned by apply is a separate value: appending to its latest leaves the stored
    // "1.2.0" as it was.
    copy.latest->append("-changed");
    EXPECT_EQ(store.copy().latest, "1.2.0");

    // Each copy taken while another thread changes the record is one whole state: the
    // writer always sets status and progress together.
    std::thread writer([&] {
        // The writer makes 2000 changes while the reader takes 2000 copies; the loops are not
        // synchronised, so a copy may fall before, between or after any writes.
        for (int i = 1; i <= 2000; ++i) {
            store.apply([i](UpdateStatus& s) {
                s.status = "downloading " + std::to_string(i);
                s.progress = i;
            });
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const UpdateStatus s = store.copy();
        if (s.status.rfind("downloading ", 0) == 0) {
            // Status and progress are set in one apply, so a whole copy always pairs "downloading
            // i" with progress i, and a copy mixing two writes would fail here. Copies taken
            // before the first write still hold the initial status and are skipped by the prefix
            // test.
            EXPECT_EQ(s.status, "downloading " + std::to_string(static_cast<int>(s.progress)));
        }
    }
    writer.join();
}

TEST(UpdateStatusStore, ProcessRecordStartsIdle) {
    // Nothing in this binary changes the process's record.
    EXPECT_EQ(update_status_copy(), UpdateStatus{});
    // Dereferencing UPDATE_STATUS twice yields the same object.
    EXPECT_EQ(&*UPDATE_STATUS, &*UPDATE_STATUS);
}

} // namespace
} // namespace kestrin
